import QtQuick
import QtQuick.Controls
import QtQuick.Timeline

// Spectrum header bar: title, tool icons and two cover bars that the axis and
// FFT icons grow or shrink through the panel's states.
Item {
    id: item1
    width: 1670
    height: 60

    Rectangle {
        id: rectangle
        x: 0
        y: 0
        width: 1670
        height: 60
        color: "#69777d"
        radius: 6
        border.color: "#ffffff"

        Text {
            id: text1
            x: 43
            y: 18
            text: qsTr("FFT")
            color: "#ffffff"
            font.family: "Montserrat ExtraBold"
            font.styleName: "Medium"
            font.pixelSize: 20
        }

        Rectangle {
            id: headerDivider1
            x: 196
            y: 8
            width: 3
            height: 41
            color: "#989898"
        }

        Image {
            id: channelIcon
            anchors.left: headerDivider1.right
            anchors.leftMargin: 15
            anchors.verticalCenter: headerDivider1.verticalCenter
            source: "icons/ChannelIcon.svg"
            // Drawn at the row's 39 x 39 icon size.
            sourceSize: Qt.size(39, 39)
            fillMode: Image.PreserveAspectFit

            ToolTip {
                id: channelIconTooltip
                text: "test"
            }

            MouseArea {
                id: channelMouseArea
                anchors.fill: parent
            }
        }

        Image {
            id: filterIcon
            width: 38
            height: 27
            anchors.left: parent.left
            anchors.leftMargin: 263
            anchors.verticalCenter: channelIcon.verticalCenter
            source: "icons/FilterIcon.svg"
            fillMode: Image.PreserveAspectFit
            // Nothing in the panel opens it.
            ToolTip.visible: false
            ToolTip.text: qsTr("Save the active project")

            MouseArea {
                id: filterMouseArea
                anchors.fill: parent
            }
        }

        Image {
            id: axisIcon
            anchors.left: filterIcon.right
            anchors.leftMargin: 12
            anchors.verticalCenter: filterIcon.verticalCenter
            source: "icons/AxisIcon.svg"
            // Drawn at the row's 39 x 39 icon size.
            sourceSize: Qt.size(39, 39)
            fillMode: Image.PreserveAspectFit

            MouseArea {
                id: axisMouseArea
                anchors.fill: parent

                Connections {
                    target: axisMouseArea
                    function onDoubleClicked() { item1.state = "AxisOpen" }
                }

                Connections {
                    target: axisMouseArea
                    function onClicked() { item1.state = "AxisClosed" }
                }
            }
        }

        Image {
            id: fFTIcon
            anchors.left: axisIcon.right
            anchors.leftMargin: 12
            anchors.verticalCenter: axisIcon.verticalCenter
            source: "icons/FFTIcon.svg"
            // Drawn at the row's 39 x 39 icon size.
            sourceSize: Qt.size(39, 39)
            fillMode: Image.PreserveAspectFit

            MouseArea {
                id: fFTMouseArea
                anchors.fill: parent

                Connections {
                    target: fFTMouseArea
                    function onClicked() { item1.state = "FFTClosed" }
                }

                Connections {
                    target: fFTMouseArea
                    function onClicked() { console.log("clicked") }
                }

                Connections {
                    target: fFTMouseArea
                    function onDoubleClicked() { item1.state = "FFTOpen" }
                }
            }
        }

        Rectangle {
            id: headerDivider2
            width: 3
            height: 41
            anchors.left: fFTIcon.right
            anchors.leftMargin: 20
            anchors.verticalCenter: fFTIcon.verticalCenter
            color: "#989898"
        }

        Rectangle {
            id: animatedRectangle
            x: 434
            y: 0
            width: 1019
            height: 58
            visible: false
            color: "#3a96be"
            radius: 6
            border.color: "#ffffff"

            MouseArea {
                id: animatedRectMouseArea
                anchors.fill: parent
            }
        }

        Rectangle {
            id: axisAnimatedRectangle
            x: 434
            y: 0
            width: 1019
            height: 58
            visible: false
            color: "#3a96be"
            radius: 6
            border.color: "#ffffff"

            MouseArea {
                id: axisAimatedRectMouseArea
                anchors.fill: parent
                anchors.leftMargin: 0
                anchors.rightMargin: 0
                anchors.topMargin: 0
                anchors.bottomMargin: 0
            }
        }
    }

    Timeline {
        id: timeline
        startFrame: 0
        endFrame: 1000
        enabled: false
        animations: [
            TimelineAnimation {
                id: timelineAnimation
                from: 0
                to: 1000
                duration: 500
                loops: 1
                running: false
            }
        ]
        KeyframeGroup {
            target: animatedRectangle
            property: "width"
            Keyframe { frame: 0; value: 0 }
            Keyframe { frame: 1000; value: 1070 }
        }
        KeyframeGroup {
            target: animatedRectangle
            property: "height"
            Keyframe { frame: 0; value: 60 }
            Keyframe { frame: 1000; value: 60 }
        }
        KeyframeGroup {
            target: animatedRectangle
            property: "x"
            Keyframe { frame: 0; value: 434 }
            Keyframe { frame: 1000; value: 434 }
        }
        KeyframeGroup {
            target: animatedRectangle
            property: "y"
            Keyframe { frame: 0; value: 0 }
            Keyframe { frame: 1000; value: 0 }
        }
        KeyframeGroup {
            target: animatedRectangle
            property: "opacity"
            Keyframe { frame: 0; value: 0; easing.bezierCurve: [0.77, 0, 0.175, 1, 1, 1] }
            Keyframe { frame: 1000; value: 1 }
        }
    }

    Timeline {
        id: timeline1
        startFrame: 0
        endFrame: 1000
        enabled: false
        animations: [
            TimelineAnimation {
                id: timelineAnimation2
                from: 0
                to: 1000
                duration: 500
                loops: 1
                running: false
            }
        ]
    }

    Timeline {
        id: timeline2
        startFrame: 0
        endFrame: 1000
        enabled: false
        animations: [
            TimelineAnimation {
                id: timelineAnimation1
                from: 0
                to: 1000
                duration: 500
                loops: 1
                running: false
            }
        ]
        KeyframeGroup {
            target: animatedRectangle
            property: "width"
            Keyframe { frame: 2; value: 1070 }
            Keyframe { frame: 1003; value: 0; easing.bezierCurve: [0.645, 0.045, 0.355, 1, 1, 1] }
        }
        KeyframeGroup {
            target: animatedRectangle
            property: "height"
            Keyframe { frame: 2; value: 60 }
            Keyframe { frame: 1002; value: 60 }
        }
        KeyframeGroup {
            target: animatedRectangle
            property: "x"
            Keyframe { frame: 2; value: 434 }
            Keyframe { frame: 1002; value: 434 }
        }
        KeyframeGroup {
            target: animatedRectangle
            property: "y"
            Keyframe { frame: 2; value: 0 }
            Keyframe { frame: 1002; value: 0 }
        }
        KeyframeGroup {
            target: animatedRectangle
            property: "opacity"
            Keyframe { frame: 2; value: 1 }
            Keyframe { frame: 1002; value: 0 }
        }
    }

    Timeline {
        id: axisTimeline
        startFrame: 0
        endFrame: 1000
        enabled: false
        animations: [
            TimelineAnimation {
                id: timelineAnimationAxis
                from: 0
                to: 1000
                duration: 500
                loops: 1
                running: false
            }
        ]
        KeyframeGroup {
            target: axisAnimatedRectangle
            property: "width"
            Keyframe { frame: 0; value: 0; easing.bezierCurve: [0.645, 0.045, 0.355, 1, 1, 1] }
            Keyframe { frame: 1001; value: 1019 }
        }
        KeyframeGroup {
            target: axisAnimatedRectangle
            property: "height"
            Keyframe { frame: 0; value: 58; easing.bezierCurve: [0.645, 0.045, 0.355, 1, 1, 1] }
            Keyframe { frame: 1000; value: 58 }
        }
        KeyframeGroup {
            target: axisAnimatedRectangle
            property: "x"
            Keyframe { frame: 0; value: 434; easing.bezierCurve: [0.645, 0.045, 0.355, 1, 1, 1] }
            Keyframe { frame: 1000; value: 434 }
        }
        KeyframeGroup {
            target: axisAnimatedRectangle
            property: "y"
            Keyframe { frame: 0; value: 0; easing.bezierCurve: [0.645, 0.045, 0.355, 1, 1, 1] }
            Keyframe { frame: 1000; value: 0 }
        }
    }

    Timeline {
        id: axisTimeline2
        startFrame: 0
        endFrame: 1000
        enabled: false
        animations: [
            TimelineAnimation {
                id: timelineAnimation3
                from: 0
                to: 1000
                duration: 500
                loops: 1
                running: false
            }
        ]
        KeyframeGroup {
            target: axisAimatedRectMouseArea
            property: "anchors.rightMargin"
            Keyframe { frame: 0; value: 0 }
        }
        KeyframeGroup {
            target: axisAnimatedRectangle
            property: "width"
            Keyframe { frame: 0; value: 1029; easing.bezierCurve: [0.645, 0.045, 0.355, 1, 1, 1] }
            Keyframe { frame: 1000; value: 0 }
        }
        KeyframeGroup {
            target: axisAnimatedRectangle
            property: "height"
            Keyframe { frame: 0; value: 58; easing.bezierCurve: [0.645, 0.045, 0.355, 1, 1, 1] }
            Keyframe { frame: 1000; value: 58 }
        }
        KeyframeGroup {
            target: axisAnimatedRectangle
            property: "x"
            Keyframe { frame: 0; value: 434; easing.bezierCurve: [0.645, 0.045, 0.355, 1, 1, 1] }
            Keyframe { frame: 1000; value: 434 }
        }
        KeyframeGroup {
            target: axisAnimatedRectangle
            property: "y"
            Keyframe { frame: 0; value: 0; easing.bezierCurve: [0.645, 0.045, 0.355, 1, 1, 1] }
            Keyframe { frame: 1000; value: 0 }
        }
        KeyframeGroup {
            target: axisAnimatedRectangle
            property: "opacity"
            Keyframe { frame: 1000; value: 0 }
        }
    }

    states: [
        State {
            name: "FFTClosed"
            PropertyChanges { target: animatedRectangle; x: 434; y: 0; width: 0; height: 60; opacity: 0; visible: true }
            PropertyChanges { target: timeline; enabled: true }
            PropertyChanges { target: timelineAnimation; running: true }
            PropertyChanges { target: timeline1; enabled: false }
            PropertyChanges { target: timelineAnimation1; running: false }
            PropertyChanges { target: timelineAnimation2; running: false }
            PropertyChanges { target: timeline2; enabled: false }
            PropertyChanges { target: timelineAnimationAxis; running: false }
            PropertyChanges { target: axisTimeline; enabled: false }
            PropertyChanges { target: axisTimeline2; enabled: false }
            PropertyChanges { target: timelineAnimation3; running: false }
            PropertyChanges { target: axisAnimatedRectangle; visible: false; color: "#b4be3e" }
        },
        State {
            name: "FFTOpen"
            PropertyChanges { target: timeline2; enabled: true }
            PropertyChanges { target: timelineAnimationAxis; running: false }
            PropertyChanges { target: timelineAnimation1; running: true }
            PropertyChanges { target: rectangle; color: "#69777d" }
            PropertyChanges {
                target: animatedRectangle
                x: 434; y: 0; width: 0; height: 60; opacity: 0; visible: true; color: "#318bb1"
            }
            PropertyChanges { target: axisTimeline; enabled: false }
            PropertyChanges { target: axisTimeline2; enabled: false }
            PropertyChanges { target: timelineAnimation3; running: false }
        },
        State {
            name: "AxisClosed"
            PropertyChanges { target: animatedRectMouseArea; visible: false }
            PropertyChanges {
                target: axisAnimatedRectangle
                x: 434; y: 0; width: 2; height: 58; visible: true; color: "#b2be3a"
            }
            PropertyChanges {
                target: axisAimatedRectMouseArea
                anchors.leftMargin: 0; anchors.bottomMargin: -2; anchors.topMargin: 2; anchors.rightMargin: 0
            }
            PropertyChanges { target: axisTimeline; enabled: true }
            PropertyChanges { target: timelineAnimationAxis; running: true }
            PropertyChanges { target: axisTimeline2; enabled: false }
            PropertyChanges { target: timelineAnimation3; running: false }
        },
        State {
            name: "AxisOpen"
            PropertyChanges { target: axisAnimatedRectangle; visible: true; color: "#b6be3a" }
            PropertyChanges { target: axisTimeline2; enabled: true }
            PropertyChanges { target: timelineAnimation3; running: true }
            PropertyChanges { target: animatedRectMouseArea; visible: false }
        }
    ]

    transitions: [
        Transition {
            id: transition2
            from: "FFTOpen"
            to: "FFTClosed"
            ParallelAnimation {
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: animatedRectangle; property: "height"; duration: 1000 }
                }
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: animatedRectangle; property: "width"; duration: 1000 }
                }
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: animatedRectangle; property: "x"; duration: 1000 }
                }
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: animatedRectangle; property: "opacity"; duration: 1000 }
                }
                SequentialAnimation {
                    PauseAnimation { duration: 0 }
                    PropertyAnimation { target: animatedRectangle; property: "y"; duration: 1000 }
                }
            }
        }
    ]
}
