import QtQuick
import QtQuick.Controls

// Six white dots on a turning ring, for dark backgrounds. The dots sit on the
// indicator's own bounds, so the style's padding is not applied.
BusyIndicator {
    id: control

    implicitWidth: 48
    implicitHeight: 48
    padding: 0

    contentItem: Item {
        implicitWidth: control.width
        implicitHeight: control.height

        Item {
            id: spinner
            objectName: "spinner"
            anchors.fill: parent
            opacity: control.running ? 1 : 0

            RotationAnimator on rotation {
                objectName: "rotation"
                from: 0
                to: 360
                duration: 1200
                loops: Animation.Infinite
                running: control.running && control.visible
            }

            Repeater {
                model: 6
                Rectangle {
                    required property int index
                    readonly property real angle: index * Math.PI / 3 - Math.PI / 2
                    width: 6
                    height: 6
                    radius: 3
                    color: "white"
                    opacity: 0.15 + 0.85 * index / 5
                    x: spinner.width / 2 - 3 + (spinner.width / 2 - 3 - 1) * Math.cos(angle)
                    y: spinner.height / 2 - 3 + (spinner.height / 2 - 3 - 1) * Math.sin(angle)
                }
            }
        }
    }
}
