import QtQuick
import Backend
import CustomStyles
import "components"

// The average of the enabled epochs, with the marker of the time at which the
// topographic map of the average is drawn. The marker time is the backend's, shared
// with the main window's file page.
VantrelWidgetHolder {
    id: averageRoot

    required property var backend

    function loadAverage() {
        if (backend.epochCount > 0)
            backend.loadEpochAverageIntoGraph(epochGraph)
        else
            epochGraph.clear()
    }

    component MarkerCap: Canvas {
        property bool flipped: false
        width: 14
        height: 10
        onFlippedChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.clearRect(0, 0, width, height)
            ctx.fillStyle = Colors.or_teal
            ctx.beginPath()
            if (flipped) {
                ctx.moveTo(0, 10)
                ctx.lineTo(14, 10)
                ctx.lineTo(7, 0)
            } else {
                ctx.moveTo(0, 0)
                ctx.lineTo(14, 0)
                ctx.lineTo(7, 10)
            }
            ctx.closePath()
            ctx.fill()
        }
    }

    widgetLabel: qsTr("Grand\nAverage")

    Component.onCompleted: loadAverage()

    Connections {
        target: averageRoot.backend
        function onEpochCountChanged() { averageRoot.loadAverage() }
        function onEpochExclusionChanged(eventIdx, excluded) { averageRoot.loadAverage() }
    }

    toolbarContent: [
        VantrelLabel {
            objectName: "channelCountLabel"
            width: 110
            horizontalAlignment: Text.AlignRight
            font.pixelSize: 16
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            text: averageRoot.backend.averageChannelCount + qsTr(" Channels")
        },
        VantrelLabel {
            objectName: "averageCountLabel"
            width: 80
            horizontalAlignment: Text.AlignRight
            font.pixelSize: 16
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            textFormat: Text.RichText
            // Built here from a number only; nothing of the recording goes in.
            text: "N<sub>ave</sub>=" + averageRoot.backend.enabledEpochCount
        }
    ]

    Rectangle {
        id: body
        width: averageRoot.contentWidth
        height: averageRoot.contentHeight
        color: Colors.or_gray3

        EpochGraph {
            id: epochGraph
            objectName: "epochGraph"
            anchors.top: parent.top
            anchors.topMargin: 10
            anchors.left: parent.left
            anchors.leftMargin: 15
            anchors.right: parent.right
            anchors.rightMargin: 15
            anchors.bottom: epochTimeAxis.top
            anchors.bottomMargin: 2
        }

        Item {
            id: timeMarker
            objectName: "timeMarker"

            readonly property real span: epochGraph.maxTimeMs - epochGraph.minTimeMs
            readonly property real centre: epochGraph.x
                                           + (averageRoot.backend.topoMarkerSec * 1000 - epochGraph.minTimeMs)
                                             / span * epochGraph.width

            z: 10
            x: centre - width / 2
            y: epochGraph.y
            width: 14
            height: epochGraph.height
            visible: averageRoot.backend.topoReady && epochGraph.maxTimeMs > epochGraph.minTimeMs

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 3
                height: parent.height
                color: Colors.or_teal
                opacity: 0.85
            }
            MarkerCap {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.verticalCenter: parent.top
            }
            MarkerCap {
                flipped: true
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.verticalCenter: parent.bottom
            }
            MouseArea {
                objectName: "markerDragArea"
                // Line and caps.
                anchors.fill: parent
                anchors.topMargin: -5
                anchors.bottomMargin: -5
                cursorShape: Qt.SizeHorCursor
                // The scrolling holder must not take the drag over.
                preventStealing: true
                onPositionChanged: function (mouse) {
                    if (!pressed)
                        return
                    const span = epochGraph.maxTimeMs - epochGraph.minTimeMs
                    if (span <= 0)
                        return
                    const x = mapToItem(epochGraph, mouse.x, mouse.y).x
                    let t = epochGraph.minTimeMs + (x / epochGraph.width) * span
                    t = Math.max(epochGraph.minTimeMs, Math.min(epochGraph.maxTimeMs, t))
                    averageRoot.backend.topoMarkerSec = t / 1000
                }
            }
        }

        MouseArea {
            id: graphClickArea
            objectName: "graphClickArea"
            x: epochGraph.x
            y: epochGraph.y
            width: epochGraph.width
            height: epochGraph.height
            enabled: averageRoot.backend.topoReady
            onClicked: function (mouse) {
                const span = epochGraph.maxTimeMs - epochGraph.minTimeMs
                if (span <= 0)
                    return
                const t = epochGraph.minTimeMs + (mouse.x / epochGraph.width) * span
                averageRoot.backend.topoMarkerSec = t / 1000
            }
        }

        EpochTimeAxisLabels {
            id: epochTimeAxis
            objectName: "epochTimeAxis"
            epochGraph: epochGraph
            x: epochGraph.x
            width: epochGraph.width
            height: 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
        }
    }
}
