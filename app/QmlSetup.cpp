#include "app/QmlSetup.h"

#include "backend/SystemBackend.h"
#include "qml/DeviceMetaTypes.h"
#include "qml/VantrelSaveDialog.h"

#include <QFont>
#include <QFontDatabase>
#include <QQmlContext>
#include <QQmlEngine>

namespace vantrelapp {

void registerApplicationFonts()
{
    static const char* const fonts[] = {
        ":/orlentaworks/Backend/ui/content/fonts/Montserrat-Regular.ttf",
        ":/orlentaworks/Backend/ui/content/fonts/Montserrat-Bold.ttf",
        ":/orlentaworks/Backend/ui/content/fonts/Montserrat-ExtraBold.ttf",
        ":/orlentaworks/Backend/ui/content/fonts/NotoSans-Regular.ttf",
        ":/orlentaworks/Backend/ui/content/fonts/RobotoMono-Regular.ttf",
        ":/orlentaworks/Backend/ui/content/fonts/RobotoMono-Bold.ttf",
        // The QML asks for the family "Montserrat Medium".
        ":/orlentaworks/Backend/ui/content/fonts/Montserrat-Medium.ttf",
    };
    for (const char* font : fonts)
        QFontDatabase::addApplicationFont(QString::fromLatin1(font));
    // The font file names its family with a blank; the QML also writes it without.
    QFont::insertSubstitution(QStringLiteral("RobotoMono"), QStringLiteral("Roboto Mono"));
}

void prepareQmlEngine(QQmlEngine& engine, VantrelSaveDialog* saveDialog)
{
    // Before any document holds or iterates one of the carried values.
    registerDeviceMetaTypes();
    // Qt 6.4 has no default import path for modules under qrc:/qt/qml (the theme).
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("systemBackend"), &SystemBackend::instance());
    engine.rootContext()->setContextProperty(QStringLiteral("vantrelSaveDialog"), saveDialog);
}

} // namespace vantrelapp
