import QtQuick
import Backend
import QtQuick.Timeline 1.0
import CustomStyles 1.0

// Recording lamp: grey with a red dot while idle, a red disc pulsing to white
// while a recording runs.
Item {
    id: recordingIndicatorRoot

    property alias circleBackgroundColor: circleBackground.color
    property bool isRecording: false

    width: 64
    height: 60
    state: systemBackend.recordingActive ? "Running" : "Disabled"

    Text {
        id: labelText
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Recorder")
        color: Colors.or_darkblue
        font: vantrelTheme.size12Label
    }

    Rectangle {
        id: circleBackgroundRed
        width: 40
        height: 40
        anchors.top: parent.top
        anchors.topMargin: 0
        anchors.horizontalCenter: parent.horizontalCenter
        color: "#b3151b"
        radius: 20
        border.color: "#69777d"
        border.width: 2
        smooth: true
    }

    Rectangle {
        id: circleBackground
        width: 40
        height: 40
        anchors.top: parent.top
        anchors.topMargin: 0
        anchors.horizontalCenter: parent.horizontalCenter
        color: "#F5F6F6"
        radius: 20
        border.color: "#69777d"
        border.width: 2
        enabled: false
        smooth: true
        antialiasing: true
    }

    Rectangle {
        id: rectangle
        x: 24
        y: 12
        width: 16
        height: 16
        color: "#b3151b"
        radius: 8
    }

    Timeline {
        id: recordingRunning
        startFrame: 0
        endFrame: 1000
        enabled: true
        animations: [
            TimelineAnimation {
                id: recording
                from: 0
                to: 1000
                duration: 1000
                loops: -1
                pingPong: true
                running: false
                onFinished: recordingIndicatorRoot.state = "Ready"
            }
        ]

        KeyframeGroup {
            target: circleBackgroundRed
            property: "color"
            Keyframe { frame: 0; value: "#b3151b" }
            Keyframe { frame: 1000; value: "#ffffff" }
        }
    }

    Timeline {
        id: recordingrunning
        startFrame: 0
        endFrame: 1000
        enabled: false
        animations: [
            TimelineAnimation {
                id: redtowhite
                from: 0
                to: 1000
                duration: 1000
                loops: -1
                pingPong: true
                running: false
            }
        ]

        KeyframeGroup {
            target: circleBackgroundRed
            property: "color"
            Keyframe { frame: 1000; value: "#ffffff"; easing.bezierCurve: [0.455, 0.03, 0.515, 0.955, 1, 1] }
            Keyframe { frame: 0; value: "#b3151b"; easing.bezierCurve: [0.645, 0.045, 0.355, 1, 1, 1] }
        }
    }

    states: [
        State {
            name: "Disabled"
            PropertyChanges { target: circleBackground; color: "#ced2d4" }
            PropertyChanges { target: recordingrunning; enabled: false }
            PropertyChanges { target: redtowhite; running: false }
        },
        State {
            name: "Ready"
            PropertyChanges { target: circleBackgroundRed; border.color: "#27637a" }
            PropertyChanges { target: circleBackground; color: "#ffffff" }
            PropertyChanges { target: recordingrunning; enabled: false }
            PropertyChanges { target: redtowhite; running: false }
        },
        State {
            name: "Running"
            PropertyChanges { target: circleBackgroundRed; border.color: "#27637a" }
            PropertyChanges { target: circleBackground; visible: false }
            PropertyChanges { target: rectangle; visible: false }
            PropertyChanges { target: recording; running: false }
            PropertyChanges { target: recordingrunning; enabled: true }
            PropertyChanges { target: redtowhite; running: true }
        }
    ]
}
