import QtQuick
import "components"

// Caption standing 5 px above the control that holds it, taking no room inside it.
Item {
    id: toolbarLabel

    property alias displayText: label.text
    property string alignment: "center"

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    width: implicitWidth
    height: implicitHeight

    anchors.bottom: parent ? parent.top : undefined
    anchors.bottomMargin: 5
    anchors.horizontalCenter: parent && alignment === "center" ? parent.horizontalCenter : undefined
    anchors.left: parent && alignment === "left" ? parent.left : undefined
    anchors.right: parent && alignment === "right" ? parent.right : undefined

    VantrelLabel {
        id: label
        color: "#ffffff"
        visible: text !== ""
    }
}
