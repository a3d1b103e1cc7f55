// Trigger conditions, peripheral stream switches and rate changes, seen through a session.
#include "SimTestSupport.h"

#include <algorithm>
#include <cmath>

using namespace vantrel_test;
using Vantrel::StreamIDBase;

namespace {

uint32_t Named(const std::string& name)
{
    uint32_t v = 0;
    EXPECT_TRUE(StreamIDBase::GetStreamIdFromString(name, v, -1)) << name;
    return v;
}

// Finds a stream's samples by a linear search and returns null if the block has no entry for it.
// The pointer reaches into the block, so it holds only while that block is neither changed nor
// destroyed.
const std::vector<double>* Samples(const Vantrel::SampleBlock& block, uint32_t stream)
{
    for (const auto& e : block.entries)
        if (e.stream == stream)
            return &e.samples;
    return nullptr;
}

// A set's count is 0 or 1, so comparing it with size_t(present) asks that each name be there, or
// with present false that each be gone. The check for absence also holds at once for a stream that
// was never announced.
bool Announced(RecordingHandler& h, const std::vector<std::string>& names, bool present = true)
{
    return h.WaitFor([&] {
        return std::all_of(names.begin(), names.end(), [&](const std::string& n) { return h.announced.count(Named(n)) == size_t(present); });
    });
}

} // namespace

TEST(SimTriggers, ConditionsFollowTheDigitalWordAndTheAnalogLevel)
{
    // Pulses every ~0.1 s carrying the words 5, 6 and 3 in turn; 0 between them.
    ConfigFile file(FastSystemJson(R"("signal": {"stimulus": {"enabled": true, "interval_s": 0.1, "jitter_s": 0.01,
        "width_ms": 30, "di_words": [5, 6, 3]}}, "streams_on": ["DI1", "AI1"])"));
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    {
        TestCall call;
        // Condition n goes to trigger n + 1, so column t - 1 of the expected table belongs to
        // trigger t. The mask 6 covers the bits worth 2 and 4.
        for (int condition = 0; condition <= 4; ++condition)
            ASSERT_TRUE(c.system->ConfigureDigitalTrigger(condition + 1, "t", 1, condition, 6, true));
        ASSERT_TRUE(c.system->ConfigureAnalogTrigger(6, "above", 1, 1, 2.5, true));
        ASSERT_TRUE(c.system->ConfigureAnalogTrigger(7, "below", 1, 2, 2.5, true));
    }
    ASSERT_TRUE(Announced(c.handler, {"TRIG1", "TRIG2", "TRIG3", "TRIG4", "TRIG5", "TRIG6", "TRIG7"}));
    // The socket in a stream value counts from 0 and the attribute from 1: TRIG5 has socket 4 and
    // attribute 5.
    for (const auto& e : c.handler.Events())
        if (e.name == "AddChannel" && StreamIDBase::GetBaseStreamType(e.value) == 143)
            EXPECT_EQ(e.attribute, int(StreamIDBase::GetAccessorySocket(e.value)) + 1);

    // BIT and NOT test the lowest mask bit (2); AND all of 6; OR any of 6; XOR an odd count.
    const std::map<uint32_t, std::array<double, 5>> expected = {
        {0, {0, 1, 0, 0, 0}}, {5, {0, 1, 0, 1, 1}}, {6, {1, 0, 1, 1, 0}}, {3, {1, 0, 0, 1, 1}}};
    // Word 5 is binary 101 and leaves 4 under the mask 6. The bit worth 2 is clear, so BIT gives 0
    // and NOT 1; only one of the two mask bits is set, so AND gives 0, OR 1 and XOR 1. That is the
    // row {0, 1, 0, 1, 1}.
    std::set<uint32_t> words;
    {
        std::lock_guard lock(c.handler.m);
        c.handler.kept.clear();
        c.handler.keepBlocks = true;
    }
    // The predicate runs with the handler's lock held, so it may walk kept directly. It gathers
    // the words afresh on each call and wants exactly four: 0, 3, 5 and 6. A fifth value would
    // keep it from ever holding.
    ASSERT_TRUE(c.handler.WaitFor([&] {
        words.clear();
        for (const auto& block : c.handler.kept)
            if (const auto* di = Samples(block, Named("DI1")))
                for (double w : *di)
                    words.insert(uint32_t(w));
        return words.size() == 4;
    }, std::chrono::seconds(60))) << "every word and the pause seen";
    // keepBlocks is still on, so without the lock DataReady could grow kept and move the blocks
    // under this loop. Being declared later, the lock is released before c's destructor
    // disconnects.
    std::lock_guard lock(c.handler.m);
    size_t checked = 0;
    for (const auto& block : c.handler.kept) {
        const auto* di = Samples(block, Named("DI1"));
        const auto* ai = Samples(block, Named("AI1"));
        ASSERT_TRUE(di && ai);
        // A block made while the last AddChannel was still in progress may lack that
        // trigger; from the first block with all seven on, every block has them.
        bool complete = true;
        for (int t = 1; t <= 7; ++t)
            complete = complete && Samples(block, Named("TRIG" + std::to_string(t))) != nullptr;
        if (!complete) {
            ASSERT_EQ(checked, 0u) << "a trigger stream left the blocks";
            continue;
        }
        for (int t = 1; t <= 7; ++t) {
            const auto* trig = Samples(block, Named("TRIG" + std::to_string(t)));
            ASSERT_TRUE(trig);
            ASSERT_EQ(trig->size(), di->size());
            for (size_t i = 0; i < di->size(); ++i) {
                // Triggers 1 to 5 read the table, where at() throws on a word it doesn't list.
                // Triggers 6 and 7 use >= and <=, so at exactly 2.5 both must be 1.
                const double want = t <= 5 ? expected.at(uint32_t((*di)[i]))[size_t(t - 1)]
                    : t == 6           ? double((*ai)[i] >= 2.5)
                                       : double((*ai)[i] <= 2.5);
                ASSERT_EQ((*trig)[i], want) << "trigger " << t << " word " << (*di)[i];
                ++checked;
            }
        }
    }
    // Without this the test would pass with nothing compared if no kept block had the seven
    // triggers.
    EXPECT_GT(checked, 0u);
}

TEST(SimTriggers, RefusalsAndDisabling)
{
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    TestCall call;
    const double nan = std::nan("");
    struct Case {
        const char* what;
        bool accepted;
        std::function<bool()> call;
    };
    Vantrel::System& s = *c.system;
    // The order matters: trigger 256 must be configured before it is disabled, and the second
    // disable is refused because the first removed it. No accepted case uses triggers 2 and 5, so
    // a refusal that failed there would show as TRIG2 or TRIG5.
    const Case cases[] = {
        {"digital ok", true, [&] { return s.ConfigureDigitalTrigger(1, "d", 1, 4, 1, true); }},
        {"digital mask 0", false, [&] { return s.ConfigureDigitalTrigger(2, "d", 1, 0, 0, true); }},
        {"digital condition 5", false, [&] { return s.ConfigureDigitalTrigger(2, "d", 1, 5, 1, true); }},
        {"digital condition -1", false, [&] { return s.ConfigureDigitalTrigger(2, "d", 1, -1, 1, true); }},
        {"digital channel 2", false, [&] { return s.ConfigureDigitalTrigger(2, "d", 2, 0, 1, true); }},
        {"digital trigger 0", false, [&] { return s.ConfigureDigitalTrigger(0, "d", 1, 0, 1, true); }},
        {"digital trigger 257", false, [&] { return s.ConfigureDigitalTrigger(257, "d", 1, 0, 1, true); }},
        {"digital trigger 256", true, [&] { return s.ConfigureDigitalTrigger(256, "d", 1, 0, 1, true); }},
        {"analog ok", true, [&] { return s.ConfigureAnalogTrigger(3, "a", 4, 2, -1.0, true); }},
        {"analog output ok", true, [&] { return s.ConfigureAnalogTrigger(4, "a", 4, 1, 0.5, false); }},
        {"analog comparison 0", false, [&] { return s.ConfigureAnalogTrigger(5, "a", 1, 0, 1.0, true); }},
        {"analog comparison 3", false, [&] { return s.ConfigureAnalogTrigger(5, "a", 1, 3, 1.0, true); }},
        {"analog NaN", false, [&] { return s.ConfigureAnalogTrigger(5, "a", 1, 1, nan, true); }},
        {"analog infinite", false, [&] { return s.ConfigureAnalogTrigger(5, "a", 1, 1, INFINITY, true); }},
        {"analog channel 5", false, [&] { return s.ConfigureAnalogTrigger(5, "a", 5, 1, 1.0, true); }},
        {"analog output channel 5", false, [&] { return s.ConfigureAnalogTrigger(5, "a", 5, 1, 1.0, false); }},
        {"disable unknown", false, [&] { return s.DisableTrigger(99); }},
        {"disable 256", true, [&] { return s.DisableTrigger(256); }},
        {"disable 256 again", false, [&] { return s.DisableTrigger(256); }},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.call(), k.accepted) << k.what;
    EXPECT_TRUE(Announced(c.handler, {"TRIG1", "TRIG3", "TRIG4"}));
    EXPECT_TRUE(Announced(c.handler, {"TRIG256", "TRIG2", "TRIG5"}, false));
    // A digital trigger switched off with enable false, an analog one with DisableTrigger.
    EXPECT_TRUE(s.ConfigureDigitalTrigger(1, "d", 1, 4, 1, false));
    EXPECT_TRUE(s.DisableTrigger(3));
    EXPECT_TRUE(Announced(c.handler, {"TRIG1", "TRIG3"}, false));
    EXPECT_TRUE(Announced(c.handler, {"TRIG4"}));
    // Switching trigger 1 off with enable false has already removed it, so it is refused like an
    // unknown one.
    EXPECT_FALSE(s.DisableTrigger(1));
}

TEST(SimStreams, PeripheralSwitchesAnnounceAndWithdraw)
{
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    struct Step {
        bool enable;
        int type;
        std::vector<int> numbers;
        bool exclusive;
        std::vector<std::string> on, off;
    };
    // Each step starts from what the one before left. AI1 is on from the configuration; step 0
    // adds AI2 and AI3, step 1 takes AI1 away, and the exclusive step 2 leaves AI4 alone among the
    // four. Exclusive reaches only the given type, as s1_by from the configuration is still
    // expected in step 6. Type 255 applies the numbers across types.
    const Step steps[] = {
        {true, 134, {2, 3, 9}, false, {"AI1", "AI2", "AI3"}, {"AI4"}}, // no AI9: ignored
        {false, 134, {1}, false, {"AI2", "AI3"}, {"AI1"}},
        {true, 134, {4}, true, {"AI4"}, {"AI1", "AI2", "AI3"}},
        {true, 137, {1, 4}, false, {"AO1", "AO4", "AI4"}, {"AO2"}},
        {true, 141, {1, 6}, false, {"HPI1_out", "HPI6_out"}, {"HPI1_in", "HPI5_out"}},
        {true, 28, {1, 99}, false, {"s1_bx"}, {"s2_bx"}},
        {false, 26, {1}, false, {"s1_by", "s2_bz"}, {"s1_bz"}},
        {true, 255, {2}, false, {"s2_bx", "AI2", "AO2", "HPI2_in", "HPI2_cur", "HPI2_out"}, {"s3_bx"}},
        {false, 255, {2}, false, {"s1_bx", "AI4"}, {"s2_bx", "s2_bz", "AI2", "AO2", "HPI2_out"}},
        {true, 5, {1}, false, {}, {"s1_acpd"}}, // an internal type is refused
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        {
            TestCall call;
            c.system->EnableStreams(step.enable, step.type, step.numbers, step.exclusive);
        }
        EXPECT_TRUE(Announced(c.handler, step.on)) << "step " << i;
        EXPECT_TRUE(Announced(c.handler, step.off, false)) << "step " << i;
    }
    // Additions of one call come in StreamID order, and blocks follow the announcements.
    std::vector<uint32_t> added;
    for (const auto& e : c.handler.Events())
        if (e.name == "AddChannel" && StreamIDBase::GetBaseStreamType(e.value) == 134)
            added.push_back(e.value);
    ASSERT_GE(added.size(), 2u);
    EXPECT_TRUE(Vantrel::StreamID::Less(added[0], added[1]));
    const size_t seen = c.handler.Blocks();
    // At least three more blocks must come, so that lastBlock is not one that was being made when
    // the last switch took effect.
    ASSERT_TRUE(c.handler.WaitFor([&] { return c.handler.blocks > seen + 2; }));
    std::lock_guard lock(c.handler.m);
    std::set<uint32_t> inBlock;
    for (const auto& e : c.handler.lastBlock.entries)
        inBlock.insert(e.stream);
    EXPECT_EQ(inBlock, c.handler.announced);
}

TEST(SimStreams, RateChangesReannounceAndResizeTheBlocks)
{
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    const uint32_t ai1 = Named("AI1"), di1 = Named("DI1"), bz5 = StreamIDBase::MakeValue(26, 0, 4);
    // A later AddChannel overwrites an earlier one, so this is the rate last announced, or 0 if
    // the stream never was.
    const auto rateOf = [&](uint32_t stream) {
        double rate = 0;
        for (const auto& e : c.handler.Events())
            if (e.name == "AddChannel" && e.value == stream)
                rate = e.rate;
        return rate;
    };
    // Uses EXPECT because gtest's ASSERT needs a function returning void. Callers take the block
    // count after the new rate is announced, and the three further blocks needed here keep out one
    // begun at the old rate.
    const auto countsIn = [&](size_t after) {
        EXPECT_TRUE(c.handler.WaitFor([&] { return c.handler.blocks > after + 2; })) << "no block at the new rate";
        std::lock_guard lock(c.handler.m);
        std::map<uint32_t, size_t> counts;
        for (const auto& e : c.handler.lastBlock.entries)
            counts[e.stream] = e.samples.size();
        return counts;
    };

    // One type at a divisor of the base rate.
    {
        TestCall call;
        c.system->SetStreamRate(134, 500);
    }
    ASSERT_TRUE(c.handler.WaitFor([&] { return c.handler.Count("RemoveChannel") >= 1 && c.handler.announced.count(ai1); }));
    // AddChannel puts the stream into announced before it records the event, so the wait above can
    // end a moment before rateOf finds the new rate.
    EXPECT_TRUE(Eventually([&] { return rateOf(ai1) == 500.0; }));
    auto counts = countsIn(c.handler.Blocks());
    // 500 Hz over a 10 ms block gives 5 samples, and the base rate of 1000 gives 10. A missing
    // stream would read as 0 through operator[].
    EXPECT_EQ(counts[ai1], 5u);
    EXPECT_EQ(counts[di1], 10u);
    EXPECT_EQ(counts[bz5], 10u);

    // Refused: not a whole divisor, not finite, a base rate off the 100 Hz grid.
    const size_t events = c.handler.Events().size();
    {
        TestCall call;
        // 1000 / 300 is not whole, 150 is not a multiple of 100, and 6000 is refused although it
        // is one.
        c.system->SetStreamRate(134, 300);
        c.system->SetStreamRate(134, 0);
        c.system->SetStreamRate(134, std::nan(""));
        c.system->SetStreamRate(255, 150);
        c.system->SetStreamRate(255, 6000);
    }
    EXPECT_TRUE(c.logger.WaitForText("SetStreamRate refused"));
    // Here the wait has to time out, so a passing run spends the full 300 ms.
    EXPECT_FALSE(c.handler.WaitFor([&] { return c.handler.events.size() > events; }, std::chrono::milliseconds(300)));

    // The base rate: every stream again, blocks of 20 samples; the type divisor is reset.
    {
        TestCall call;
        c.system->SetStreamRate(255, 2000);
    }
    EXPECT_TRUE(Eventually([&] { return rateOf(bz5) == 2000.0 && rateOf(ai1) == 2000.0 && rateOf(di1) == 2000.0; }));
    counts = countsIn(c.handler.Blocks());
    // AI1 is among these, so 20 also shows that its earlier 500 Hz did not survive as a divisor of
    // 2.
    for (const auto& [stream, n] : counts)
        EXPECT_EQ(n, 20u) << stream;
    std::lock_guard lock(c.handler.m);
    EXPECT_EQ(c.handler.lastBlock.firstSample % 20, 0u);
}
