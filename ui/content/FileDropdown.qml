import QtQuick 2.15
import QtQuick.Controls 2.15
import Backend

// Labelled file-name field; reports every change of its text.
Item {
    id: fileDropdown

    readonly property alias filename: fileInput.text
    property alias displayText: fileInput.text

    signal update(string s)

    width: 422
    height: 60

    Rectangle {
        id: fileBackground
        anchors.fill: parent
        anchors.topMargin: 21
        color: "#4b5c63"
        radius: 6
        border.color: "#ffffff"
        border.width: 1
        clip: true

        TextInput {
            id: fileInput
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
            maximumLength: 256
            onTextChanged: fileDropdown.update(text)
            onEditingFinished: fileDropdown.update(text)
        }
    }

    Label {
        id: fileLabel
        anchors.left: fileBackground.left
        anchors.leftMargin: 15
        anchors.bottom: fileBackground.top
        text: qsTr("File")
        color: "#ffffff"
        font.family: "Montserrat Medium"
        font.styleName: "Medium"
        font.pixelSize: 16
    }
}
