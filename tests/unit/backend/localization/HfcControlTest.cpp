// The HFC projector's debounce and its one computation at a time, on the inputs
// it is handed.
#include "backend/localization/HfcControl.h"
#include "models/BadSensors.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <string>

namespace {

// The socket keeps streams of one type apart: two sensors on different sockets get different
// values, so the 16 sensor ring really has 32 distinct channels.
Vantrel::StreamID stream(uint32_t type, uint32_t socket, int sensor)
{
    return Vantrel::StreamID(Vantrel::StreamIDBase::MakeValue(type, 0, socket), sensor, 1000.0);
}

// Sensors 1..count on a ring, each with a Bz and a By stream.
struct Inputs {
    explicit Inputs(int count)
    {
        for (int n = 1; n <= count; ++n) {
            const double a = 2.0 * 3.14159265358979 * n / count;
            // The ring has a radius of 0.1 and its height cycles through 0.05, 0.1 and 0, so the
            // sensors do not share one plane. Sensor 4 of 16 has a = pi/2 and lands at about (0,
            // 0.1, 0.05), with its z direction pointing outwards.
            positions[n] = {"L" + std::to_string(n), 0.1 * std::cos(a), 0.1 * std::sin(a), 0.05 * (n % 3),
                {1, 0, 0}, {0, 1, 0}, {std::cos(a), std::sin(a), 0}};
            streams.insert(stream(Vantrel::StreamIDBase::kBz, static_cast<uint32_t>(n), n));
            streams.insert(stream(Vantrel::StreamIDBase::kBy, static_cast<uint32_t>(n), n));
        }
    }
    Vantrel::LocalizedSensorMap positions;
    std::set<Vantrel::StreamID> streams;
    // A change made here after the control is built reaches its next run, as the bad sensor test
    // relies on. Each test declares the inputs before the control, so they are destroyed after it.
    BadSensors bad;
};

} // namespace

TEST(HfcControl, RequestsInQuickSuccessionGiveOneProjector)
{
    Inputs in(16);
    HfcControl hfc(in.positions, in.bad, in.streams);
    QList<bool> computing;
    // Reads the state inside the signal, so the list shows the order of the changes and not just
    // their number.
    QObject::connect(&hfc, &HfcControl::computingChanged, [&] { computing.append(hfc.computing()); });
    QSignalSpy published(&hfc, &HfcControl::projectorChanged);
    for (int i = 0; i < 5; ++i)
        hfc.requestRecompute();
    EXPECT_TRUE(hfc.computing()) << "computing from the first request on";
    EXPECT_EQ(published.count(), 0) << "nothing before the requests pause";
    // Waiting runs the event loop, which the debounce needs to fire; five requests made without it
    // in between count as one burst.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hfc.computing(); }, 30000));
    QTest::qWait(400); // a second debounce period brings nothing more
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(computing, (QList<bool>{true, false}));
    ASSERT_TRUE(hfc.projector());
    EXPECT_TRUE(hfc.projector()->isComputed());
    EXPECT_EQ(hfc.projector()->channels().size(), 32u);
}

TEST(HfcControl, RequestWhileComputingRunsOnceMoreAfterIt)
{
    Inputs in(16);
    HfcControl hfc(in.positions, in.bad, in.streams);
    QList<bool> computing;
    QObject::connect(&hfc, &HfcControl::computingChanged, [&] { computing.append(hfc.computing()); });
    QSignalSpy published(&hfc, &HfcControl::projectorChanged);
    // Called directly, this skips the debounce, so the request below finds a computation already
    // started.
    hfc.recompute(); // runs now, on the pool
    // Marked bad while that runs: the running one does not see it.
    in.bad.setSensorBad(1, true);
    hfc.requestRecompute();
    // Both conditions are needed: the first projector may be published while the second run is
    // still due.
    ASSERT_TRUE(QTest::qWaitFor([&] { return published.count() == 2 && !hfc.computing(); }, 30000));
    EXPECT_EQ(computing, (QList<bool>{true, false})) << "computing throughout, both runs";
    ASSERT_TRUE(hfc.projector());
    // One bad sensor of 16 takes its Bz and its By stream with it: 15 sensors with two channels
    // each give 30.
    EXPECT_EQ(hfc.projector()->channels().size(), 30u) << "the second run left out the bad sensor";
}

TEST(HfcControl, NoValidChannelsPublishAnEmptyProjectorAtOnce)
{
    Inputs in(4);
    in.positions.clear(); // streams, but nothing localised
    HfcControl hfc(in.positions, in.bad, in.streams);
    QSignalSpy published(&hfc, &HfcControl::projectorChanged);
    hfc.requestRecompute();
    // The request alone publishes nothing yet, since its debounce needs the event loop. With no
    // channels to compute, the direct call publishes before it returns, hence a count of exactly
    // 1.
    hfc.recompute();
    EXPECT_EQ(published.count(), 1) << "published before the event loop runs";
    EXPECT_FALSE(hfc.computing());
    ASSERT_TRUE(hfc.projector());
    EXPECT_FALSE(hfc.projector()->isComputed());
}
