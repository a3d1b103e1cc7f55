/*
 * Tests DataSource along the path a sample takes: streams are registered and activated, blocks go
 * in through ProcessData, pass the filter chains, are folded into pairs of largest and smallest
 * value per bin, and come out through GetData or the spectrum engines. The helpers build streams
 * and blocks, activate channels and empty the rings before each pull, so that a result holds only
 * new values. Expected values come from hand-written lists or from a second route, such as freshly
 * made filters, a second source or an engine fed alone. A channel has to be registered before it
 * is activated, and a time span set before anything reaches the rings.
 */
#include "data/DataSource.h"
#include "data/FilterFactory.h"

#include "EveryForm.h"
#include "LogCapture.h"
#include "RingFor.h"
#include "NonFinite.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <chrono>
#include <thread>

using Vantrel::StreamIDBase;

namespace {


uint32_t streamValue(uint32_t baseType, uint32_t socket)
{
    return StreamIDBase::MakeValue(baseType, 0, socket);
}

// The socket doubles as the second StreamID argument, so tests that rebuild a name for a log line
// must pass the same number, as in StreamID(a, 1, 1000).
Vantrel::StreamID stream(uint32_t baseType, uint32_t socket, double rate = 1000.0)
{
    return Vantrel::StreamID(streamValue(baseType, socket), static_cast<int>(socket), rate);
}

// Keeps the entries in the order given and takes empty sample lists as they are, so a test can
// tell a stream with an empty entry from one that is absent.
Vantrel::SampleBlock block(std::vector<std::pair<uint32_t, std::vector<double>>> entries)
{
    Vantrel::SampleBlock b;
    for (auto& [v, samples] : entries)
        b.entries.push_back({v, std::move(samples)});
    return b;
}

// The id is what removeFilter goes by and has no part in the filter's response; tests that compute
// expected output with createFilter simply pass 0.
FilterConfig highPass(int channel, uint32_t id)
{
    FilterConfig c;
    c.filterClass = FilterClassWrapper::FilterClassHighPass;
    c.channel = channel;
    c.freq = 10.0;
    c.order = 2;
    c.enabled = true;
    c.id = id;
    return c;
}

std::vector<float> contents(const ChannelRing& r)
{
    return std::vector<float>(r.buffer.begin(), r.buffer.end());
}

// Activates the streams with one sample per bin and clears each ring's first pull.
std::vector<ChannelRing> showAll(DataSource& source, const std::vector<uint32_t>& values, double binSeconds = 0.001)
{
    source.setActiveChannels(values);
    // At 1000 Hz the bin length in seconds gives the samples per bin: 0.001 is one sample, 0.004
    // is four. Until a span is set the bin size is 0 and nothing is buffered.
    source.setTimeSpan(binSeconds);
    std::vector<ChannelRing> rings;
    for (uint32_t v : values)
        rings.push_back(ringFor(v));
    uint32_t count = 0;
    source.GetData(rings, count); // the first pull of an empty ring
    return rings;
}

// Pulls all the rings but returns only the one at index. The others stay filled until the next
// call, so a test can read them afterwards with contents(). A failed pull is reported without
// ending the test.
std::vector<float> pull(DataSource& source, std::vector<ChannelRing>& rings, std::size_t index = 0)
{
    for (auto& r : rings)
        r.buffer.clear();
    uint32_t count = 0;
    EXPECT_TRUE(source.GetData(rings, count));
    return contents(rings[index]);
}

// Vector comparison with == would call two NaN bins different, as NaN is not equal to itself. Here
// two NaN values at the same place count as equal, while other values must match exactly.
bool sameFloats(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}

// What the rings hold when a bin is one sample long: the sample is both the largest and the
// smallest value, so {1, 2} becomes {1, 1, 2, 2}.
std::vector<float> pairsOf(const std::vector<double>& samples)
{
    std::vector<float> out;
    for (double x : samples) {
        out.push_back(static_cast<float>(x));
        out.push_back(static_cast<float>(x));
    }
    return out;
}

// Adds Bz streams 1..count to the source and makes them its active channels.
std::vector<uint32_t> activeBzChannels(DataSource& source, uint32_t count)
{
    std::vector<uint32_t> values;
    for (uint32_t s = 1; s <= count; ++s) {
        source.addChannel(stream(StreamIDBase::kBz, s));
        values.push_back(streamValue(StreamIDBase::kBz, s));
    }
    // Comes after the loop because activation passes over values that are not registered yet.
    source.setActiveChannels(values);
    return values;
}

} // namespace

// Pairs a group number with a raw base type. Group 0 takes 26, 134 and 143 but not 133, groups 1
// to 4 are each shown with a type they take, and numbers such as 7 and -1 select nothing tried
// here.
TEST(DataSource, FilterGroupsSelectStreamsByBaseType)
{
    struct Case { int group; uint32_t base; bool selected; };
    const Case cases[] = {
        {0, 26, true}, {0, 134, true}, {0, 133, false}, {0, 143, true},
        {1, 26, true}, {1, 27, false}, {2, 27, true}, {3, 134, true}, {3, 137, false},
        {4, 137, true}, {5, 26, false}, {6, 143, false}, {7, 26, false}, {-1, 26, false}};
    for (const Case& c : cases)
        EXPECT_EQ(DataSource::groupSelectsStream(c.group, c.base), c.selected) << c.group << " " << c.base;
}

// Follows three streams through the same set of filter records. Records 901 and 902 must leave all
// three alone, as the expected outputs below contain only the effect of record 900.
TEST(DataSource, FiltersAttachByGroupAndIdAndLeaveDinUntouched)
{
    DataSource source(1);
    const uint32_t bz = streamValue(StreamIDBase::kBz, 1), din = streamValue(StreamIDBase::kDin, 2),
                   by = streamValue(StreamIDBase::kBy, 3);
    source.addChannel(stream(StreamIDBase::kBz, 1));
    source.addChannel(stream(StreamIDBase::kDin, 2));
    source.addFilter(highPass(FilterChannelAll, 900));
    source.addFilter(highPass(FilterChannelMag, 901));
    source.addFilter(highPass(FilterChannelTrig, 902));
    source.addFilter(highPass(FilterChannelAll, 900)); // same id: its objects are appended
    source.addChannel(stream(StreamIDBase::kBy, 3));    // a later stream gets the chain of every record

    auto rings = showAll(source, {bz, din, by});
    const std::vector<double> ones(20, 1.0);
    source.ProcessData(block({{bz, ones}, {din, ones}, {by, ones}}));

    // bz: the record's objects twice (the duplicate id appended them); by, added
    // later, once (only the first record of an id is kept); din: untouched.
    std::vector<double> once = ones;
    // The expected output is made with newly created filter objects, which start from rest just as
    // the source's chains do on their first block.
    for (auto& f : createFilter(highPass(FilterChannelAll, 0), 1000.0))
        f->processBlock(once.data(), once.size());
    // Starts from the output of the first pass, since two sets of objects in one chain run one
    // after the other.
    std::vector<double> twice = once;
    for (auto& f : createFilter(highPass(FilterChannelAll, 0), 1000.0))
        f->processBlock(twice.data(), twice.size());
    // This pull fills all three rings, so the two checks below can read rings 1 and 2 without
    // pulling again.
    const std::vector<float> bzOut = pull(source, rings, 0);
    EXPECT_TRUE(sameFloats(bzOut, pairsOf(twice)));
    EXPECT_TRUE(sameFloats(contents(rings[1]), pairsOf(ones)));
    EXPECT_TRUE(sameFloats(contents(rings[2]), pairsOf(once)));

    // Removal by id has to take out both sets of objects. If one were left, the ones would come
    // out filtered and not as plain ones.
    source.removeFilter(900);
    source.ProcessData(block({{bz, ones}, {din, ones}, {by, ones}}));
    EXPECT_TRUE(sameFloats(pull(source, rings, 0), pairsOf(ones)));
}

TEST(DataSource, RegistryAddRemoveAndAlternateNames)
{
    LogCapture log;
    DataSource source(1);
    std::vector<std::string> events;
    // A lambda connected without a context object runs directly within the emitting call, so the
    // events list keeps the order in which the signals were sent.
    QObject::connect(&source, &DataSource::newChannelAddedSig,
                     [&](Vantrel::StreamID s) { events.push_back("added " + s.GetName()); });
    QObject::connect(&source, &DataSource::channelRemovedSig,
                     [&](Vantrel::StreamID s) { events.push_back("removed " + s.GetName()); });
    QObject::connect(&source, &DataSource::alternateChannelNameChanged, [&](QString name, QString alt) {
        events.push_back("alternate " + name.toStdString() + " " + alt.toStdString());
    });

    Vantrel::StreamID bz = stream(StreamIDBase::kBz, 1);
    const uint32_t v = bz.Value();
    source.addChannel(bz);
    // Adding a registered stream again is refused with a log line, yet the signal is still sent,
    // hence the two "added" entries at the head of the expected list.
    source.addChannel(bz);
    EXPECT_EQ(log.count(fmt::format("DataSource: Failed to insert 0x{:06x} because it already exists", v)), 1);
    source.addFilter(highPass(FilterChannelBz, 910));

    auto rings = showAll(source, {v});
    std::vector<double> ramp(50);
    for (int i = 0; i < 50; ++i)
        ramp[i] = i * 0.1;
    // Puts a signal through the first filter chain so that its state is no longer at rest. Had
    // that state outlived the removal, the comparison with a new filter at the end would fail.
    source.ProcessData(block({{v, ramp}}));

    source.removeChannel(bz);
    // A stream that arrives with a nameText has it taken as its alternate name, announced after
    // the "added" signal. getChannelName then gives both the library's name and this one.
    bz.nameText = "Left temporal";
    source.addChannel(bz);
    const std::string name = bz.GetName();
    const std::vector<std::string> expectedEvents{"added " + name, "added " + name, "removed " + name,
                                                  "added " + name, "alternate " + name + " Left temporal"};
    EXPECT_EQ(events, expectedEvents);
    std::string lib, display;
    ASSERT_TRUE(source.getChannelName(v, lib, display));
    EXPECT_EQ(lib, name);
    EXPECT_EQ(display, "Left temporal");
    EXPECT_FALSE(source.getChannelName(0x123456, lib, display));
    EXPECT_EQ(log.count("DataSource: Failed to get channel name for 0x123456"), 1);
    EXPECT_EQ(source.getDataTypeName(v), "bz");
    EXPECT_EQ(source.getDataTypeName(0x123456), "");

    // The re-added stream has a freshly built chain: its output is that of a new filter.
    pull(source, rings);
    // The stream was removed and added back without another setActiveChannels call, and its ring
    // must go on filling. The pull just before dropped the output of the first ramp.
    source.ProcessData(block({{v, ramp}}));
    std::vector<double> fresh = ramp;
    for (auto& f : createFilter(highPass(FilterChannelBz, 0), 1000.0))
        f->processBlock(fresh.data(), fresh.size());
    EXPECT_TRUE(sameFloats(pull(source, rings), pairsOf(fresh)));

    // The stream need not be registered: the signal is sent all the same, with a name built from
    // the value and -1.
    source.setAlternateChannelName(0x00ff1a, "nobody");
    EXPECT_EQ(events.back(), "alternate " + StreamIDBase::GetName(0x00ff1a, -1) + " nobody");
}

TEST(DataSource, ActivationAndPulls)
{
    LogCapture log;
    DataSource source(1);
    const uint32_t a = streamValue(StreamIDBase::kBz, 1), b = streamValue(StreamIDBase::kBy, 1);
    source.addChannel(stream(StreamIDBase::kBz, 1));
    source.addChannel(stream(StreamIDBase::kBy, 1));
    const uint32_t unknown = 0x0abcde;

    // The active list follows the order of this call and not that of registration, so b comes
    // before a, and the unregistered value is left out.
    source.setActiveChannels({unknown, b, a});
    std::vector<Vantrel::StreamID> active;
    source.getActiveStreams(active);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0].Value(), b);
    EXPECT_EQ(active[1].Value(), a);
    EXPECT_EQ(active[0].sampleRate, 1000.0);
    EXPECT_NE(source.getChannelFFT(a), nullptr);
    EXPECT_EQ(source.getChannelFFT(unknown), nullptr);
    EXPECT_EQ(log.count("Added channel to active " + Vantrel::StreamID(a, 1, 1000).GetName()), 1);

    // Before any time span the bin size is 0: nothing is buffered.
    QSignalSpy ready(&source, &DataSource::sigDataReady);
    // The block is accepted, but with a bin size of 0 no values arise and no ready signal is sent.
    source.ProcessData(block({{a, std::vector<double>(100, 1.0)}, {b, std::vector<double>(100, 1.0)}}));
    EXPECT_EQ(ready.count(), 0);

    source.setTimeSpan(0.001);
    std::vector<double> ramp(1500);
    for (int i = 0; i < 1500; ++i)
        ramp[i] = i;
    // 1500 one-sample bins make 3000 values per stream, more than its buffer of 2000 holds, so the
    // oldest are lost.
    source.ProcessData(block({{a, ramp}, {b, ramp}}));
    EXPECT_EQ(ready.count(), 1);

    std::vector<ChannelRing> rings{ringFor(a), ringFor(b)};
    uint32_t count = 0;
    ASSERT_TRUE(source.GetData(rings, count)); // first pull: the newest 4 values at most
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(contents(rings[0]), (std::vector<float>{1498, 1498, 1499, 1499}));
    // Another 3000 values arrive. The pull is cut to the 2000 still held, and filled adds up over
    // both pulls: 4 + 2000 = 2004.
    source.ProcessData(block({{a, ramp}, {b, ramp}}));
    ASSERT_TRUE(source.GetData(rings, count));
    EXPECT_EQ(count, 2000u); // a 1000 Hz stream has a ring of 2000 values
    EXPECT_EQ(rings[1].lastPullCount, 2000);
    EXPECT_EQ(rings[1].filled, 2004u);

    std::vector<ChannelRing> none;
    source.ProcessData(block({{a, ramp}, {b, ramp}}));
    // A pull with no rings succeeds and still uses up what was pending, so the next pull with real
    // rings finds nothing new.
    ASSERT_TRUE(source.GetData(none, count));
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(source.GetData(rings, count)); // the pending count was discarded
    EXPECT_EQ(count, 0u);

    std::vector<ChannelRing> withUnknown{ringFor(a), ringFor(unknown)};
    // A count set beforehand shows that a failed pull leaves the caller's variable as it was.
    count = 99;
    EXPECT_FALSE(source.GetData(withUnknown, count));
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(log.count(fmt::format("Unable to find stream 0x{:06x}", unknown)), 1);

    source.setActiveChannels({b});
    EXPECT_EQ(source.getChannelFFT(a), nullptr);
    EXPECT_EQ(log.count("Removed channel from active " + Vantrel::StreamID(a, 1, 1000).GetName()), 1);
}

// NaN, negative, zero, enormous and infinite rates are tried in turn. The stream can be
// registered, but it gets no spectrum engine, and both the activation and the filter record are
// turned down with one log line each.
TEST(DataSource, StreamsWithUnusableRatesAreNotActivatedNorFiltered)
{
    for (double rate : {kNaN, -1000.0, 0.0, 1e12, double(INFINITY)}) {
        LogCapture log;
        DataSource source(1);
        const Vantrel::StreamID s = stream(StreamIDBase::kBz, 4, rate);
        source.addChannel(s);
        source.addFilter(highPass(FilterChannelAll, 920));
        source.setActiveChannels({s.Value()});
        EXPECT_EQ(source.getChannelFFT(s.Value()), nullptr) << rate;
        EXPECT_EQ(log.count(fmt::format("DataSource: invalid sample rate {} for 0x{:06x}, channel not activated", rate,
                                        s.Value())),
                  1)
            << rate;
        EXPECT_EQ(log.countContaining("Filter not built: "), 1) << rate;
    }
}

// The renderer makes one ring per stream of getActiveStreams and pulls them all
// together: a stream listed there without an active channel fails every pull.
TEST(DataSource, OnlyActivatedStreamsAreListedForTheRenderer)
{
    DataSource source(1);
    const Vantrel::StreamID good1 = stream(StreamIDBase::kBz, 1), good2 = stream(StreamIDBase::kBz, 2);
    const Vantrel::StreamID unusable = stream(StreamIDBase::kBz, 3, kNaN);
    const Vantrel::StreamID late = stream(StreamIDBase::kBz, 4);
    for (const auto& s : {good1, unusable, good2})
        source.addChannel(s);
    // Asks for four streams of which two can be activated: one has a NaN rate and one is not
    // registered yet. The list must hold the other two in the order asked for.
    source.setActiveChannels({good1.Value(), unusable.Value(), late.Value(), good2.Value()});
    source.addChannel(late); // registered after the list: not active until a later call

    std::vector<Vantrel::StreamID> active;
    source.getActiveStreams(active);
    std::vector<uint32_t> listed;
    for (const auto& s : active)
        listed.push_back(s.Value());
    EXPECT_EQ(listed, (std::vector<uint32_t>{good1.Value(), good2.Value()}));

    source.setTimeSpan(0.001);
    std::vector<ChannelRing> rings;
    for (uint32_t v : listed)
        rings.push_back(ringFor(v));
    std::vector<double> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[i] = i;
    // The block still carries the unusable stream, which must not disturb the pull of the two
    // listed ones. As this is the rings' first pull, it gives 4 values, not 200.
    source.ProcessData(block({{good1.Value(), ramp}, {unusable.Value(), ramp}, {good2.Value(), ramp}}));
    uint32_t count = 0;
    ASSERT_TRUE(source.GetData(rings, count));
    EXPECT_EQ(count, 4u);

    // Now that the late stream is registered, naming it again is enough to activate it.
    source.setActiveChannels({good1.Value(), late.Value()});
    source.getActiveStreams(active);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[1].Value(), late.Value());
}

// One record is tried against five streams but must give a single line, not five. A stream added
// later is a new attempt to build the chain and gives one more.
TEST(DataSource, FilterRefusalIsLoggedOncePerRecordNotPerStream)
{
    LogCapture log;
    DataSource source(1);
    for (uint32_t socket = 1; socket <= 5; ++socket)
        source.addChannel(stream(StreamIDBase::kBz, socket));
    FilterConfig notch;
    notch.filterClass = FilterClassWrapper::FilterClassNotch;
    notch.freq = 50;
    notch.order = 4;
    notch.channel = FilterChannelAll;
    notch.id = 930; // notch width not entered
    ::testing::internal::CaptureStdout();
    // Whatever the call prints to standard output is captured and dropped; the refusal itself is
    // counted through LogCapture.
    source.addFilter(notch);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.countContaining("Filter not built: "), 1);
    source.addChannel(stream(StreamIDBase::kBz, 6)); // once per added stream
    EXPECT_EQ(log.countContaining("Filter not built: "), 2);
}

// One block and the ring it must lead to. The name also becomes part of the test's name, so it has
// to be unique and made of letters, digits or underscores. At 1000 Hz, binMs is also the number of
// samples per bin.
struct FoldCase {
    const char* name;
    int binMs;
    std::vector<double> samples;
    std::vector<float> ring;
};

class DataSourceFolding : public ::testing::TestWithParam<FoldCase> {};

TEST_P(DataSourceFolding, BlocksBecomeMinMaxPairs)
{
    const FoldCase& c = GetParam();
    DataSource source(1);
    const uint32_t v = streamValue(StreamIDBase::kAin, 1);
    source.addChannel(stream(StreamIDBase::kAin, 1));
    auto rings = showAll(source, {v}, c.binMs / 1000.0);
    source.ProcessData(block({{v, c.samples}}));
    EXPECT_TRUE(sameFloats(pull(source, rings), c.ring)) << c.name;
}

// The larger value comes first in each pair: {1, 5, 2, 3} in a bin of four gives {5, 1}. Samples
// that do not fill a bin, like the two nines, give no output yet. A NaN at the start or end of a
// bin makes both of its values NaN, while one in the middle is passed over.
INSTANTIATE_TEST_SUITE_P(
    Bins, DataSourceFolding,
    ::testing::Values(FoldCase{"binOne", 1, {1, 2, -3}, {1, 1, 2, 2, -3, -3}},
                      FoldCase{"binFour", 4, {1, 5, 2, 3}, {5, 1}},
                      FoldCase{"binFourIncomplete", 4, {1, 5, 2, 3, 9, 9}, {5, 1}},
                      FoldCase{"nanFirst", 3, {kNaN, 1, 2}, {NAN, NAN}},
                      FoldCase{"nanMiddle", 3, {1, kNaN, 2}, {2, 1}},
                      FoldCase{"nanLast", 3, {1, 2, kNaN}, {NAN, NAN}}),
    [](const ::testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.name); });

// Bins long enough for the vector lanes, each with its largest and smallest
// sample in another lane and a NaN among them: every form finds the extremes
// of every lane and passes the NaN over.
class DataSourceFoldingForm : public EveryForm {};

TEST_P(DataSourceFoldingForm, LongBinsKeepTheExtremesOfEveryLane)
{
    constexpr int kBin = 13; // three steps of four samples and a tail of one
    DataSource source(1);
    const uint32_t v = streamValue(StreamIDBase::kAin, 1);
    source.addChannel(stream(StreamIDBase::kAin, 1));
    auto rings = showAll(source, {v}, kBin / 1000.0);
    std::vector<double> samples;
    std::vector<float> want;
    // Thirteen bins, one for each position in a bin, so the largest and the smallest sample each
    // visit all positions once.
    for (int bin = 0; bin < kBin; ++bin) {
        std::vector<double> x(kBin);
        for (int k = 0; k < kBin; ++k)
            x[k] = 0.25 * ((k * 7 + bin * 3) % 9) - 1.0; // within -1 ... 1
        // Bin 0 has its largest value at 0, its smallest at 5 and a NaN at 4; in bin 12 they are
        // at 12, 4 and 5. The values lie outside the filler's range of -1 to 1 and grow with the
        // bin, so a result from the wrong bin shows too.
        x[bin] = 5.0 + bin;
        x[(bin + 5) % kBin] = -5.0 - bin;
        // The remainder runs from 0 to 10, so the NaN falls on positions 1 to 11. At either end of
        // the bin it would turn the whole bin into NaN and hide the extremes.
        const int nanAt = 1 + (bin + 3) % (kBin - 2); // neither the bin's first sample nor its last
        if (nanAt != bin && nanAt != (bin + 5) % kBin)
            x[nanAt] = kNaN;
        want.push_back(static_cast<float>(5.0 + bin));
        want.push_back(static_cast<float>(-5.0 - bin));
        samples.insert(samples.end(), x.begin(), x.end());
    }
    source.ProcessData(block({{v, samples}}));
    const std::vector<float> ring = pull(source, rings);
    ASSERT_EQ(ring.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(ring[i], want[i]) << "bin " << i / 2 << (i % 2 ? " min" : " max");
}

VANTREL_EVERY_FORM(DataSourceFolding, DataSourceFoldingForm);

// Tells three ways of delivering no samples apart: a block without entries does nothing, a stream
// absent from a block that has others is padded with NaN, and an empty entry adds nothing to its
// ring.
TEST(DataSource, MissingStreamsArePaddedEmptyEntriesGetNothing)
{
    LogCapture log;
    DataSource source(1);
    const uint32_t a = streamValue(StreamIDBase::kBz, 1), b = streamValue(StreamIDBase::kBz, 2),
                   c = streamValue(StreamIDBase::kBz, 3);
    for (uint32_t s = 1; s <= 3; ++s)
        source.addChannel(stream(StreamIDBase::kBz, s));
    auto rings = showAll(source, {a, b, c}, 0.002);
    QSignalSpy ready(&source, &DataSource::sigDataReady);

    source.ProcessData(Vantrel::SampleBlock{}); // no entries: nothing at all
    EXPECT_EQ(ready.count(), 0);

    // With two samples per bin, stream a gives the pairs {2, 1} and {4, 3}. Stream b gets two NaN
    // bins, as many as a produced, which keeps the two rings in step.
    source.ProcessData(block({{a, {1, 2, 3, 4}}, {c, {}}})); // b missing, c empty
    EXPECT_EQ(ready.count(), 1);
    pull(source, rings);
    EXPECT_TRUE(sameFloats(contents(rings[0]), {2, 1, 4, 3}));
    EXPECT_TRUE(sameFloats(contents(rings[1]), {NAN, NAN, NAN, NAN}));
    EXPECT_TRUE(contents(rings[2]).empty());
    EXPECT_EQ(log.countContaining("ProcessData adding different amount"), 0);

    // A stream at another rate gives the mismatch line for every such block.
    source.ProcessData(block({{a, {1, 2, 3, 4}}, {b, {1, 2}}, {c, {1, 2, 3, 4, 5, 6, 7, 8}}}));
    // The figures count ring values. At two samples per bin, 2 samples make one pair and 8 samples
    // make four, and both are measured against the 4 values of stream a.
    EXPECT_EQ(log.count(fmt::format("ProcessData adding different amount for stream: 0x{:06x} added: 2 max: 4", b)), 1);
    EXPECT_EQ(log.count(fmt::format("ProcessData adding different amount for stream: 0x{:06x} added: 8 max: 4", c)), 1);
    uint32_t count = 0;
    for (auto& r : rings)
        r.buffer.clear();
    source.GetData(rings, count);
    EXPECT_EQ(count, 4u); // the pending count follows the first channel with output
}

// Feeds two sources the same signal, one of them with a NaN put in. Once the NaN bin is cut out of
// the result, the two outputs must agree exactly, also after the gap.
TEST(DataSource, NaNSamplesLeaveTheFilterStateUntouched)
{
    DataSource withNaN(1), without(2);
    const uint32_t v = streamValue(StreamIDBase::kBz, 1);
    for (DataSource* s : {&withNaN, &without}) {
        s->addChannel(stream(StreamIDBase::kBz, 1));
        FilterConfig line;
        line.filterClass = FilterClassWrapper::FilterClassLine;
        line.freq = 50;
        line.notchDelta = 3;
        line.order = 8;
        line.id = 940;
        s->addFilter(line);
    }
    auto ringsA = showAll(withNaN, {v});
    auto ringsB = showAll(without, {v});
    std::vector<double> x(300);
    // A 50 Hz sine on a steady slope changes with each sample, so a state that was disturbed or a
    // sample that was lost would show in what follows.
    for (int i = 0; i < 300; ++i)
        x[i] = std::sin(2 * M_PI * 50 * i / 1000.0) + 0.01 * i;
    std::vector<double> holed = x;
    holed.insert(holed.begin() + 120, kNaN);
    withNaN.ProcessData(block({{v, holed}}));
    without.ProcessData(block({{v, x}}));
    std::vector<float> a = pull(withNaN, ringsA), b = pull(without, ringsB);
    ASSERT_EQ(a.size(), b.size() + 2);
    // The NaN is sample 120 and each sample gives two values, so it shows up at 240 and 241.
    EXPECT_TRUE(std::isnan(a[240]) && std::isnan(a[241]));
    a.erase(a.begin() + 240, a.begin() + 242);
    EXPECT_EQ(a, b);
}

// The block path remembers where each entry position's stream keeps its
// latest block; a new order of entries, a stream coming twice and a stream
// removed and added back must still give each stream its own samples, filtered
// by its own chain: the same rings as blocks always sent in one order.
TEST(DataSource, EntryOrderDoesNotMixStreams)
{
    constexpr uint32_t kStreams = 20; // one full pass of filter lanes and a partial one
    DataSource shuffled(1), ordered(2);
    std::vector<uint32_t> values;
    for (uint32_t s = 1; s <= kStreams; ++s)
        values.push_back(streamValue(StreamIDBase::kBz, s));
    for (DataSource* source : {&shuffled, &ordered}) {
        for (uint32_t s = 1; s <= kStreams; ++s)
            source->addChannel(stream(StreamIDBase::kBz, s));
        source->addFilter(highPass(FilterChannelAll, 7));
    }
    auto ringsShuffled = showAll(shuffled, values);
    auto ringsOrdered = showAll(ordered, values);

    // The samples depend only on the stream's index and the block number, so both sources get the
    // same data whatever the order of entries. Phase and offset differ per stream, which makes a
    // mix-up visible.
    auto samplesOf = [](std::size_t s, int b) {
        std::vector<double> x(10);
        for (int k = 0; k < 10; ++k)
            x[static_cast<std::size_t>(k)] = std::sin(0.3 * (b * 10 + k) + static_cast<double>(s)) + 0.1 * s;
        if (s == 4 && b == 2)
            x[5] = kNaN; // this stream leaves its lanes for one block
        return x;
    };
    for (int b = 0; b < 6; ++b) {
        if (b == 3)
            for (DataSource* source : {&shuffled, &ordered}) {
                // Both sources lose and regain the stream between the same two blocks, so both
                // restart its chain at the same sample. Only the order of entries is left to
                // differ.
                source->removeChannel(stream(StreamIDBase::kBz, 6));
                source->addChannel(stream(StreamIDBase::kBz, 6));
            }
        Vantrel::SampleBlock inOrder, rotated;
        for (std::size_t i = 0; i < kStreams; ++i) {
            // Turns the order by three places per block: block 0 is in order, block 1 starts with
            // index 3, block 2 with index 6.
            const std::size_t r = (i + 3 * static_cast<std::size_t>(b)) % kStreams;
            inOrder.entries.push_back({values[i], samplesOf(i, b)});
            rotated.entries.push_back({values[r], samplesOf(r, b)});
        }
        if (b == 4) { // stream 9 twice: its first half, then its second
            for (Vantrel::SampleBlock* blk : {&inOrder, &rotated}) {
                auto& entries = blk->entries;
                const auto it = std::find_if(entries.begin(), entries.end(),
                                             [&](const auto& e) { return e.stream == values[9]; });
                // The first half is copied out and cut off before the insert, which invalidates
                // the iterator. Placed at the front of the block, it comes before the second half
                // in both orders, so the stream's samples stay in sequence.
                std::vector<double> head(it->samples.begin(), it->samples.begin() + 5);
                it->samples.erase(it->samples.begin(), it->samples.begin() + 5);
                entries.insert(entries.begin(), {values[9], std::move(head)});
            }
        }
        shuffled.ProcessData(rotated);
        ordered.ProcessData(inOrder);
    }
    pull(shuffled, ringsShuffled);
    pull(ordered, ringsOrdered);
    for (std::size_t s = 0; s < kStreams; ++s) {
        SCOPED_TRACE(s);
        const std::vector<float> got = contents(ringsShuffled[s]), want = contents(ringsOrdered[s]);
        // Two empty rings would compare as equal, so the reference must hold something first.
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(sameFloats(got, want));
    }
}

// Chains of one design keep their delay states in the lanes between blocks;
// a NaN block, a filter removed or added between two lane passes must hand them back to the objects, so that every stream gives
// what a source filtering that stream alone (its own chain, per stream) gives.
TEST(DataSource, LaneStatesHandOverToEachStreamsOwnChain)
{
    constexpr uint32_t kStreams = 20; // one full pass of filter lanes and a partial one
    FilterConfig line;
    line.filterClass = FilterClassWrapper::FilterClassLine;
    line.freq = 50;
    line.notchDelta = 3;
    line.order = 8;
    line.enabled = true;
    line.id = 8;
    DataSource together(1);
    // One source per stream, each fed that stream only, serves as the reference. It gets the same
    // filters in the same order and the same changes before the same blocks.
    std::vector<std::unique_ptr<DataSource>> alone;
    std::vector<uint32_t> values;
    std::vector<std::vector<ChannelRing>> ringsAlone;
    for (uint32_t s = 1; s <= kStreams; ++s) {
        values.push_back(streamValue(StreamIDBase::kBz, s));
        together.addChannel(stream(StreamIDBase::kBz, s));
        alone.push_back(std::make_unique<DataSource>(static_cast<int>(s) + 1));
        alone.back()->addChannel(stream(StreamIDBase::kBz, s));
    }
    together.addFilter(highPass(FilterChannelAll, 7));
    together.addFilter(line);
    for (auto& source : alone) {
        source->addFilter(highPass(FilterChannelAll, 7));
        source->addFilter(line);
    }
    auto rings = showAll(together, values);
    for (std::size_t s = 0; s < kStreams; ++s)
        ringsAlone.push_back(showAll(*alone[s], {values[s]}));

    auto samplesOf = [](std::size_t s, int b) {
        std::vector<double> x(10);
        for (int k = 0; k < 10; ++k)
            x[static_cast<std::size_t>(k)] = std::sin(0.3 * (b * 10 + k) + static_cast<double>(s)) + 0.1 * s;
        // One stream has a NaN in block 2 while the other 19 run on. Its own chain must carry on
        // from the right state in the blocks after.
        if (s == 4 && b == 2)
            x[5] = kNaN;
        return x;
    };
    for (int b = 0; b < 8; ++b) {
        // From block 3 on, only the line filter is left. It stays in the chain through all eight
        // blocks, so its states have to survive this change and the one at block 5.
        if (b == 3) {
            together.removeFilter(7);
            for (auto& source : alone)
                source->removeFilter(7);
        }
        if (b == 5) {
            // Comes back under a new id and starts from rest, next to a line filter that is
            // already well under way.
            together.addFilter(highPass(FilterChannelAll, 9));
            for (auto& source : alone)
                source->addFilter(highPass(FilterChannelAll, 9));
        }
        Vantrel::SampleBlock all;
        for (std::size_t s = 0; s < kStreams; ++s) {
            const std::vector<double> x = samplesOf(s, b);
            all.entries.push_back({values[s], x});
            alone[s]->ProcessData(block({{values[s], x}}));
        }
        together.ProcessData(all);
    }
    pull(together, rings);
    for (std::size_t s = 0; s < kStreams; ++s) {
        SCOPED_TRACE(s);
        pull(*alone[s], ringsAlone[s]);
        const std::vector<float> got = contents(rings[s]), want = contents(ringsAlone[s][0]);
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(sameFloats(got, want));
    }
}

// The base rate is 0 while no stream is registered. It stays at 1000 when a 500 Hz stream joins,
// which is only reported in the log.
TEST(DataSource, BaseSampleFrequency)
{
    LogCapture log;
    DataSource source(1);
    EXPECT_EQ(source.getBaseSampleFrequency(), 0.0f);
    source.addChannel(stream(StreamIDBase::kBz, 1, 1000));
    source.addChannel(stream(StreamIDBase::kAin, 1, 500));
    EXPECT_EQ(source.getBaseSampleFrequency(), 1000.0f);
    EXPECT_EQ(log.countContaining("does not match base freq of 1000"), 1);
    std::vector<Vantrel::StreamID> all;
    source.getAllStreamsSorted(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].GetBaseStreamType(), StreamIDBase::kBz);
}

// Checks no values. One thread feeds blocks while this one pulls, changes filters, switches
// channels and alters the bin size, so that a crash, a deadlock or a race would come to light.
TEST(DataSource, ConcurrentBlocksPullsAndReconfiguration)
{
    DataSource source(1);
    const std::vector<uint32_t> values = activeBzChannels(source, 8);
    source.setTimeSpan(0.002);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        std::vector<double> x(10, 1.0);
        while (!stop) {
            Vantrel::SampleBlock b;
            for (uint32_t v : values)
                b.entries.push_back({v, x});
            source.ProcessData(b);
        }
    });
    std::vector<ChannelRing> rings;
    for (uint32_t v : values)
        rings.push_back(ringFor(v, 1000));
    for (int i = 0; i < 300; ++i) {
        uint32_t count = 0;
        // The result is not checked, because the pull is refused while only four of the eight
        // streams are active.
        source.GetData(rings, count);
        if (i % 10 == 0) {
            source.addFilter(highPass(FilterChannelAll, 950 + i));
            // Turns with 0, 20, 40 and so on activate four streams, those with 10, 30, 50 all
            // eight.
            source.setActiveChannels(i % 20 ? values : std::vector<uint32_t>(values.begin(), values.begin() + 4));
        }
        if (i % 15 == 0)
            source.removeFilter(950 + i - 10);
        source.setTimeSpan(i % 2 ? 0.002 : 0.004);
    }
    // The flag has to be set before join(), or the device thread would never leave its loop. The
    // join comes before the source, which that thread uses, goes out of scope.
    stop = true;
    device.join();
}

// Each active channel's engine gets that channel's samples of every block
// (NaN passed over), as an engine fed the same samples alone does: a block
// feeds all engines under their one lock, each with its own channel.
TEST(DataSource, SpectrumEnginesGetTheirOwnChannelsSamples)
{
    DataSource source(1);
    const std::vector<uint32_t> values = activeBzChannels(source, 3);
    std::vector<std::unique_ptr<OrFFT>> alone;
    for (uint32_t v : values) {
        // No time span is set in this test, so nothing is buffered for the rings; the engines have
        // to be fed all the same.
        const OrFFTPointer engine = source.getChannelFFT(v);
        ASSERT_NE(engine, nullptr);
        engine->init(64, 0, 2, false);
        engine->start();
        alone.push_back(std::make_unique<OrFFT>(1000.0));
        alone.back()->init(64, 0, 2, false);
        alone.back()->start();
    }
    for (int b = 0; b < 30; ++b) {
        Vantrel::SampleBlock next;
        for (std::size_t c = 0; c < values.size(); ++c) {
            std::vector<double> x(10);
            // The phase step per sample is 0.3, 0.6 and 0.9 for the three channels, so an engine
            // that got a neighbour's samples would show another spectrum.
            for (int k = 0; k < 10; ++k)
                x[k] = std::sin(0.3 * static_cast<double>(c + 1) * (10 * b + k)) + 0.01 * static_cast<double>(c);
            if (c == 1 && b == 7)
                x[3] = std::numeric_limits<double>::quiet_NaN();
            // Must come before the samples are moved into the block on the next line, which leaves
            // x without them.
            alone[c]->addSampleBlock(x.data(), x.size());
            next.entries.push_back({values[c], std::move(x)});
        }
        source.ProcessData(next);
    }
    for (std::size_t c = 0; c < values.size(); ++c) {
        std::vector<double> got(32), want(32);
        ASSERT_TRUE(source.getChannelFFT(values[c])->getAveragedSpectrum(got)) << c;
        ASSERT_TRUE(alone[c]->getAveragedSpectrum(want)) << c;
        // Exact equality is meant: both engines have the same settings and should have done the
        // same arithmetic on the same samples.
        EXPECT_EQ(got, want) << "channel " << c;
    }
}

// The GUI re-configures and reads engines while blocks feed them all under
// their shared lock (also run under ThreadSanitizer).
TEST(DataSource, SpectraReadAndReconfiguredWhileBlocksFlow)
{
    DataSource source(1);
    const std::vector<uint32_t> values = activeBzChannels(source, 8);
    for (uint32_t v : values) {
        source.getChannelFFT(v)->init(64, 0, 2, false);
        source.getChannelFFT(v)->start();
    }
    std::atomic<bool> stop{false};
    std::thread device([&] {
        std::vector<double> x(10);
        for (int b = 0; !stop; ++b) {
            for (int k = 0; k < 10; ++k)
                x[k] = std::sin(0.1 * (10 * b + k));
            Vantrel::SampleBlock next;
            for (uint32_t v : values)
                next.entries.push_back({v, x});
            source.ProcessData(next);
        }
    });
    // Large enough for half of the longer window used below, 128 / 2 = 64.
    std::vector<double> out(64);
    int read = 0;
    // At least 400 rounds, and on until a spectrum was read: on a busy machine the
    // device thread may not have filled a frame in the first 400.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 400 || (read == 0 && std::chrono::steady_clock::now() < giveUp); ++i) {
        const OrFFTPointer engine = source.getChannelFFT(values[static_cast<std::size_t>(i) % values.size()]);
        if (i % 25 == 0) {
            // Alternates between the two sizes: turns 0, 50, 100 ask for 128, turns 25, 75 for 64.
            // The second argument changes as well. A start() follows each init(), as it does at
            // the first setup.
            engine->init(i % 50 ? 64 : 128, i % 6, 2, false);
            engine->start();
        }
        // A refusal is no error here, as an engine that was just set up again may not have a
        // spectrum yet. Only successful reads are counted and checked.
        if (engine->getAveragedSpectrum(out)) {
            ++read;
            for (int j = 0; j < engine->getWindowSize() / 2; ++j)
                ASSERT_TRUE(std::isfinite(out[static_cast<std::size_t>(j)])) << i << " bin " << j;
        }
        std::this_thread::yield();
    }
    stop = true;
    device.join();
    // Without this the test could pass with no spectrum ever read.
    EXPECT_GT(read, 0);
}
