// The sensor road against the real simulated library, in one connected session:
// first refresh, start and initialise, disable and bad marks, helmet views,
// localisation with its faults, the HFC projector, HPI scans, peripheral
// channels and triggers, the export, then disconnect and reconnect.

#include "backend/BackendTestSupport.h"
#include "fiff/HeldFolderSupport.h"
#include "data/HfcProjector.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <vector>

namespace {

using namespace backend_test;

// Runs the backend against a scripted system and checks it through its own state, its event and
// debug logs, and the requests that reached the simulated library. Many results arrive later, so
// an action is often followed by a wait on the sensor table, a log line or a counter fed by a
// signal. The long first session carries its state from step to step; two shorter tests start from
// a changed scenario, one for the axis mode and one for sensor faults. Connecting comes first,
// then starting, then initialising.
struct Blink {
    int sensor;
    QString color;
    // Holds a BlinkStatus cast to int; the tests compare it with the BlinkStatusClass constants.
    int blink;
};

// Matches a whole message anywhere in the log and does not use it up, so the same text from an
// earlier step still counts. Where a repeat matters, count results or filter the log instead.
bool hasEvent(SystemBackend& b, const QString& text)
{
    return eventLogMessages(b).contains(text);
}

// For messages that end in a figure or path the test cannot know beforehand, such as the space
// needed for an HPI recording.
bool hasEventStarting(SystemBackend& b, const QString& prefix)
{
    for (const QString& line : eventLogMessages(b))
        if (line.startsWith(prefix))
            return true;
    return false;
}

// Looks the sensor up without adding it and gives -1 for one that is absent, a value none of the
// waits looks for. The codes the tests rely on are 1 after a stop, 3 once started, 5 once
// initialised and 6 after a failure.
int statusOf(SystemBackend& b, uint32_t sensor)
{
    const auto& table = Access::sensorTable(b);
    const auto it = table.find(sensor);
    return it == table.end() ? -1 : it->second.statusCode;
}

bool allStatus(SystemBackend& b, int status)
{
    const auto& table = Access::sensorTable(b);
    // An empty table must give false: all_of would hold for it, and a wait could end with no
    // sensor checked.
    return !table.empty()
        && std::all_of(table.begin(), table.end(), [status](const auto& e) { return e.second.statusCode == status; });
}

// The recorded indicator signals per sensor, in order.
std::vector<Blink> blinksOf(const std::vector<Blink>& all, int sensor)
{
    std::vector<Blink> out;
    // Copies the matches in arrival order, so front is the first signal since the list was last
    // cleared and back is the state the indicator ended in.
    for (const Blink& b : all)
        if (b.sensor == sensor)
            out.push_back(b);
    return out;
}

// Returns void because the ASSERT macros leave the function they stand in. A failure therefore
// ends this helper and not the test that called it; a caller that has to stop as well can wrap the
// call in ASSERT_NO_FATAL_FAILURE.
void connectRoad(SystemBackend& b)
{
    ASSERT_TRUE(b.performConnect(QStringLiteral("SensorRoad"), QStringLiteral("127.0.0.5")));
    ASSERT_TRUE(waitFor([&] {
        // Connected mode alone is too early: the tests go on to read the selection, the axis mode
        // and the indicator signals of twelve sensors, so the sensors have to be listed and a mode
        // change has to be over.
        return b.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED && b.getNumSensorsAvailable() == 12
            && !b.getSensorModeChangeInProgress();
    }));
}

// Waits for status 5 on the whole table, so it needs a moment with no scripted initialisation
// failure left. The first test calls it after the reconnect, when the failure of sensor 5 has been
// used up; the faults test removes the failures from its scenario.
void startAndInitialiseAll(SystemBackend& b)
{
    // Initialising works on the selection, so a narrower one left by an earlier step would keep
    // the table from reaching status 5.
    b.selectAllSensors();
    b.startSensors();
    ASSERT_TRUE(waitFor([&] { return allStatus(b, 3); }));
    b.initalizeSensors();
    // The flag is awaited too: while it is set, another request is answered with "Initialization
    // already active".
    ASSERT_TRUE(waitFor([&] { return allStatus(b, 5) && !b.getInitializationActive(); }));
}

// The steps share one session because later ones build on earlier ones; the numbers name topics,
// not the order. Scripted failures are used up in turn: the first initialisation of sensor 5, the
// first scan that gets started, the first HPI scan and the first digital trigger setup fail, and a
// repeat then works. Adding, removing or moving one of these calls shifts which one fails. Request
// counts, such as two for InitializeSensors, cover the whole run so far.
TEST(SensorRoad, OneSessionFromConnectToReconnect)
{
    // The signal handlers are connected before init so that the indicator signals of the first
    // refresh are caught. Near the end the request log is read backwards: if ResetHpi and
    // Disconnect were its last two entries, their distances from the end would be 1 and 0, and the
    // greater distance is the earlier request.
    BACKEND_ISOLATED({
        Scenario scenario("../sensors/scenarios/sensor_road.json");
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        std::vector<Blink> blinks;
        QObject::connect(&b, &SystemBackend::performSensorBlink,
            [&blinks](int n, QString color, BlinkStatus s) { blinks.push_back({n, color, int(s)}); });
        std::vector<bool> initialisingSeen;
        QObject::connect(&b, &SystemBackend::initializationActiveChanged,
            [&] { initialisingSeen.push_back(b.getInitializationActive()); });
        b.init();
        b.startDiscovery();
        connectRoad(b);

        // 1. First refresh.
        EXPECT_EQ(blinks.size(), 12u);
        for (const Blink& blink : blinks) {
            // The sensors are off at this stage, which shows as orange without blinking; starting
            // them brings a slow green blink first.
            EXPECT_EQ(blink.color, "orange");
            EXPECT_EQ(blink.blink, BlinkStatusClass::BlinkOff);
        }
        EXPECT_TRUE(hasLine(log, "SystemSensorStatus transition from SystemSensorStatusNoSensors to SystemSensorStatusOff"));
        EXPECT_EQ(b.getSelectedSensors(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        EXPECT_TRUE(hasLine(log, "Sensor axis mode update from 0 to 2"));
        EXPECT_EQ(b.sensorModeList(), QStringList{"Rad"});
        EXPECT_EQ(b.sensorModeIndex(), 0);
        b.updateSensorMode(QStringLiteral("Rad/Tang"));
        EXPECT_TRUE(hasLine(log, "Unable to update sensor mode to Rad/Tang"));
        EXPECT_EQ(scenario.requestCount("SetSensorMode"), 0);

        // 6 (refusal): with every sensor off the device refuses to start a scan.
        b.selectHelmet(QStringLiteral("H64 (Slot 4)"));
        b.localizeSensors();
        EXPECT_TRUE(hasEvent(b, "Failed to start helmet scan"));
        EXPECT_FALSE(b.getLocalizationActive());
        EXPECT_EQ(b.getNumSensorsLocalized(), 0);

        // 2. Start, a failing first initialisation of sensor 5, initialise all.
        blinks.clear();
        b.startSensors();
        EXPECT_TRUE(hasEvent(b, "Restart sensors"));
        ASSERT_TRUE(waitFor([&] { return allStatus(b, 3); }));
        EXPECT_EQ(b.getNumSensorsStarted(), 12);
        EXPECT_TRUE(hasLine(log, "SystemSensorStatus transition from SystemSensorStatusOff to SystemSensorStatusStarting"));
        EXPECT_TRUE(hasLine(log, "SystemSensorStatus transition from SystemSensorStatusStarting to SystemSensorStatusStarted"));
        const auto s1 = blinksOf(blinks, 1);
        ASSERT_GE(s1.size(), 2u);
        EXPECT_EQ(s1.front().color, "green");
        EXPECT_EQ(s1.front().blink, BlinkStatusClass::BlinkSlow);
        EXPECT_EQ(s1.back().blink, BlinkStatusClass::BlinkOff);

        b.selectSensorOnly(5);
        b.initalizeSensors();
        EXPECT_TRUE(hasEvent(b, "Initialize sensors"));
        ASSERT_TRUE(waitFor([&] { return hasEvent(b, "Sensor 5 initialization failure"); }));
        ASSERT_TRUE(waitFor([&] { return !b.getInitializationActive(); }));

        b.selectAllSensors();
        initialisingSeen.clear();
        b.initalizeSensors();
        EXPECT_TRUE(b.getInitializationActive());
        b.initalizeSensors();
        EXPECT_TRUE(hasEvent(b, "Initialization already active"));
        EXPECT_EQ(scenario.requestCount("InitializeSensors"), 2);
        ASSERT_TRUE(waitFor([&] { return allStatus(b, 5); }));
        ASSERT_TRUE(waitFor([&] { return b.getSystemSensorStatus() == SystemSensorStatusClass::SystemSensorStatusReady; }));
        EXPECT_FALSE(b.getInitializationActive());
        EXPECT_EQ(b.getNumSensorsInitialized(), 12);
        EXPECT_TRUE(hasLine(log,
            "SystemSensorStatus transition from SystemSensorStatusFieldCompensating to SystemSensorStatusReady"));

        // 5. Helmet views and regions.
        EXPECT_EQ(b.availableHelmetList(), QStringList{"H64 (Slot 4)"});
        EXPECT_EQ(Access::activeHelmetSlot(b), 4);
        EXPECT_EQ(b.getActiveSmartDevice().displayStr, "H64 (Slot 4)");
        EXPECT_GT(b.getTwoDViewModel()->rowCount(), 0);
        EXPECT_EQ(b.getSensor3DModel()->rowCount(), 64);
        EXPECT_EQ(b.getTwoDViewModel()->placedSensorNumbers(), (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        EXPECT_FALSE(b.smartDeviceRegions().isEmpty());
        b.selectSmartDeviceRegion(QStringLiteral("Frontal"), false);
        EXPECT_EQ(b.getSelectedSensors(), (QList<int>{1, 7}));
        b.selectAllSensors();

        // 6. Localisation: disk too small, no Bz, a failed scan, then one that completes.
        b.setDiskUsageQuery([](const std::string&) {
            // Replaces the disk query so that the refusal does not depend on the machine running
            // the test. ok is true because the case meant is a full disk and not a failed query.
            // The real query goes back in right after the check, or the scans below would be
            // refused as well. The missing Bz is staged the same way: entries of base type 26
            // leave the stream map, and the copy taken before is put back.
            DiskUsage tiny;
            tiny.ok = true;
            tiny.total = 1000;
            tiny.available = 10;
            return tiny;
        });
        b.localizeSensors();
        EXPECT_TRUE(hasEvent(b, "Not enough disk space for localization"));
        b.setDiskUsageQuery(queryDiskUsageOf);
        const auto streams = Access::streamMap(b);
        std::erase_if(Access::streamMap(b), [](const Vantrel::StreamID& s) { return s.GetBaseStreamType() == 26; });
        b.localizeSensors();
        EXPECT_TRUE(hasEvent(b, "Sensor localization no Bz enabled"));
        Access::streamMap(b) = streams;

        b.localizeSensors(); // the scripted failure, with an empty message
        EXPECT_TRUE(b.getLocalizationActive());
        EXPECT_EQ(b.getSystemSensorStatus(), SystemSensorStatusClass::SystemSensorStatusLocalizing);
        b.startSensors();
        EXPECT_TRUE(hasEvent(b, "Restart sensors")); // not refused while localising
        ASSERT_TRUE(waitFor([&] { return !b.getLocalizationActive(); }));
        EXPECT_TRUE(hasEvent(b, "Sensor localization failed"));
        EXPECT_EQ(b.getNumSensorsLocalized(), 0);
        ASSERT_TRUE(waitFor([&] { return allStatus(b, 3); }));
        b.initalizeSensors();
        ASSERT_TRUE(waitFor([&] { return allStatus(b, 5) && !b.getInitializationActive(); }));

        const int localizationCalls = scenario.requestCount("StartLocalization");
        int projectorsPublished = 0;
        QObject::connect(&b, &SystemBackend::hfcProjectorChanged, [&] { ++projectorsPublished; });
        b.localizeSensors();
        ASSERT_TRUE(waitFor([&] { return b.getNumSensorsLocalized() == 11 && !b.getLocalizationActive(); }));
        EXPECT_TRUE(hasEvent(b, "Sensor localization start"));
        EXPECT_TRUE(hasLine(log, "Start helmet scan on slot: 4"));
        EXPECT_TRUE(hasLine(log, "Scan start: 4"));
        EXPECT_TRUE(hasLine(log, "Scan complete: 4"));
        EXPECT_TRUE(hasLineStarting(log, "Helmet recording done: "));
        EXPECT_TRUE(hasEvent(b, "Selftest failed coil 2 weak"));
        EXPECT_TRUE(hasEvent(b, "Selftest failed coil 5 open"));
        EXPECT_TRUE(hasEvent(b, "No position for s12"));
        EXPECT_TRUE(hasEvent(b, "Sensor localization complete"));
        EXPECT_EQ(b.getSystemSensorStatus(), SystemSensorStatusClass::SystemSensorStatusReady);
        const auto starts = scenario.requestArgs("StartLocalization");
        ASSERT_EQ(static_cast<int>(starts.size()), localizationCalls + 1);
        EXPECT_EQ(starts.back()["guiMetadata"], R"({"axis_mode":"Radial [Cross]","version":"0.12.18"})");
        EXPECT_EQ(starts.back()["origin"], "gui");
        EXPECT_EQ(starts.back()["helmetSlot"], 4);
        TwoDViewModel* twoD = b.getTwoDViewModel();
        for (int row = 0; row < twoD->rowCount(); ++row) {
            // A location with no sensor reports a negative number and is passed over. For the
            // others the role has to be false: it is true for a place known from before, and a
            // finished localisation clears it. Twelve sensors are connected but eleven get a
            // place, since s12 is reported without a position; the position list therefore has
            // eleven entries.
            if (twoD->data(twoD->index(row), TwoDViewModel::SensorNumberRole).toInt() >= 0)
                EXPECT_FALSE(twoD->data(twoD->index(row), TwoDViewModel::WasLocalizedRole).toBool()) << row;
        }
        const LocalizedSensorInfoMap positions = b.sensorPositionList();
        EXPECT_EQ(positions.size(), 11u);
        EXPECT_EQ(positions.count("F1"), 1u);

        // 7. The HFC projector about 300 ms later: Bz and By of eleven sensors.
        ASSERT_TRUE(waitFor([&] { return b.getHfcProjector() && b.getHfcProjector()->isComputed(); }));
        EXPECT_TRUE(hasLine(log, "recomputeHfcProjector: 22 valid mag channels (24 mag streams, 11 positions)"));
        EXPECT_TRUE(hasLine(log, "HFC projector ready: 22 sensors, usable 1st-order=true 1st+2nd-order=true"));
        EXPECT_FALSE(b.isHfcComputing());

        // 3. Disable and bad-mark from the selection, each reaching the device by its id text.
        b.selectSensorOnly(2);
        b.setDisableSelectedSensors(true);
        EXPECT_TRUE(b.allSelectedSensorsDisabled());
        const auto disabled = scenario.requestArgs("SetSensorDisabled");
        ASSERT_FALSE(disabled.empty());
        EXPECT_EQ(disabled.back()["id"], "000100");
        EXPECT_EQ(disabled.back()["disabled"], true);
        ASSERT_TRUE(waitFor([&] { return Access::sensorTable(b).at(2).isDisabled; }));
        b.setDisableSelectedSensors(false);
        ASSERT_TRUE(waitFor([&] { return !Access::sensorTable(b).at(2).isDisabled; }));

        const int published = projectorsPublished;
        b.selectSensorOnly(1);
        b.setSelectedSensorsMarkedAsBad(true);
        EXPECT_TRUE(b.isHfcComputing()); // re-armed by the bad mark
        const auto bad = scenario.requestArgs("SetSensorBad");
        ASSERT_FALSE(bad.empty());
        EXPECT_EQ(bad.back()["id"], "000010");
        ASSERT_TRUE(waitFor([&] { return Access::sensorTable(b).at(1).isMarkedBad; }));
        ASSERT_TRUE(waitFor([&] { return projectorsPublished > published && !b.isHfcComputing(); }));
        EXPECT_TRUE(hasLine(log, "recomputeHfcProjector: 20 valid mag channels (24 mag streams, 11 positions)"));

        // Every localised sensor bad: an empty projector at once.
        b.selectAllSensors();
        b.setSelectedSensorsMarkedAsBad(true);
        ASSERT_TRUE(waitFor([&] {
            // A usable sensor gives two channels, Bz and By. Eleven localised sensors give 22, one
            // of them marked bad leaves 10 x 2 = 20, and all marked bad leave 0, while the 24
            // streams (12 x 2) and 11 positions in the message stay as they were. The log line is
            // awaited together with the flag because the projector of the previous step is a
            // computed one, and a look too soon would find it.
            return hasLine(log, "recomputeHfcProjector: 0 valid mag channels (24 mag streams, 11 positions)")
                && !b.isHfcComputing();
        }));
        EXPECT_FALSE(b.getHfcProjector()->isComputed());
        b.setSelectedSensorsMarkedAsBad(false);
        ASSERT_TRUE(waitFor([&] { return b.getHfcProjector()->isComputed() && !b.isHfcComputing(); }));

        // 8. HPI scans: a failure with no message, accepted; a pass; BIDS; refusals.
        HpiConfig* hpi = b.getHpiConfig();
        ASSERT_FALSE(hpi->hpiPositionList().isEmpty());
        for (int i = 0; i < hpi->hpiPositionList().size(); ++i)
            hpi->hpiPositionSetEnabled(i, true);
        EXPECT_TRUE(b.getAllowHpi());
        QTemporaryDir recordings;
        bool lastHpiSuccess = true;
        QString lastHpiMessage;
        int hpiResults = 0;
        QObject::connect(&b, &SystemBackend::hpiResultsCompleteSig, [&](bool success, QString message) {
            // Keeps the latest result and counts it, so that a wait can ask for the first, second
            // or third scan and is not met by an older one. The first fails without a message of
            // its own, which arrives here as N/A; the second passes, and the third is the BIDS
            // scan.
            lastHpiSuccess = success;
            lastHpiMessage = message;
            ++hpiResults;
        });
        b.performHpiScan(recordings.path(), QStringLiteral("sub"), QStringLiteral("proj"));
        EXPECT_TRUE(hasLineStarting(log, "Estimated HPI recording size: "));
        EXPECT_TRUE(hasEvent(b, "Start HPI scan"));
        EXPECT_TRUE(b.getHpiActive());
        ASSERT_TRUE(waitFor([&] { return hpiResults == 1; }));
        EXPECT_TRUE(hasLine(log, "Ready for HPI"));
        EXPECT_FALSE(lastHpiSuccess);
        EXPECT_EQ(lastHpiMessage, "N/A");
        EXPECT_TRUE(hasLine(log, "HPI failure, no error message returned"));
        EXPECT_FALSE(b.getHpiValid());
        EXPECT_FALSE(b.getHpiActive());
        b.acceptHpiResults();
        EXPECT_TRUE(hasEvent(b, "Operator accepted failed HPI scan results"));
        EXPECT_TRUE(b.getHpiValid());

        b.performHpiScan(recordings.path(), QStringLiteral("sub"), QStringLiteral("proj"));
        EXPECT_FALSE(b.getHpiValid());
        ASSERT_TRUE(waitFor([&] { return hpiResults == 2; }, 20000));
        EXPECT_TRUE(lastHpiSuccess);
        EXPECT_TRUE(b.getHpiValid());
        const QString passPrefix = QStringLiteral("HPI result: PASS file: ");
        QString passLine;
        for (const QString& line : eventLogMessages(b))
            if (line.startsWith(passPrefix))
                passLine = line.mid(passPrefix.size());
        EXPECT_TRUE(passLine.startsWith(recordings.path() + "/sub/")) << passLine.toStdString();
        EXPECT_TRUE(QFileInfo(passLine).fileName().contains("_hpi")) << passLine.toStdString();
        const auto scans = scenario.requestArgs("StartHpiScan");
        ASSERT_EQ(scans.size(), 2u);
        EXPECT_EQ(scans.back()["params"]["source"], "gui");

        b.performBidsHpiScan({{"datasetRoot", ""}});
        EXPECT_TRUE(hasEvent(b, "BIDS HPI scan requires a study"));
        b.performBidsHpiScan({{"datasetRoot", recordings.path()}, {"subject", "../x"}, {"study", "S"}});
        EXPECT_TRUE(hasEvent(b, "Invalid BIDS subject or session label for HPI scan"));
        b.setDiskUsageQuery([](const std::string&) {
            DiskUsage tiny;
            tiny.ok = true;
            tiny.total = 1000;
            // The 7 comes back in the refusal: filtering the log for " avail: 7" has to give
            // exactly one message, which ties the text to this query. The real query is restored
            // before the BIDS scan that has to start.
            tiny.available = 7;
            return tiny;
        });
        b.performHpiScan(recordings.path(), QStringLiteral("sub"), QStringLiteral("proj"));
        EXPECT_TRUE(hasEventStarting(b, "Not enough disk space to start HPI recording; need: "));
        EXPECT_TRUE(hasEventStarting(b, "Not enough disk space to start HPI recording; need: ")
            && eventLogMessages(b).filter(" avail: 7").size() == 1);
        b.setDiskUsageQuery(queryDiskUsageOf);
        const QString study = recordings.path() + "/study";
        QDir().mkpath(study);
        b.getStudyManager()->setBidsRoot(recordings.path());
        b.performBidsHpiScan({{"datasetRoot", study}, {"subject", "01"}, {"session", "a"}, {"study", "S"}});
        EXPECT_TRUE(hasEvent(b, "Start BIDS HPI scan"));
        ASSERT_TRUE(waitFor([&] { return hpiResults == 3; }, 20000));
        const auto bidsScan = scenario.requestArgs("StartHpiScan").back()["params"];
        EXPECT_EQ(bidsScan["bids"], true);
        EXPECT_EQ(bidsScan["datasetRoot"], study.toStdString());
        EXPECT_EQ(bidsScan["runPadWidth"], 2);

        // 9. Peripheral channels and triggers.
        std::vector<std::tuple<int, int, QString>> analogBlinks;
        QObject::connect(&b, &SystemBackend::performBlinkAnalog,
            [&](int c, int s, QString color, BlinkStatus) { analogBlinks.emplace_back(c, s, color); });
        b.toggleAnalogInput(0, 20);
        EXPECT_EQ(scenario.requestCount("EnableStreams"), 1);
        ASSERT_TRUE(waitFor([&] { return hasLine(log, "Enable ain chan: 1"); }));
        ASSERT_FALSE(analogBlinks.empty());
        EXPECT_EQ(analogBlinks.back(), std::make_tuple(0, 20, QStringLiteral("blue")));

        TriggerConfig* triggers = b.getTriggerConfig();
        triggers->addTriggerConfigDigital();
        triggers->updateTriggerConfigDigital(0, QStringLiteral("Stim"), 1, 0, 1);
        EXPECT_TRUE(hasLine(log, "Failed to configure digital trigger index: 0 triggerNum: 1"));
        triggers->updateTriggerConfigDigital(0, QStringLiteral("Stim"), 1, 0, 1);
        const auto configured = scenario.requestArgs("ConfigureDigitalTrigger");
        ASSERT_EQ(configured.size(), 2u);
        EXPECT_EQ(configured.back()["enable"], true);

        b.applyTaskChannelFilter({QStringLiteral("AI3"), QStringLiteral("Stim")}, true);
        EXPECT_TRUE(hasLine(log, "Task channel filter enabling analog input 3"));
        EXPECT_TRUE(hasLine(log, "Task channel filter disabling analog input 1"));
        b.applyTaskChannelFilter({}, false);

        std::vector<bool> trigger1;
        QObject::connect(&b, &SystemBackend::triggerValueChanged, [&](int trig, bool on) {
            // The signal carries the trigger number, and changes of other triggers are dropped so
            // that they cannot upset the alternation. Four values are two pulses: true, false,
            // true, false, with rising edges at even places. The recording further down also ends
            // by pulses: its epoch count is set to 2 before the trigger recorder is switched on.
            if (trig == 1)
                trigger1.push_back(on);
        });
        b.toggleTriggerTest(1, true);
        EXPECT_TRUE(hasLine(log, "Toggle trigger 1"));
        EXPECT_TRUE(hasLine(log, "Connect trigger data"));
        ASSERT_TRUE(waitFor([&] { return trigger1.size() >= 4; }));
        for (std::size_t i = 0; i < trigger1.size(); ++i)
            EXPECT_EQ(trigger1[i], i % 2 == 0) << i; // alternating, starting with a rising edge

        // An epoched recording stops after two pulses.
        Vantrel::RecordingParams params;
        params.directory = recordings.path().toStdString();
        params.fileName = "epochs";
        params.writeToDisk = true;
        heldtest::holdChosenFolder(params);
        ASSERT_TRUE(Access::system(b)->StartRecording(params, Access::sensorPositions(b)));
        b.setRecordingActive(true);
        Access::setEpochsRemaining(b, 2);
        b.enableTriggerRecorder(1);
        ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); }));
        EXPECT_EQ(scenario.requestCount("StopRecording"), 1);
        // Said once the library's report of the stop tells how it ended.
        EXPECT_TRUE(waitFor([&] { return hasEventStarting(b, "Recording complete: "); }));
        b.disableTriggerRecorder();
        b.toggleTriggerTest(1, false);
        EXPECT_TRUE(hasLine(log, "Disconnect trigger data"));
        EXPECT_FALSE(Access::triggerDataConnected(b));

        triggers->removeTriggerConfigDigital(0);
        EXPECT_EQ(scenario.requestCount("DisableTrigger") >= 1, true);

        // 10. Export of the selected sensors.
        b.selectSensorOnly(3);
        b.getSensorInfoSelectedModel();
        b.exportSensorProperties();
        const QString savePrefix = QStringLiteral("Saving sensor properties to /tmp/");
        QString exported;
        for (const QString& line : eventLogMessages(b))
            if (line.startsWith(savePrefix))
                exported = line.mid(QStringLiteral("Saving sensor properties to ").size());
        ASSERT_FALSE(exported.isEmpty());
        QFile csv(exported);
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = csv.readAll().split('\n');
        csv.close();
        QFile::remove(exported);
        ASSERT_GE(rows.size(), 2);
        EXPECT_TRUE(rows[1].startsWith("3,000003,")) << rows[1].constData();

        // 11. Disconnect and reconnect.
        const auto projector = b.getHfcProjector();
        b.disconnectFromChassis();
        EXPECT_EQ(b.getNumSensorsAvailable(), 0);
        EXPECT_EQ(b.getSystemSensorStatus(), SystemSensorStatusClass::SystemSensorStatusNoSensors);
        EXPECT_FALSE(b.getHpiValid());
        EXPECT_EQ(b.getHfcProjector(), projector);
        const auto ops = scenario.requests();
        const auto reset = std::find(ops.rbegin(), ops.rend(), "ResetHpi");
        const auto disconnect = std::find(ops.rbegin(), ops.rend(), "Disconnect");
        ASSERT_NE(reset, ops.rend());
        ASSERT_NE(disconnect, ops.rend());
        EXPECT_GT(reset - ops.rbegin(), disconnect - ops.rbegin()) << "ResetHpi before Disconnect";

        b.startDiscovery();
        connectRoad(b);
        EXPECT_EQ(b.getSelectedSensors(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        ASSERT_NO_FATAL_FAILURE(startAndInitialiseAll(b));
        const int before = projectorsPublished;
        b.selectHelmet(QStringLiteral("H64 (Slot 4)"));
        b.localizeSensors();
        ASSERT_TRUE(waitFor([&] {
            // The backend kept its projector through the disconnect, so a computed one is no proof
            // of a new one; it has to differ from the copy taken before. More than before + 1
            // means at least two further publications: with before at 5 the count has to reach 7.
            // The null test comes first because isComputed is called through the pointer.
            return b.getNumSensorsLocalized() == 11 && projectorsPublished > before + 1 && b.getHfcProjector()
                && b.getHfcProjector()->isComputed() && b.getHfcProjector() != projector;
        }));
        b.selectAllSensors();
        b.stopSensors();
        EXPECT_TRUE(hasEvent(b, "Stop sensors"));
        ASSERT_TRUE(waitFor([&] { return allStatus(b, 1); }));
    });
}

// Tri-axis allowed: a chosen mode reaches the device and completes once the
// sensors report it with none ready. A localisation completion without a file
// ends the localisation instead of leaving it running for the session.
TEST(SensorRoad, AxisModeChangeAndLocalisationWithoutFile)
{
    // The tri_axis switch widens the offered list from Rad alone to three entries. Choosing the
    // third, index 2, sends mode 3, one more than the index. The index moves at once, while the
    // change stays in progress until the sensors report the mode. The second half sets the
    // localising state by hand and reports a completion with success true but an empty path. The
    // empty path outweighs the flag: the event log says failed, no sensor counts as localised, and
    // the status still returns to Ready.
    BACKEND_ISOLATED({
        Scenario scenario("../sensors/scenarios/sensor_road.json",
            [](nlohmann::json& config) { config["systems"][0]["tri_axis"] = true; });
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        b.init();
        b.startDiscovery();
        connectRoad(b);
        EXPECT_EQ(b.sensorModeList(), (QStringList{"Rad", "Rad/Tang", "Rad/Tang+1"}));
        EXPECT_EQ(b.sensorModeIndex(), 1);

        b.updateSensorMode(QStringLiteral("Rad/Tang+1"));
        EXPECT_TRUE(hasLine(log, "Setting sensor axis mode to Rad/Tang+1"));
        EXPECT_TRUE(b.getSensorModeChangeInProgress());
        EXPECT_EQ(b.sensorModeIndex(), 2);
        const auto modes = scenario.requestArgs("SetSensorMode");
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_EQ(modes[0]["mode"], 3);
        ASSERT_TRUE(waitFor([&] { return !b.getSensorModeChangeInProgress(); }));
        EXPECT_TRUE(hasLine(log, "Sensor axis mode update complete to mode 3"));
        EXPECT_EQ(b.sensorModeIndex(), 2);

        b.setLocalizationActive(true);
        b.setSystemSensorStatus(SystemSensorStatusClass::SystemSensorStatusLocalizing);
        b.onLocalizationComplete(QString(), true);
        EXPECT_TRUE(hasLine(log, "HandleHelmetRecordingComplete called with empty filepath"));
        EXPECT_FALSE(b.getLocalizationActive());
        EXPECT_TRUE(hasEvent(b, "Sensor localization failed"));
        EXPECT_EQ(b.getSystemSensorStatus(), SystemSensorStatusClass::SystemSensorStatusReady);
        EXPECT_EQ(b.getNumSensorsLocalized(), 0);
        b.stopSensors(); // no longer refused for a localisation
        EXPECT_TRUE(hasEvent(b, "Stop sensors"));
    });
}

// Faults the simulation scripts on demand (each fired by a library call the
// application never makes): a ready sensor whose field goes out of range, then
// the same sensor failing with a code. Four digital inputs, two of them on, so
// the task filter has one to switch off besides the first; an HPI coil toggled
// on lights its indicator.
TEST(SensorRoad, ScriptedSensorFaultsTaskFilterOverDigitalInputsAndHpiIndicator)
{
    // The indicator list is cleared after initialising, so the signals read later for sensor 5
    // belong to the faults, and the last has to be red. Absence is checked too: no failure message
    // after the field fault and no field message for sensor 6. Channel arguments count from 0 but
    // log lines from 1, so toggling HPI coil 0 is logged as hpi chan 1.
    BACKEND_ISOLATED({
        Scenario scenario("../sensors/scenarios/sensor_road.json", [](nlohmann::json& config) {
            auto& system = config["systems"][0];
            // With the scripted failures gone, sensor 5 initialises at the first attempt and
            // enters the fault steps at status 5.
            system["failures"] = nlohmann::json::array();
            auto& slots = system["chassis"][0]["slots"];
            for (const char* serial : {"0x5e050601", "0x5e050602", "0x5e050603"})
                slots.push_back({{"card", "digital_input"}, {"serial", serial}});
            // With DI1 on as well, two inputs are on and two off. The filter has to leave alone
            // those that are off, and DI2 is the one checked for that.
            system["streams_on"].push_back("DI4");
            // The faults hang on different requests, so the first can be checked to its end before
            // the second is fired. The field fault takes sensor 5 from status 5 to 3 and the
            // initialised count from 12 to 11; the failure takes it from 3 to 6 and the count
            // stays at 11. Code 31 is logged as eight hexadecimal digits, 0x0000001f.
            system["events"] = {
                {{"kind", "field_out_of_range"}, {"sensor", 5}, {"on_request", "SetFullcal"}},
                {{"kind", "sensor_fails"}, {"sensor", 5}, {"code", 31}, {"on_request", "SyncSupportAccess"}},
            };
        });
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        std::vector<Blink> blinks;
        QObject::connect(&b, &SystemBackend::performSensorBlink,
            [&blinks](int n, QString color, BlinkStatus s) { blinks.push_back({n, color, int(s)}); });
        b.init();
        b.startDiscovery();
        connectRoad(b);
        ASSERT_NO_FATAL_FAILURE(startAndInitialiseAll(b));

        blinks.clear();
        Access::system(b)->SetFullcal(false);
        ASSERT_TRUE(waitFor([&] { return hasEvent(b, "Sensor 5 field out of range"); }));
        ASSERT_TRUE(waitFor([&] { return statusOf(b, 5) == 3; }));
        EXPECT_FALSE(hasEventStarting(b, "Sensor 5 failure"));
        EXPECT_EQ(b.getNumSensorsInitialized(), 11);
        EXPECT_FALSE(hasEvent(b, "Sensor 6 field out of range"));

        Access::system(b)->SyncSupportAccess();
        ASSERT_TRUE(waitFor([&] { return hasEvent(b, "Sensor 5 failure, code 0x0000001f"); }));
        ASSERT_TRUE(waitFor([&] { return statusOf(b, 5) == 6; }));
        const auto s5 = blinksOf(blinks, 5);
        ASSERT_FALSE(s5.empty());
        EXPECT_EQ(s5.back().color, "red");
        EXPECT_EQ(b.getNumSensorsInitialized(), 11);
        EXPECT_EQ(eventLogMessages(b).filter(QStringLiteral("Sensor 5 failure")).size(), 1);

        // Task filter: only AI3 wanted, so both digital inputs that are on go off.
        ASSERT_TRUE(waitFor([&] { return hasLine(log, "Enable din chan: 1") && hasLine(log, "Enable din chan: 4"); }));
        const int enables = scenario.requestCount("EnableStreams");
        b.applyTaskChannelFilter({QStringLiteral("AI3")}, true);
        EXPECT_TRUE(hasLine(log, "Task channel filter enabling analog input 3"));
        EXPECT_TRUE(hasLine(log, "Task channel filter disabling digital input 1"));
        EXPECT_TRUE(hasLine(log, "Task channel filter disabling digital input 4"));
        EXPECT_FALSE(hasLine(log, "Task channel filter disabling digital input 2"));
        const auto switched = scenario.requestArgs("EnableStreams");
        ASSERT_EQ(static_cast<int>(switched.size()), enables + 3);
        ASSERT_TRUE(waitFor([&] {
            // Three requests were counted: AI3 on, DI1 and DI4 off; switching off goes through
            // EnableStreams too. Their confirmations are awaited together, in whatever order they
            // come, before the filter is lifted.
            return hasLine(log, "Disable din chan: 4") && hasLine(log, "Disable din chan: 1")
                && hasLine(log, "Enable ain chan: 3");
        }));
        b.applyTaskChannelFilter({}, false);

        // An HPI coil switched on: the announcement lights its indicator blue.
        std::vector<std::tuple<int, int, QString>> hpiBlinks;
        QObject::connect(&b, &SystemBackend::performBlinkHPI,
            [&](int c, int s, QString color, BlinkStatus) { hpiBlinks.emplace_back(c, s, color); });
        b.toggleHpi(0, 24);
        ASSERT_TRUE(waitFor([&] { return !hpiBlinks.empty(); }));
        EXPECT_EQ(hpiBlinks.front(), std::make_tuple(0, 24, QStringLiteral("blue")));
        EXPECT_TRUE(hasLine(log, "Enable hpi chan: 1"));
    });
}

} // namespace
