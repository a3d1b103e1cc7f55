// The main window on llvmpipe, connected to a simulated system of 64 ready sensors:
// - console: the panel Large, 10,000 (and 100,000) event-log rows appended in one
//   GUI pass; the time to the next rendered frame (target under 500 ms for 10,000)
//   and the resident memory per row. Reference, same run: one row appended.
// - idle shell: nothing blinking or animating; frames rendered over 5 s once settled
//   (target 0). Reference, same run: the same window with step 1 blinking.
// - recorder (study mode) with 200 studies of 20 tasks: the GUI-thread time of one
//   keystroke in the study box that completes a study's name (its profile, task
//   list, folder and the 10,000-row participants table re-read), and of one subject
//   commit in that table (target each under 16 ms, one frame). Reference, same run:
//   one keystroke in the operator box.
// Without a display it runs itself again on a private Xvfb (tests/with-xvfb.sh).
#include "BackendBench.h"
#include "QuickItems.h"
#include "ResidentMemory.h"

#include "app/GraphicsSetup.h"
#include "app/QmlSetup.h"
#include "models/EventLogModel.h"
#include "qml/VantrelSaveDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace {

using bench::findNamed;

constexpr double kConsoleTargetMs = 500;

void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Milliseconds from the appends to the next frame on screen.
double appendAndWaitFrame(QQuickWindow* window, EventLogModel* log, int rows, const std::atomic<int>& frames)
{
    const int before = frames.load();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rows; ++i)
        log->addEntry(2, QStringLiteral("Benchmark row %1 with a message of ordinary length").arg(i));
    window->requestUpdate();
    bench::waitFor([&] { return frames.load() > before; }, 60000);
    return static_cast<double>(timer.nsecsElapsed()) * 1e-6;
}

// ---- recorder ----

constexpr double kRecorderTargetMs = 16;
constexpr int kRecorderStudies = 200;
constexpr int kRecorderTasks = 20;

// Studies "Study000" ... of 20 timed tasks each; the last holds `rows` participants.
void writeStudies(const QString& root, int studies, int rows)
{
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    };
    QByteArray tasks = "[";
    for (int t = 0; t < kRecorderTasks; ++t)
        tasks += QStringLiteral(R"(%1{"name": "task%2", "recordingMode": "timed", "lengthSec": 60, "channels": ["AI1"]})")
                     .arg(t ? ", " : "")
                     .arg(t)
                     .toUtf8();
    tasks += "]";
    for (int s = 0; s < studies; ++s) {
        const QString name = QStringLiteral("Study%1").arg(s, 3, 10, QLatin1Char('0'));
        const QString dir = root + QLatin1Char('/') + name;
        QDir().mkpath(dir);
        write(dir + "/dataset_description.json",
            QStringLiteral(R"({"Name": "%1", "BIDSVersion": "1.9.0", "DatasetType": "raw"})").arg(name).toUtf8());
        write(dir + "/.vantrel-study.json",
            R"({"sessionMode": "numbered", "requireBirthday": true, "requireFirstName": true, "taskDefinitions": )"
                + tasks + "}");
        if (s != studies - 1)
            continue;
        QByteArray table = "participant_id\tage\tsex\tfirst_name\tbirthday\n";
        for (int r = 0; r < rows; ++r)
            table += QStringLiteral("sub-P%1\t%2\tF\tName%1\t1980/01/02\n").arg(r, 5, 10, QLatin1Char('0')).arg(20 + r % 60).toUtf8();
        write(dir + "/participants.tsv", table);
    }
}

QObject* findByClass(QObject* root, const char* className)
{
    if (!root)
        return nullptr;
    for (QObject* child : root->children()) {
        if (child->inherits(className))
            return child;
        if (QObject* found = findByClass(child, className))
            return found;
    }
    return nullptr;
}

// Milliseconds of GUI-thread work for one key press and release in the focused field.
double keystrokeMs(QQuickWindow* window, QObject* field, int key, const QString& text)
{
    QMetaObject::invokeMethod(field, "forceActiveFocus");
    QCoreApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window, &press);
    QCoreApplication::sendEvent(window, &release);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void reportRecorder(const char* what, double ms, double referenceMs)
{
    std::printf("recorder, %s: %.2f ms (target under %.0f ms: %s); reference, one keystroke in the operator box: "
                "%.2f ms\n", what, ms, kRecorderTargetMs, ms < kRecorderTargetMs ? "met" : "MISSED", referenceMs);
}

// Opens the study recorder from the shell and measures it; false if it cannot.
bool benchRecorder(QQuickWindow* shell, int studies, bool smoke)
{
    QMetaObject::invokeMethod(shell, "showRecorder");
    QQuickWindow* recorder = bench::waitForWindow(QStringLiteral("Recorder"));
    if (!recorder)
        return false;
    recorder->requestActivate();
    runFor(500);
    // The study fields are the window's own objects, placed into its frame.
    const auto named = [recorder](const char* name) {
        QObject* found = recorder->findChild<QObject*>(QLatin1String(name));
        return found ? found : findNamed(recorder->contentItem(), QLatin1String(name));
    };
    QObject* studyBox = named("studyPicker");
    QObject* subjectBox = named("subjectBidsInput");
    QObject* operatorBox = named("bidsOperatorInput");
    QObject* studyField = findByClass(studyBox, "QQuickTextInput");
    QObject* operatorField = findByClass(operatorBox, "QQuickTextInput");
    if (!studyField || !subjectBox || !operatorField) {
        std::fprintf(stderr, "recorder (%s): no study (%d), subject (%d) or operator box (%d)\n",
                     recorder->metaObject()->className(), studyField != nullptr, subjectBox != nullptr,
                     operatorField != nullptr);
        return false;
    }
    const int runs = smoke ? 2 : 9;
    const QString last = QStringLiteral("Study%1").arg(studies - 1, 3, 10, QLatin1Char('0'));
    double keystroke = 1e300, reference = 1e300, commit = 1e300;
    for (int i = 0; i < runs; ++i) {
        // The last character completes the name of the study with the large table.
        studyBox->setProperty("displayText", last.chopped(1));
        runFor(50);
        keystroke = std::min(keystroke, keystrokeMs(recorder, studyField, Qt::Key_0 + last.back().digitValue(),
                                                    QString(last.back())));
        runFor(50);
        if (studyBox->property("displayText").toString() != last) {
            std::fprintf(stderr, "recorder: the keystroke did not reach the study box\n");
            return false;
        }
        reference = std::min(reference, keystrokeMs(recorder, operatorField, Qt::Key_A, QStringLiteral("a")));
        // The commit of an existing subject: its row looked up and the fields filled.
        const int rows = smoke ? 100 : 10000;
        subjectBox->setProperty("displayText", QStringLiteral("P%1").arg(i % 2 ? rows - 1 : rows / 2, 5, 10, QLatin1Char('0')));
        const auto start = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(recorder, "syncSubject");
        commit = std::min(commit, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        runFor(50);
    }
    if (!recorder->property("participantLocked").toBool()) {
        std::fprintf(stderr, "recorder: the subject commit found no participant\n");
        return false;
    }
    reportRecorder(smoke ? "keystroke completing a study name" : "keystroke completing a study name (200 studies)",
                   keystroke, reference);
    reportRecorder(smoke ? "subject commit" : "subject commit (10,000 participants)", commit, reference);
    recorder->close();
    return true;
}

int framesOver(int ms, const std::atomic<int>& frames)
{
    const int before = frames.load();
    runFor(ms);
    return frames.load() - before;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("VANTREL_BENCH_XVFB")) {
        setenv("VANTREL_BENCH_XVFB", "1", 1);
        std::string wrapper = VANTREL_SOURCE_DIR "/tests/with-xvfb.sh";
        std::vector<char*> args{wrapper.data()};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(wrapper.c_str(), args.data());
        std::perror(wrapper.c_str());
        return 2;
    }
    setenv("SKIP_NVIDIA_CHECK", "1", 1);
    const int sensors = 64;
    bench::writeSimulatedSystem(sensors, 5);
    // This version's release notes count as read, so that connecting shows the control centre.
    const std::filesystem::path config = std::filesystem::path(qgetenv("HOME").constData()) / ".local/share/Vantrel/config";
    std::filesystem::create_directories(config);
    // Studies for the recorder case, in the study recorder of the BIDS feature.
    const std::filesystem::path studies = std::filesystem::path(qgetenv("HOME").constData()) / "bench-studies";
    std::filesystem::create_directories(studies);
    nlohmann::json settings = {{"last_version", "0.12.18"}, {"features", {{"bids", true}}},
        {"data_vis", {{"recording", {{"bids_recording_dir", studies.string()}, {"recorder_bids_mode", true},
                                     {"disk_space_monitor_on_start_enable", false}}}}}};
    std::ofstream(config / "vantrel-gui.json") << settings.dump();
    const int studyCount = smoke ? 5 : kRecorderStudies;
    writeStudies(QString::fromStdString(studies.string()), studyCount, smoke ? 100 : 10000);

    vantrelapp::setDefaultGraphicsFormat();
    QApplication app(argc, argv);
    vantrelapp::registerApplicationFonts();
    SystemBackend& backend = SystemBackend::instance();
    if (!bench::connectBenchSystem(backend, sensors)) {
        std::fprintf(stderr, "could not connect the simulated system\n");
        return 1;
    }
    bench::waitFor([&] { return backend.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED; }, 10000);

    VantrelSaveDialog saveDialog;
    QQmlApplicationEngine engine;
    auto* window = qobject_cast<QQuickWindow*>(bench::loadMainWindow(engine, saveDialog));
    if (!window)
        return 1;
    std::atomic<int> frames {0};
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; }, Qt::DirectConnection);
    bench::waitFor([&] { return frames.load() > 0; }, 20000);

    // Idle: let the start-up settle, then count.
    const int idleMs = smoke ? 1000 : 5000;
    runFor(smoke ? 1000 : 3000);
    const int idleFrames = framesOver(idleMs, frames);
    QObject* step = findNamed(window->contentItem(), QStringLiteral("sensorSplitButton"));
    QObject* console = findNamed(window->contentItem(), QStringLiteral("console"));
    if (!step || !console) {
        std::fprintf(stderr, "the main window has no step button (%d) or console (%d); mode %d\n", step != nullptr, console != nullptr, int(backend.getGuiMode()));
        return 1;
    }
    const QVariant restingState = step->property("state");
    step->setProperty("state", QStringLiteral("thinking"));
    const int blinkingFrames = framesOver(idleMs, frames);
    step->setProperty("state", restingState);
    std::printf("idle shell: %d frames in %.0f s (target 0); reference, step 1 blinking: %d frames\n", idleFrames,
                idleMs / 1000.0, blinkingFrames);

    console->setProperty("state", QStringLiteral("Large"));
    runFor(1000);
    EventLogModel* log = backend.getEventLog();
    double oneRow = 1e9;
    for (int i = 0; i < 5; ++i)
        oneRow = std::min(oneRow, appendAndWaitFrame(window, log, 1, frames));
    const std::vector<int> sizes = smoke ? std::vector<int> {1000} : std::vector<int> {10000, 100000};
    for (const int rows : sizes) {
        runFor(500);
        const long before = residentKiB();
        const double ms = appendAndWaitFrame(window, log, rows, frames);
        runFor(200);
        const double bytesPerRow = static_cast<double>(residentKiB() - before) * 1024.0 / rows;
        std::printf("console, %d rows in one pass: next frame after %.1f ms%s, %.0f bytes per row; reference, one row: "
                    "%.1f ms\n", rows, ms, rows == 10000 ? " (target under 500 ms)" : "", bytesPerRow, oneRow);
        if (rows == 10000 && ms > kConsoleTargetMs)
            std::printf("  above target\n");
    }
    if (!benchRecorder(window, studyCount, smoke))
        return 1;
    engine.clearComponentCache();
    backend.shutdown();
    return 0;
}
