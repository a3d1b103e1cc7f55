import QtQuick
import CustomStyles

Rectangle {
    id: buttonRoot

    property bool upArrow: true

    signal clicked()

    width: 30
    height: 30
    color: Colors.or_blue
    border.width: 1
    border.color: "#ffffff"
    radius: 3
    opacity: enabled ? 1.0 : 0.5

    Canvas {
        id: arrowCanvas
        anchors.fill: parent
        anchors.leftMargin: 0.2 * buttonRoot.width
        anchors.rightMargin: 0.2 * buttonRoot.width
        anchors.topMargin: 0.3 * buttonRoot.height
        anchors.bottomMargin: 0.3 * buttonRoot.height
        rotation: buttonRoot.upArrow ? 0 : 180

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.moveTo(0, height)
            ctx.lineTo(width / 2, 0)
            ctx.lineTo(width, height)
            ctx.closePath()
            ctx.fillStyle = "#ffffff"
            ctx.fill()
        }
    }

    MouseArea {
        id: buttonMouseArea
        anchors.fill: parent
        onClicked: buttonRoot.clicked()
    }
}
