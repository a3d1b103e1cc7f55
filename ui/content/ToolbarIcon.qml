import QtQuick
import Qt5Compat.GraphicalEffects

// Frameless square toolbar button: the icon in iconColor over a hover plate.
Item {
    id: root

    property int iconSize: 35
    property int iconPadding: 0
    property alias iconSource: iconImage.source
    property alias iconColor: tint.color

    signal clicked()

    width: plate.width
    height: plate.height

    RolloverHighlight {
        id: plate
        objectName: "plate"
        width: root.iconSize
        height: root.iconSize
        rolloverPadding: 1
        enabled: root.enabled
        onClicked: root.clicked()

        Image {
            id: iconImage
            width: root.iconSize - 2 * root.iconPadding
            height: width
            anchors.centerIn: parent
            sourceSize.width: width
            sourceSize.height: height
            fillMode: Image.PreserveAspectFit
            opacity: root.enabled ? 1.0 : 0.3
        }

        ColorOverlay {
            id: tint
            anchors.fill: iconImage
            source: iconImage
            color: "white"
            opacity: root.enabled ? 1.0 : 0.3
        }
    }
}
