// Qt Quick Test runner with the application's graphics set-up: OpenGL 4.5
// compatibility profile and the Backend QML module linked in statically.
#include <QtQuickTest/quicktest.h>

#include <QApplication>
#include <QFontInfo>
#include <QWindow>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlContext>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include "app/GraphicsSetup.h"
#include "app/ConfigSingleton.h"
#include "app/QmlSetup.h"
#include "app/VantrelConfig.h"
#include "backend/SystemBackend.h"
#include "qml/VantrelSaveDialog.h"

#include "AnalysisBackendFixture.h"
#include "BoundaryFixture.h"
#include "ConfigModelsFixture.h"
#include "ScalingModelFixture.h"
#include "TestArtifacts.h"
#include "SpectrumHostFixture.h"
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
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable() { vantrelapp::registerApplicationFonts(); }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // Created here, once the application object exists.
        if (!saveDialog)
            saveDialog = std::make_unique<VantrelSaveDialog>();
        vantrelapp::prepareQmlEngine(*engine, saveDialog.get());
        if (qgetenv("VANTREL_QML_BACKEND") == "double")
            installDoubles(*engine);
        else if (qgetenv("VANTREL_QML_BACKEND") == "real")
            startRealBackend();
        qmlRegisterSingletonInstance("VantrelTest", 1, 0, "FontInfoProbe", &fontInfo);
        qmlRegisterSingletonInstance("VantrelTest", 1, 0, "WindowProbe", &windowProbe);
        qmlRegisterSingletonInstance("VantrelTest", 1, 0, "Boundary", &boundary);
        configModels.install(*engine);
        scalingModels.install(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("testArtifactsDir"), testArtifactsDir());
        spectrumHost.install(*engine);
        analysisBackend.install(*engine);
        systemModel.install(*engine);
    }
    // Runs before the application object goes away, which the widget needs.
    void cleanupTestCase()
    {
        saveDialog.reset();
        analysisBackend.release();
    }

private:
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
    BoundaryFixture boundary;
    ConfigModelsFixture configModels;
    ScalingModelFixture scalingModels;
    SpectrumHostFixture spectrumHost;
    AnalysisBackendFixture analysisBackend;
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
#include "moc_SystemModelFixture.cpp"
