import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 1920
    height: 1080
    visible: true
    title: "Vantrel GUI " + systemBackend.getApplicationVersionSemantic()

    readonly property int guiMode: systemBackend.guiMode
    readonly property bool releaseNotesMode: guiMode === GuiModeClass.GUI_MODE_RELEASE_NOTES
}
