import QtQuick
import QtQuick.Controls
import QtQuick.Timeline

// Toolbar strip whose background slides in from the right, pulled by its tab.
// The two keyframe-less timelines only serve as 1000 ms delays. A timeline
// animation also reports "finished" when it is stopped, which entering "Open"
// does; only a delay that ran out in "Closed" may change the state.
Item {
    id: item1
    x: 0
    y: 0
    width: 1000
    height: 52
    state: "Closed"

    Rectangle {
        id: toolbarBckgrdRectangle
        x: 980
        y: 0
        width: item1.width
        height: 52
        color: "#69777d"
        border.color: "#ffffff"

        Rectangle {
            id: openCloseTab
            width: 20
            height: 52
            color: "#1098d2"
            border.color: "#ffffff"

            Image {
                id: upIcon
                anchors.verticalCenter: parent.verticalCenter
                anchors.horizontalCenter: parent.horizontalCenter
                source: "icons/UpIcon.svg"
                rotation: 270
                fillMode: Image.PreserveAspectFit
            }

            MouseArea {
                id: openCloseMouseArea

                Connections {
                    function onClicked() { item1.state = "Closed" }
                }

                Connections {
                    target: openCloseMouseArea
                    function onReleased() { item1.state = "Open" }
                }
            }
        }
    }

    Timeline {
        id: timelineClosedtoOpen
        startFrame: 0
        endFrame: 1000
        enabled: false
        animations: [
            TimelineAnimation {
                id: timelineOpen
                from: 0
                to: 1000
                duration: 1000
                loops: 1
                running: false
                onFinished: {
                    if (item1.state === "Closed")
                        item1.state = "Open"
                }
            }
        ]
    }

    Timeline {
        id: timelineOpentoClosed
        startFrame: 0
        endFrame: 1000
        enabled: false
        animations: [
            TimelineAnimation {
                id: timelineClose
                from: 0
                to: 1000
                duration: 1000
                loops: 1
                running: false
                onFinished: {
                    if (item1.state === "Closed")
                        item1.state = "Closed"
                }
            }
        ]
    }

    states: [
        State {
            name: "Closed"
            PropertyChanges { target: timelineOpen; running: true }
            PropertyChanges { target: timelineClose; running: true }
            PropertyChanges { target: openCloseMouseArea; x: 0; y: 0; width: 20; height: 52 }
            PropertyChanges { target: upIcon; rotation: 90 }
            PropertyChanges { target: timelineOpentoClosed; enabled: true }
        },
        State {
            name: "Open"
            PropertyChanges { target: toolbarBckgrdRectangle; x: 0 }
            PropertyChanges { target: timelineClosedtoOpen; enabled: true }
            PropertyChanges { target: timelineOpen; running: false }
            PropertyChanges { target: timelineClose; running: false }
            PropertyChanges { target: timelineOpentoClosed; enabled: false }
            PropertyChanges { target: upIcon; rotation: 270 }
            PropertyChanges { target: openCloseMouseArea; width: 20; height: 52 }
        }
    ]

    transitions: [
        Transition {
            id: transition
            from: "Closed"
            to: "Open"
            ParallelAnimation {
                SequentialAnimation {
                    PauseAnimation { duration: 50 }
                    PropertyAnimation {
                        target: toolbarBckgrdRectangle
                        property: "x"
                        duration: 966
                        easing.bezierCurve: [0.77, 0, 0.175, 1, 1, 1]
                    }
                }
            }
        },
        Transition {
            id: transitionOpentoClosed
            from: "Open"
            to: "Closed"
            ParallelAnimation {
                SequentialAnimation {
                    PauseAnimation { duration: 50 }
                    PropertyAnimation { target: toolbarBckgrdRectangle; property: "x"; duration: 150 }
                }
            }
        }
    ]
}
