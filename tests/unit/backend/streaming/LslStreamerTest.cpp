// The streamer against a recording fake outlet: the stream's description, the
// base rate and its error lines, and the push rule.

#include "backend/AllocationCounter.h"
#include "backend/streaming/FakeLslOutlet.h"

#include "backend/streaming/LslStreamer.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace {

using lsl_test::FakeOutletFactory;
using lsl_test::SharedSinkCapture;
using Vantrel::StreamID;
using Vantrel::StreamIDBase;

// The tests hand a set of StreamIDs and a FakeOutletFactory to an LslStreamer, then compare what
// the factory recorded with values worked out by hand. Opening happens in the constructor, so the
// description and the log lines can be checked without pushing a block. Block tests go on to
// pushSampleBlock, which matches entries to channels by StreamID::Value and writes them at the
// stream's position in the set. Where log lines are checked, the SharedSinkCapture has to exist
// before the streamer, or the constructor's lines are missed.
StreamID bz(uint32_t socket, double rate)
{
    // The rate is not part of the value, so a stream keeps its identity at another rate. The
    // second argument is one above the socket: bz(3, 1000) passes 4.
    return StreamID(StreamIDBase::MakeValue(StreamIDBase::kBz, 0, socket), static_cast<int>(socket) + 1, rate);
}

StreamID ain(uint32_t socket, double rate)
{
    // Differs from bz in the kind alone, so ain(0, r) and bz(0, r) are two streams on the same
    // socket number.
    return StreamID(StreamIDBase::MakeValue(StreamIDBase::kAin, 0, socket), static_cast<int>(socket) + 1, rate);
}

std::vector<std::string> names(const std::set<StreamID>& streams)
{
    std::vector<std::string> out;
    for (const auto& s : streams)
        out.push_back(s.GetName());
    return out;
}

TEST(LslStreamer, BaseRateAndItsErrorLines)
{
    struct Case {
        const char* what;
        // Entry i becomes the rate of bz socket i, so n[i] below names the stream whose rate is
        // rates[i].
        std::vector<double> rates; // in set order
        int base;
        std::vector<std::string> errors;
    };
    // The rate of 1 is filler. These names are expected in messages about the same sockets at
    // other rates, so a name must not depend on the rate.
    const std::set<StreamID> three{bz(0, 1), bz(1, 1), bz(2, 1)};
    const auto n = names(three);
    // Rates are cut to whole numbers, and the base is the first one that is not 0: 0.5 becomes 0
    // and is passed over without a line, giving 1000. An unusable rate counts as 0 too. NaN in
    // first place therefore costs one line, while 1e300 after a base of 1000 costs two, out of
    // range and then 0 against 1000.
    const Case cases[] = {
        {"third at half rate", {1000, 1000, 500}, 1000, {"SampFreq of " + n[2] + " of 500 does not match base freq of 1000"}},
        {"first below 1 Hz", {0.5, 1000, 1000}, 1000, {}},
        {"999.9 truncates", {1000, 999.9, 1000}, 1000, {"SampFreq of " + n[1] + " of 999 does not match base freq of 1000"}},
        {"no streams", {}, 0, {}},
        {"first not a number", {std::numeric_limits<double>::quiet_NaN(), 1000, 1000}, 1000,
            {"SampFreq of " + n[0] + " of nan is out of range, taken as 0"}},
        {"beyond the int range", {1000, 1e300, 1000}, 1000,
            {"SampFreq of " + n[1] + " of 1e+300 is out of range, taken as 0",
                "SampFreq of " + n[1] + " of 0 does not match base freq of 1000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<StreamID> streams;
        for (std::size_t i = 0; i < c.rates.size(); ++i)
            streams.insert(bz(static_cast<uint32_t>(i), c.rates[i]));
        SharedSinkCapture log;
        FakeOutletFactory factory;
        LslStreamer streamer(streams, "Sys", factory);
        // Rates that do not match are reported but do not stop the outlet from opening.
        ASSERT_TRUE(streamer.ok());
        EXPECT_EQ(streamer.baseRate(), c.base);
        EXPECT_EQ(streamer.channelCount(), static_cast<int>(c.rates.size()));
        // Holds for the case without streams too, which opens an outlet with 0 channels and rate
        // 0.
        ASSERT_EQ(factory.opened.size(), 1u);
        EXPECT_EQ(factory.opened[0].nominalRate, static_cast<double>(c.base));
        EXPECT_EQ(factory.opened[0].channelCount, static_cast<int>(c.rates.size()));
        EXPECT_EQ(log.errors("LslStreamer"), c.errors);
    }
}

TEST(LslStreamer, DescriptionAndLogLinesFollowTheStreamOrder)
{
    // Inserted out of order; the set orders them by StreamID.
    const std::set<StreamID> streams{ain(1, 1000), bz(3, 1000), bz(0, 1000)};
    SharedSinkCapture log;
    FakeOutletFactory factory;
    LslStreamer streamer(streams, "MySystem", factory);
    ASSERT_EQ(factory.opened.size(), 1u);
    const LslStreamDescription& d = factory.opened[0];
    EXPECT_EQ(d.name, "MySystem");
    EXPECT_EQ(d.type, "EEG");
    EXPECT_EQ(d.labels, names(streams));

    std::vector<std::string> expected{"Starting LSL stream named MySystem"};
    for (const auto& name : names(streams))
        expected.push_back("Adding LSL channel " + name);
    // The whole list is compared, so an extra line fails as well. The equal rates keep mismatch
    // errors out of it.
    EXPECT_EQ(log.texts("LslStreamer"), expected);
}

TEST(LslStreamer, RefusedOutletIsReported)
{
    FakeOutletFactory factory;
    factory.refuseWith = "name must not be empty";
    LslStreamer streamer({bz(0, 1000)}, "", factory);
    EXPECT_FALSE(streamer.ok());
    // Tells an outlet that was refused apart from a liblsl that could not be loaded; SystemBackend
    // words the two differently for the operator.
    EXPECT_FALSE(streamer.libraryMissing());
    EXPECT_EQ(streamer.error(), "name must not be empty");
}

Vantrel::SampleEntry entry(const StreamID& s, std::vector<double> samples)
{
    return {s.Value(), std::move(samples)};
}

// a's and b's samples with 40 unknown streams between them.
std::vector<Vantrel::SampleEntry> manyEntries(const StreamID& a, const StreamID& b, std::vector<double> sa,
                                              std::vector<double> sb)
{
    std::vector<Vantrel::SampleEntry> out{entry(a, std::move(sa))};
    // Sockets 20 to 59 stay clear of the 0 and 1 used for a and b, and the 7s would show up in a
    // row if one were matched by mistake.
    for (uint32_t s = 20; s < 60; ++s)
        out.push_back(entry(bz(s, 1000), {7, 7}));
    // b comes last, as entry 42, so a streamer that gave up once its list was full would leave b's
    // channel at 0.
    out.push_back(entry(b, std::move(sb)));
    return out;
}

TEST(LslStreamer, PushRule)
{
    const StreamID a = bz(0, 1000), b = bz(1, 1000), half = ain(0, 500);
    const StreamID unknown = bz(9, 1000);
    const std::set<StreamID> streams{a, b, half};
    // Channel positions follow the set order.
    std::map<uint32_t, int> pos;
    // Computed from the set rather than written down, so the test does not depend on whether kBz
    // or kAin sorts first.
    int k = 0;
    for (const auto& s : streams)
        pos[s.Value()] = k++;

    struct Case {
        const char* what;
        std::vector<Vantrel::SampleEntry> entries;
        // expected[i][channel]
        std::vector<std::vector<float>> expected;
    };
    auto row = [&](float va, float vb, float vh) {
        std::vector<float> r(3);
        r[pos[a.Value()]] = va;
        r[pos[b.Value()]] = vb;
        r[pos[half.Value()]] = vh;
        return r;
    };
    // The first entry sets the number of pushes. With a = {1, 2} and half = {5} there are two, and
    // half is filled up with 0 in the second; with a = {1} and b = {3, 4, 5} there is one, and 4
    // and 5 are dropped. A first entry without samples means no push, whatever follows it.
    const Case cases[] = {
        {"set order", {entry(a, {1, 2}), entry(b, {3, 4}), entry(half, {5})}, {row(1, 3, 5), row(2, 4, 0)}},
        {"other order fills the same positions",
         {entry(b, {3, 4}), entry(half, {5}), entry(a, {1, 2})}, {row(1, 3, 5), row(2, 4, 0)}},
        {"longer entry is cut", {entry(a, {1}), entry(b, {3, 4, 5})}, {row(1, 3, 0)}},
        {"unknown stream ignored", {entry(a, {1}), entry(unknown, {7})}, {row(1, 0, 0)}},
        {"double rounded to float", {entry(a, {0.1})}, {row(0.1f, 0, 0)}},
        {"first entry without samples", {entry(a, {}), entry(b, {1, 2})}, {}},
        {"more entries than the per-block list holds", manyEntries(a, b, {1, 2}, {3, 4}), {row(1, 3, 0), row(2, 4, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeOutletFactory factory;
        LslStreamer streamer(streams, "S", factory);
        Vantrel::SampleBlock block;
        block.entries = c.entries;
        streamer.pushSampleBlock(block);
        const auto& pushes = factory.log->pushes;
        // Must stop the test on a mismatch, since the loop indexes c.expected by push.
        ASSERT_EQ(pushes.size(), c.expected.size());
        for (std::size_t i = 0; i < pushes.size(); ++i) {
            EXPECT_EQ(pushes[i].values, c.expected[i]) << "sample " << i;
            // To liblsl, 0.0 means the sample is stamped with the current time.
            EXPECT_EQ(pushes[i].timestamp, 0.0);
            // liblsl may hold back samples pushed without this flag, so setting it on the last one
            // alone sends the block on together.
            EXPECT_EQ(pushes[i].pushThrough, i + 1 == pushes.size());
        }
    }
}

TEST(LslStreamer, TenSampleBlockPushesTenTimesThroughOnlyAtTheEnd)
{
    const StreamID a = bz(0, 1000), half = ain(0, 500);
    FakeOutletFactory factory;
    LslStreamer streamer({a, half}, "S", factory);
    Vantrel::SampleBlock block;
    block.entries = {entry(a, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), entry(half, {10, 11, 12, 13, 14})};
    streamer.pushSampleBlock(block);
    const auto& pushes = factory.log->pushes;
    ASSERT_EQ(pushes.size(), 10u);
    // With two channels, h is half's index and 1 - h is a's, whichever sorts first.
    const int h = a < half ? 1 : 0;
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(pushes[i].pushThrough, i == 9);
        EXPECT_EQ(pushes[i].values[1 - h], static_cast<float>(i));
        // The half-rate entry carries its five samples, then 0.0.
        EXPECT_EQ(pushes[i].values[h], i < 5 ? static_cast<float>(10 + i) : 0.0f);
    }
}

TEST(LslStreamer, EmptyBlockIsLoggedAndNothingPushed)
{
    SharedSinkCapture log;
    FakeOutletFactory factory;
    LslStreamer streamer({bz(0, 1000)}, "S", factory);
    streamer.pushSampleBlock(Vantrel::SampleBlock{});
    EXPECT_EQ(factory.log->pushCount, 0);
    // An empty block is an error line of its own, unlike a block whose first entry has no samples.
    EXPECT_EQ(log.errors("LslStreamer"), std::vector<std::string>{"SampleBlock empty"});
}

TEST(LslStreamer, PushAllocatesNothing)
{
    if (!alloc_test::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in this build";
    std::set<StreamID> streams;
    for (uint32_t s = 0; s < 64; ++s)
        streams.insert(bz(s, 1000));
    FakeOutletFactory factory;
    // Keeping each push would allocate inside the fake and be counted against the streamer.
    factory.log->keepPushes = false;
    // Built before counting starts, as is the block: only pushing has to be free of allocations,
    // not construction.
    LslStreamer streamer(streams, "S", factory);
    Vantrel::SampleBlock block;
    for (const auto& s : streams)
        block.entries.push_back(entry(s, std::vector<double>(20, 1.5)));
    std::size_t allocations = 0;
    {
        alloc_test::CountAllocations counting;
        for (int i = 0; i < 10; ++i)
            streamer.pushSampleBlock(block);
        // Read inside the scope, so that the expectations below cannot add to the count.
        allocations = counting.count();
    }
    EXPECT_EQ(allocations, 0u);
    // 10 blocks of 20 samples each. This also shows that the zero above was not reached by pushing
    // nothing.
    EXPECT_EQ(factory.log->pushCount, 200);
}

} // namespace
