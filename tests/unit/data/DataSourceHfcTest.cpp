/*
 * Checks the live projection that DataSource applies to incoming blocks, using a made-up helmet in
 * a uniform field that a working projector takes down to zero. The fixture registers and activates
 * the streams, each test then sets a projector and a mode, feeds blocks through ProcessData and
 * pulls the rings. Zeros mean projected samples, the plain readings mean untouched ones. The log
 * lines are checked as well, since they tell when and why the projection starts or stops.
 */
#include "data/DataSource.h"

#include "LogCapture.h"
#include "RingFor.h"
#include "SyntheticHelmet.h"
#include "NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Vantrel::StreamIDBase;

namespace {


// Sensor s: bz on socket s + 1, by on the same socket.
uint32_t helmetChannel(int sensor, int axis)
{
    return StreamIDBase::MakeValue(axis == 0 ? StreamIDBase::kBz : StreamIDBase::kBy, 0, sensor + 1);
}

// Takes the helmet by value so that its arrays can be moved into the projector; a test that passes
// the fixture's helmet keeps its own copy for computing readings. The geometry has to be set
// before recompute() works on it.
std::shared_ptr<const hfc::HfcProjector> projectorFor(Helmet h)
{
    auto p = std::make_shared<hfc::HfcProjector>();
    p->setSensorGeometry(std::move(h.channels), std::move(h.positions), std::move(h.orientations));
    p->recompute();
    return p;
}

// Leaves one projector channel, helmet.channels[0], registered but not shown. It has no ring, so
// loops over the pulled values start at index 1.
class LiveHfc : public ::testing::Test {
protected:
    static constexpr int kSensors = 20;
    static constexpr int kSamples = 10;

    LiveHfc() : helmet(syntheticHelmet(kSensors, true, helmetChannel)), source(1)
    {
        for (uint32_t v : helmet.channels)
            source.addChannel(Vantrel::StreamID(v, 1, 1000.0));
        source.addChannel(Vantrel::StreamID(bx, 1, 1000.0));
        // Every channel but the first projector channel is shown, plus bx.
        std::vector<uint32_t> shown(helmet.channels.begin() + 1, helmet.channels.end());
        shown.push_back(bx);
        source.setActiveChannels(shown);
        source.setTimeSpan(0.001);
        for (uint32_t v : shown)
            rings.push_back(ringFor(v, 1000));
        // Uses up the first pull, which hands out only the newest few values. Without it a test
        // that sends 20 samples would not get all 40 values back.
        uint32_t count = 0;
        source.GetData(rings, count);
    }

    // Readings of a uniform field on every helmet channel, a constant on bx.
    Vantrel::SampleBlock uniformBlock(bool withBx = true, int skipChannel = -1) const
    {
        const Eigen::Vector3d field(4.0, -2.0, 3.0);
        Vantrel::SampleBlock b;
        for (std::size_t i = 0; i < helmet.channels.size(); ++i) {
            if (static_cast<int>(i) == skipChannel)
                continue;
            // What a channel reads is the part of the field along its orientation: a row of (0, 0,
            // 1) would give 3.0.
            const double reading = helmet.orientations.row(i).dot(field);
            b.entries.push_back({helmet.channels[i], std::vector<double>(kSamples, reading)});
        }
        if (withBx)
            b.entries.push_back({bx, std::vector<double>(kSamples, 7.0)});
        return b;
    }

    // The ring values of one stream (two per sample) pulled since the last call.
    std::map<uint32_t, std::vector<float>> pullAll()
    {
        // GetData adds to what a ring already holds, so the rings are emptied first.
        for (auto& r : rings)
            r.buffer.clear();
        uint32_t count = 0;
        source.GetData(rings, count);
        std::map<uint32_t, std::vector<float>> out;
        for (const auto& r : rings)
            out[r.streamValue] = std::vector<float>(r.buffer.begin(), r.buffer.end());
        return out;
    }

    // Shares socket 1 with sensor 0 but has another base type, so it is not among the projector's
    // channels.
    const uint32_t bx = StreamIDBase::MakeValue(StreamIDBase::kBx, 0, 1);
    Helmet helmet;
    DataSource source;
    std::vector<ChannelRing> rings;
};

} // namespace

// The requests climb through the refusals in order: no projector, then 3 sensors for mode 1, then
// 6 sensors for mode 2, until the full helmet of 20 sensors with 40 channels is accepted. Setting
// a projector adds no line of its own here, so the five lines belong to the five mode requests.
TEST_F(LiveHfc, ModeRequestsLogWhatTheyFind)
{
    LogCapture log;
    source.setLiveHfcMode(1);
    source.setHfcProjector(projectorFor(syntheticHelmet(3, false)));
    source.setLiveHfcMode(1);
    source.setHfcProjector(projectorFor(syntheticHelmet(6, false)));
    source.setLiveHfcMode(2);
    source.setHfcProjector(projectorFor(helmet));
    source.setLiveHfcMode(2);
    source.setLiveHfcMode(0);
    const std::vector<std::string> expected{
        "Live HFC mode 1 requested, but no projector yet (localize sensors first)",
        "Live HFC mode 1 requested, but too few localized sensors for this order",
        "Live HFC mode 2 requested, but too few localized sensors for this order",
        "Live HFC mode 2 enabled (40 channels)",
        "Live HFC turned off"};
    EXPECT_EQ(log.texts(), expected);
}

TEST_F(LiveHfc, UniformFieldIsRemovedFromProjectorChannelsOnly)
{
    source.setHfcProjector(projectorFor(helmet));
    LogCapture log;
    source.setLiveHfcMode(2);
    source.ProcessData(uniformBlock());
    source.ProcessData(uniformBlock());
    EXPECT_EQ(log.count("Live HFC projection ACTIVE (mode 2, 40 channels)"), 1);
    const auto values = pullAll();
    for (std::size_t i = 1; i < helmet.channels.size(); ++i) {
        const auto& v = values.at(helmet.channels[i]);
        // Two blocks of 10 samples, with a largest and a smallest value per one-sample bin, make
        // 40 values.
        ASSERT_EQ(v.size(), 2u * 2 * kSamples);
        for (float x : v)
            EXPECT_NEAR(x, 0.0, 1e-9) << i; // the inactive first channel still took part
    }
    for (float x : values.at(bx))
        EXPECT_EQ(x, 7.0f);

    // Mode 1 removes the uniform field as well; mode 0 shows it again.
    source.setLiveHfcMode(1);
    source.ProcessData(uniformBlock());
    const auto firstOrder = pullAll();
    for (float x : firstOrder.at(helmet.channels[3]))
        EXPECT_NEAR(x, 0.0, 1e-9);
    source.setLiveHfcMode(0);
    source.ProcessData(uniformBlock());
    EXPECT_EQ(log.count("Live HFC projection INACTIVE: mode off"), 1);
    const double reading = helmet.orientations.row(3).dot(Eigen::Vector3d(4.0, -2.0, 3.0));
    const auto off = pullAll();
    for (float x : off.at(helmet.channels[3]))
        EXPECT_EQ(x, static_cast<float>(reading));
}

// A line is due only when the projection changes between active and inactive. The blocks below
// give active, missing channel, active, uneven counts, active, too few sensors: six lines in all,
// however many blocks repeat a state.
TEST_F(LiveHfc, TransitionsAreLoggedOnceWithTheirReason)
{
    source.setHfcProjector(projectorFor(helmet));
    source.setLiveHfcMode(2);
    LogCapture log;
    source.ProcessData(uniformBlock());
    source.ProcessData(uniformBlock(true, 5)); // a projector stream dropped out
    source.ProcessData(uniformBlock(true, 5));
    EXPECT_EQ(log.count("Live HFC projection INACTIVE: a projector channel is missing from this block"), 1);
    auto values = pullAll();
    // back() is the newest value, from the third block. Channel 7 was present there but shows its
    // plain reading, because one missing channel stops the projection for all of them.
    const double reading = helmet.orientations.row(7).dot(Eigen::Vector3d(4.0, -2.0, 3.0));
    EXPECT_EQ(values.at(helmet.channels[7]).back(), static_cast<float>(reading));
    EXPECT_TRUE(std::isnan(values.at(helmet.channels[5]).back())); // padded

    source.ProcessData(uniformBlock());
    EXPECT_EQ(log.count("Live HFC projection ACTIVE (mode 2, 40 channels)"), 2);

    Vantrel::SampleBlock uneven = uniformBlock();
    uneven.entries[9].samples.pop_back();
    source.ProcessData(uneven);
    EXPECT_EQ(log.count("Live HFC projection INACTIVE: inconsistent sample counts across channels"), 1);

    source.ProcessData(uniformBlock());
    // Built with helmetChannel so that its streams do occur in the block; the reason logged is
    // then the sensor count for mode 2 and not a missing channel.
    source.setHfcProjector(projectorFor(syntheticHelmet(6, false, helmetChannel)));
    source.ProcessData(uniformBlock());
    EXPECT_EQ(log.count("Live HFC projection INACTIVE: too few localized sensors for this HFC order"), 1);
    source.setHfcProjector(nullptr);
    source.setLiveHfcMode(1);
    source.ProcessData(uniformBlock());
    EXPECT_EQ(log.countContaining("INACTIVE: no projector yet"), 0); // already inactive: no line
    EXPECT_EQ(log.countContaining("Live HFC projection"), 6);
}

// A projection mixes the channels at each sample time, so one NaN would spread to all of them.
// Time 3 therefore keeps the plain readings, while the other nine times are projected.
TEST_F(LiveHfc, ANaNSampleTimeStaysUnprojectedForEveryProjectorChannel)
{
    source.setHfcProjector(projectorFor(helmet));
    source.setLiveHfcMode(1);
    Vantrel::SampleBlock b = uniformBlock();
    b.entries[4].samples[3] = kNaN;
    source.ProcessData(b);
    const auto values = pullAll();
    for (std::size_t i = 1; i < helmet.channels.size(); ++i) {
        const auto& v = values.at(helmet.channels[i]);
        const double reading = b.entries[i].samples[3];
        for (int k = 0; k < kSamples; ++k) {
            // With one sample per bin, v[2 * k] and v[2 * k + 1] both hold sample k, so looking at
            // the first is enough.
            if (k != 3) {
                EXPECT_NEAR(v[2 * k], 0.0, 1e-9);
            } else if (i == 4) {
                EXPECT_TRUE(std::isnan(v[2 * k]));
            } else {
                EXPECT_EQ(v[2 * k], static_cast<float>(reading));
            }
        }
    }
}
