// Qt Quick Test runner with the application's graphics set-up: OpenGL 4.5
// compatibility profile and the Backend QML module linked in statically.
#include <QtQuickTest/quicktest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QWindow>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <QMutex>

#include <atomic>
#include <memory>

#include "app/ConfigSingleton.h"
#include "app/GraphicsSetup.h"
#include "app/QmlSetup.h"
#include "app/VantrelConfig.h"
#include "backend/SystemBackend.h"
#include "qml/VantrelSaveDialog.h"

#include "AnalysisBackendFixture.h"
#include "BoundaryFixture.h"
#include "ConfigModelsFixture.h"
#include "RequestProbe.h"
#include "ScalingModelFixture.h"
#include "SettingsFixture.h"
#include "TestArtifacts.h"
#include "SpectrumHostFixture.h"
#include "SpectrumTestHost.h"
#include "SystemModelFixture.h"

Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

// Tells QML tests which family a font actually resolves to.
class FontInfoProbe : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QString resolvedFamily(const QFont& font) const { return QFontInfo(font).family(); }
};

// The visible top-level windows, so tests can find the message boxes and windows
// that the main window's functions create without keeping them anywhere.
class WindowProbe : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QList<QObject*> visibleWindows() const
    {
        QList<QObject*> windows;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible())
                windows.append(window);
        return windows;
    }
    // The window that blocks input to others (Qt keeps it; test events bypass it).
    Q_INVOKABLE QObject* modalWindow() const { return QGuiApplication::modalWindow(); }
    // The top-level window the X server shows at a point of the screen: the
    // front one where windows overlap.
    Q_INVOKABLE QObject* windowShownAt(int x, int y) const { return QGuiApplication::topLevelAt(QPoint(x, y)); }
};

// Waits for the next frame of an item's window: one synchronised after the call,
// so it shows the scene as it is now (a paced window may still be drawing a
// frame synchronised before). TestCase.waitForRendering counts frames with a
// signal spy connected directly to frameSwapped, which the threaded render loop
// emits on its render thread: the spy's list grows there while the test thread
// reads it and then destroys it, which corrupts the heap now and then. Here the
// synchronise step and the swap are delivered to this thread through the event
// queue, in the order the render thread emitted them.
class FrameProbe : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE bool waitForFrame(QQuickItem* item, int timeout = 5000) const
    {
        QQuickWindow* window = item ? item->window() : nullptr;
        if (!window)
            return false;
        bool synced = false;
        bool swapped = false;
        QObject receiver; // on this thread; gone, with anything still queued for it, on return
        connect(window, &QQuickWindow::afterSynchronizing, &receiver, [&synced] { synced = true; },
                Qt::QueuedConnection);
        connect(window, &QQuickWindow::frameSwapped, &receiver, [&synced, &swapped] { swapped = synced; },
                Qt::QueuedConnection);
        window->update();
        return QTest::qWaitFor([&swapped] { return swapped; }, timeout);
    }
};

// The QML console lines (console.log and friends) and every warning since the last
// clear(), so tests can check what a component writes. Passes every message on to
// the test logger.
class ConsoleProbe : public QObject {
    Q_OBJECT
public:
    ~ConsoleProbe() override
    {
        if (self == this) {
            self = nullptr;
            if (const QtMessageHandler next = previous)
                qInstallMessageHandler(next);
        }
    }
    Q_INVOKABLE QStringList lines() const
    {
        QMutexLocker lock(&mutex);
        return recorded;
    }
    Q_INVOKABLE QStringList warnings() const
    {
        QMutexLocker lock(&mutex);
        return warned;
    }
    // Also puts the probe in front of the test logger, which is installed only once
    // the first test runs: tests call this before what they check.
    Q_INVOKABLE void clear()
    {
        self = this;
        const QtMessageHandler current = qInstallMessageHandler(&ConsoleProbe::handle);
        if (current != &ConsoleProbe::handle)
            previous = current;
        QMutexLocker lock(&mutex);
        recorded.clear();
        warned.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const QLatin1String category(context.category ? context.category : "");
        // Messages come from every thread (the render thread's too).
        if (ConsoleProbe* probe = self) {
            QMutexLocker lock(&probe->mutex);
            if ((type == QtDebugMsg || type == QtInfoMsg) && (category == "qml" || category == "js"))
                probe->recorded.append(message);
            if (type == QtWarningMsg)
                probe->warned.append(message);
        }
        if (const QtMessageHandler next = previous)
            next(type, context, message);
    }

    static inline std::atomic<ConsoleProbe*> self = nullptr;
    static inline std::atomic<QtMessageHandler> previous = nullptr;
    mutable QMutex mutex;
    QStringList recorded;
    QStringList warned;
};

// The document types of the Backend module, in the order its qmldir lists them, so
// that tests which must reach every document follow the module's own list.
class ModuleProbe : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QStringList documentTypes() const
    {
        QFile qmldir(QStringLiteral(":/orlentaworks/Backend/qmldir"));
        QStringList types;
        if (!qmldir.open(QIODevice::ReadOnly))
            return types;
        // A document's line: "<type> <version> <path>.qml".
        for (const QString& line : QString::fromUtf8(qmldir.readAll()).split(u'\n')) {
            const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
            if (words.size() == 3 && words[2].endsWith(QLatin1String(".qml")))
                types.append(words[0]);
        }
        return types;
    }
};

// Starts the real backend's session on the embedded simulated system, as the
// program's start-up does, for tests that drive the real backend from QML (also the
// "simSession" of the runner whose files drive the connected application,
// VANTREL_QML_BACKEND=sim).
class SimSession : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void start()
    {
        SystemBackend& backend = SystemBackend::instance();
        if (!started) {
            backend.init();
            started = true;
        }
        backend.startDiscovery();
    }

private:
    bool started = false;
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        vantrelapp::registerApplicationFonts();
        connectIfAsked();
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // Created here, once the application object exists.
        if (!saveDialog)
            saveDialog = std::make_unique<VantrelSaveDialog>();
        vantrelapp::prepareQmlEngine(*engine, saveDialog.get());
        if (qgetenv("VANTREL_QML_BACKEND") == "double")
            installDoubles(*engine);
        if (qgetenv("VANTREL_QML_BACKEND") == "sim")
            engine->rootContext()->setContextProperty(QStringLiteral("simSession"), &simSession);
        else if (qgetenv("VANTREL_QML_BACKEND") == "real")
            startRealBackend();
        qmlRegisterSingletonInstance("VantrelTest", 1, 0, "FontInfoProbe", &fontInfo);
        qmlRegisterSingletonInstance("VantrelTest", 1, 0, "WindowProbe", &windowProbe);
        qmlRegisterSingletonInstance("VantrelTest", 1, 0, "FrameProbe", &frameProbe);
        qmlRegisterSingletonInstance("VantrelTest", 1, 0, "Boundary", &boundary);
        qmlRegisterSingletonInstance("VantrelTest", 1, 0, "ConsoleProbe", &consoleProbe);
        qmlRegisterSingletonInstance("VantrelTest", 1, 0, "SimSession", &simSession);
        qmlRegisterSingletonInstance("VantrelTest", 1, 0, "ModuleProbe", &moduleProbe);
        qmlRegisterSingletonInstance("VantrelTest", 1, 0, "RequestProbe", &requestProbe);
        qmlRegisterType<SpectrumTestHost>("VantrelTest", 1, 0, "SpectrumTestHost");
        configModels.install(*engine);
        scalingModels.install(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("testArtifactsDir"), testArtifactsDir());
        spectrumHost.install(*engine);
        analysisBackend.install(*engine);
        settingsFixture.install(*engine);
        systemModel.install(*engine);
    }
    // Runs before the application object goes away, which the widget needs.
    void cleanupTestCase()
    {
        saveDialog.reset();
        analysisBackend.release();
        settingsFixture.release();
    }

private:
    // VANTREL_QML_CONNECT=<system>@<address>: the real backend starts and connects
    // to that simulated system, for the tests that need live channels.
    static void connectIfAsked()
    {
        const QString target = qEnvironmentVariable("VANTREL_QML_CONNECT");
        if (target.isEmpty())
            return;
        const QStringList parts = target.split(QLatin1Char('@'));
        SystemBackend& backend = SystemBackend::instance();
        backend.init();
        backend.startDiscovery();
        if (parts.size() != 2 || !backend.performConnect(parts[0], parts[1]))
            qFatal("Cannot connect to %s", qPrintable(target));
    }

    // The process-wide backend on the simulated system of VANTREL_SIM_CONFIG, set
    // up once as start-up does: settings, device manager, first discovery.
    static void startRealBackend()
    {
        static bool started = false;
        if (started)
            return;
        started = true;
        ConfigSingleton<VantrelConfig>::instance();
        SystemBackend::instance().init();
        SystemBackend::instance().startDiscovery();
    }

    // Replaces "systemBackend" and "vantrelSaveDialog" by the QML test doubles of
    // VANTREL_QML_DOUBLES_DIR, one fresh pair per test file (each has its engine).
    static void installDoubles(QQmlEngine& engine)
    {
        const QString dir = qEnvironmentVariable("VANTREL_QML_DOUBLES_DIR");
        const auto create = [&](const char* file, const char* name) {
            QQmlComponent component(&engine, QUrl::fromLocalFile(dir + QLatin1Char('/') + QLatin1String(file)));
            QObject* object = component.create();
            if (!object)
                qFatal("Test double %s: %s", file, qPrintable(component.errorString()));
            object->setParent(&engine);
            engine.rootContext()->setContextProperty(QLatin1String(name), object);
        };
        create("SystemBackendDouble.qml", "systemBackend");
        create("SaveDialogDouble.qml", "vantrelSaveDialog");
    }

    std::unique_ptr<VantrelSaveDialog> saveDialog;
    FontInfoProbe fontInfo;
    WindowProbe windowProbe;
    FrameProbe frameProbe;
    BoundaryFixture boundary;
    ConsoleProbe consoleProbe;
    SimSession simSession;
    ModuleProbe moduleProbe;
    RequestProbe requestProbe;
    ConfigModelsFixture configModels;
    ScalingModelFixture scalingModels;
    SpectrumHostFixture spectrumHost;
    AnalysisBackendFixture analysisBackend;
    SettingsFixture settingsFixture;
    SystemModelFixture systemModel;
};

int main(int argc, char** argv)
{
    vantrelapp::setDefaultGraphicsFormat();
    // A widgets application, as in the real program: the save dialog is a widget.
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "vantrel_qml", nullptr, &setup);
}

#include "main.moc"
#include "moc_BoundaryFixture.cpp"
#include "moc_ConfigModelsFixture.cpp"
#include "moc_ScalingModelFixture.cpp"
#include "moc_SpectrumHostFixture.cpp"
#include "moc_AnalysisBackendFixture.cpp"
#include "moc_SpectrumTestHost.cpp"
#include "moc_SettingsFixture.cpp"
#include "moc_SystemModelFixture.cpp"
#include "moc_RequestProbe.cpp"
