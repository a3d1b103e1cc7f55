import QtQuick
import Qt5Compat.GraphicalEffects
import CustomStyles

Item {
    id: iconButtonRoot

    // Relative paths such as "icons/CloseIcon.svg" resolve against this folder.
    property string iconPath: ""
    property int iconHeight: 40
    property int iconMargin: 5

    signal clicked()

    implicitWidth: iconButtonRect.implicitWidth
    implicitHeight: iconButtonRect.implicitHeight

    Rectangle {
        id: iconButtonRect

        // Outline and icon share one colour, which the pointer drives.
        property color iconColor: iconBaseColor
        property color iconBaseColor: "white"
        property color iconHoverColor: Colors.or_gray3
        property color iconClickColor: Colors.or_gray_clicked

        anchors.fill: parent
        color: Colors.or_darkblue
        radius: 3
        border.width: 2
        border.color: iconColor
        implicitHeight: iconImage.height + 2 * iconButtonRoot.iconMargin + 2 * border.width
        implicitWidth: iconImage.width + 2 * iconButtonRoot.iconMargin + 2 * border.width

        Image {
            id: iconImage
            anchors.centerIn: parent
            source: iconButtonRoot.iconPath
            height: iconButtonRoot.iconHeight
            sourceSize.width: iconButtonRoot.iconHeight
            sourceSize.height: iconButtonRoot.iconHeight
            fillMode: Image.PreserveAspectFit
        }

        ColorOverlay {
            id: iconImageOverlay
            anchors.fill: iconImage
            source: iconImage
            color: iconButtonRect.iconColor
        }

        RolloverHighlight.PointerFeedbackArea {
            id: iconButtonArea
            anchors.fill: parent
            enabled: iconButtonRoot.enabled
            target: iconButtonRect
            colorProperty: "iconColor"
            baseColor: iconButtonRect.iconBaseColor
            hoverColor: iconButtonRect.iconHoverColor
            clickColor: iconButtonRect.iconClickColor
            onClicked: iconButtonRoot.clicked()
        }
    }
}
