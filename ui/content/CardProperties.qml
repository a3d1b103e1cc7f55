import QtQuick
import Backend
import CustomStyles

// What the system knows about the card in one slot: type, serials and version.
// The values come from the device: shown plain, selectable, never editable.
MovableModal {
    id: accessoryCardPropertiesRoot

    required property int chassisNum
    required property int slotNum

    // Asked once on creation and again only when the card changes: the rows are
    // not refreshed while the modal is open.
    property bool __ready: false

    function __loadRows() {
        propertiesList.model = systemBackend.getCardProperties(chassisNum, slotNum)
    }

    onChassisNumChanged: if (__ready) __loadRows()
    onSlotNumChanged: if (__ready) __loadRows()
    Component.onCompleted: {
        __ready = true
        __loadRows()
    }

    blockMouseEvents: true
    modalWidth: 400
    modalHeight: 250
    modalTital: "Accessory Card Properties"

    ListView {
        id: propertiesList
        objectName: "propertiesList"
        anchors.fill: parent
        anchors.margins: 10
        spacing: 5
        delegate: Row {
            required property var modelData

            Text {
                objectName: "propertyKey"
                text: (parent.modelData.key === undefined ? "" : OutsideText.shown(parent.modelData.key)) + ": "
                textFormat: Text.PlainText
                font: vantrelTheme.size14Font
                color: "white"
            }
            TextEdit {
                objectName: "propertyValue"
                text: parent.modelData.value === undefined ? "" : OutsideText.shown(String(parent.modelData.value))
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.NoWrap
                cursorVisible: false
                font: vantrelTheme.size14Font
                color: "white"
            }
        }
    }
}
