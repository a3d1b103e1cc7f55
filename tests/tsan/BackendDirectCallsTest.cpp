// GUI-side operations called directly while the simulated library's threads
// deliver blocks and callbacks, without spinning the event loop: under the
// hand-off mutex event dispatch is ordered with handler calls, so a race of a
// direct receiver against GUI-thread work shows only when that work runs
// outside an event. Queued events are delivered after the disconnect has
// stopped the library's threads.

#include "BackendTestSupport.h"
#include "TsanHandoff.h"

#include "data/DataSource.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using namespace backend_test;

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Every stream of the session, as the backend's stream map holds them.
std::vector<uint32_t> allStreams(SystemBackend& b)
{
    std::vector<uint32_t> streams;
    for (const auto& entry : Access::streamMap(b))
        streams.push_back(entry.Value());
    return streams;
}

// A data source showing every stream over a short span.
DataSourcePtr sourceOfAllStreams(SystemBackend& b)
{
    DataSourcePtr source = b.createDataSource();
    source->setActiveChannels(allStreams(b));
    source->setTimeSpan(0.002);
    return source;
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
        const std::vector<uint32_t> streams = allStreams(b);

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
        Scenario scenario("../sensors/scenarios/sensor_road.json");
        SystemBackend& b = SystemBackend::instance();
        b.init();
        b.startDiscovery();
        ASSERT_TRUE(b.performConnect(QStringLiteral("SensorRoad"), QStringLiteral("127.0.0.5")));
        ASSERT_TRUE(waitFor([&] {
            return b.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED && b.getNumSensorsAvailable() == 12
                && !b.getSensorModeChangeInProgress();
        }));
        DataSourcePtr source = b.createDataSource();
        const std::vector<uint32_t> streams = allStreams(b);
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

// A shutdown called straight in while blocks reach a direct receiver and the
// library logs from several threads; the process exit then destroys the backend.
TEST(BackendDirectCalls, ShutdownAndDestructionWithCallbacksInFlight)
{
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json", [](nlohmann::json& config) {
            config["systems"][0]["events"] = {{{"kind", "log_lines"}, {"on_request", "RestorePrivileges"},
                {"threads", 4},
                {"lines", {{{"level", 3}, {"component", "vantrel-script"}, {"message", "line in flight"}}}}}};
        });
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        ASSERT_TRUE(waitFor([&] { return !Access::streamMap(b).empty(); }));
        DataSourcePtr source = sourceOfAllStreams(b);
        // Qt publishes a new connection with atomics TSan cannot see; made under
        // the hand-off mutex, it is ordered before the next handler call.
        std::atomic<int> blocks{0};
        {
            std::lock_guard handoff(Vantrel::tsan::handoffMutex());
            QObject::connect(source.get(), &DataSource::sigDataReady, source.get(), [&] { ++blocks; },
                             Qt::DirectConnection);
        }
        ASSERT_TRUE(waitFor([&] { return blocks > 2; }));
        for (int i = 0; i < 5; ++i)
            Access::system(b)->RestorePrivileges();
        b.shutdown();
        QTest::qWait(200);
    });
}

// The session closed by the operator, by a lost link and by reconnects, with a
// data source fed throughout and read from the GUI thread.
TEST(BackendDirectCalls, ConnectDisconnectLinkLossAndReconnect)
{
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json", [](nlohmann::json& config) {
            config["systems"][0]["events"] = {{{"kind", "chassis_lost"}, {"at_s", 10.0}, {"down_s", 1.0}}};
        });
        SystemBackend& b = SystemBackend::instance();
        Access::setRediscoveryIntervalMs(b, 50);
        std::vector<ChannelRing> rings;
        uint32_t count = 0;
        const auto feedAWhile = [&] {
            if (!waitFor([&] { return !Access::streamMap(b).empty(); }))
                return false;
            DataSourcePtr source = sourceOfAllStreams(b);
            for (int round = 0; round < 10; ++round) {
                pause(3);
                source->GetData(rings, count);
            }
            return true;
        };

        connectSimTwo(b);
        ASSERT_TRUE(feedAWhile());
        b.disconnectFromChassis();
        ASSERT_TRUE(b.performConnect(QStringLiteral("SimTwo"), QStringLiteral("127.0.0.2")));
        ASSERT_TRUE(feedAWhile());
        // The scripted loss comes half a second into the session.
        ASSERT_TRUE(waitFor([&] { return b.getGuiMode() == GuiModeClass::GUI_MODE_DISCONNECTED; }));
        ASSERT_TRUE(waitFor([&] { return b.performConnect(QStringLiteral("SimTwo"), QStringLiteral("127.0.0.2")); }));
        ASSERT_TRUE(waitFor([&] { return b.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED; }));
        ASSERT_TRUE(feedAWhile());
        disconnectAndDeliver(b);
        b.shutdown();
    });
}

} // namespace
