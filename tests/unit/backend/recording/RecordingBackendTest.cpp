// Recording control through the real backend against the simulated library:
// free-form and BIDS starts as the device sees them, the clock's signals, stop
// and completion, epoch stops, refusals and failures, and quitting mid-recording.

#include "backend/BackendTestSupport.h"
#include "config/ConfigTestSupport.h"

#include "fiff/OutsiderFileAccess.h"

#include "app/ConfigSingleton.h"
#include "app/VantrelConfig.h"
#include "vantrel/fiff/FiffReader.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace backend_test;

const char* const kScenario = "../recording/scenarios/recording.json";


void connectRec(SystemBackend& b)
{
    b.init();
    b.startDiscovery();
    ASSERT_TRUE(b.performConnect(QStringLiteral("RecSim"), QStringLiteral("127.0.0.9")));
    ASSERT_TRUE(waitFor([&] {
        return b.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED && !Access::streamMap(b).empty()
            && !Access::sensorTable(b).empty();
    }));
}

int countStarting(SystemBackend& b, const QString& prefix)
{
    int n = 0;
    for (const QString& line : eventLogMessages(b))
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

// The clock's signals and the recording state, in emission order.
struct Timeline {
    explicit Timeline(SystemBackend& b)
    {
        QObject::connect(&b, &SystemBackend::recordingTimeElapsedSig,
            [this](int t) { events.push_back("elapsed " + std::to_string(t)); });
        QObject::connect(&b, &SystemBackend::recordingTimeRemainingSig,
            [this](int t) { events.push_back("remaining " + std::to_string(t)); });
        QObject::connect(&b, &SystemBackend::recordingEpochRemainingSig,
            [this](int t) { events.push_back("epochs " + std::to_string(t)); });
        QObject::connect(&b, &SystemBackend::recordingActiveChanged,
            [this, &b] { events.push_back(b.getRecordingActive() ? "active" : "idle"); });
    }
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::vector<std::string> events;
};

// The last `count` requests up to and including the latest StartRecording.
std::vector<std::string> requestsUpToLastStart(const Scenario& scenario, std::size_t count)
{
    const auto ops = scenario.requests();
    const auto start = std::find(ops.rbegin(), ops.rend(), "StartRecording");
    if (start == ops.rend() || static_cast<std::size_t>(ops.rend() - start) < count)
        return {""};
    return std::vector<std::string>(start.base() - static_cast<std::ptrdiff_t>(count), start.base());
}

// Connected, with digital trigger 1 ("Stim") on the stimulus line recording epochs.
void connectWithStimTrigger(SystemBackend& b)
{
    connectRec(b);
    TriggerConfig* triggers = b.getTriggerConfig();
    triggers->addTriggerConfigDigital();
    triggers->updateTriggerConfigDigital(0, QStringLiteral("Stim"), 1, 0, 1);
    b.enableTriggerRecorder(1);
}

void stopAndComplete(SystemBackend& b)
{
    b.stopRecording();
    ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); }));
}

TEST(RecordingBackend, FreeFormStartsStopAndCompletion)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario(kScenario);
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        Timeline timeline(b);

        // Nothing announced yet (no system either): refused, and the recorder windows told.
        QSignalSpy refused(&b, &SystemBackend::recordingStartRefusedSig);
        b.startRecording(home.dir.path(), "", "none", 0, 0, "p", "o");
        EXPECT_EQ(eventLogMessages(b), QStringList{"Unable to start recording without any channels"});
        ASSERT_EQ(refused.count(), 1);
        EXPECT_EQ(refused[0][0].toString(), "Unable to start recording without any channels");
        EXPECT_TRUE(timeline.events.empty());

        connectRec(b);
        const QString dir = home.dir.path() + "/rec";
        QDir().mkpath(dir + "/sub");
        b.getHpiConfig()->setUseSensorsAsDigPoints(true);

        struct Case {
            const char* what;
            QString subDir;
            uint length, epochs;
            QString startText;
            const char* clockSignal; // expected besides "elapsed"; null: none
        };
        const Case cases[] = {
            {"untimed", "sub", 0, 0, "Start recording", nullptr},
            {"timed", "sub", 60, 0, "Start recording for 60 sec", "remaining "},
            {"epoch", "", 0, 3, "Start recording", "epochs 4"},
            {"length and epochs", "sub", 60, 2, "Start recording for 60 sec", "remaining "},
        };
        int recordings = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            b.acceptHpiResults(); // a valid HPI result, which the completion clears
            const int resetsBefore = scenario.requestCount("ResetHpi");
            log.clear();
            timeline.events.clear();
            const QString name = QStringLiteral("rec%1").arg(recordings++);
            b.startRecording(dir, c.subDir, name, c.length, c.epochs, "Proj", "Oper");
            ASSERT_TRUE(b.getRecordingActive());
            EXPECT_EQ(eventLogMessages(b).last(), c.startText);
            EXPECT_EQ(log.countContaining("Estimated recording size: "), c.length ? 1 : 0);
            ASSERT_GE(timeline.events.size(), 2u);
            EXPECT_EQ(timeline.events[0], "elapsed 0");
            EXPECT_EQ(timeline.events.back(), "active");
            ASSERT_TRUE(waitFor([&] { return timeline.count("elapsed") >= 3; }));
            EXPECT_EQ(timeline.count("remaining"), c.length && c.clockSignal ? timeline.count("elapsed") : 0);
            if (c.clockSignal && std::string(c.clockSignal) == "remaining ")
                EXPECT_TRUE(std::find(timeline.events.begin(), timeline.events.end(), "remaining 60")
                    != timeline.events.end());
            EXPECT_EQ(timeline.count("epochs"), c.length == 0 && c.epochs ? timeline.count("elapsed") : 0);
            if (c.length == 0 && c.epochs)
                EXPECT_EQ(timeline.count(c.clockSignal), timeline.count("elapsed"));

            EXPECT_EQ(requestsUpToLastStart(scenario, 3),
                (std::vector<std::string>{"GetSensorConfig", "GetSystemConfig", "StartRecording"}));
            const nlohmann::json p = scenario.requestArgs("StartRecording").back()["params"];
            // The chosen folder and the sub-folder apart: the device walks the latter without following links.
            EXPECT_EQ(p["directory"], (c.subDir.isEmpty() ? dir + "/" : dir).toStdString());
            EXPECT_EQ(p["subDirectory"], c.subDir.toStdString());
            EXPECT_EQ(p["fileName"], name.toStdString());
            EXPECT_EQ(p["project"], "Proj");
            EXPECT_EQ(p["operatorName"], "Oper");
            EXPECT_EQ(p["lengthSec"], c.length);
            EXPECT_EQ(p["epochCount"], c.epochs);
            EXPECT_EQ(p["writeToDisk"], true);
            EXPECT_EQ(p["hpiValid"], true);
            EXPECT_EQ(p["useSensorsAsDigPoints"], true);
            EXPECT_EQ(p["source"], "gui");
            EXPECT_EQ(p["bids"], false);
            const auto meta = nlohmann::json::parse(p["guiMetadata"].get<std::string>());
            EXPECT_TRUE(meta.contains("version") && meta.contains("axis_mode"));

            b.stopRecording();
            EXPECT_EQ(log.count("Stop recording"), 1);
            EXPECT_TRUE(b.getRecordingActive()); // until the completion arrives
            ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); }));
            const QString file = dir + "/" + c.subDir + "/" + name + "_raw.fif";
            EXPECT_EQ(eventLogMessages(b).last(), "Recording complete: " + file);
            EXPECT_TRUE(QFileInfo::exists(file));
            EXPECT_TRUE(b.recordingFileExists(dir, c.subDir, name));
            EXPECT_FALSE(b.getHpiValid());
            EXPECT_EQ(scenario.requestCount("ResetHpi"), resetsBefore + 1);
            EXPECT_FALSE(Access::recordingClockRunning(b));
        }
        b.stopRecording(); // nothing running: nothing reported
        EXPECT_EQ(log.count("Stop recording"), 1);
    });
}

TEST(RecordingBackend, EpochRecordingStopsOnceAtTheThirdRisingEdge)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario(kScenario);
        SystemBackend& b = SystemBackend::instance();
        connectWithStimTrigger(b);

        int risingEdges = 0;
        QObject::connect(&b, &SystemBackend::triggerValueChanged, [&](int trig, bool on) {
            if (trig == 1 && on)
                ++risingEdges;
        });
        // The countdown's stop shows "Stopping…" until the library has
        // finished the file; the same file again as soon as it is idle.
        int edgesAtStop = -1;
        bool restarted = false;
        const QString dir = home.dir.path();
        auto stopping = std::make_shared<QMetaObject::Connection>();
        *stopping = QObject::connect(&b, &SystemBackend::recordingStoppingChanged, [&, stopping] {
            if (!b.getRecordingStopping())
                return;
            QObject::disconnect(*stopping);
            edgesAtStop = risingEdges;
            EXPECT_TRUE(b.getRecordingActive()) << "until the library's report of the stop";
        });
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(&b, &SystemBackend::recordingActiveChanged, [&, once] {
            if (b.getRecordingActive())
                return;
            QObject::disconnect(*once);
            EXPECT_FALSE(b.getRecordingStopping());
            restarted = true;
            b.startRecording(dir, "", "epochs", 0, 0, "p", "o");
        });
        b.startRecording(dir, "", "epochs", 0, 2, "p", "o");
        risingEdges = 0;
        ASSERT_TRUE(waitFor([&] { return edgesAtStop >= 0 && restarted; }));
        // The stop comes while the third edge is delivered, before this test's
        // own receiver of that edge has counted it.
        EXPECT_EQ(edgesAtStop, 2);
        EXPECT_EQ(Access::epochsRemaining(b), 0);
        ASSERT_TRUE(waitFor([&] { return scenario.requestCount("StartRecording") == 2; }));
        QTest::qWait(500); // room for a second report of the first stop, which should not come
        EXPECT_TRUE(b.getRecordingActive());
        EXPECT_TRUE(Access::recordingClockRunning(b));
        EXPECT_EQ(countStarting(b, "Recording complete: "), 1);
        stopAndComplete(b);
        EXPECT_EQ(countStarting(b, "Recording complete: "), 2);
    });
}

// The GUI thread takes the trigger data queued; a start made while it lagged
// must not count the edges of blocks that came before the recording.
TEST(RecordingBackend, EpochsAreCountedInTheRecordedDataOnly)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario(kScenario);
        SystemBackend& b = SystemBackend::instance();
        connectWithStimTrigger(b);
        QTest::qWait(300);
        // About four stimuli (one each 0.25 s) wait in the queue when the recording starts.
        QThread::msleep(1100);
        const QString dir = home.dir.path();
        b.startRecording(dir, "", "lagged", 0, 2, "p", "o");
        ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); }));
        // Said once the library's report of the stop tells how it ended.
        ASSERT_TRUE(waitFor([&] { return eventLogMessages(b).last().startsWith("Recording complete: "); }))
            << eventLogMessages(b).join(" | ").toStdString();
        const QString last = eventLogMessages(b).last();
        ASSERT_TRUE(last.startsWith("Recording complete: ")) << last.toStdString();

        FiffReader reader;
        Eigen::MatrixXd data, times;
        ASSERT_TRUE(reader.loadFile(last.mid(QStringLiteral("Recording complete: ").size())))
            << reader.errorString().toStdString();
        ASSERT_TRUE(reader.getData(data, times));
        const int row = static_cast<int>(reader.channelNames().indexOf(QStringLiteral("DI1")));
        ASSERT_GE(row, 0);
        // The three stimuli that ended the recording are in the file (the first
        // may fall on its first sample).
        int stimuli = data(row, 0) != 0 ? 1 : 0;
        for (Eigen::Index k = 1; k < data.cols(); ++k)
            stimuli += data(row, k - 1) == 0 && data(row, k) != 0 ? 1 : 0;
        EXPECT_GE(stimuli, 3);
    });
}

TEST(RecordingBackend, RefusalsAndTheUsageWarning)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        writeSettings(R"({"data_vis": {"recording": {"disk_space_monitor_thresh": 0}}})");
        Scenario scenario(kScenario);
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectRec(b);
        QSignalSpy short1(&b, &SystemBackend::notEnoughDiskSpaceForRecordingSig);
        QSignalSpy usage(&b, &SystemBackend::showRecordingDiskUsageError);
        const QString dir = home.dir.path();

        // An estimate larger than any disk, measured for real.
        b.startRecording(dir, "sub", "big", 4000000000u, 0, "p", "o");
        const QString refused = eventLogMessages(b).last();
        EXPECT_TRUE(refused.startsWith("Not enough disk space to start recording; need: ")) << refused.toStdString();
        EXPECT_TRUE(refused.contains(" avail: "));
        EXPECT_EQ(short1.count(), 1);
        EXPECT_FALSE(b.getRecordingActive());
        EXPECT_EQ(scenario.requestCount("StartRecording"), 0);

        // A recording folder under a regular file.
        QFile(dir + "/plain").open(QIODevice::WriteOnly);
        b.startRecording(dir + "/plain/below", "", "x", 5, 0, "p", "o");
        EXPECT_EQ(eventLogMessages(b).last(), "DiskUsage: " + dir + "/plain/below Errno: Not a directory");
        EXPECT_EQ(short1.count(), 2);

        // Exactly the estimate free is enough; the usage above the threshold of 0
        // warns and the start goes on.
        const uint64_t needed = Access::system(b)->EstimateRecordingSize(5);
        b.setDiskUsageQuery([needed](const std::string&) { return DiskUsage{true, needed * 2, needed, needed, 50, ""}; });
        b.startRecording(dir, "", "equal", 5, 0, "p", "o");
        EXPECT_TRUE(b.getRecordingActive());
        EXPECT_EQ(usage.count(), 1);
        EXPECT_TRUE(eventLogMessages(b).contains("Disk usage 50% above treshold of 0%"));
        stopAndComplete(b);

        // A start the layer refuses never says that the recording started.
        b.startRecording(dir, "", "c/d", 0, 0, "p", "o");
        ASSERT_TRUE(waitFor([&] { return eventLogMessages(b).last().endsWith("Invalid recording file name"); }));
        EXPECT_FALSE(b.getRecordingActive());
        EXPECT_EQ(usage.count(), 1) << "no warning of a recording that did not start";

        b.acceptRecordingDiskUsageDialog(true);
        log.clear();
        b.startRecording(dir, "", "quiet", 0, 0, "p", "o");
        EXPECT_EQ(log.count("Not showing recording disk usage error"), 1);
        EXPECT_EQ(usage.count(), 1);
        stopAndComplete(b);

        // A start the layer refuses is not shown as running; the recorder windows
        // are told, the layer's reason once it has arrived.
        QSignalSpy activeChanges(&b, &SystemBackend::recordingActiveChanged);
        QSignalSpy startRefused(&b, &SystemBackend::recordingStartRefusedSig);
        b.startRecording(dir, "", "a/b", 0, 3, "p", "o");
        EXPECT_EQ(eventLogMessages(b).last(), "Failed to start recording");
        // The layer's reason follows once its log line has arrived.
        ASSERT_TRUE(waitFor([&] { return eventLogMessages(b).last().endsWith("Invalid recording file name"); }))
            << eventLogMessages(b).join(" | ").toStdString();
        ASSERT_EQ(startRefused.count(), 2);
        EXPECT_EQ(startRefused[0][0].toString(), "Failed to start recording");
        EXPECT_EQ(startRefused[1][0].toString(), "Failed to start recording: " + eventLogMessages(b).last());
        // The layer's reason in the operator's words: its call's name is not shown.
        EXPECT_FALSE(startRefused[1][0].toString().contains("StartRecording")) << startRefused[1][0].toString().toStdString();
        EXPECT_TRUE(eventLogMessages(b).contains("Start recording"));
        EXPECT_FALSE(b.getRecordingActive());
        EXPECT_EQ(activeChanges.count(), 0);
        EXPECT_EQ(Access::epochsRemaining(b), 0);
        EXPECT_FALSE(Access::recordingClockRunning(b));

        // A completion without a path stops the clock and nothing else.
        b.startRecording(dir, "", "nameless", 0, 0, "p", "o");
        ASSERT_TRUE(Access::recordingClockRunning(b));
        callFromLibraryThread([&] {
            Q_EMIT Access::handler(b).recordingCompleteSig(QString(), Vantrel::RecordingCompleteStatus::Stopped);
        });
        ASSERT_TRUE(waitFor([&] { return !Access::recordingClockRunning(b); }));
        EXPECT_TRUE(b.getRecordingActive());
        EXPECT_EQ(eventLogMessages(b).last(), "Start recording");
        stopAndComplete(b);
    });
}

TEST(RecordingBackend, FullDiskAndChassisLoss)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario(kScenario, [](nlohmann::json& c) {
            c["systems"][0]["failures"] = {{{"op", "StartRecording"}, {"times", 1}, {"disk_full_after_s", 0.3}}};
            c["systems"][0]["events"]
                = {{{"kind", "chassis_lost"}, {"at_s", 6.0}, {"on_request", "EstimateRecordingSize"}, {"down_s", 60}}};
        });
        SystemBackend& b = SystemBackend::instance();
        connectRec(b);
        QSignalSpy full(&b, &SystemBackend::notEnoughDiskSpaceForRecordingToCompleteSig);
        const QString dir = home.dir.path();
        b.startRecording(dir, "", "full", 0, 0, "p", "o");
        ASSERT_TRUE(b.getRecordingActive());
        ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); }));
        // The library's reason follows once its log line has arrived.
        ASSERT_TRUE(waitFor([&] { return eventLogMessages(b).last().startsWith("Recording write failed: "); }))
            << eventLogMessages(b).join(" | ").toStdString();
        const QStringList lines = eventLogMessages(b);
        ASSERT_GE(lines.size(), 3);
        SCOPED_TRACE(lines.join(" | ").toStdString());
        EXPECT_EQ(lines[lines.size() - 3], "Recording ended early; what was written is in " + dir
                + "//full_raw.fif"); // empty subDir
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith("Recording complete");
        }));
        EXPECT_EQ(lines[lines.size() - 2], "Recording ended due to being out of disk space");
        EXPECT_TRUE(lines.last().endsWith("No space left on device"));
        EXPECT_EQ(full.count(), 1);

        // A timed start asks for an estimate, which schedules the chassis loss.
        b.startRecording(dir, "", "lost", 600, 0, "p", "o");
        ASSERT_TRUE(b.getRecordingActive());
        ASSERT_TRUE(waitFor([&] { return b.getGuiMode() != GuiModeClass::GUI_MODE_CONNECTED; }));
        ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); }));
        EXPECT_FALSE(Access::recordingClockRunning(b));
        // The recorder closed with the session: the connect page the operator
        // is left on tells where the partial file is, not the event log only.
        const QString where = "The recording ended early; what was written is in \u201C" + dir + "//lost_raw.fif\u201D.";
        ASSERT_TRUE(waitFor([&] { return b.getConnectNotice().endsWith(where); })) << b.getConnectNotice().toStdString();
        EXPECT_TRUE(b.getConnectNotice().startsWith("Lost connection to ")) << b.getConnectNotice().toStdString();
    });
}

// Messages of the event log with their severity word, "error: text", "info: text".
QStringList eventLogWithSeverity(SystemBackend& b)
{
    QStringList out;
    EventLogModel* log = b.getEventLog();
    for (int row = 0; row < log->rowCount(); ++row)
        out.append(log->data(log->index(row), EventLogModel::SeverityRole).toString() + QStringLiteral(": ")
            + log->data(log->index(row), EventLogModel::MessageRole).toString());
    return out;
}

// A recording the library ends with its write-error status: a continuation part
// whose name is taken (planted once the start has cleared the name, so that the
// second part cannot be created), and BIDS side files that cannot be completed
// at a stop or at the epoch countdown's stop. The event log says, as a warning,
// that it ended early and where what was written is, then the write error with
// the library's reason; the recorder
// windows are told and the recording is idle. A clean stop says nothing more.
TEST(RecordingBackend, ARecordingEndedByAWriteErrorSaysSoWithTheLibrarysReason)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        // Parts of about a second of data each.
        Scenario scenario(kScenario, [](nlohmann::json& c) { c["systems"][0]["recording_split_bytes"] = 40000; });
        SystemBackend& b = SystemBackend::instance();
        connectWithStimTrigger(b);
        namespace fs = std::filesystem;
        const fs::path folder = home.dir.path().toStdString() + "/rec";
        const fs::path study = home.dir.path().toStdString() + "/study";
        // The study is a folder of the BIDS root the operator chose.
        b.getStudyManager()->setBidsRoot(home.dir.path());
        fs::create_directories(folder);
        fs::create_directories(study);
        QSignalSpy ended(&b, &SystemBackend::recordingEndedWithErrorSig);
        int risingEdges = 0;
        QObject::connect(&b, &SystemBackend::triggerValueChanged, [&](int trig, bool on) {
            if (trig == 1 && on)
                ++risingEdges;
        });
        QSignalSpy diskFull(&b, &SystemBackend::notEnoughDiskSpaceForRecordingToCompleteSig);

        // The BIDS events table, written only at the end, cannot replace a folder.
        const auto plantEventsFolder = [&study] {
            for (const auto& entry : fs::recursive_directory_iterator(study)) {
                const std::string name = entry.path().filename().string();
                const auto at = name.rfind("_channels.tsv");
                if (at != std::string::npos && at + 13 == name.size()) {
                    fs::create_directories(entry.path().parent_path() / (name.substr(0, at) + "_events.tsv/x"));
                    return true;
                }
            }
            return false;
        };
        const QVariantMap bids{{"datasetRoot", QString::fromStdString(study.string())}, {"subject", "s01"}};
        struct Case {
            const char* what;
            std::function<void()> start;
            std::function<bool()> plant; // right after the start
            bool stop;                   // by Stop; otherwise the recording ends by itself
            QString reason;              // the library's reason, as the last error line ends
        };
        const Case cases[] = {
            {"second part's name taken", [&] { b.startRecording(QString::fromStdString(folder.string()), "", "split",
                                                   0, 0, "p", "o"); },
                [&] { return fs::create_directories(folder / "split_raw-2.fif/x"); }, false,
                // The layer's path: the folder, "/" and the empty subfolder, "/" and the name.
                QString::fromStdString("Cannot create " + folder.string() + "//split_raw-2.fif: File exists")},
            {"BIDS side files at a stop", [&] {
                 QVariantMap m = bids;
                 m.insert("task", "rest");
                 b.startBidsRecording(m);
             },
                plantEventsFolder, true, QStringLiteral("_run-01_events.tsv: Is a directory")},
            {"BIDS side files at the epoch countdown's stop", [&] {
                 QVariantMap m = bids;
                 m.insert("task", "odd");
                 m.insert("epochs", 2);
                 b.startBidsRecording(m);
             },
                plantEventsFolder, false, QStringLiteral("_events.tsv: Is a directory")},
            {"a clean stop", [&] { b.startRecording(QString::fromStdString(folder.string()), "", "clean", 0, 0, "p",
                                       "o"); },
                [] { return true; }, true, QString()},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ended.clear();
            const int before = b.getEventLog()->rowCount();
            c.start();
            ASSERT_TRUE(b.getRecordingActive()) << eventLogMessages(b).join(" | ").toStdString();
            // A study's files stand once the library says the recording runs.
            ASSERT_TRUE(waitFor([&] { return !b.getRecordingStarting(); }));
            ASSERT_TRUE(c.plant());
            if (c.stop) {
                // Trigger edges in the file, so that there are events to write.
                const int edges = risingEdges;
                ASSERT_TRUE(waitFor([&] { return risingEdges >= edges + 2; }));
                b.stopRecording();
            }
            ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); }));
            if (!c.reason.isEmpty())
                ASSERT_TRUE(waitFor([&] { return eventLogMessages(b).last().endsWith(c.reason); }))
                    << eventLogMessages(b).join(" | ").toStdString();
            else
                QTest::qWait(300); // room for a line that should not come
            const QStringList lines = eventLogWithSeverity(b).mid(before);
            SCOPED_TRACE(lines.join(" | ").toStdString());
            // A clean end is complete; any other ended early, and says where what was written is.
            const QString ending = c.reason.isEmpty() ? "info: Recording complete: "
                                                      : "warn: Recording ended early; what was written is in ";
            const auto complete = std::find_if(lines.begin(), lines.end(),
                [&](const QString& l) { return l.startsWith(ending); });
            ASSERT_NE(complete, lines.end());
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const QString& l) { return l.startsWith(ending); }),
                1);
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const QString& l) { return l.contains("Recording complete"); }),
                c.reason.isEmpty() ? 1 : 0);
            if (c.reason.isEmpty()) {
                EXPECT_EQ(complete + 1, lines.end()) << "nothing after the completion of a clean stop";
                EXPECT_EQ(ended.count(), 0);
                continue;
            }
            ASSERT_LT(complete + 1, lines.end());
            EXPECT_EQ(*(complete + 1), "error: Recording ended due to a write error");
            EXPECT_TRUE(lines.last().startsWith("error: ")) << "the library's reason is an error";
            ASSERT_EQ(ended.count(), 1);
            EXPECT_EQ(ended.first().first().toString(), "Recording ended due to a write error");
            EXPECT_FALSE(Access::recordingClockRunning(b));
        }
        EXPECT_EQ(diskFull.count(), 0);
    });
}

TEST(RecordingBackend, QuitDuringRecordingStopsBeforeDisconnect)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario(kScenario);
        SystemBackend& b = SystemBackend::instance();
        connectRec(b);
        b.startRecording(home.dir.path(), "", "quit", 0, 0, "p", "o");
        ASSERT_TRUE(b.getRecordingActive());
        b.shutdown();
        const auto ops = scenario.requests();
        const auto stop = std::find(ops.begin(), ops.end(), "StopRecording");
        const auto disconnect = std::find(ops.begin(), ops.end(), "Disconnect");
        ASSERT_NE(stop, ops.end());
        ASSERT_NE(disconnect, ops.end());
        EXPECT_LT(stop - ops.begin(), disconnect - ops.begin());
    });
}

TEST(RecordingBackend, BidsRequests)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        writeSettings(R"({"data_vis": {"filters": {"line_freq": 60.7}}})");
        Scenario scenario(kScenario);
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectRec(b);
        const QString root = home.dir.path() + "/study";
        QDir().mkpath(root);
        b.getStudyManager()->setBidsRoot(home.dir.path());
        QSignalSpy shortSpace(&b, &SystemBackend::notEnoughDiskSpaceForRecordingSig);
        const QVariantMap base{{"datasetRoot", root}, {"subject", "s01"}, {"task", "rest"}};
        const auto with = [&base](const QVariantMap& extra) {
            QVariantMap m = base;
            for (auto it = extra.begin(); it != extra.end(); ++it)
                m.insert(it.key(), it.value());
            return m;
        };
        struct Case {
            const char* what;
            QVariantMap map;
            std::function<void(const nlohmann::json&)> check;
        };
        const Case cases[] = {
            {"every key",
                with({{"session", "01"}, {"recordingLengthSec", 60}, {"epochs", 0}, {"runPadWidth", 3},
                    {"operator", "Op"}, {"study", "Study A"}, {"taskDescription", "eyes"}, {"participantAge", "40"},
                    {"firstName", "Ann"}, {"lastName", ""}, {"birthday", "1980/01/02"}}),
                [&](const nlohmann::json& p) {
                    EXPECT_EQ(p["bids"], true);
                    EXPECT_EQ(p["datasetRoot"], root.toStdString());
                    EXPECT_EQ(p["directory"], ".");
                    EXPECT_EQ(p["fileName"], "");
                    EXPECT_EQ(p["entities"]["subject"], "s01");
                    EXPECT_EQ(p["entities"]["session"], "01");
                    EXPECT_EQ(p["entities"]["task"], "rest");
                    EXPECT_EQ(p["lengthSec"], 60);
                    EXPECT_EQ(p["runPadWidth"], 3);
                    EXPECT_EQ(p["operatorName"], "Op");
                    EXPECT_EQ(p["project"], "Study A");
                    EXPECT_EQ(p["taskDescription"], "eyes");
                    EXPECT_EQ(p["lineFreq"], 60);
                    EXPECT_EQ(p["writeToDisk"], true);
                    EXPECT_EQ(p["source"], "gui");
                    EXPECT_EQ(p["participantColumns"],
                        (nlohmann::json{{"first_name", "<redacted>"}, {"birthday", "<redacted>"}}));
                }},
            {"defaults", base,
                [](const nlohmann::json& p) {
                    EXPECT_EQ(p["runPadWidth"], 2);
                    EXPECT_EQ(p["taskDescription"], "");
                    EXPECT_EQ(p["lengthSec"], 0);
                    EXPECT_EQ(p["epochCount"], 0);
                    EXPECT_EQ(p["entities"]["session"], "");
                    EXPECT_EQ(p["participantColumns"], nlohmann::json::object());
                }},
            {"pad 0", with({{"runPadWidth", 0}}), [](const nlohmann::json& p) { EXPECT_EQ(p["runPadWidth"], 0); }},
            {"pad -1", with({{"runPadWidth", -1}}), [](const nlohmann::json& p) { EXPECT_EQ(p["runPadWidth"], -1); }},
            {"length not a number", with({{"recordingLengthSec", "soon"}, {"epochs", 2}}),
                [](const nlohmann::json& p) {
                    EXPECT_EQ(p["lengthSec"], 0);
                    EXPECT_EQ(p["epochCount"], 2);
                }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            log.clear();
            b.startBidsRecording(c.map);
            ASSERT_TRUE(b.getRecordingActive()) << eventLogMessages(b).join(" | ").toStdString();
            EXPECT_EQ(eventLogMessages(b).last(), "Start BIDS recording");
            EXPECT_EQ(log.countContaining("Estimated recording size"), 0);
            EXPECT_NE(requestsUpToLastStart(scenario, 2).front(), "GetSystemConfig");
            c.check(scenario.requestArgs("StartRecording").back()["params"]);
            // The first case's run is kept, with its participant's row, once it holds
            // a sample: its file grows past what it first held.
            if (&c == &cases[0]) {
                const QString run = root + "/sub-s01/ses-01/meg/sub-s01_ses-01_task-rest_run-001_meg.fif";
                qint64 first = -1;
                EXPECT_TRUE(waitFor([&] {
                    const qint64 size = QFileInfo(run).size();
                    if (first < 0 && size > 0)
                        first = size;
                    return first >= 0 && size > first;
                })) << run.toStdString();
            }
            stopAndComplete(b);
        }
        // What the layer wrote for the participant of the first case.
        QFile table(root + "/participants.tsv");
        ASSERT_TRUE(table.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = table.readAll().trimmed().split('\n');
        ASSERT_EQ(rows.size(), 2);
        const QList<QByteArray> header = rows[0].split('\t');
        const QList<QByteArray> row = rows[1].split('\t');
        EXPECT_EQ(row.value(header.indexOf("participant_id")), "sub-s01");
        EXPECT_EQ(row.value(header.indexOf("age")), "40");
        EXPECT_EQ(row.value(header.indexOf("first_name")), "Ann");
        EXPECT_EQ(row.value(header.indexOf("birthday")), "1980/01/02");

        // Refused before anything reaches the device; the recorder windows are told.
        const int starts = scenario.requestCount("StartRecording");
        QSignalSpy refused(&b, &SystemBackend::recordingStartRefusedSig);
        b.startBidsRecording(with({{"datasetRoot", ""}}));
        EXPECT_EQ(eventLogMessages(b).last(), "BIDS recording requires a study");
        ASSERT_EQ(refused.count(), 1);
        EXPECT_EQ(refused.takeFirst()[0].toString(), "BIDS recording requires a study");
        struct Bad {
            const char* key;
            const char* value;
        };
        for (const Bad& bad : {Bad{"subject", "a_b"}, Bad{"subject", "../x"}, Bad{"subject", ""},
                 Bad{"session", "ses 1"}, Bad{"task", "re\tst"}, Bad{"task", ""}}) {
            b.startBidsRecording(with({{bad.key, bad.value}}));
            EXPECT_EQ(eventLogMessages(b).last(), "Invalid BIDS subject, session or task label for recording")
                << bad.key << "=" << bad.value;
            ASSERT_EQ(refused.count(), 1);
            EXPECT_EQ(refused.takeFirst()[0].toString(), eventLogMessages(b).last());
        }
        EXPECT_EQ(scenario.requestCount("StartRecording"), starts);
        EXPECT_EQ(shortSpace.count(), 0);
        EXPECT_FALSE(b.getRecordingActive());
    });
}

// A BIDS start returns before the library has made the study's files: Record
// shows "Starting…" until the library says the recording runs, and "Stopping…"
// from the stop until the completion. A start whose files cannot be made
// (participants.tsv is a folder) ends idle, with the library's reason on the
// refusal line.
TEST(RecordingBackend, ABidsStartAndStopWaitOnTheLibrarysWordAndAFailedStartSaysWhy)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        // Every start is above the threshold: its warning says that the recording started.
        writeSettings(R"({"data_vis": {"recording": {"disk_space_monitor_thresh": 0}}})");
        Scenario scenario(kScenario);
        SystemBackend& b = SystemBackend::instance();
        connectRec(b);
        b.setDiskUsageQuery([](const std::string&) { return DiskUsage{true, 100, 50, 50, 50, ""}; });
        QSignalSpy usage(&b, &SystemBackend::showRecordingDiskUsageError);
        const QString root = home.dir.path() + "/study";
        QDir().mkpath(root);
        b.getStudyManager()->setBidsRoot(home.dir.path());
        const QVariantMap request{{"datasetRoot", root}, {"subject", "s01"}, {"task", "rest"}};
        Timeline timeline(b);

        b.startBidsRecording(request);
        ASSERT_TRUE(b.getRecordingActive()) << eventLogMessages(b).join(" | ").toStdString();
        // The library's word comes through the event loop, never inside the call.
        EXPECT_TRUE(b.getRecordingStarting());
        EXPECT_FALSE(b.getRecordingStopping());
        EXPECT_EQ(timeline.count("elapsed"), 0) << "the clock waits for the recording to run";
        EXPECT_EQ(usage.count(), 0) << "the warning waits for the recording to run";
        ASSERT_TRUE(waitFor([&] { return !b.getRecordingStarting(); }));
        EXPECT_TRUE(b.getRecordingActive());
        EXPECT_EQ(usage.count(), 1);
        ASSERT_TRUE(waitFor([&] { return timeline.count("elapsed") > 0; }));

        b.stopRecording();
        EXPECT_TRUE(b.getRecordingStopping());
        EXPECT_TRUE(b.getRecordingActive()) << "until the completion";
        ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); }));
        EXPECT_FALSE(b.getRecordingStopping());
        EXPECT_FALSE(b.getRecordingStarting());
        EXPECT_TRUE(eventLogMessages(b).last().startsWith("Recording complete: "))
            << eventLogMessages(b).join(" | ").toStdString();

        // The study's table cannot be rewritten: the start was taken, then fails.
        QFile::remove(root + "/participants.tsv");
        QDir().mkpath(root + "/participants.tsv");
        QSignalSpy refused(&b, &SystemBackend::recordingStartRefusedSig);
        QSignalSpy endedWithError(&b, &SystemBackend::recordingEndedWithErrorSig);
        b.startBidsRecording(request);
        EXPECT_TRUE(b.getRecordingStarting());
        ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); }));
        EXPECT_FALSE(b.getRecordingStarting());
        EXPECT_FALSE(b.getRecordingStopping());
        const QString table = root + "/participants.tsv";
        ASSERT_TRUE(waitFor([&] {
            for (const QList<QVariant>& args : refused)
                if (args[0].toString().startsWith("Failed to start recording: ") && args[0].toString().contains(table))
                    return true;
            return false;
        })) << eventLogMessages(b).join(" | ").toStdString();
        EXPECT_EQ(endedWithError.count(), 0) << "no recording ran, so none ended";
        EXPECT_EQ(usage.count(), 1) << "nor did it start";
        EXPECT_FALSE(QFile::exists(root + "/sub-s01/meg/sub-s01_task-rest_run-02_meg.fif"));
        EXPECT_TRUE(QFile::exists(root + "/sub-s01/meg/sub-s01_task-rest_run-01_meg.fif"));
    });
}

// A study folder others may write to but not list: the recording does not start,
// and the operator reads why in the event log, after the refusal itself.
TEST(RecordingBackend, AnUnlistableMegFolderIsAStartErrorTheOperatorReads)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario(kScenario);
        SystemBackend& b = SystemBackend::instance();
        connectRec(b);
        namespace fs = std::filesystem;
        QTemporaryDir shared;
        const fs::path base = shared.path().toStdString();
        const fs::path root = base / "study";
        b.getStudyManager()->setBidsRoot(QString::fromStdString(base.string()));
        const fs::path megDir = root / "sub-s01" / "meg";
        const fs::path privateFile = base / "thesis.txt";
        fs::create_directories(megDir);
        std::ofstream(privateFile) << "notes\n";
        std::ofstream(root / "dataset_description.json") << R"({"Name": "study", "BIDSVersion": "1.9.0"})";
        fs::create_symlink(privateFile, megDir / "sub-s01_task-rest_run-01_meg.fif");
        testsupport::openToEveryone({base, root, root / "sub-s01", privateFile});
        testsupport::makeUnlistable(megDir);

        {
            testsupport::OutsiderFileAccess outsider;
            if (!outsider.ok())
                GTEST_SKIP() << testsupport::OutsiderFileAccess::kSkipReason;
            b.startBidsRecording(
                {{"datasetRoot", QString::fromStdString(root.string())}, {"subject", "s01"}, {"task", "rest"}});
        }
        // The study's files are made on the library's writer thread: the failure comes later.
        ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); }));
        EXPECT_TRUE(eventLogMessages(b).contains("Failed to start recording"))
            << eventLogMessages(b).join(" | ").toStdString();
        const QString reason
            = QString::fromStdString("Cannot open the folder " + megDir.string() + ": Permission denied");
        // Other lines may follow (a refused start reads the study list again), so the
        // reason is looked for after the refusal, not as the log's last line.
        ASSERT_TRUE(waitFor([&] {
            const QStringList log = eventLogMessages(b);
            const qsizetype refusal = log.indexOf("Failed to start recording");
            for (qsizetype i = refusal + 1; refusal >= 0 && i < log.size(); ++i)
                if (log[i].endsWith(reason))
                    return true;
            return false;
        })) << eventLogMessages(b).join(" | ").toStdString();
        fs::permissions(megDir, fs::perms::owner_all);
        std::ifstream in(privateFile);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "notes\n") << "written through the link";
    });
}

// A recordings folder this user may not make: the operator reads that
// permission is denied, not that a folder is missing, and nothing starts.
TEST(RecordingBackend, ARecordingsFolderThatCannotBeMadeSaysWhy)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario(kScenario);
        SystemBackend& b = SystemBackend::instance();
        connectRec(b);
        namespace fs = std::filesystem;
        QTemporaryDir shared;
        const fs::path closed = fs::path(shared.path().toStdString()) / "closed";
        fs::create_directories(closed);
        fs::permissions(closed, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        testsupport::openToEveryone({shared.path().toStdString()});
        const QString chosen = QString::fromStdString((closed / "recordings" / "today").string());
        {
            testsupport::OutsiderFileAccess outsider;
            if (!outsider.ok())
                GTEST_SKIP() << testsupport::OutsiderFileAccess::kSkipReason;
            b.startRecording(chosen, "sub", "run", 0, 0, "p", "o");
        }
        EXPECT_FALSE(b.getRecordingActive());
        EXPECT_EQ(eventLogMessages(b).last(), "Cannot create the folder " + chosen + ": Permission denied")
            << eventLogMessages(b).join(" | ").toStdString();
        EXPECT_FALSE(fs::exists(closed / "recordings"));
    });
}

// The study folder is swapped for a link after the list was read: the refused
// start reads the list again, so the recorder no longer offers the study (and
// its Record goes grey), and the event log says why it is left out.
TEST(RecordingBackend, ARefusedStartReadsTheStudyListAgain)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario(kScenario);
        SystemBackend& b = SystemBackend::instance();
        connectRec(b);
        namespace fs = std::filesystem;
        const fs::path base = home.dir.path().toStdString();
        const fs::path bidsRoot = base / "bids";
        const fs::path elsewhere = base / "elsewhere";
        fs::create_directories(bidsRoot / "Project");
        fs::create_directories(elsewhere);
        std::ofstream(bidsRoot / "Project" / "dataset_description.json") << R"({"Name": "Proj"})";
        StudyManager& studies = *b.getStudyManager();
        studies.setBidsRoot(QString::fromStdString(bidsRoot.string()));
        ASSERT_TRUE(waitFor([&] { return studies.studyNames() == QStringList{"Proj"}; }));

        fs::rename(bidsRoot / "Project", base / "moved");
        fs::create_directory_symlink(elsewhere, bidsRoot / "Project");
        QSignalSpy refused(&b, &SystemBackend::recordingStartRefusedSig);
        b.startBidsRecording({{"datasetRoot", QString::fromStdString((bidsRoot / "Project").string())},
            {"subject", "s01"}, {"task", "rest"}});
        ASSERT_TRUE(waitFor([&] { return !refused.isEmpty() && refused.last()[0].toString().contains("is a link"); }));
        ASSERT_TRUE(waitFor([&] { return studies.studyNames().isEmpty(); })) << studies.studyNames().join(" | ").toStdString();
        EXPECT_EQ(studies.studyDir("Proj"), "");
        const QString why = QString::fromStdString((bidsRoot / "Project").string())
            + " is a link; nothing is read or written through it";
        EXPECT_EQ(studies.studyProblem("Proj"), why);
        const QString told = why + "; the study \u201CProj\u201D there is left out of the Study list";
        ASSERT_TRUE(waitFor([&] { return eventLogMessages(b).contains(told); }))
            << eventLogMessages(b).join(" | ").toStdString();
        // Told once, however often the list is read while the link stays.
        studies.refresh();
        ASSERT_TRUE(waitFor([&] { return studies.studyNames().isEmpty(); }));
        QTest::qWait(200);
        EXPECT_EQ(eventLogMessages(b).count(told), 1);
    });
}

// A colleague who may rename folders of the shared BIDS root makes the study
// folder a link to the operator's private folder: the device, handed the held
// root and the study's name, refuses the start naming the study folder, and
// nothing is written into the private folder. A directory that is no folder
// of the BIDS root is refused before the device is asked.
TEST(RecordingBackend, AStudyFolderThatIsALinkIsRefusedNamingIt)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario(kScenario);
        SystemBackend& b = SystemBackend::instance();
        connectRec(b);
        namespace fs = std::filesystem;
        const fs::path base = home.dir.path().toStdString();
        const fs::path bidsRoot = base / "bids";
        const fs::path secret = base / "private";
        fs::create_directories(bidsRoot);
        fs::create_directories(secret);
        fs::permissions(secret, fs::perms::owner_all);
        fs::create_directory_symlink(secret, bidsRoot / "Project");
        b.getStudyManager()->setBidsRoot(QString::fromStdString(bidsRoot.string()));
        QSignalSpy refused(&b, &SystemBackend::recordingStartRefusedSig);

        b.startBidsRecording({{"datasetRoot", QString::fromStdString((bidsRoot / "Project").string())},
            {"subject", "s01"}, {"task", "rest"}});
        // The library opens the study on its writer thread: its refusal comes later.
        ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); }));
        EXPECT_FALSE(b.getRecordingStarting());
        const QString reason
            = QString::fromStdString((bidsRoot / "Project").string() + " is a link; nothing is read or written through it");
        ASSERT_TRUE(waitFor([&] { return eventLogMessages(b).last().endsWith(reason); }))
            << eventLogMessages(b).join(" | ").toStdString();
        EXPECT_TRUE(fs::is_empty(secret)) << "written through the link";
        // The recorder window's refusal line says it too.
        ASSERT_FALSE(refused.isEmpty());
        EXPECT_EQ(refused.last()[0].toString(), "Failed to start recording: " + reason);

        b.startBidsRecording({{"datasetRoot", QString::fromStdString(secret.string())}, {"subject", "s01"},
            {"task", "rest"}});
        EXPECT_FALSE(b.getRecordingActive());
        EXPECT_TRUE(eventLogMessages(b).last().endsWith(QStringLiteral("is not a study folder of the BIDS root ")
            + QString::fromStdString(bidsRoot.string()) + QStringLiteral("; nothing is recorded there")))
            << eventLogMessages(b).join(" | ").toStdString();
        EXPECT_TRUE(fs::is_empty(secret));
        EXPECT_EQ(refused.last()[0].toString(), eventLogMessages(b).last());
    });
}

// The operator confirmed replacing a recording whose name is a link to a private
// file: the link goes, a new recording stands at the name, the file is kept.
TEST(RecordingBackend, AConfirmedReplacementRemovesALinkNotItsTarget)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario(kScenario);
        SystemBackend& b = SystemBackend::instance();
        connectRec(b);
        namespace fs = std::filesystem;
        const fs::path dir = home.dir.path().toStdString() + "/rec";
        const fs::path privateFile = home.dir.path().toStdString() + "/thesis.txt";
        fs::create_directories(dir);
        std::ofstream(privateFile) << "notes\n";
        fs::create_symlink(privateFile, dir / "old_raw.fif");
        const QString folder = QString::fromStdString(dir.string());
        ASSERT_TRUE(b.recordingFileExists(folder, "", "old"));

        b.startRecording(folder, "", "old", 1, 0, "p", "o");
        ASSERT_TRUE(b.getRecordingActive()) << eventLogMessages(b).join(" | ").toStdString();
        ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); })); // ended by its length
        EXPECT_EQ(fs::symlink_status(dir / "old_raw.fif").type(), fs::file_type::regular);
        FiffReader reader;
        EXPECT_TRUE(reader.loadFile(QString::fromStdString((dir / "old_raw.fif").string())))
            << reader.errorString().toStdString();
        std::ifstream in(privateFile);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "notes\n") << "written through the link";
    });
}

// The operator asked to replace both parts, one of which is a folder: the start
// is refused with nothing removed, and the recorder windows are told why.
TEST(RecordingBackend, AReplacementRefusedForOnePartRemovesNoneAndSaysWhy)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario(kScenario);
        SystemBackend& b = SystemBackend::instance();
        connectRec(b);
        namespace fs = std::filesystem;
        const fs::path dir = home.dir.path().toStdString() + "/rec";
        fs::create_directories(dir / "w1_raw-1.fif");
        std::ofstream(dir / "w1_raw.fif") << "the former recording\n";
        const QString folder = QString::fromStdString(dir.string());
        ASSERT_EQ(b.existingRecordingParts(folder, "", "w1"), (QStringList{"w1_raw.fif", "w1_raw-1.fif"}));

        QSignalSpy refused(&b, &SystemBackend::recordingStartRefusedSig);
        b.startRecording(folder, "", "w1", 0, 0, "p", "o");
        EXPECT_FALSE(b.getRecordingActive());
        const QString reason = "Cannot replace " + folder + "//w1_raw-1.fif: Is a directory";
        ASSERT_TRUE(waitFor([&] { return refused.count() == 2; })) << eventLogMessages(b).join(" | ").toStdString();
        const QString shown = refused[1][0].toString();
        EXPECT_TRUE(shown.startsWith("Failed to start recording: ") && shown.endsWith(reason)) << shown.toStdString();
        EXPECT_EQ(eventLogMessages(b).last(), shown.mid(QStringLiteral("Failed to start recording: ").size()));
        std::ifstream in(dir / "w1_raw.fif");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the former recording\n");
        EXPECT_TRUE(fs::is_directory(dir / "w1_raw-1.fif"));
    });
}

} // namespace
