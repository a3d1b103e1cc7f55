import QtQuick
import Qt5Compat.GraphicalEffects
import CustomStyles

Item {
    id: buttonRoot

    property int iconWidth: 40
    property string iconLabel: ""
    // Relative paths such as "icons/FolderIcon.svg" resolve against this folder.
    property string iconPath: ""
    property bool enableClickHandler: true
    property color colorDisabled: Colors.or_icon_disabled

    signal clicked()

    implicitHeight: 60
    implicitWidth: Math.max(textLabel.implicitWidth, iconWidth)
    state: "disabled"

    Image {
        id: iconImage

        property color iconColor: Colors.or_icon_green

        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        source: buttonRoot.iconPath
        width: buttonRoot.iconWidth
        // Rasterised at the size shown rather than scaled.
        sourceSize.width: buttonRoot.iconWidth
        sourceSize.height: buttonRoot.iconWidth
        fillMode: Image.PreserveAspectFit
    }

    Text {
        id: textLabel
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        text: buttonRoot.iconLabel
        visible: buttonRoot.iconLabel !== ""
        height: visible ? 15 : 0
        color: Colors.or_darkblue
        font: vantrelTheme.size12Label
    }

    ColorOverlay {
        id: iconImageOverlay
        anchors.fill: iconImage
        source: iconImage
        color: iconImage.iconColor
    }

    MouseArea {
        id: buttonArea
        anchors.fill: parent
        enabled: buttonRoot.enableClickHandler && buttonRoot.state !== "disabled"
        onClicked: buttonRoot.clicked()
    }

    states: [
        State {
            name: "disabled"
            PropertyChanges { target: iconImage; iconColor: buttonRoot.colorDisabled }
        },
        State {
            name: "orange"
            PropertyChanges { target: iconImage; iconColor: Colors.or_icon_orange }
        },
        State {
            name: "red"
            PropertyChanges { target: iconImage; iconColor: Colors.or_icon_red }
        },
        State {
            name: "green"
            PropertyChanges { target: iconImage; iconColor: Colors.or_icon_green }
        },
        State {
            name: "blue"
            PropertyChanges { target: iconImage; iconColor: Colors.or_icon_blue }
        },
        State {
            name: "white"
            PropertyChanges { target: iconImage; iconColor: "white" }
        }
    ]
}
