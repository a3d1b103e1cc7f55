import QtQuick

StepButtonFace {
    id: buttonRoot

    property bool increase: true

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
}
