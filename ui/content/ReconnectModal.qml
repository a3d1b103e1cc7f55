import QtQuick
import "components"

// Stand-in of the update panel: its title and a running busy indicator.
Modal {
    id: reconnectRoot

    width: 500
    height: 300

    Text {
        id: titleText
        anchors.top: parent.top
        anchors.topMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Updating"
        color: "white"
        font.family: "Montserrat"
        font.pixelSize: 20
    }

    WhiteBusyIndicator {
        anchors.centerIn: parent
        width: 48
        height: 48
        running: true
    }

    Text {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        text: "ReconnectModal"
        color: "white"
        font.family: "Montserrat"
        font.pixelSize: 12
    }
}
