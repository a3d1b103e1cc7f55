// Entry point: command line, logging, OpenGL probe, single-instance lock,
// settings, recordings directory, device session, fonts, QML engine, event loop.

#include "app/ConfigSingleton.h"
#include "app/GraphicsSetup.h"
#include "app/Logging.h"
#include "app/QmlSetup.h"
#include "app/SingleInstanceLock.h"
#include "app/VantrelConfig.h"
#include "backend/SystemBackend.h"
#include "qml/VantrelSaveDialog.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlApplicationEngine>
#include <QSocketNotifier>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace {

constexpr const char* kLockPath = "/var/lock/vantrel_gui.lock";

// VANTREL_LOCK_PATH moves the lock file, so that test runs of the application on
// one machine, each on a display of its own, need not wait for each other.
std::string lockPath()
{
    const QByteArray moved = qgetenv("VANTREL_LOCK_PATH");
    return moved.isEmpty() ? std::string(kLockPath) : moved.toStdString();
}

// Write end of the self-pipe that turns SIGINT and SIGTERM into a normal quit.
int signalPipe[2] = {-1, -1};

// Set when a termination signal arrived before the main event loop ran (a
// start-up box was open): quit() does nothing then, so the quit is repeated
// once the loop runs.
bool terminationPending = false;

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop like a normal quit, so the settings are
// saved and the lock file removed.
void installTerminationHandlers(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app]() {
        char byte;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        terminationPending = true;
        // A start-up box runs its own loop, which quit() does not end.
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void showStartupBox(const QString& text, const QString& informative)
{
    QMessageBox box;
    box.setText(text);
    box.setInformativeText(informative);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

// Makes a context current on an offscreen surface and logs the driver strings.
// Returns false when no context can be made current.
bool probeOpenGL()
{
    auto log = vantrel::log::get("GUIBackend");
    auto context = std::make_unique<QOpenGLContext>();
    context->create();
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(context->format());
    surface->create();
    if (!context->makeCurrent(surface.get())) {
        log->error("Failed to make OpenGL context current.");
        surface.reset();
        context.reset();
        return false;
    }
    auto* gl = context->functions();
    auto glString = [gl](GLenum name) {
        const auto* text = reinterpret_cast<const char*>(gl->glGetString(name));
        return std::string(text ? text : "");
    };
    const std::string vendor = glString(GL_VENDOR);
    log->info("OpenGL vendor {}", vendor);
    log->info("OpenGL renderer: {}", glString(GL_RENDERER));
    log->info("OpenGL Version: {}", glString(GL_VERSION));
    context->doneCurrent();

    if (std::getenv("SKIP_NVIDIA_CHECK") != nullptr) {
        log->info("Skip NVIDIA check");
    } else if (vendor != "NVIDIA Corporation") {
        showStartupBox(QStringLiteral("Startup warning"), QStringLiteral("OpenGL is not using NVIDIA."));
    }
    surface.reset();
    context.reset();
    return true;
}

// Makes the recordings directory the working directory; on failure reports it
// to the operator and returns false.
bool enterRecordingsDirectory(std::filesystem::path& workingDir)
{
    const vantrel::paths::FolderResult recordings = SystemBackend::defaultRecordingsDir();
    std::string problem = recordings.error();
    if (recordings.ok()) {
        std::error_code error;
        std::filesystem::current_path(recordings.path(), error);
        if (!error) {
            workingDir = recordings.path();
            return true;
        }
        problem = "Cannot enter folder " + recordings.path() + ": " + error.message();
    }
    vantrel::log::get("GUIBackend")->error("Cannot use the recordings directory: {}", problem);
    showStartupBox(QStringLiteral("Startup error"),
                   QStringLiteral("Cannot use the recordings directory: %1.").arg(QString::fromStdString(problem)));
    return false;
}

int runApplication(int argc, char** argv)
{
    // Logging, before the application object exists. The first backend access
    // constructs the backend.
    const vantrel::paths::FolderResult logDir = SystemBackend::guiLogDir();
    if (!logDir.ok()) {
        std::cerr << "Cannot set up logging: " << logDir.error() << std::endl;
        return 1;
    }
    try {
        vantrel::log::setup(logDir.path());
    } catch (const std::exception& e) {
        // The log file itself cannot be opened.
        std::cerr << "Cannot set up logging: " << e.what() << std::endl;
        return 1;
    }
    auto log = vantrel::log::get("GUIBackend");
    log->info("Starting application");

    vantrelapp::setDefaultGraphicsFormat();
    auto app = std::make_unique<QApplication>(argc, argv);
    // A termination signal during start-up closes an open start-up box and
    // ends the run once the event loop runs.
    installTerminationHandlers(*app);
    log->info("Qt Version: {}", qVersion());

    if (!probeOpenGL())
        return 1;

    auto lock = std::make_unique<SingleInstanceLock>(lockPath());
    switch (lock->tryLock()) {
    case SingleInstanceLock::Result::Held:
        break;
    case SingleInstanceLock::Result::AnotherCopyRuns:
        log->error("A copy of the application is already running");
        showStartupBox(QStringLiteral("Startup error"), QStringLiteral("A copy of the application is already running."));
        return 1;
    case SingleInstanceLock::Result::Refused:
        log->error("The application cannot start: {}", lock->refusal());
        showStartupBox(QStringLiteral("Startup error"), QString::fromStdString(lock->refusal()));
        return 1;
    }

    ConfigSingleton<VantrelConfig>::instance();

    std::filesystem::path workingDir;
    if (!enterRecordingsDirectory(workingDir))
        return 1;

    SystemBackend& backend = SystemBackend::instance();
    backend.init();
    backend.startDiscovery();

    vantrelapp::registerApplicationFonts();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orlentaworks/Backend/ui/content/icons/WindowIcon.svg")));

    auto saveDialog = std::make_unique<VantrelSaveDialog>();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    vantrelapp::prepareQmlEngine(*engine, saveDialog.get());
    engine->load(QUrl(QString::fromLatin1(vantrelapp::kMainQmlUrl), QUrl::TolerantMode));
    if (engine->rootObjects().isEmpty()) {
        log->error("Failed to load the main window");
        backend.shutdown();
        return 1;
    }

    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, &backend, &SystemBackend::shutdown,
                     Qt::DirectConnection);

    if (terminationPending)
        QMetaObject::invokeMethod(app.get(), &QCoreApplication::quit, Qt::QueuedConnection);
    app->exec();
    log->info("Exiting application");
    // Tear-down order: engine, save dialog, working directory, lock, application.
    engine.reset();
    saveDialog.reset();
    workingDir.clear();
    lock.reset();
    app.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("%d.%d.%d\n", VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_PATCH);
            return 0;
        }
        if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
            std::printf("Usage: %s [--version]\n", argv[0]);
            return 0;
        }
    }
    try {
        return runApplication(argc, argv);
    } catch (const std::exception& e) {
        vantrel::log::get("GUIBackend")->critical("Unexpected error: {}", e.what());
        std::cerr << "Unexpected error: " << e.what() << std::endl;
        return 1;
    }
}
