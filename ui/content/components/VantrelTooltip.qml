import QtQuick
import QtQuick.Controls
import CustomStyles

// White speech bubble with a pointer towards the item it explains, below it or above it.
ToolTip {
    id: root

    property var reference: null
    readonly property int bubbleOffset: 2
    readonly property int minWidth: 50
    readonly property int tipWidth: 8
    readonly property int tipHeight: 12
    readonly property int tipOffset: 30
    property int timeoutInSec: 4
    property bool showBelow: true
    property string tooltipText: "N/A"
    // A long text wraps at this width (0: on one line).
    property real maximumTextWidth: 0

    // Where the pointer's apex stands, from the bubble's left edge. A caller
    // that moves the bubble off its place (to keep it inside the window) sets
    // it, so that the pointer still stands under the item explained.
    property real pointerX: tipOffset
    onPointerXChanged: {
        upTip.requestPaint()
        downTip.requestPaint()
    }

    readonly property point __anchorPoint: {
        var p = parent
        if (!p)
            return Qt.point(0, 0)
        var local = showBelow ? Qt.point(0, p.height + bubbleOffset) : Qt.point(0, -height - bubbleOffset)
        return p.mapToItem(reference, local.x, local.y)
    }

    x: __anchorPoint.x
    y: __anchorPoint.y
    delay: 500
    timeout: timeoutInSec * 1000
    padding: 0
    implicitWidth: bubbleColumn.implicitWidth
    implicitHeight: bubbleColumn.implicitHeight
    contentItem: Item {}

    background: Column {
        id: bubbleColumn
        spacing: 0

        Canvas {
            id: upTip
            width: parent.width
            height: root.tipHeight
            visible: root.showBelow
            onPaint: {
                var ctx = getContext("2d")
                ctx.clearRect(0, 0, width, height)
                ctx.fillStyle = "white"
                ctx.beginPath()
                ctx.moveTo(root.pointerX - root.tipWidth / 2, root.tipHeight)
                ctx.lineTo(root.pointerX + root.tipWidth / 2, root.tipHeight)
                ctx.lineTo(root.pointerX, 0)
                ctx.closePath()
                ctx.fill()
            }
        }

        Rectangle {
            id: bubble
            width: Math.max(bubbleText.width, root.minWidth)
            height: bubbleText.implicitHeight
            color: "white"
            radius: 6

            Text {
                id: bubbleText
                anchors.horizontalCenter: parent.horizontalCenter
                readonly property real unwrappedWidth: Math.ceil(unwrapped.implicitWidth)
                width: root.maximumTextWidth > 0 ? Math.min(unwrappedWidth, root.maximumTextWidth) : unwrappedWidth
                text: root.tooltipText
                // Some explain with outside text, such as a system's name.
                textFormat: Text.PlainText
                color: Colors.or_darkblue
                font.pixelSize: 13
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
            }

            // The text unwrapped, never drawn: its width is what the bubble's text
            // needs; a wrapping text's own implicit width follows the width it is
            // given, so that text cannot tell it.
            Text {
                id: unwrapped
                visible: false
                text: bubbleText.text
                textFormat: bubbleText.textFormat
                font: bubbleText.font
                leftPadding: bubbleText.leftPadding
                rightPadding: bubbleText.rightPadding
            }
        }

        Canvas {
            id: downTip
            width: parent.width
            height: root.tipHeight
            visible: !root.showBelow
            onPaint: {
                var ctx = getContext("2d")
                ctx.clearRect(0, 0, width, height)
                ctx.fillStyle = "white"
                ctx.beginPath()
                ctx.moveTo(root.pointerX - root.tipWidth / 2, 0)
                ctx.lineTo(root.pointerX + root.tipWidth / 2, 0)
                ctx.lineTo(root.pointerX, root.tipHeight)
                ctx.closePath()
                ctx.fill()
            }
        }
    }
}
