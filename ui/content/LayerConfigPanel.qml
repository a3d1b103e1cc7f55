import QtQuick
import Qt5Compat.GraphicalEffects
import CustomStyles
import "components"

// White card holding the settings of one layer over the helmet view. Its content
// exists only while the panel is active; what must outlive that belongs to the caller.
Item {
    id: layerConfigPanel

    property string title: ""
    property string iconSource: ""
    property bool active: false
    property Component contentComponent: null

    readonly property alias contentItem: contentLoader.item
    readonly property alias contentArea: contentLoader

    width: 200
    height: 380
    visible: active

    // No children: its shadow layer must never nest with the content's own layers.
    Rectangle {
        id: cardBg
        objectName: "cardBg"
        anchors.fill: parent
        color: "#ffffff"
        radius: 16
        layer.enabled: true
        layer.effect: DropShadow {
            horizontalOffset: 0
            verticalOffset: 3
            radius: 18
            samples: 25
            color: "#40000000"
            transparentBorder: true
        }
    }

    Item {
        id: header
        objectName: "header"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 14
        height: 24

        Item {
            id: iconHolder
            objectName: "iconHolder"
            width: 20
            height: 20
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: layerConfigPanel.iconSource !== ""

            Image {
                id: headerIcon
                objectName: "headerIcon"
                anchors.fill: parent
                source: layerConfigPanel.iconSource !== "" ? "icons/" + layerConfigPanel.iconSource : ""
                sourceSize: Qt.size(20, 20)
                fillMode: Image.PreserveAspectFit
                visible: false
            }
            ColorOverlay {
                anchors.fill: headerIcon
                source: headerIcon
                color: Colors.or_blue
            }
        }

        VantrelLabel {
            id: titleLabel
            objectName: "titleLabel"
            anchors.left: iconHolder.visible ? iconHolder.right : parent.left
            anchors.leftMargin: iconHolder.visible ? 10 : 0
            anchors.verticalCenter: parent.verticalCenter
            text: layerConfigPanel.title
            font.pixelSize: 18
            color: Colors.or_blue
        }
    }

    Rectangle {
        id: headerDivider
        objectName: "headerDivider"
        anchors.top: header.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        height: 1
        color: Colors.or_gray3
    }

    Loader {
        id: contentLoader
        objectName: "contentLoader"
        anchors.top: headerDivider.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.bottomMargin: 12
        clip: true
        active: layerConfigPanel.active
        sourceComponent: layerConfigPanel.contentComponent
    }
}
