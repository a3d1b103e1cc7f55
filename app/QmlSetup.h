#pragma once

class QQmlEngine;
class VantrelSaveDialog;

namespace vantrelapp {

inline constexpr const char* kMainQmlUrl = "qrc:/orlentaworks/Backend/ui/content/App.qml";

// Registers the application fonts from the resources (results are not checked)
// and the family substitutions the QML relies on.
void registerApplicationFonts();

// Sets the import path of the theme module and the context properties
// "systemBackend" and "vantrelSaveDialog" on the engine's root context.
void prepareQmlEngine(QQmlEngine& engine, VantrelSaveDialog* saveDialog);

} // namespace vantrelapp
