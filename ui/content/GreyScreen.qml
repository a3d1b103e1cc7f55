import QtQuick
import QtQuick.Timeline
import CustomStyles

// The veil under the start-up, update and release-notes dialogs: dark at first,
// then fading to a translucent slate; it takes every press and hover. What a host
// declares inside it is drawn above the veil.
Item {
    id: greyScreenRoot

    width: 1920
    height: 1080
    state: "backgroundClear"

    Rectangle {
        id: greyOutRectangle
        objectName: "greyOutRectangle"
        anchors.fill: parent
        color: Colors.or_gray1
    }

    MouseArea {
        id: veilArea
        anchors.fill: greyOutRectangle
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onClicked: greyScreenRoot.state = "backgroundClear"
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Timeline {
        id: backgroundFadeIn
        startFrame: 0
        endFrame: 60
        enabled: true
        animations: [
            TimelineAnimation {
                id: screenoverlayfadein
                duration: 10
                running: true
                loops: 1
                from: 0
                to: 60
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.455, 0.03, 0.515, 0.955, 1, 1]
                onFinished: greyScreenRoot.state = "backgroundOpaque"
            }
        ]
    }

    states: [
        State {
            name: "backgroundClear"
            PropertyChanges { target: greyOutRectangle; color: Colors.or_gray1; opacity: 1 }
            PropertyChanges { target: backgroundFadeIn; currentFrame: 0; enabled: true }
            PropertyChanges { target: screenoverlayfadein; running: true }
        },
        State {
            name: "backgroundOpaque"
            PropertyChanges { target: greyOutRectangle; color: "#4b5c63"; opacity: 0.804 }
            PropertyChanges { target: backgroundFadeIn; enabled: false }
            PropertyChanges { target: screenoverlayfadein; running: false }
        }
    ]

    transitions: [
        Transition {
            from: "backgroundClear"
            to: "backgroundOpaque"
            ParallelAnimation {
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation {
                        target: backgroundFadeIn
                        property: "currentFrame"
                        duration: 2000
                        easing.type: Easing.BezierSpline
                        easing.bezierCurve: [0.638, 0.632, 0.943, 0.49, 1, 1]
                    }
                }
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation {
                        target: greyOutRectangle
                        properties: "anchors.rightMargin,anchors.leftMargin,anchors.bottomMargin,anchors.topMargin"
                        duration: 2000
                    }
                }
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation {
                        target: greyOutRectangle
                        property: "opacity"
                        duration: 2000
                    }
                }
            }
        }
    ]
}
