import QtQuick 2.15
import QtQuick.Controls 2.15
import Backend

// Labelled paradigm field with a folder icon beside it.
Item {
    id: paradigmDropdown
    width: 847
    height: 60

    Rectangle {
        id: paradigmBackground
        anchors.fill: parent
        anchors.topMargin: 20
        anchors.rightMargin: 45
        anchors.leftMargin: 0
        color: "#4b5c63"
        radius: 6
        border.color: "#ffffff"
        border.width: 1

        TextInput {
            id: paradigmInput
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.topMargin: 8
            anchors.rightMargin: 13
            anchors.bottomMargin: 8
            color: "#ffffff"
            font.family: "Montserrat"
            font.pixelSize: 20
            selectedTextColor: "#fb7d00"
            selectionColor: "#ffffff"
            maximumLength: 25
        }

        Label {
            id: paradigmLabel
            anchors.left: parent.left
            anchors.leftMargin: 15
            anchors.top: parent.top
            anchors.topMargin: -21
            text: qsTr("Paradigm")
            color: "#ffffff"
            font.family: "Montserrat"
            font.styleName: "Medium"
            font.pixelSize: 16
        }

        IconButton {
            id: buttonRoot
            width: 28
            height: 28
            iconPath: "icons/FolderIcon.svg"
            anchors.verticalCenter: paradigmInput.verticalCenter
            anchors.left: parent.right
            anchors.leftMargin: 6
        }
    }
}
