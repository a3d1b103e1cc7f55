// Inputs of the HFC computation and the computation's failure path.
#include "backend/localization/HfcRecompute.h"
#include "data/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

Vantrel::StreamID recomputeStream(uint32_t type, uint32_t socket, int sensor)
{
    return Vantrel::StreamID(Vantrel::StreamIDBase::MakeValue(type, 0, socket), sensor, 1000.0);
}

// Gives each axis its own unit vector, so an orientation row in the result tells which axis of the
// sensor it was taken from.
Vantrel::LocalizedSensorRecord placed(double x, double y, double z)
{
    Vantrel::LocalizedSensorRecord r;
    r.location = "L";
    r.x = x;
    r.y = y;
    r.z = z;
    r.xDir = {1, 0, 0};
    r.yDir = {0, 1, 0};
    r.zDir = {0, 0, 1};
    return r;
}

TEST(HfcInputs, BzAndByRowsOfLocalisedGoodSensors)
{
    using B = Vantrel::StreamIDBase;
    // Three cases meet here: sensor 1 is placed and good, sensor 2 is placed but bad, and sensor
    // 3, used by one stream below, has no position at all.
    const Vantrel::LocalizedSensorMap positions{{1, placed(0.1, 0.2, 0.3)}, {2, placed(-0.1, 0, 0.1)}};
    const std::set<int> bad{2};
    sensors::HfcInputGatherer gatherer(positions, bad);
    const std::vector<Vantrel::StreamID> streams{recomputeStream(B::kBz, 0, 1), recomputeStream(B::kBy, 0, 1), recomputeStream(B::kBx, 0, 1),
        recomputeStream(B::kBz, 1, 2), recomputeStream(B::kBz, 2, 3), recomputeStream(B::kAin, 0, 1), recomputeStream(B::kDin, 0, 1),
        recomputeStream(B::kHpiIn, 0, 1), recomputeStream(B::kTrig, 0, 1)};
    for (const auto& s : streams)
        gatherer.consider(s);
    const sensors::HfcInputs inputs = gatherer.take();
    // The four are Bz and By of sensor 1, Bz of sensor 2 and Bz of sensor 3. The Bx, Ain, Din,
    // HpiIn and Trig streams do not count, though they belong to the good sensor.
    EXPECT_EQ(inputs.magStreams, 4); // Bz and By only; bad and unplaced still counted
    ASSERT_EQ(inputs.channels.size(), 2u);
    // Channels keep the order in which the streams were considered, and row i of both matrices
    // belongs to channel i.
    EXPECT_EQ(inputs.channels[0], streams[0].Value());
    EXPECT_EQ(inputs.channels[1], streams[1].Value());
    Eigen::MatrixXd expectedPositions(2, 3);
    // Both rows repeat the place of sensor 1, since its two channels differ in direction and not
    // in location.
    expectedPositions << 0.1, 0.2, 0.3, 0.1, 0.2, 0.3;
    Eigen::MatrixXd expectedOrientations(2, 3);
    // The Bz row takes the sensor's z direction and the By row its y direction.
    expectedOrientations << 0, 0, 1, 0, 1, 0;
    EXPECT_EQ(inputs.positions, expectedPositions);
    EXPECT_EQ(inputs.orientations, expectedOrientations);
}

TEST(HfcInputs, NothingValidGivesEmptyInputs)
{
    const Vantrel::LocalizedSensorMap positions;
    const std::set<int> bad;
    sensors::HfcInputGatherer gatherer(positions, bad);
    // A Bz stream without a position is counted but gets no row, which lets a caller tell "no
    // magnetic streams" from "none usable".
    gatherer.consider(recomputeStream(Vantrel::StreamIDBase::kBz, 0, 1));
    const auto inputs = gatherer.take();
    EXPECT_TRUE(inputs.channels.empty());
    EXPECT_EQ(inputs.positions.rows(), 0);
    EXPECT_EQ(inputs.magStreams, 1);
}

TEST(HfcComputation, SphereGivesBothOrders)
{
    sensors::HfcInputs inputs;
    const int n = 24;
    inputs.positions.resize(n, 3);
    inputs.orientations.resize(n, 3);
    for (int i = 0; i < n; ++i) {
        // Six polar angles from 0.3 to 1.4, repeated for four groups of points.
        const double theta = 0.3 + 1.1 * (i % 6) / 5.0;
        // The integer division i / 6 picks the group, a quarter turn apart, and 0.2 * i twists the
        // points so that they do not line up. For i = 7, theta is 0.52 and phi is pi/2 + 1.4,
        // about 2.97.
        const double phi = 2.0 * M_PI * (i / 6) / 4.0 + 0.2 * i;
        const Eigen::Vector3d u(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        // Each sensor sits at radius 0.1 and points straight outwards, so its orientation is the
        // unit vector of its position.
        inputs.positions.row(i) = 0.1 * u;
        inputs.orientations.row(i) = u;
        inputs.channels.push_back(static_cast<uint32_t>(i));
    }
    const auto projector = sensors::computeHfcProjector(std::move(inputs));
    ASSERT_TRUE(projector);
    EXPECT_TRUE(projector->isComputed());
    EXPECT_EQ(projector->channels().size(), 24u);
    EXPECT_TRUE(projector->isOrderReady(1));
    EXPECT_TRUE(projector->isOrderReady(2));
}

TEST(HfcComputation, FailureGivesEmptyProjectorAndLogs)
{
    LogCapture log;
    // The second argument stands in for the computing step, so the failure can be forced with
    // empty inputs. The exception must not leave computeHfcProjector: its text goes to the log,
    // and the caller still gets a projector, one without channels.
    const auto projector = sensors::computeHfcProjector({}, [](hfc::HfcProjector&, sensors::HfcInputs&&) {
        throw std::runtime_error("singular basis");
    });
    ASSERT_TRUE(projector);
    EXPECT_FALSE(projector->isComputed());
    EXPECT_TRUE(projector->channels().empty());
    EXPECT_EQ(log.count("HFC projector computation failed: singular basis"), 1);
}

} // namespace
