// The real system backend against the real simulated device library, in a Qt
// event loop: start, connect, channels and data sources, the operator's
// disconnect and reconnect, a link loss, the restart wait of a firmware update, a
// repeated chassis configuration, shutdown while streaming.

#include "BackendTestSupport.h"
#include "RecordingSink.h"

#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/ConfigSystem.h"
#include "app/VantrelConfig.h"
#include "data/DataSource.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <set>

namespace {

using namespace backend_test;

// The first system of the scenario. Events that a test attaches to config["systems"][0] therefore
// act on the system it connects to.
const QString kSimTwo = QStringLiteral("SimTwo");

QString systemsFile(const char* name)
{
    // The parts are joined without a separator, so path() has to end with one. The files are named
    // after the system's serial in hex, as in 2a5f.json.
    return QString::fromStdString(SystemBackend::systemsConfigDir().path()) + QString::fromLatin1(name);
}

// Reads column 0 as text. An unknown row or role ends up as an empty string, so a failed lookup
// shows as a mismatch and not as a crash.
QString roleText(QAbstractItemModel* model, int row, int role)
{
    return model->data(model->index(row, 0), role).toString();
}

// Discovery works while the release notes are showing: the list is filled first, and
// okReleaseNotes() only changes the mode afterwards.
TEST(SystemBackendSimulation, StartListsTheDiscoveredSystems)
{
    // Nothing here waits, because the result has to be in the log and the model when
    // startDiscovery() returns. The same holds for the refresh, whose two model resets are the
    // emptied list and the new one. The spy is made just before the refresh so that the resets of
    // the first discovery stay out of the count.
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        b.init();
        b.startDiscovery();

        EXPECT_TRUE(hasLine(log, "Init version 0.12.18-g18de60c"));
        EXPECT_TRUE(hasLine(log, "Start device discovery"));
        EXPECT_TRUE(hasLine(log, "Got discovery"));
        EXPECT_TRUE(hasLine(log, "Discovered name: SimTwo ip: 127.0.0.2 serial: 2a5f version: vantrel-sim num chassis: 2 "
                                 "status: StatusOk"));
        EXPECT_TRUE(hasLine(log, "Discovered name: SimWarn ip: 127.0.0.3 serial: beef version: vantrel-1.5.2-g8a1 "
                                 "num chassis: 1 status: StatusWarning"));

        DiscoveredChassisModel* rows = b.getDiscoveredChassisModel();
        ASSERT_EQ(rows->rowCount(), 2);
        EXPECT_EQ(roleText(rows, 0, DiscoveredChassisModel::NameRole), kSimTwo);
        EXPECT_EQ(rows->data(rows->index(1), DiscoveredChassisModel::StatusRole).toInt(), SystemStatusClass::StatusWarning);
        EXPECT_EQ(roleText(rows, 1, DiscoveredChassisModel::SerialRole), QStringLiteral("beef"));
        EXPECT_EQ(rows->data(rows->index(0), DiscoveredChassisModel::NumChassisRole).toInt(), 2);

        // A first start shows the release notes.
        EXPECT_EQ(b.getGuiMode(), GuiModeClass::GUI_MODE_RELEASE_NOTES);
        EXPECT_TRUE(b.getShowReleaseNotes());
        b.okReleaseNotes();
        EXPECT_EQ(b.getGuiMode(), GuiModeClass::GUI_MODE_DISCONNECTED);
        EXPECT_FALSE(b.getShowReleaseNotes());

        // A refresh empties the list and discovers again.
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        b.refreshChassisList();
        EXPECT_EQ(reset.count(), 2);
        EXPECT_EQ(rows->rowCount(), 2);
    });
}

// The whole path of a first connect is followed: chassis rows, slot states and their event log
// lines, the firmware check, trigger channel lists, the sensor table with its models, and finally
// the system file, which is looked for after the disconnect. The spies are created before
// connectSimTwo(), since the signals they count are sent while it runs.
TEST(SystemBackendSimulation, ConnectBuildsTheChassisRowsAndTheSystemFile)
{
    // Several numberings meet here. Rows follow the order found, so row 0 is chassis number 2 and
    // row 1 is chassis number 1, while getCardProperties(0, 4) takes a chassis index and reaches
    // the peripheral driver listed in row 1. Slots are counted from one in messages and from zero
    // in code: "Slot 2 not up-to-date" is the 1 in slotsToUpdate. The ten "Config changed" lines
    // are the eight slots of the first chassis and two of the second.
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        QSignalSpy firmware(&b, &SystemBackend::firmwareUpdateRequiredChanged);
        QSignalSpy published(&b, &SystemBackend::sensorSelected);
        connectSimTwo(b);

        const QStringList events = eventLogMessages(b);
        EXPECT_TRUE(events.contains(QStringLiteral("Connect to SimTwo")));
        EXPECT_TRUE(hasLine(log, "Connect to chassis: SimTwo ip: 127.0.0.2"));

        SystemModel* rows = b.getSystemModel();
        ASSERT_EQ(rows->rowCount(), 2);
        EXPECT_EQ(rows->data(rows->index(0), SystemModel::ChassisNumRole).toInt(), 2);
        EXPECT_EQ(roleText(rows, 0, SystemModel::ModelStrRole), QStringLiteral("OR-KT512"));
        EXPECT_EQ(roleText(rows, 0, SystemModel::VersionStrRole), QStringLiteral("sim"));
        EXPECT_EQ(roleText(rows, 0, SystemModel::SerialNumRole), QStringLiteral("2a60"));
        EXPECT_EQ(roleText(rows, 1, SystemModel::SerialNumRole), QStringLiteral("2a5f"));
        EXPECT_TRUE(rows->data(rows->index(1), SystemModel::DatabaseReadOnlyRole).toBool());
        const QStringList slots0 = rows->data(rows->index(1), SystemModel::SlotListRole).toStringList();
        const QStringList status0 = rows->data(rows->index(1), SystemModel::SlotStatusListRole).toStringList();
        EXPECT_EQ(slots0, (QStringList{"Sensor", "Sensor", "AnalogInput", "DigitalInput", "PeripheralDriver",
                                       "DigitalOutput", "AnalogOutput", "HPI"}));
        EXPECT_EQ(status0, (QStringList{"populated", "notify", "populated", "populated", "populated", "warn", "error",
                                        "error"}));

        EXPECT_TRUE(events.contains(QStringLiteral("Slot 6 unconfigured")));
        EXPECT_TRUE(events.contains(QStringLiteral("Slot 7 error")));
        EXPECT_TRUE(events.contains(QStringLiteral("Slot 8 LVDS link error")));
        EXPECT_TRUE(events.contains(QStringLiteral("Slot2 Version:1.0.0 Avail:1.1.0")));
        EXPECT_TRUE(events.contains(QStringLiteral("Chassis 1 database is read-only")));
        EXPECT_TRUE(hasLine(log, "Slot 2 not up-to-date"));
        EXPECT_EQ(Access::slotsToUpdate(b), (std::set<uint32_t>{1}));
        EXPECT_TRUE(b.firmwareUpdateRequired());
        EXPECT_EQ(firmware.count(), 1);

        // Channel numbers in the order found: chassis index 1 first.
        TriggerConfig* triggers = b.getTriggerConfig();
        EXPECT_EQ(triggers->analogChannelList(), (QStringList{"AI65", "AI66", "AI67", "AI68", "AI1", "AI2", "AI3", "AI4"}));
        EXPECT_EQ(triggers->analogOutChannelList(), (QStringList{"AO1", "AO2", "AO3", "AO4"}));
        EXPECT_EQ(triggers->digitalChannelList(), (QStringList{"DI1"}));

        EXPECT_EQ(b.getGuiMode(), GuiModeClass::GUI_MODE_CONNECTED);
        const auto& table = Access::sensorTable(b);
        EXPECT_EQ(table.size(), 12u); // three sensor cards of four
        EXPECT_EQ(static_cast<std::size_t>(b.getSelectedSensors().size()), table.size());
        EXPECT_GE(published.count(), static_cast<int>(table.size()));
        EXPECT_EQ(static_cast<std::size_t>(b.getSensorInfoModel()->rowCount()), table.size());
        EXPECT_EQ(b.getSensorInfoSelectedModel()->rowCount(), static_cast<int>(table.size()));

        // Card properties of the peripheral driver with its breakout board.
        const QVariantList card = b.getCardProperties(0, 4);
        ASSERT_EQ(card.size(), 5);
        EXPECT_EQ(card[0].toMap().value("value").toString(), QStringLiteral("Helmet+HPI"));
        EXPECT_EQ(card[3].toMap().value("key").toString(), QStringLiteral("Helmet Serial"));
        EXPECT_EQ(card[4].toMap().value("key").toString(), QStringLiteral("Breakout Board Serial"));
        EXPECT_EQ(card[4].toMap().value("value").toString(), QStringLiteral("0x000000000000b0b0"));
        EXPECT_TRUE(b.getCardProperties(0, 99).isEmpty());

        // Every occupied slot was new to the missing system file.
        EXPECT_EQ(log.count("Config changed"), 10);
        b.disconnectFromChassis();
        EXPECT_TRUE(QFile::exists(systemsFile("2a5f.json")));
    });
}

// Streams go from the library through the handler into the stream map and on to the data sources.
// The steps build on each other: the sources made early are used for the later announcement, the
// block flow and the rename, and the sensor removal comes last because it changes the table.
TEST(SystemBackendSimulation, ChannelsReachTheDataSources)
{
    // A source takes the streams known at its creation, so its list has to match the map's size.
    // Whatever is sent from a library thread later is waited for, since it is handled only once
    // the event loop runs.
    BACKEND_ISOLATED({
        // The device itself pulls the sensor, so a status refresh that the marks
        // below set off cannot bring it back into the table.
        static constexpr int pulled = 5;
        Scenario scenario("two_systems.json", [](nlohmann::json& config) {
            // Tied to a request and not to a time, so the sensor goes exactly when the test calls
            // EndSupportAccess(), after it has been selected, disabled and marked bad. The outer
            // braces make a list that holds one event object.
            config["systems"][0]["events"]
                = {{{"kind", "sensor_removed"}, {"on_request", "EndSupportAccess"}, {"sensor", pulled}}};
        });
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        ASSERT_TRUE(waitFor([&] { return b.channelList().contains(QStringLiteral("DI1")); }));

        EXPECT_EQ(log.countContaining("name: AI1 displayName: <empty> type: 0x86 freq: 1000"), 1);
        EXPECT_TRUE(hasLineStarting(log, "Add channel: 0x"));
        std::vector<uint32_t> values;
        for (const auto& s : Access::streamMap(b))
            values.push_back(s.Value());
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end(), &Vantrel::StreamID::Less));
        EXPECT_EQ(b.channelList().size(), static_cast<qsizetype>(values.size()));

        DataSourcePtr first = b.createDataSource();
        DataSourcePtr second = b.createDataSource();
        EXPECT_EQ(first->getId(), 1);
        EXPECT_EQ(second->getId(), 2);
        std::vector<Vantrel::StreamID> known;
        first->getAllStreamsSorted(known);
        EXPECT_EQ(known.size(), values.size());

        // A later announcement reaches both.
        QSignalSpy added(first.get(), &DataSource::newChannelAddedSig);
        QSignalSpy addedSecond(second.get(), &DataSource::newChannelAddedSig);
        callFromLibraryThread([&] {
            // The handler is called from a foreign thread, as the library would do it. Both
            // sources were created before this, so each must receive the stream by signal, exactly
            // once.
            Access::handler(b).AddChannel(Vantrel::StreamID(Vantrel::StreamIDBase::MakeValue(137, 0, 24), 1, 1000.0));
        });
        ASSERT_TRUE(waitFor([&] { return added.count() == 1 && addedSecond.count() == 1; }));

        // Blocks arrive on a library thread at every connected source.
        const uint32_t bz = values.front();
        for (DataSource* source : {first.get(), second.get()}) {
            // Both sources watch the same stream, the first in the map's order, so a difference in
            // their block counts can only come from the disconnect and not from the channel.
            source->setActiveChannels({bz});
            source->setTimeSpan(0.001);
        }
        std::atomic<int> firstBlocks{0};
        std::atomic<int> secondBlocks{0};
        std::atomic<bool> onGuiThread{false};
        QThread* gui = QThread::currentThread();
        QObject::connect(first.get(), &DataSource::sigDataReady, first.get(), [&] {
            // The direct connection runs this on the thread that emits, which is why the counters
            // are atomic and why the thread check next to it means something. A queued connection
            // would run it on the GUI thread and hide where the block arrived.
            ++firstBlocks;
            // Once set the flag stays set, so a single block on the GUI thread is enough to fail
            // the check after the wait.
            onGuiThread = onGuiThread || QThread::currentThread() == gui;
        }, Qt::DirectConnection);
        QObject::connect(second.get(), &DataSource::sigDataReady, second.get(), [&] { ++secondBlocks; },
                         Qt::DirectConnection);
        ASSERT_TRUE(waitFor([&] { return firstBlocks > 3 && secondBlocks > 3; }));
        EXPECT_FALSE(onGuiThread);

        b.disconnectDataSource(first);
        QTest::qWait(100); // a block in flight may still finish
        const int stopped = firstBlocks;
        const int running = secondBlocks;
        // While the other source takes ten more blocks, the disconnected one takes none.
        EXPECT_TRUE(waitFor([&] { return secondBlocks >= running + 10; }));
        EXPECT_EQ(firstBlocks, stopped);

        // An alternate name replaces the stored stream and reaches the sources.
        QSignalSpy renamed(second.get(), &DataSource::alternateChannelNameChanged);
        Vantrel::StreamID stored = *Access::streamMap(b).rbegin();
        callFromLibraryThread([&] {
            // Copied from the stored stream so that its value stays the same. A rename for a value
            // that is not in the map is ignored and no source would hear of it.
            Vantrel::StreamID next(stored);
            next.nameText = "Stimulus";
            // Marks the text as a given name and not the default one; it is set together with
            // nameText.
            next.nameTextDefault = false;
            // The name travels twice, inside the stream and as its own argument. The signal's
            // second argument and the stored nameText are checked separately for that reason.
            Access::handler(b).AlternateChannelNameChanged(next, "Stimulus");
        });
        ASSERT_TRUE(waitFor([&] { return renamed.count() == 1; }));
        EXPECT_EQ(renamed.at(0).at(1).toString(), QStringLiteral("Stimulus"));
        EXPECT_EQ(Access::streamMap(b).find(stored)->nameText, "Stimulus");

        // A removed sensor leaves table, model and selection but stays disabled and bad.
        // Marked through the device, so a status refresh in between keeps the marks.
        const int sensor = pulled;
        ASSERT_EQ(Access::sensorTable(b).count(static_cast<uint32_t>(sensor)), 1u);
        b.selectSensorOnly(sensor);
        b.setDisableSelectedSensors(true);
        ASSERT_TRUE(b.isSensorDisabled(sensor));
        b.getBadSensors()->setSensorBad(sensor, true);
        const int rowsBefore = b.getSensorInfoModel()->rowCount();
        Access::system(b)->EndSupportAccess();
        ASSERT_TRUE(waitFor([&] { return !Access::sensorTable(b).count(static_cast<uint32_t>(sensor)); }));
        EXPECT_FALSE(b.isSensorSelected(sensor));
        EXPECT_EQ(b.getSensorInfoModel()->rowCount(), rowsBefore - 1);
        EXPECT_TRUE(b.isSensorDisabled(sensor));
        EXPECT_TRUE(b.getBadSensors()->isSensorMarkedAsBad(sensor));

        callFromLibraryThread([&] { Access::handler(b).SensorRemoved(99); });
        ASSERT_TRUE(waitFor([&] { return hasLine(log, "RemoveSensor unable to find sensor 99"); }));
    });
}

// There is no expectation in the loop: the test passes if the process survives sources vanishing
// while a library thread is delivering to them.
TEST(SystemBackendSimulation, DataSourcesCanBeDroppedWhileBlocksFlow)
{
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        ASSERT_TRUE(waitFor([&] { return !Access::streamMap(b).empty(); }));
        const uint32_t bz = Access::streamMap(b).begin()->Value();
        for (int round = 0; round < 60; ++round) {
            // A new source every round, so that connecting and releasing keep meeting the running
            // block flow.
            DataSourcePtr source = b.createDataSource();
            source->setActiveChannels({bz});
            source->setTimeSpan(0.001);
            // Waits of 0, 1 and 2 ms move the release to different moments of the block flow.
            // Together with the odd and even rounds that makes six combinations, and 60 rounds run
            // each of them ten times.
            QTest::qWait(round % 3);
            // Odd rounds disconnect the source before dropping it; even rounds drop it while it is
            // still connected, which has to be just as harmless.
            if (round % 2)
                b.disconnectDataSource(source);
            // This gives up the test's own reference only. The source may therefore be destroyed
            // on another thread, after this line has returned.
            source.reset(); // the library thread may hold the last reference
        }
        QTest::qWait(100);
    });
}

// Goes through a full cycle: connect, disconnect by the operator, a quiet period, connect again.
// The first half shows that nothing of the session is left in the backend, the second that the
// rebuilt state matches a first connect except for the system file, which now exists.
TEST(SystemBackendSimulation, OperatorDisconnectResetsTheSessionAndReconnectRebuildsIt)
{
    // The disconnect has finished its work when it returns, including the second discovery, so its
    // results are read without waiting. A system object exists afterwards although the
    // configuration object is gone, so a non-null system does not mean an open session. Late
    // blocks are counted directly at the handler, before the backend could filter them. The log is
    // cleared before reconnecting so that "Config changed" counts the second connect alone.
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        ASSERT_TRUE(waitFor([&] { return !b.channelList().isEmpty(); }));
        b.createDataSource();
        QSignalSpy enable(&b, &SystemBackend::enableConnect);

        b.disconnectFromChassis();
        EXPECT_TRUE(b.getConnectedSystemName().isEmpty());
        EXPECT_EQ(b.getNumSensorsAvailable(), 0);
        EXPECT_EQ(b.getNumSensorsLocalized(), 0);
        EXPECT_EQ(b.getSystemSensorStatus(), SystemSensorStatusClass::SystemSensorStatusNoSensors);
        EXPECT_EQ(b.getSystemModel()->rowCount(), 0);
        EXPECT_EQ(b.getSensorInfoModel()->rowCount(), 0);
        EXPECT_TRUE(b.channelList().isEmpty());
        EXPECT_TRUE(b.getSelectedSensors().isEmpty());
        EXPECT_FALSE(b.firmwareUpdateRequired());
        EXPECT_EQ(Access::configSystem(b), nullptr);
        EXPECT_NE(Access::system(b), nullptr);
        EXPECT_EQ(scenario.requestCount("Disconnect"), 1);
        EXPECT_EQ(log.count("Start device discovery"), 2);
        EXPECT_EQ(b.getGuiMode(), GuiModeClass::GUI_MODE_DISCONNECTED);
        EXPECT_EQ(enable.count(), 1);

        // Nothing of the closed session reaches the application any more.
        std::atomic<int> lateBlocks{0};
        QObject::connect(&Access::handler(b), &QtCallbackHandler::dataReadySig, &b,
                         [&](const Vantrel::SampleBlock&) { ++lateBlocks; }, Qt::DirectConnection);
        QTest::qWait(300);
        EXPECT_EQ(lateBlocks, 0);

        log.clear();
        ASSERT_TRUE(b.performConnect(kSimTwo, QStringLiteral("127.0.0.2")));
        ASSERT_TRUE(waitFor([&] { return !Access::sensorTable(b).empty() && !b.channelList().isEmpty(); }));
        EXPECT_EQ(b.getSystemModel()->rowCount(), 2);
        EXPECT_EQ(log.count("Config changed"), 0); // the file knows every slot now
        EXPECT_EQ(b.createDataSource()->getId(), 1);
    });
}

// A loss that nobody asked for takes a different path from the operator's disconnect: it writes
// two event log rows, asks the open windows to close and then starts discovery by itself.
TEST(SystemBackendSimulation, LinkLossClosesTheSessionAndRediscovers)
{
    // The wait ends on the last of the two event rows, so the first must already be there. Its
    // index is checked against zero before the comparison, because a missing row gives -1 and
    // would pass as "earlier". The repeated report finds no open session and must leave the event
    // log and the discovery count as they were.
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json", [](nlohmann::json& config) {
            // Timed and not bound to a request, so connectSimTwo() has to be through before the
            // loss comes.
            config["systems"][0]["events"] = {{{"kind", "chassis_lost"}, {"at_s", 20.0}, {"down_s", 1.0}}};
        });
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        QSignalSpy closeWindows(&b, &SystemBackend::closeWindows);
        connectSimTwo(b);
        ASSERT_TRUE(waitFor([&] { return eventLogMessages(b).contains(QStringLiteral("Unexpected disconnect")); }));

        const QStringList events = eventLogMessages(b);
        const qsizetype connectionError = events.indexOf(QStringLiteral("Disconnect due to connection error"));
        ASSERT_GE(connectionError, 0);
        EXPECT_LT(connectionError, events.indexOf(QStringLiteral("Unexpected disconnect")));
        EXPECT_EQ(closeWindows.count(), 1);
        EXPECT_TRUE(hasLine(log, "Disconnect from chassis"));
        EXPECT_EQ(log.count("Start device discovery"), 2);
        EXPECT_EQ(b.getGuiMode(), GuiModeClass::GUI_MODE_DISCONNECTED);

        // A second report of the same loss is ignored.
        const qsizetype lines = b.getEventLog()->rowCount();
        callFromLibraryThread(
            [&] { Access::handler(b).ChassisDisconnected(Vantrel::ChassisDisconnectReason::ConnectionError); });
        ASSERT_TRUE(waitFor([&] { return hasLine(log, "Chassis disconnect ignored, no open session"); }));
        EXPECT_EQ(b.getEventLog()->rowCount(), lines);
        EXPECT_EQ(log.count("Start device discovery"), 2);
    });
}

// The update flow is not actually run. Its step, the reconnect hint and the countdown are put in
// place by hand, as they would stand in the middle of flashing, and then the link is reported
// lost.
TEST(SystemBackendSimulation, LinkLossWhileFlashingEndsTheUpdateFlow)
{
    // No chassis name is set to wait for, so the loss ends the session and does not lead into the
    // restart wait tested below. All parts of the update state have to be wound up together: the
    // countdown stops with -1 seconds left, the hint goes away, flashing is off, and the step
    // becomes 5, the same end step a completed update reaches.
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        Access::update(b).setUpdateStep(1);
        b.setShowReconnect(true);
        Access::setUpdateCountdownRunning(b);
        QSignalSpy remaining(&b, &SystemBackend::remainingTimeChanged);

        callFromLibraryThread(
            [&] { Access::handler(b).ChassisDisconnected(Vantrel::ChassisDisconnectReason::ConnectionError); });
        ASSERT_TRUE(waitFor([&] { return eventLogMessages(b).contains(QStringLiteral("Unexpected disconnect")); }));
        EXPECT_FALSE(Access::updateCountdownActive(b));
        EXPECT_EQ(Access::updateRemainingSec(b), -1);
        EXPECT_GE(remaining.count(), 1);
        EXPECT_FALSE(b.getShowReconnect());
        EXPECT_EQ(Access::updateStep(b), 5);
        EXPECT_FALSE(Access::firmwareFlashing(b));
        EXPECT_EQ(b.getGuiMode(), GuiModeClass::GUI_MODE_DISCONNECTED);
    });
}

// One point of the update flow at which the chassis reboots, and what must be seen once it is
// back.
struct RestartCase {
    const char* name;
    // The step set just before the reboot. It decides what the returning chassis means: at 2 the
    // first reboot is over, at 4 the second.
    int step;
    // When set, the test passes through step 1 before it sets step. The flow remembers this, which
    // is why two rows with step 2 can end differently.
    bool flashing;
    // Lines that must appear in the log. Further lines are not an error, so an empty list checks
    // nothing.
    std::vector<std::string> logLines;
    QStringList eventLines;
    // The step after the reconnect: 3 if the flow goes on, 5 if it has ended.
    int stepAfter;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class SystemBackendRestart : public ::testing::TestWithParam<RestartCase> {};

// The reboot is a real one in the simulation. The chassis disconnects, stays away, is listed as
// starting, and counts as back only after that; the backend then reconnects by itself and goes on
// with the step it had.
TEST_P(SystemBackendRestart, WaitsForTheRebootedChassisAndReconnects)
{
    // The order in the body matters. The chassis name is set before the reboot so that the
    // disconnect is taken as a restart, and rediscovery starts only after that disconnect has been
    // logged, because before it the old chassis could still be found. At 50 ms between attempts,
    // the start-up phase of 1.5 s leaves room for about thirty, so some of them see the starting
    // status. The mode stays connected throughout, and no "Unexpected disconnect" may be logged.
    const RestartCase c = GetParam();
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json", [](nlohmann::json& config) {
            // The start-up phase lasts 1.5 s at the scenario's speed, long enough
            // for a rediscovery to list it with status 1 on a busy machine.
            config["systems"][0]["durations"] = {
                {"reboot_disconnect", 2.0}, {"reboot_down", 6.0}, {"reboot_starting", 30.0}};
        });
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);

        Access::setRestartChassisName(b, kSimTwo);
        Access::setRediscoveryIntervalMs(b, 50);
        if (c.flashing)
            Access::update(b).setUpdateStep(1);
        Access::update(b).setUpdateStep(c.step);
        // What the update flow does: ask for the reboot, then rediscover once the
        // chassis has gone.
        Access::system(b)->Reboot(false);
        ASSERT_TRUE(waitFor([&] { return hasLine(log, "Chassis disconnect, waiting on restart"); }));
        EXPECT_EQ(b.getGuiMode(), GuiModeClass::GUI_MODE_CONNECTED); // unchanged while waiting
        Access::update(b).startRediscovery();

        ASSERT_TRUE(waitFor([&] { return hasLine(log, "Chassis waiting on restart is back"); }, 20000));
        ASSERT_TRUE(waitFor([&] { return !Access::sensorTable(b).empty(); }));
        EXPECT_GT(log.count("Retrigger discovery"), 0);
        // While it starts up it is listed with status 1, which does not count.
        EXPECT_GT(log.countContaining("Discovered name: SimTwo ip: 127.0.0.2 serial: 2a5f version: vantrel-sim num "
                                      "chassis: 2 status: StatusStarting"),
                  0);
        for (const auto& line : c.logLines)
            EXPECT_TRUE(hasLine(log, line)) << line;
        const QStringList events = eventLogMessages(b);
        for (const auto& line : c.eventLines)
            EXPECT_TRUE(events.contains(line)) << line.toStdString();
        EXPECT_EQ(Access::updateStep(b), c.stepAfter);
        EXPECT_EQ(b.getGuiMode(), GuiModeClass::GUI_MODE_CONNECTED);
        EXPECT_FALSE(eventLogMessages(b).contains(QStringLiteral("Unexpected disconnect")));
    });
}

// The first and third row both reboot at step 2. Without flashing the flow moves on to step 3;
// with flashing it is complete and ends at 5, with its own event log line.
INSTANTIATE_TEST_SUITE_P(
    Steps, SystemBackendRestart,
    ::testing::Values(RestartCase{"FirstReboot", 2, false, {}, {}, 3},
                      RestartCase{"SecondReboot", 4, false,
                                  {"Found chassis after second reboot", "Second reboot complete"},
                                  {QStringLiteral("Update complete")}, 5},
                      RestartCase{"Flashing", 2, true, {}, {QStringLiteral("Completed firmware update"),
                                                            QStringLiteral("Update complete")}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Protects an edit that has not been saved yet: a new configuration rebuilds the session's state,
// and the user's change must come through that both in the object and in the file.
TEST(SystemBackendSimulation, RepeatedChassisConfigurationRebuildsOnceAndKeepsEdits)
{
    // The spies start after the connect, so they see the second build alone: one reset, then one
    // insert for each of the two chassis. The extra 50 ms give an unwanted second rebuild time to
    // show before the counts are read. The file is parsed with false as the default, so a missing
    // key fails like a wrong value.
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        SystemModel* rows = b.getSystemModel();
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(rows, &QAbstractItemModel::rowsInserted);

        // An edit just before the second configuration arrives.
        b.getHpiConfig()->setUseSensorsAsDigPoints(true);
        callFromLibraryThread([&] { Access::handler(b).HaveChassisConfig(); });
        ASSERT_TRUE(waitFor([&] { return inserts.count() == 2; }));
        QTest::qWait(50);
        EXPECT_EQ(resets.count(), 1);
        EXPECT_EQ(inserts.count(), 2);
        EXPECT_EQ(rows->rowCount(), 2);

        EXPECT_TRUE(b.getHpiConfig()->getUseSensorsAsDigPoints());
        QFile file(systemsFile("2a5f.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto json = nlohmann::json::parse(file.readAll().toStdString());
        EXPECT_EQ(json["hpi"].value("sensors_as_dig_points", false), true);
    });
}

// Shutdown has to stop the library's callbacks, close the session and save what is unsaved, all
// while blocks are still arriving on another thread.
TEST(SystemBackendSimulation, ShutdownWhileStreamingWithdrawsTheRegistrations)
{
    // The wait for more than two blocks makes sure that streaming is really under way. The edit
    // comes right before shutdown(), so shutdown() itself has to write it. The last
    // RegisterCallbackHandler request must carry handler false; the default of true makes an
    // absent field fail as well. The final counter hangs directly on the handler's signal, so it
    // would also see blocks that the backend ignores.
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        ASSERT_TRUE(waitFor([&] { return !Access::streamMap(b).empty(); }));
        DataSourcePtr source = b.createDataSource();
        source->setActiveChannels({Access::streamMap(b).begin()->Value()});
        source->setTimeSpan(0.001);
        std::atomic<int> blocks{0};
        QObject::connect(source.get(), &DataSource::sigDataReady, source.get(), [&] { ++blocks; },
                         Qt::DirectConnection);
        ASSERT_TRUE(waitFor([&] { return blocks > 2; }));
        b.getHpiConfig()->setUseSensorsAsDigPoints(true);

        b.shutdown();
        EXPECT_TRUE(hasLine(log, "Backend shutdown"));
        EXPECT_EQ(scenario.requestCount("Disconnect"), 1);
        const auto registrations = scenario.requestArgs("RegisterCallbackHandler");
        ASSERT_FALSE(registrations.empty());
        EXPECT_EQ(registrations.back().value("handler", true), false);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(SystemBackend::configDir().path()) + "vantrel-gui.json"));
        QFile file(systemsFile("2a5f.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(nlohmann::json::parse(file.readAll().toStdString())["hpi"].value("sensors_as_dig_points", false), true);

        std::atomic<int> late{0};
        QObject::connect(&Access::handler(b), &QtCallbackHandler::dataReadySig, &b,
                         [&](const Vantrel::SampleBlock&) { ++late; }, Qt::DirectConnection);
        QTest::qWait(300);
        EXPECT_EQ(late, 0);
        // The process exit destroys the backend next; a call into a destroyed
        // handler would end it with a crash instead of status 0.
    });
}

// No connect is needed: the library logs as soon as it loads its configuration, and the bridge
// makes a logger for a component when the first line for it comes in.
TEST(SystemBackendSimulation, LibraryLogLinesGoThroughTheBridge)
{
    // The unknown key gives the library something to warn about. The count is compared with 1, so
    // a second logger for the same component would keep the condition from holding, and the lookup
    // by name shows that the logger is registered.
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json", [](nlohmann::json& config) { config["unknown_key_for_warning"] = 1; });
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        b.init();
        ASSERT_TRUE(waitFor([&] { return log.count("Creating logger for component vantrel-mgr") == 1; }));
        ASSERT_NE(spdlog::get("vantrel-mgr"), nullptr);
    });
}

// Log lines the library sends at once from several of its threads, at a debug,
// a warning, an error and an out-of-range level: one logger for the component,
// the warnings and errors from every thread, nothing for the debug level (below
// the threshold) or the level the bridge does not know.
TEST(SystemBackendSimulation, LibraryLogLinesFromSeveralThreadsAtEveryLevel)
{
    // The recording sink is added before the backend starts, so it is there before the component's
    // logger is created. Four threads send five lines each, and two of the five may pass, which
    // gives 4 * 2 = 8 records. The wait stops at eight or more, and the later exact comparison
    // catches a ninth.
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json", [](nlohmann::json& config) {
            // The request is used only as a trigger, so the lines come after the connect and not
            // among its own log output. The braces in two of the messages must arrive as plain
            // text and not be taken as format fields.
            config["systems"][0]["events"] = {{{"kind", "log_lines"}, {"on_request", "RestorePrivileges"},
                {"threads", 4},
                {"lines",
                    {{{"level", 1}, {"component", "vantrel-script"}, {"message", "scripted debug {}"}},
                        {{"level", 3}, {"component", "vantrel-script"}, {"message", "scripted warning {}"}},
                        {{"level", 4}, {"component", "vantrel-script"}, {"message", "scripted error"}},
                        {{"level", 9}, {"component", "vantrel-script"}, {"message", "scripted level 9"}},
                        {{"level", -2}, {"component", "vantrel-script"}, {"message", "scripted level -2"}}}}}};
        });
        auto sink = std::make_shared<RecordingSink>();
        logSinks.push_back(sink);
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);

        Access::system(b)->RestorePrivileges();
        const auto scripted = [&] {
            // Built afresh on every call, since the threads are still logging while the wait polls
            // it. Lines of other components reach the same sink and are left out.
            std::vector<LogRecord> out;
            for (const LogRecord& r : sink->records())
                if (r.logger == "vantrel-script")
                    out.push_back(r);
            return out;
        };
        ASSERT_TRUE(waitFor([&] { return scripted().size() >= 8; }));
        QTest::qWait(100); // nothing more is due; give a stray line the chance to show
        const auto records = scripted();
        EXPECT_EQ(records.size(), 8u);
        int warnings = 0;
        int errors = 0;
        for (const LogRecord& r : records) {
            // Level and text are compared together, so a line that arrives with the wrong severity
            // counts as unexpected. Debug lines and those with level 9 or -2 would end in the
            // failure branch, which names them.
            if (r.level == spdlog::level::warn && r.text == "scripted warning {}")
                ++warnings;
            else if (r.level == spdlog::level::err && r.text == "scripted error")
                ++errors;
            else
                ADD_FAILURE() << "unexpected line: " << r.text;
        }
        EXPECT_EQ(warnings, 4);
        EXPECT_EQ(errors, 4);
        EXPECT_EQ(log.count("Creating logger for component vantrel-script"), 1);
        ASSERT_NE(spdlog::get("vantrel-script"), nullptr);
        EXPECT_EQ(b.getGuiMode(), GuiModeClass::GUI_MODE_CONNECTED);
    });
}

// The device's own later events, fired on demand by the simulation: a second
// chassis configuration, a channel turned on and renamed, a sensor pulled.
TEST(SystemBackendSimulation, LaterDeviceEventsFromTheSimulation)
{
    // channelList() holds the streams announced so far, which is why AI3 can be absent from it
    // although its card is fitted. The reset count is read once more at the end: adding, renaming
    // and removing must not rebuild the chassis rows. The stored name is searched by the value
    // from the signal, so signal and map have to speak of the same stream.
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json", [](nlohmann::json& config) {
            // Each event waits for a request that the test sends when it is ready for it. One
            // request starts both channel events; the rename is set 0.2 later than the add,
            // because a name for a stream that is not yet known would be dropped.
            config["systems"][0]["events"] = {
                {{"kind", "chassis_config"}, {"on_request", "SetFullcal"}},
                {{"kind", "add_channel"}, {"on_request", "SyncSupportAccess"}, {"streams", {"AI3"}}},
                {{"kind", "rename_channel"}, {"on_request", "SyncSupportAccess"}, {"at_s", 0.2}, {"stream", "AI3"},
                    {"name", "Stim"}},
                {{"kind", "sensor_removed"}, {"on_request", "EndSupportAccess"}, {"sensor", 5}},
            };
        });
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        ASSERT_TRUE(waitFor([&] { return b.channelList().contains(QStringLiteral("AI1")); }));
        SystemModel* rows = b.getSystemModel();
        const int chassisRows = rows->rowCount();
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy renamed(&b, &SystemBackend::alternateChannelNameChanged);

        // A second configuration rebuilds the chassis rows once.
        Access::system(b)->SetFullcal(true);
        ASSERT_TRUE(waitFor([&] { return resets.count() == 1 && rows->rowCount() == chassisRows; }));

        // A later channel, then its alternate name.
        EXPECT_FALSE(b.channelList().contains(QStringLiteral("AI3")));
        Access::system(b)->SyncSupportAccess();
        ASSERT_TRUE(waitFor([&] { return b.channelList().contains(QStringLiteral("AI3")); }));
        EXPECT_TRUE(hasLine(log, "Enable ain chan: 3"));
        ASSERT_TRUE(waitFor([&] { return renamed.count() == 1; }));
        EXPECT_EQ(renamed.at(0).at(1).toString(), QStringLiteral("Stim"));
        bool storedName = false;
        for (const Vantrel::StreamID& s : Access::streamMap(b))
            storedName = storedName || (s.Value() == renamed.at(0).at(0).toUInt() && s.nameText == "Stim");
        EXPECT_TRUE(storedName);

        // A sensor pulled out leaves the table and the selection.
        ASSERT_EQ(Access::sensorTable(b).count(5), 1u);
        b.selectAllSensors();
        ASSERT_TRUE(b.getSelectedSensors().contains(5));
        Access::system(b)->EndSupportAccess();
        ASSERT_TRUE(waitFor([&] { return Access::sensorTable(b).count(5) == 0; }));
        EXPECT_FALSE(b.getSelectedSensors().contains(5));
        EXPECT_FALSE(hasLine(log, "RemoveSensor unable to find sensor 5"));
        EXPECT_EQ(resets.count(), 1);
    });
}

} // namespace
