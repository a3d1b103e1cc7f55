import QtQuick 2.15
import QtQuick.Controls 2.15

// Pause icon that turns into a play icon once clicked.
Item {
    id: pausePlay
    width: 50
    height: 50
    state: "Pause"

    Image {
        id: pauseIcon
        anchors.verticalCenter: parent.verticalCenter
        anchors.horizontalCenter: parent.horizontalCenter
        source: "icons/PauseIcon.svg"
        sourceSize: Qt.size(39, 39)
        antialiasing: true
        fillMode: Image.PreserveAspectFit
    }

    Image {
        id: playIcon
        width: 39
        height: 39
        anchors.verticalCenter: parent.verticalCenter
        anchors.horizontalCenter: parent.horizontalCenter
        source: "icons/PlayIcon.svg"
        sourceSize: Qt.size(39, 39)
        visible: false
        antialiasing: true
        fillMode: Image.PreserveAspectFit
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent

        Connections {
            target: mouseArea
            function onClicked() { pausePlay.state = "Play" }
        }
    }

    states: [
        State {
            name: "Pause"
        },
        State {
            name: "Play"
            PropertyChanges { target: playIcon; visible: true }
            PropertyChanges { target: pauseIcon; visible: false }
        }
    ]
}
