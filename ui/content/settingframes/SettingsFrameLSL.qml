import QtQuick
import CustomStyles
import Backend
import "../components"
import ".."

// LSL page: switches streaming of the live channels on and off.
Item {
    id: frameRoot

    width: parent ? parent.width : 100
    height: content.implicitHeight

    Column {
        id: content
        width: parent.width
        spacing: 15

        SectionColumn {
            sectionLabel: "LSL Streaming"

            VantrelText {
                width: 350
                wrapMode: Text.WordWrap
                color: "white"
                text: "LSL is the lab streaming layer. It allows other programs access to Vantrel streams in real time."
            }
            ModalButton {
                objectName: "lslButton"
                width: 150
                displayText: systemBackend.lslEnabled ? "Disable LSL" : "Enable LSL"
                // Streaming needs a system to name and feed the stream.
                enabled: systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED
                onClicked: systemBackend.toggleLsl()
            }
        }
    }
}
