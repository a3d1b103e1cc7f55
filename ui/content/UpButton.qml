import QtQuick
import Qt5Compat.GraphicalEffects

// Square button with a white arrow. `rotation` turns the arrow only, never the frame.
Item {
    id: buttonRoot

    property alias buttonIconSource: buttonIcon.source
    property alias rotation: buttonIcon.rotation

    signal pressed()

    width: 40
    height: 40
    focus: true

    Rectangle {
        id: rectangle
        anchors.fill: parent
        color: "#4b5c63"
        radius: 6
        border.color: "white"
        border.width: 1

        Image {
            id: buttonIcon
            width: rectangle.width * 0.6
            height: rectangle.height * 0.4
            anchors.horizontalCenter: rectangle.horizontalCenter
            anchors.verticalCenter: rectangle.verticalCenter
            source: "icons/UpIcon.svg"
            fillMode: Image.PreserveAspectFit
        }

        ColorOverlay {
            id: buttonIconOverlay
            anchors.fill: buttonIcon
            source: buttonIcon
            color: "white"
            rotation: buttonIcon.rotation
        }

        MouseArea {
            id: mouseArea
            anchors.fill: parent

            Connections {
                target: mouseArea
                function onClicked() { buttonRoot.pressed() }
            }
        }
    }
}
