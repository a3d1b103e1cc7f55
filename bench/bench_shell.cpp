// The main window on llvmpipe, connected to a simulated system of 64 ready sensors:
// - console: the panel Large, 10,000 (and 100,000) event-log rows appended in one
//   GUI pass; the time to the next rendered frame (target under 500 ms for 10,000)
//   and the resident memory per row. Reference, same run: one row appended.
// - idle shell: nothing blinking or animating; frames rendered over 5 s once settled
//   (target 0). Reference, same run: the same window with step 1 blinking.
// Without a display it runs itself again under xvfb-run.
#include "BackendBench.h"

#include "app/GraphicsSetup.h"
#include "app/QmlSetup.h"
#include "models/EventLogModel.h"
#include "qml/VantrelSaveDialog.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace {

constexpr double kConsoleTargetMs = 500;

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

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

// By object name through the visual tree (loaded items included) and the object tree.
QObject* findNamed(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    if (QObject* found = item->findChild<QObject*>(name))
        return found;
    for (QQuickItem* child : item->childItems())
        if (QObject* found = findNamed(child, name))
            return found;
    return nullptr;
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
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                   const_cast<char*>("-screen 0 1920x1200x24 +extension GLX")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return 2;
    }
    setenv("SKIP_NVIDIA_CHECK", "1", 1);
    const int sensors = 64;
    bench::writeSimulatedSystem(sensors, 5);
    // This version's release notes count as read, so that connecting shows the control centre.
    const std::filesystem::path config = std::filesystem::path(qgetenv("HOME").constData()) / ".local/share/Vantrel/config";
    std::filesystem::create_directories(config);
    std::ofstream(config / "vantrel-gui.json") << R"({"last_version": "0.12.18"})";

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
    vantrelapp::prepareQmlEngine(engine, &saveDialog);
    engine.load(QUrl(QString::fromLatin1(vantrelapp::kMainQmlUrl)));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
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
    engine.clearComponentCache();
    backend.shutdown();
    return 0;
}
