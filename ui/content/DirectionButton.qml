import QtQuick
import Qt5Compat.GraphicalEffects
import CustomStyles

// Square chevron button; the border and the arrow follow the pointer.
Item {
    id: directionButtonRoot

    property string direction: ""
    property bool doubleArrow: false

    signal clicked()

    readonly property real rotationAngle: direction === "right" ? 90
                                        : direction === "down" ? 180
                                        : direction === "left" ? 270 : 0

    width: 40
    height: 40
    focus: true

    Rectangle {
        id: buttonRectangle
        objectName: "buttonRectangle"

        readonly property color buttonDisabledColor: Colors.or_gray2
        readonly property color buttonBaseColor: "white"
        readonly property color buttonHoverColor: Colors.or_gray3
        readonly property color buttonClickColor: Colors.or_gray_clicked
        property color buttonCurrentColor: buttonBaseColor

        anchors.fill: parent
        color: Colors.or_darkblue
        radius: 6
        border.width: 1
        border.color: directionButtonRoot.enabled ? buttonCurrentColor : Colors.or_gray3

        Image {
            id: buttonIcon
            objectName: "buttonIcon"
            anchors.fill: parent
            anchors.margins: 5
            fillMode: Image.PreserveAspectFit
            source: directionButtonRoot.doubleArrow ? "icons/UpDoubleIcon.svg" : "icons/UpIcon.svg"
            sourceSize.width: width
            sourceSize.height: height
            opacity: directionButtonRoot.enabled ? 1.0 : 0.1
            rotation: directionButtonRoot.rotationAngle
        }

        ColorOverlay {
            id: buttonOverlay
            objectName: "buttonOverlay"
            anchors.fill: buttonIcon
            source: buttonIcon
            rotation: directionButtonRoot.rotationAngle
            color: directionButtonRoot.enabled ? buttonRectangle.buttonCurrentColor : buttonRectangle.buttonDisabledColor
        }

        MouseArea {
            id: mouseArea
            objectName: "mouseArea"
            anchors.fill: parent
            enabled: directionButtonRoot.enabled
            hoverEnabled: true
            onEntered: buttonRectangle.buttonCurrentColor = buttonRectangle.buttonHoverColor
            onExited: buttonRectangle.buttonCurrentColor = buttonRectangle.buttonBaseColor
            onPressed: buttonRectangle.buttonCurrentColor = buttonRectangle.buttonClickColor
            onReleased: buttonRectangle.buttonCurrentColor = containsMouse ? buttonRectangle.buttonHoverColor
                                                                           : buttonRectangle.buttonBaseColor
            onClicked: directionButtonRoot.clicked()
        }
    }
}
