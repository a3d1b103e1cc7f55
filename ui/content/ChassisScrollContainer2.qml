import QtQuick
import Backend
import QtQuick.Controls

// Chassis overview layout with six sample panels and fixed-step scroll buttons.
Rectangle {
    id: rectangle2
    x: 0
    y: 40
    width: 1218
    height: 740
    opacity: 1
    color: "#4b5c63"
    radius: 0
    border.width: 1
    border.color: "#ffffff"

    Button {
        width: 150
        height: 40
        anchors.left: parent.left
        anchors.leftMargin: 15
        anchors.top: parent.top
        anchors.topMargin: -40
        text: qsTr("Scroll UP")
        flat: true
        font.pixelSize: 16
        font.family: "Montserrat"
        // Deliberately unbounded: the list settles back when dragged.
        onClicked: listView.contentY -= 315
    }

    Button {
        width: 150
        height: 40
        anchors.right: parent.right
        anchors.rightMargin: 15
        anchors.top: parent.top
        anchors.topMargin: -40
        text: qsTr("Scroll Down")
        flat: true
        font.pixelSize: 16
        font.family: "Montserrat"
        onClicked: listView.contentY += 315
    }

    ListModel {
        id: chassisModel
        ListElement { name: "Chassis 1 - Serial Number - Chassis Status - Powered On"; colorCode: "#69777d" }
        ListElement { name: "Chassis 2"; colorCode: "#69777d" }
        ListElement { name: "Chassis 3"; colorCode: "#69777d" }
        ListElement { name: "Chassis 4"; colorCode: "#69777d" }
        ListElement { name: "Chassis 5"; colorCode: "#69777d" }
        ListElement { name: "Chassis 6"; colorCode: "#69777d" }
    }

    Component {
        id: chassisDelegate

        Row {
            id: row1

            required property int index
            required property string name
            required property string colorCode

            Rectangle {
                id: rectangle
                width: 1206
                height: 300
                anchors.top: parent.top
                anchors.topMargin: 30
                color: row1.colorCode
                border.width: 0

                MouseArea {
                    anchors.fill: parent
                    onClicked: listView.currentIndex = row1.index
                }

                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.top: parent.top
                    anchors.topMargin: -24
                    color: "#ffffff"
                    font.family: "Montserrat"
                    font.pixelSize: 16
                    font.styleName: "Regular"
                    font.bold: true
                    textFormat: Text.PlainText
                    text: OutsideText.shown(row1.name)
                }

                Component.onCompleted: console.log("Welcome", row1.index, row1.name)
                Component.onDestruction: console.log("Die", row1.index, row1.name)
            }
        }
    }

    ListView {
        id: listView
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        anchors.topMargin: 10
        anchors.bottomMargin: 0
        model: chassisModel
        delegate: chassisDelegate
        spacing: 30
        cacheBuffer: 330
        clip: true
        focus: true
        onCurrentIndexChanged: console.log("Clicked on", currentIndex)

        header: Rectangle {
            id: rectangle1
            anchors.left: parent ? parent.left : undefined
            anchors.right: parent ? parent.right : undefined
            height: 30
            color: "#4b5c63"

            Text {
                anchors.centerIn: parent
                color: "#ffffff"
                font.family: "Montserrat"
                font.pixelSize: 18
                font.styleName: "Bold"
                text: "Vantrel Chassis  - Demo"
            }
        }

        footer: Rectangle {
            anchors.left: parent ? parent.left : undefined
            anchors.right: parent ? parent.right : undefined
            height: 40
            color: "#4b5c63"
        }

        highlight: Rectangle {
            width: 1160
            height: 400
            anchors.left: parent ? parent.left : undefined
            anchors.right: parent ? parent.right : undefined
            z: 0
            color: "#52a79f"
            border.width: 0
        }
    }
}
