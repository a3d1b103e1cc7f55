import QtQuick
import QtQuick.Controls
import QtQuick.Timeline

// Background panel that slides down when created and back up from its drop button.
Item {
    id: dataVisAnimationRoot
    width: 1600
    height: 530

    Rectangle {
        id: backgroundRectangle
        anchors.fill: parent
        anchors.rightMargin: 0
        anchors.leftMargin: 0
        anchors.topMargin: -504
        anchors.bottomMargin: 530
        color: "#4b5c63"
        radius: 6
        border.color: "#ffffff"
        border.width: 4

        Rectangle {
            id: dropButton
            y: 500
            width: 1600
            height: 30
            anchors.bottom: parent.bottom
            anchors.bottomMargin: -26
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.horizontalCenterOffset: 0
            color: "#4b5c63"
            radius: 6
            border.color: "#ffffff"
            border.width: 2

            Image {
                id: upIcon
                y: 7
                width: 30
                height: 17
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.horizontalCenterOffset: 768
                source: "icons/UpIcon.svg"
                fillMode: Image.PreserveAspectFit
            }

            MouseArea {
                id: dropButtonMouseArea
                anchors.fill: parent

                Connections {
                    target: dropButtonMouseArea
                    function onClicked() { dataVisAnimationRoot.state = "WindowOpen" }
                }
            }
        }
    }

    Timeline {
        id: timeline
        startFrame: 0
        endFrame: 1000
        enabled: true
        animations: [
            TimelineAnimation {
                id: timelineAnimation
                from: 0
                to: 1000
                duration: 1000
                loops: 1
                running: true
            }
        ]
        KeyframeGroup {
            target: backgroundRectangle
            property: "anchors.topMargin"
            Keyframe { frame: 1001; value: -502 }
            Keyframe { frame: 0; value: -504; easing.bezierCurve: [0.86, 0, 0.07, 1, 1, 1] }
            Keyframe { frame: 1000; value: 0 }
        }
        KeyframeGroup {
            target: backgroundRectangle
            property: "anchors.leftMargin"
            Keyframe { frame: 1000; value: 0 }
            Keyframe { frame: 0; value: 0 }
        }
        KeyframeGroup {
            target: backgroundRectangle
            property: "anchors.bottomMargin"
            Keyframe { frame: 1000; value: 0 }
            Keyframe { frame: 0; value: 530 }
        }
        KeyframeGroup {
            target: backgroundRectangle
            property: "anchors.rightMargin"
            Keyframe { frame: 1000; value: 0 }
            Keyframe { frame: 0; value: 0 }
        }
        KeyframeGroup {
            target: dropButton
            property: "width"
            Keyframe { frame: 0; value: 1600 }
            Keyframe { frame: 1000; value: 1600 }
        }
        KeyframeGroup {
            target: dropButton
            property: "height"
            Keyframe { frame: 0; value: 38 }
            Keyframe { frame: 1000; value: 62 }
        }
        KeyframeGroup {
            target: dropButton
            property: "y"
            Keyframe { frame: 0; value: 500 }
            Keyframe { frame: 1000; value: 0 }
        }
        KeyframeGroup {
            target: dropButton
            property: "anchors.bottomMargin"
            Keyframe { frame: 0; value: -34 }
            Keyframe { frame: 1000; value: 468 }
        }
        KeyframeGroup {
            target: upIcon
            property: "y"
            Keyframe { frame: 0; value: 10 }
            Keyframe { frame: 1000; value: 20 }
        }
    }

    Timeline {
        id: timeline1
        startFrame: 0
        endFrame: 1000
        enabled: false
        animations: [
            TimelineAnimation {
                id: timelineAnimation1
                from: 0
                to: 1000
                duration: 1000
                loops: 1
                running: false
            }
        ]
        KeyframeGroup {
            target: backgroundRectangle
            property: "anchors.topMargin"
            Keyframe { frame: 0; value: 0; easing.bezierCurve: [0.785, 0.135, 0.15, 0.86, 1, 1] }
            Keyframe { frame: 1000; value: -504 }
        }
        KeyframeGroup {
            target: backgroundRectangle
            property: "anchors.leftMargin"
            Keyframe { frame: 0; value: 0 }
            Keyframe { frame: 1000; value: 0 }
        }
        KeyframeGroup {
            target: backgroundRectangle
            property: "anchors.bottomMargin"
            Keyframe { frame: 0; value: 0 }
            Keyframe { frame: 1000; value: 530 }
        }
        KeyframeGroup {
            target: backgroundRectangle
            property: "anchors.rightMargin"
            Keyframe { frame: 0; value: 0 }
            Keyframe { frame: 1000; value: 0 }
        }
        KeyframeGroup {
            target: upIcon
            property: "rotation"
            Keyframe { frame: 1000; value: 180 }
        }
        KeyframeGroup {
            target: dropButton
            property: "width"
            Keyframe { frame: 0; value: 1600 }
            Keyframe { frame: 1000; value: 1600 }
        }
        KeyframeGroup {
            target: dropButton
            property: "height"
            Keyframe { frame: 0; value: 62 }
            Keyframe { frame: 1000; value: 38 }
        }
        KeyframeGroup {
            target: dropButton
            property: "y"
            Keyframe { frame: 0; value: 0 }
            Keyframe { frame: 1000; value: 501 }
        }
        KeyframeGroup {
            target: dropButton
            property: "anchors.bottomMargin"
            Keyframe { frame: 0; value: 468 }
            Keyframe { frame: 1000; value: -35 }
        }
        KeyframeGroup {
            target: upIcon
            property: "anchors.horizontalCenterOffset"
            Keyframe { frame: 0; value: 768 }
            Keyframe { frame: 1000; value: 768 }
        }
        KeyframeGroup {
            target: upIcon
            property: "y"
            Keyframe { frame: 0; value: 25 }
            Keyframe { frame: 1000; value: 11 }
        }
    }

    states: [
        State {
            name: "WindowClosed"
            PropertyChanges {
                target: backgroundRectangle
                radius: 6
                anchors.topMargin: 0; anchors.bottomMargin: 0; anchors.leftMargin: 0; anchors.rightMargin: 0
            }
            PropertyChanges { target: timeline; enabled: true }
            PropertyChanges { target: timelineAnimation; running: true }
            PropertyChanges { target: timeline1; enabled: false }
            PropertyChanges { target: timelineAnimation1; running: false }
            PropertyChanges { target: upIcon; y: 20; anchors.horizontalCenterOffset: 768; rotation: 180 }
            PropertyChanges {
                target: dropButton
                y: 0; width: 1600; height: 62; radius: 6; border.width: 4; anchors.bottomMargin: 468
            }
            PropertyChanges { target: dropButtonMouseArea; anchors.bottomMargin: 0 }
        },
        State {
            name: "WindowOpen"
            PropertyChanges { target: timeline1; enabled: true }
            PropertyChanges { target: timelineAnimation1; running: true }
            PropertyChanges {
                target: dropButton
                y: 506; width: 1600; height: 38; radius: 6; border.width: 2
                anchors.horizontalCenterOffset: 0; anchors.bottomMargin: -40
            }
            PropertyChanges { target: dropButtonMouseArea; anchors.leftMargin: 0; anchors.rightMargin: 0 }
            PropertyChanges {
                target: backgroundRectangle
                radius: 6
                anchors.rightMargin: 0; anchors.leftMargin: 0; anchors.topMargin: 26; anchors.bottomMargin: 0
            }
            PropertyChanges { target: upIcon; y: 10; anchors.horizontalCenterOffset: 768 }
        }
    ]

    transitions: [
        Transition {
            id: closedtoopen
            from: "WindowClosed"
            to: "WindowOpen"
            ParallelAnimation {
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: backgroundRectangle; property: "anchors.bottomMargin"; duration: 1000 }
                }
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: backgroundRectangle; property: "anchors.topMargin"; duration: 1000 }
                }
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: backgroundRectangle; property: "anchors.leftMargin"; duration: 1000 }
                }
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: backgroundRectangle; property: "anchors.rightMargin"; duration: 1000 }
                }
            }
        },
        Transition {
            id: opentoclosed
            from: "WindowOpen"
            to: "WindowClosed"
            ParallelAnimation {
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: backgroundRectangle; property: "anchors.bottomMargin"; duration: 2000 }
                }
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: backgroundRectangle; property: "anchors.topMargin"; duration: 2000 }
                }
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: backgroundRectangle; property: "anchors.leftMargin"; duration: 2000 }
                }
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: backgroundRectangle; property: "anchors.rightMargin"; duration: 2000 }
                }
            }
        }
    ]
}
