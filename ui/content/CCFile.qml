import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend
import "components"

// Control-centre page of analysis mode: the recording's helmet layout and, once
// an epoch average exists, its field map with the time bar and the map's legend.
// Four frames that do not overlap, so every click lands in exactly one.
Item {
    id: fileRoot

    readonly property var backend: systemBackend.analysisBackend
    // The sampling frequency has no signal of its own; it changes with the average.
    readonly property real sfreq: backend && backend.topoReady ? backend.getSamplingFrequency() : 1
    property bool topoVisible: true
    // Kept here, not in the panel's content, which goes away with the panel.
    property real topoMinOverride: NaN
    property real topoMaxOverride: NaN
    readonly property real topoEffectiveMin: isNaN(topoMinOverride) ? -backend.topoColorRange : topoMinOverride
    readonly property real topoEffectiveMax: isNaN(topoMaxOverride) ? backend.topoColorRange : topoMaxOverride
    // Inverted limits would make the map fall back silently to another range;
    // give it the automatic one, as the legend's orange boxes say.
    readonly property bool topoRangeInverted: !(topoEffectiveMin < topoEffectiveMax)
    readonly property bool mapShown: topoVisible && backend.topoReady

    readonly property alias twoDView: twoDView
    readonly property alias topoMap: topoMap
    readonly property alias timeSlider: timeSlider
    readonly property alias playAnimation: playAnimation
    readonly property alias topomapPanel: topomapPanel
    readonly property alias topoToggle: topoToggle

    function sweepDuration(start, post, span) {
        return Math.max(200, 3000 * (post - start) / span)
    }

    function togglePlay() {
        if (playAnimation.running) {
            playAnimation.stop()
            return
        }
        const pre = backend.topoPreStimSec
        const post = backend.topoPostStimSec
        const span = post - pre
        let start = backend.topoMarkerSec
        if (start >= post - timeSlider.stepSize)
            start = pre
        backend.topoMarkerSec = start
        playAnimation.from = start
        playAnimation.to = post
        playAnimation.duration = sweepDuration(start, post, span)
        playAnimation.start()
    }

    function snapToTrigger() {
        const wasRunning = playAnimation.running
        if (wasRunning)
            playAnimation.stop()
        backend.topoMarkerSec = 0
        if (!wasRunning)
            return
        const pre = backend.topoPreStimSec
        const post = backend.topoPostStimSec
        playAnimation.from = 0
        playAnimation.to = post
        playAnimation.duration = sweepDuration(0, post, post - pre)
        playAnimation.start()
    }

    anchors.fill: parent

    NumberAnimation {
        id: playAnimation
        target: fileRoot.backend
        property: "topoMarkerSec"
        easing.type: Easing.Linear
        from: fileRoot.backend ? fileRoot.backend.topoPreStimSec : 0
        to: fileRoot.backend ? fileRoot.backend.topoPostStimSec : 0
        duration: 3000
    }

    Item {
        id: leftFrame
        objectName: "leftFrame"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: bottomFrame.top
        width: 150

        Row {
            id: topoToggleRow
            objectName: "topoToggleRow"
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            visible: fileRoot.backend.topoReady

            VantrelSwitch {
                id: topoToggle
                objectName: "topoToggle"
                anchors.verticalCenter: parent.verticalCenter
                checked: fileRoot.topoVisible
                onClicked: fileRoot.topoVisible = checked
            }
            VantrelLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Topomap")
                font.pixelSize: 14
            }
        }
    }

    Item {
        id: rightFrame
        objectName: "rightFrame"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bottomFrame.top
        width: 210

        LayerConfigPanel {
            id: topomapPanel
            objectName: "topomapPanel"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            title: qsTr("Topomap")
            iconSource: "NetworkNodesIcon.svg"
            active: fileRoot.mapShown
            contentComponent: topomapContentComponent
        }
    }

    Component {
        id: topomapContentComponent

        TopomapLayerConfigContent {
            autoRange: fileRoot.backend.topoColorRange
            currentMin: fileRoot.topoMinOverride
            currentMax: fileRoot.topoMaxOverride
            onMinOverrideCommitted: (value) => fileRoot.topoMinOverride = value
            onMaxOverrideCommitted: (value) => fileRoot.topoMaxOverride = value
        }
    }

    Item {
        id: centerFrame
        objectName: "centerFrame"
        anchors.left: leftFrame.right
        anchors.right: rightFrame.left
        anchors.top: parent.top
        anchors.bottom: bottomFrame.top

        ScrollView {
            id: twoDScroll
            objectName: "twoDScroll"
            anchors.fill: parent
            anchors.topMargin: 10
            clip: true
            contentWidth: twoDContent.width
            contentHeight: twoDContent.height
            ScrollBar.vertical.policy: ScrollBar.AlwaysOff
            ScrollBar.horizontal.policy: ScrollBar.AsNeeded

            Item {
                id: twoDContent
                objectName: "twoDContent"
                // From the frame's anchors only, never from the children: no binding loop.
                width: Math.max(centerFrame.width, twoDView.helmetSize)
                height: Math.max(centerFrame.height - 10, twoDView.helmetSize)

                TwoDView {
                    id: twoDView
                    objectName: "twoDView"
                    backend: fileRoot.backend
                    compactIndicators: fileRoot.mapShown

                    TopoMapItem {
                        id: topoMap
                        objectName: "topoMap"
                        anchors.fill: parent
                        z: 0
                        visible: fileRoot.mapShown
                        positions: fileRoot.backend.topoPositions
                        values: fileRoot.backend.topoReady ? fileRoot.backend.getTopoValuesAtSample(timeSlider.sampleIndex) : []
                        minValue: fileRoot.topoRangeInverted ? -fileRoot.backend.topoColorRange : fileRoot.topoEffectiveMin
                        maxValue: fileRoot.topoRangeInverted ? fileRoot.backend.topoColorRange : fileRoot.topoEffectiveMax
                        gridSize: 256
                        maskRadius: 43
                        maskCenter: Qt.point(50, 52)
                    }
                }
            }
        }
    }

    Item {
        id: bottomFrame
        objectName: "bottomFrame"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        height: 48

        Item {
            id: timeBar
            objectName: "timeBar"
            anchors.fill: parent
            visible: fileRoot.mapShown

            ToolbarIcon {
                id: playButton
                objectName: "playButton"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                iconSource: playAnimation.running ? "icons/PauseIcon.svg" : "icons/PlayIcon.svg"
                onClicked: fileRoot.togglePlay()
            }

            VantrelLabel {
                id: startLabel
                objectName: "startLabel"
                anchors.left: playButton.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 14
                text: fileRoot.backend.topoPreStimSec.toFixed(3) + " s"
            }

            Slider {
                id: timeSlider
                objectName: "timeSlider"

                readonly property int sampleIndex: {
                    const raw = Math.round((value - fileRoot.backend.topoPreStimSec) * fileRoot.sfreq)
                    const maxIdx = Math.max(0, fileRoot.backend.topoSampleCount - 1)
                    return Math.min(maxIdx, Math.max(0, raw))
                }
                readonly property real handleWidth: handle ? handle.width : 0

                anchors.left: startLabel.right
                anchors.leftMargin: 10
                anchors.right: endLabel.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                height: 48
                padding: 0
                leftPadding: 0
                rightPadding: 0
                topPadding: 0
                bottomPadding: 0
                from: fileRoot.backend.topoPreStimSec
                to: fileRoot.backend.topoPostStimSec
                stepSize: fileRoot.sfreq > 0 ? 1 / fileRoot.sfreq : 0.001
                snapMode: Slider.NoSnap

                onMoved: fileRoot.backend.topoMarkerSec = value

                background: Rectangle {
                    objectName: "sliderTrack"
                    x: timeSlider.leftPadding
                    y: timeSlider.topPadding + (timeSlider.availableHeight - height) / 2
                    implicitWidth: 200
                    implicitHeight: 3
                    width: timeSlider.availableWidth
                    height: 3
                    radius: 1.5
                    color: Colors.or_gray3

                    Rectangle {
                        objectName: "sliderFill"
                        width: timeSlider.visualPosition * parent.width
                        height: parent.height
                        radius: 1.5
                        color: Colors.or_blue
                    }
                }

                handle: Rectangle {
                    objectName: "sliderHandle"
                    x: timeSlider.leftPadding + timeSlider.visualPosition * (timeSlider.availableWidth - width)
                    y: timeSlider.topPadding + (timeSlider.availableHeight - height) / 2
                    width: 8
                    height: 22
                    radius: 4
                    color: timeSlider.pressed ? Colors.or_darkblue : Colors.or_gray3
                    border.color: "#bdbebf"
                }
            }

            // The slider follows the marker except during the operator's own gesture.
            Binding {
                target: timeSlider
                property: "value"
                value: fileRoot.backend.topoMarkerSec
                when: !timeSlider.pressed
                restoreMode: Binding.RestoreNone
            }

            Item {
                id: triggerTick
                objectName: "triggerTick"

                readonly property real span: timeSlider.to - timeSlider.from

                z: 20
                width: triggerLabel.implicitWidth + 8
                height: timeSlider.height
                y: timeSlider.y
                x: span > 0
                   ? timeSlider.x + timeSlider.leftPadding + timeSlider.handleWidth / 2
                     + (0 - timeSlider.from) / span * (timeSlider.availableWidth - timeSlider.handleWidth) - width / 2
                   : timeSlider.x
                visible: timeSlider.visible && timeSlider.to > timeSlider.from

                VantrelLabel {
                    id: triggerLabel
                    objectName: "triggerLabel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: parent.height / 2 + 13
                    text: qsTr("Trigger")
                    font.pixelSize: 13
                    font.bold: true
                }

                MouseArea {
                    objectName: "triggerArea"
                    anchors.fill: triggerLabel
                    cursorShape: Qt.PointingHandCursor
                    onClicked: fileRoot.snapToTrigger()
                }
            }

            Canvas {
                id: triggerArrow
                objectName: "triggerArrow"
                z: -1
                width: 16
                height: 14
                x: triggerTick.x + (triggerTick.width - width) / 2
                y: timeSlider.y + timeSlider.height / 2
                visible: triggerTick.visible
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.fillStyle = "white"
                    ctx.beginPath()
                    ctx.moveTo(0, height)
                    ctx.lineTo(width, height)
                    ctx.lineTo(width / 2, 0)
                    ctx.closePath()
                    ctx.fill()
                }
            }

            VantrelLabel {
                id: endLabel
                objectName: "endLabel"
                anchors.right: currentLabel.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 14
                text: fileRoot.backend.topoPostStimSec.toFixed(3) + " s"
            }

            VantrelLabel {
                id: currentLabel
                objectName: "currentLabel"
                readonly property real marker: fileRoot.backend.topoMarkerSec
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 80
                font.pixelSize: 14
                font.bold: true
                // No "-0.000 s" as the marker passes the stimulus.
                text: (Math.abs(marker) < 5e-4 ? 0 : marker).toFixed(3) + " s"
            }
        }
    }
}
