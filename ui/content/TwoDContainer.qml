import QtQuick

// Layout of a 2D sensor display: numbered cells in random colours under a curve.
Item {
    id: container
    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: "yellow"
    }

    SensorIndicator2D {
        id: darkSquare
        anchors.fill: parent
        colorArray: ["#00bde3", "#67c111", "#ea7025"]

        Grid {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 10

            Repeater {
                model: 144
                delegate: Rectangle {
                    id: cell
                    required property int index
                    property int colorIndex: Math.floor(Math.random() * 3)

                    width: 38
                    height: 32
                    color: darkSquare.colorArray[cell.colorIndex]
                    border.color: Qt.lighter(color)

                    Text {
                        anchors.centerIn: parent
                        color: "#c21717"
                        font.pointSize: 4
                        text: "S " + cell.index
                    }
                }
            }
        }

        Item {
            width: 1200
            height: 1000

            Canvas {
                id: canvas
                width: 1000
                height: 800
                contextType: "2d"

                Path {
                    id: myPath
                    startX: 400
                    startY: 25
                    PathCurve { x: 375; y: 200 }
                    PathCurve { x: 350; y: 400 }
                    PathCurve { x: 400; y: 800 }
                }

                onPaint: {
                    const ctx = getContext("2d")
                    ctx.strokeStyle = Qt.rgba(0.4, 0.6, 0.8, 1)
                    ctx.path = myPath
                    ctx.stroke()
                }

                PathView {
                    model: 20
                    path: myPath
                    pathItemCount: 14
                    delegate: Rectangle {
                        width: 25
                        height: 25
                        color: "blue"
                    }
                }
            }
        }
    }
}
