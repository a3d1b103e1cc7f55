// Live HFC on blocks of the simulated device library: a projector built from
// the localisation result's geometry (no jitter, no localisation error) clears
// the homogeneous background field from the projected channels.
#include "data/DataSource.h"

#include "../vantrel/SimTestSupport.h"
#include "LogCapture.h"
#include "RingFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace vantrel_test;
using Vantrel::StreamIDBase;

namespace {

double rms(const boost::circular_buffer<float>& values)
{
    double sum = 0.0;
    for (float v : values)
        sum += double(v) * v;
    return values.empty() ? 0.0 : std::sqrt(sum / values.size());
}

} // namespace

TEST(DataSourceWithSimulatedLibrary, LiveHfcClearsTheBackgroundField)
{
    // Only the homogeneous background field, exact geometry; a bz stream
    // leaves the blocks after a while (300 s at the fast system's speed 100).
    ConfigFile file(FastSystemJson(
        R"("durations": {"hpi_ready": 0.1, "hpi_extra": 0.1},
           "signal": {"white_noise": 0, "line_amplitude": 0, "line_third_harmonic": 0, "homogeneous_rms": 1e-9,
                      "gradient": 0, "uncompensated_offset": 0, "evoked_moment": 0, "stimulus": false,
                      "position_jitter_m": 0, "direction_jitter_deg": 0,
                      "localization_error_m": 0, "localization_error_deg": 0},
           "events": [{"kind": "stream_stops", "at_s": 300, "streams": ["s6_bz"], "how": "absent"}])"));
    LogCapture log;
    DataSource source(1);
    Connection c;
    c.handler.onEvent = [&](const CallRecord& r) {
        if (r.name == "AddChannel")
            source.addChannel(Vantrel::StreamID(r.value, r.attribute, r.rate));
    };
    c.handler.onData = [&](const Vantrel::SampleBlock& block) { source.ProcessData(block); };
    ASSERT_TRUE(c.OpenAndWaitForData());
    {
        TestCall call;
        ASSERT_TRUE(c.system->StartLocalization(3, {}, "gui", "{}"));
    }
    ASSERT_TRUE(c.handler.WaitForEvent("LocalizationComplete"));
    const auto result = c.system->GetLocalizationResult();
    ASSERT_TRUE(result.success);

    // The projector over the bz and by streams of the localised sensors that
    // stream (sensor n sits at socket (n - 1) % 64 of chassis (n - 1) / 64).
    std::vector<uint32_t> channels;
    std::vector<std::array<double, 6>> rows;
    for (const auto& [number, sensor] : result.sensorPositions) {
        const auto chassis = static_cast<uint32_t>((number - 1) / 64), socket = static_cast<uint32_t>((number - 1) % 64);
        const uint32_t bz = StreamIDBase::MakeValue(StreamIDBase::kBz, chassis, socket);
        const uint32_t by = StreamIDBase::MakeValue(StreamIDBase::kBy, chassis, socket);
        if (!c.handler.announced.count(bz) || !c.handler.announced.count(by))
            continue;
        channels.push_back(bz);
        rows.push_back({sensor.x, sensor.y, sensor.z, sensor.zDir[0], sensor.zDir[1], sensor.zDir[2]});
        channels.push_back(by);
        rows.push_back({sensor.x, sensor.y, sensor.z, sensor.yDir[0], sensor.yDir[1], sensor.yDir[2]});
    }
    const std::vector<uint32_t> active = channels;
    source.setActiveChannels(active);
    source.setTimeSpan(0.001); // one sample per bin at 1000 Hz
    std::vector<ChannelRing> rings;
    for (uint32_t v : active)
        rings.push_back(ringFor(v));
    uint32_t count = 0;
    auto collect = [&](std::size_t blocks) {
        const std::size_t start = c.handler.Blocks();
        source.GetData(rings, count);
        for (auto& r : rings)
            r.buffer.clear();
        EXPECT_TRUE(c.handler.WaitFor([&] { return c.handler.blocks >= start + blocks; }));
        source.GetData(rings, count);
    };

    collect(5); // mode off: the background field is there
    // Sensors that are not operating give NaN samples; the projector takes
    // the channels of the operating ones.
    {
        std::vector<uint32_t> kept;
        std::vector<std::array<double, 6>> keptRows;
        for (std::size_t i = 0; i < rings.size(); i += 2) {
            auto finite = [](const ChannelRing& r) {
                return !r.buffer.empty() && std::all_of(r.buffer.begin(), r.buffer.end(), [](float v) { return std::isfinite(v); });
            };
            if (finite(rings[i]) && finite(rings[i + 1])) {
                kept.insert(kept.end(), {channels[i], channels[i + 1]});
                keptRows.insert(keptRows.end(), {rows[i], rows[i + 1]});
            }
        }
        channels = kept;
        rows = keptRows;
        std::erase_if(rings, [&](const ChannelRing& r) {
            return std::find(channels.begin(), channels.end(), r.streamValue) == channels.end();
        });
    }
    // The small fast system runs four sensors: eight channels carry first order.
    ASSERT_GE(channels.size(), 4u);
    const int mode = hfc::maxOrderForChannelCount(static_cast<int>(channels.size()));
    std::vector<double> before;
    for (const auto& r : rings)
        before.push_back(rms(r.buffer));
    for (double b : before)
        ASSERT_GT(b, 1e-12);

    Eigen::MatrixXd positions(channels.size(), 3), orientations(channels.size(), 3);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            positions(i, k) = rows[i][k];
            orientations(i, k) = rows[i][3 + k];
        }
    auto projector = std::make_shared<hfc::HfcProjector>();
    const std::size_t n = channels.size();
    projector->setSensorGeometry(std::vector<uint32_t>(channels), std::move(positions), std::move(orientations));
    projector->recompute();
    ASSERT_TRUE(projector->isOrderReady(mode));


    source.setHfcProjector(projector);
    source.setLiveHfcMode(mode);
    EXPECT_EQ(log.count(fmt::format("Live HFC mode {} enabled ({} channels)", mode, n)), 1);
    collect(5);
    EXPECT_EQ(log.count(fmt::format("Live HFC projection ACTIVE (mode {}, {} channels)", mode, n)), 1);
    for (std::size_t i = 0; i < rings.size(); ++i) {
        ASSERT_FALSE(rings[i].buffer.empty());
        EXPECT_LT(rms(rings[i].buffer), 1e-6 * before[i]) << "channel " << i; // zero to rounding
    }

    // One projector stream leaves the blocks: the projection stops, once.
    ASSERT_TRUE(c.logger.WaitForText("Streams stopped (absent)"));
    collect(5);
    EXPECT_EQ(log.count("Live HFC projection INACTIVE: a projector channel is missing from this block"), 1);
}
