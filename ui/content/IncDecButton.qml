import QtQuick
import CustomStyles

Rectangle {
    id: buttonRoot

    property bool increase: true

    signal clicked()

    width: 30
    height: 30
    color: Colors.or_blue
    border.width: 1
    border.color: "#ffffff"
    radius: 3
    // `enabled` is the effective value, so a disabled parent dims the button too.
    opacity: enabled ? 1.0 : 0.5

    Canvas {
        id: signCanvas
        anchors.centerIn: parent
        height: buttonRoot.height / 2
        width: height

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 2
            ctx.strokeStyle = "white"
            ctx.beginPath()
            ctx.moveTo(0, height / 2)
            ctx.lineTo(width, height / 2)
            if (buttonRoot.increase) {
                ctx.moveTo(width / 2, 0)
                ctx.lineTo(width / 2, height)
            }
            ctx.stroke()
        }
    }

    MouseArea {
        id: buttonMouseArea
        anchors.fill: parent
        onClicked: buttonRoot.clicked()
    }
}
