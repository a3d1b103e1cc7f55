// A DataSource fed by the simulated device library on the library's own
// threads, as the backend's direct connection does.
#include "data/DataSource.h"

#include "../vantrel/SimTestSupport.h"
#include "RingFor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel_test;
using Vantrel::StreamIDBase;

TEST(DataSourceWithSimulatedLibrary, RingsFillAndStoppedStreamsShowAsSpecified)
{
    ConfigFile file(FastSystemJson(R"("events": [
        {"kind": "stream_stops", "at_s": 1, "streams": ["DI1"], "how": "nan"},
        {"kind": "stream_stops", "at_s": 1, "streams": ["AI1"], "how": "absent"},
        {"kind": "stream_stops", "at_s": 1, "streams": ["s6_bz"], "how": "empty"}])"));
    DataSource source(1);
    Connection c;
    c.handler.onEvent = [&](const CallRecord& r) {
        if (r.name == "AddChannel")
            source.addChannel(Vantrel::StreamID(r.value, r.attribute, r.rate));
    };
    c.handler.onData = [&](const Vantrel::SampleBlock& block) { source.ProcessData(block); };
    ASSERT_TRUE(c.OpenAndWaitForData());

    const uint32_t bz5 = StreamIDBase::MakeValue(StreamIDBase::kBz, 0, 4);
    const uint32_t bz6 = StreamIDBase::MakeValue(StreamIDBase::kBz, 0, 5);
    const uint32_t ai1 = StreamIDBase::MakeValue(StreamIDBase::kAin, 0, 16);
    const uint32_t di1 = StreamIDBase::MakeValue(StreamIDBase::kDin, 0, 6);
    ASSERT_TRUE(c.handler.WaitFor([&] { return c.handler.announced.count(bz5) && c.handler.announced.count(bz6)
                                               && c.handler.announced.count(ai1) && c.handler.announced.count(di1); }));
    std::vector<Vantrel::StreamID> all;
    source.getAllStreamsSorted(all);
    ASSERT_GE(all.size(), 4u);

    source.setActiveChannels({bz5, ai1, di1, bz6});
    source.setTimeSpan(0.002); // 2 samples per bin at 1000 Hz
    std::vector<ChannelRing> rings{ringFor(bz5, 10000), ringFor(ai1, 10000), ringFor(di1, 10000), ringFor(bz6, 10000)};
    uint32_t count = 0;
    source.GetData(rings, count); // first pulls

    // Wait until the stops have begun, then take what arrives over some blocks.
    ASSERT_TRUE(c.logger.WaitForText("Streams stopped (empty)"));
    const size_t startBlock = c.handler.Blocks();
    ASSERT_TRUE(c.handler.WaitFor([&] { return c.handler.blocks >= startBlock + 3; }));
    for (auto& r : rings)
        r.buffer.clear();
    source.GetData(rings, count);
    const std::vector<float> bz6Before(rings[3].buffer.begin(), rings[3].buffer.end());
    ASSERT_TRUE(c.handler.WaitFor([&] { return c.handler.blocks >= startBlock + 8; }));
    for (auto& r : rings)
        r.buffer.clear();
    ASSERT_TRUE(source.GetData(rings, count));
    ASSERT_GT(count, 0u);
    EXPECT_EQ(count % 2, 0u); // two values per bin

    for (float v : rings[0].buffer)
        EXPECT_TRUE(std::isfinite(v)); // a running stream
    for (float v : rings[1].buffer)
        EXPECT_TRUE(std::isnan(v)); // absent from the blocks: padded
    for (float v : rings[2].buffer)
        EXPECT_TRUE(std::isnan(v)); // NaN samples: NaN bins
    // An empty entry adds nothing: the pull gives nothing new (at most the
    // newest values already shown, when the stream had any before its stop).
    const std::vector<float> bz6After(rings[3].buffer.begin(), rings[3].buffer.end());
    const std::size_t same = std::min(bz6Before.size(), bz6After.size());
    EXPECT_EQ(bz6After.size(), same);
    EXPECT_EQ(std::vector<float>(bz6Before.end() - same, bz6Before.end()), bz6After);
}
