// GUI-side operations called directly while the simulated library's threads
// deliver blocks and callbacks, without spinning the event loop: under the
// hand-off mutex event dispatch is ordered with handler calls, so a race of a
// direct receiver against GUI-thread work shows only when that work runs
// outside an event. Queued events are delivered after the disconnect has
// stopped the library's threads.

#include "BackendTestSupport.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace {

using namespace backend_test;

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Stops the library's threads, then lets the queued events through; ends with
// the application's own shutdown, before the process exit tears down the
// logging registry.
void disconnectAndDeliver(SystemBackend& b)
{
    b.disconnectSystem();
    QTest::qWait(200);
}

TEST(BackendDirectCalls, DataSourcesCreatedFedDisconnectedAndDroppedWhileBlocksFlow)
{
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        ASSERT_TRUE(waitFor([&] { return Access::streamMap(b).size() > 1; }));
        std::vector<uint32_t> streams;
        for (const auto& entry : Access::streamMap(b))
            streams.push_back(entry.Value());

        std::vector<ChannelRing> rings;
        uint32_t count = 0;
        for (int round = 0; round < 40; ++round) {
            DataSourcePtr source = b.createDataSource();
            source->setActiveChannels({streams[round % streams.size()]});
            source->setTimeSpan(0.001 * (1 + round % 3));
            pause(2);
            source->GetData(rings, count);
            std::vector<Vantrel::StreamID> active;
            source->getActiveStreams(active);
            source->setActiveChannels(streams);
            pause(1);
            source->GetData(rings, count);
            if (round % 2)
                b.disconnectDataSource(source);
            source.reset(); // the library thread may hold the last reference
        }
        disconnectAndDeliver(b);
        b.shutdown();
    });
}

TEST(BackendDirectCalls, SensorCommandsAndTriggerWatchWhileBlocksFlow)
{
    BACKEND_ISOLATED({
        Scenario scenario("../../sensors/scenarios/sensor_road.json");
        SystemBackend& b = SystemBackend::instance();
        b.init();
        b.startDiscovery();
        ASSERT_TRUE(b.performConnect(QStringLiteral("SensorRoad"), QStringLiteral("127.0.0.5")));
        ASSERT_TRUE(waitFor([&] {
            return b.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED && b.getNumSensorsAvailable() == 12
                && !b.getSensorModeChangeInProgress();
        }));
        DataSourcePtr source = b.createDataSource();
        std::vector<uint32_t> streams;
        for (const auto& entry : Access::streamMap(b))
            streams.push_back(entry.Value());
        source->setActiveChannels(streams);

        std::vector<ChannelRing> rings;
        uint32_t count = 0;
        b.selectAllSensors();
        b.startSensors();
        for (int round = 0; round < 10; ++round) {
            b.enableTriggerRecorder(round % 2);
            b.toggleTriggerTest(round % 2, true);
            b.refreshSensorConfig(true);
            b.setSelectedSensorsMarkedAsBad(round % 2 == 0);
            b.recomputeHfcProjector();
            source->setHfcProjector(b.getHfcProjector());
            b.initalizeSensors();
            b.localizeSensors();
            pause(5);
            source->GetData(rings, count);
            b.toggleTriggerTest(round % 2, false);
            b.disableTriggerRecorder();
        }
        b.stopSensors();
        b.disconnectDataSource(source);
        disconnectAndDeliver(b);
        // The HFC task ends on the pool; its result arrives as a queued event.
        QTest::qWait(300);
        b.shutdown();
    });
}

} // namespace
