// Qt Quick Test runner with the application's graphics set-up: OpenGL 4.5
// compatibility profile and the Backend QML module linked in statically.
#include <QtQuickTest/quicktest.h>

#include <QQmlEngine>
#include <QQmlContext>
#include <QtQml/qqmlextensionplugin.h>

#include "app/GraphicsSetup.h"
#include "app/QmlSetup.h"

Q_IMPORT_QML_PLUGIN(BackendPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { vantrelapp::registerApplicationFonts(); }
    void qmlEngineAvailable(QQmlEngine* engine) { vantrelapp::prepareQmlEngine(*engine, nullptr); }
};

int main(int argc, char** argv)
{
    vantrelapp::setDefaultGraphicsFormat();
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "vantrel_qml", nullptr, &setup);
}

#include "main.moc"
