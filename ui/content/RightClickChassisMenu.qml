import QtQuick
import QtQuick.Controls

// Right-click menu layout for the chassis view: choosing an entry only moves
// the highlight.
Rectangle {
    id: backgroundRectangle
    width: 220
    height: 160
    implicitWidth: 300
    implicitHeight: 200
    anchors.fill: parent
    anchors.bottomMargin: 0
    color: "#4b5c63"
    radius: 6
    border.width: 2
    border.color: "#ffffff"

    ListModel {
        id: nameModel
        ListElement { name: "Sensor Info" }
        ListElement { name: "Show Sensor Data" }
        ListElement { name: "Restart Sensor" }
        ListElement { name: "Mark as bad" }
        ListElement { name: "Turn Off Sensor" }
    }

    Component {
        id: nameDelegate

        Text {
            id: entry

            required property int index
            required property string name
            readonly property ListView __lv: ListView.view

            anchors.left: parent ? parent.left : undefined
            anchors.leftMargin: 10
            color: "#ffffff"
            text: name
            font.family: "Montserrat"
            font.pixelSize: 20
            font.styleName: "Medium"
            lineHeight: 1.2
            lineHeightMode: Text.ProportionalHeight

            MouseArea {
                anchors.fill: parent
                onClicked: entry.__lv.currentIndex = entry.index
            }
        }
    }

    ListView {
        id: listView
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: 3
        anchors.leftMargin: 0
        anchors.rightMargin: 0
        model: nameModel
        delegate: nameDelegate
        spacing: 0
        clip: true
        focus: true

        highlight: Rectangle {
            anchors.left: parent ? parent.left : undefined
            anchors.right: parent ? parent.right : undefined
            color: "#27637a"
            border.color: "white"
            border.width: 1
        }
    }

    Text {
        id: label
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        color: "#ffffff"
        font.family: "Montserrat"
        font.pixelSize: 16
        font.styleName: "Medium"
    }
}
