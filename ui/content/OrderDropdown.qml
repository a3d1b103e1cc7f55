import QtQuick
import QtQuick.Controls
import CustomStyles

// Filter order, 1 to 6, with the caption "Order".
Item {
    id: orderDropdownRoot

    property color iconFill: "#ffffff"

    width: 72
    height: 55

    ComboBox {
        id: orderDropdown
        width: 70
        height: 38
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 1
        model: ["1", "2", "3", "4", "5", "6"]
        textRole: ""
        currentIndex: 1
        leftPadding: 4
        rightPadding: 4
        font.family: "Montserrat"
        font.styleName: "Medium"
        font.pixelSize: 14
        font.kerning: false
        font.preferShaping: false

        background: Rectangle {
            implicitWidth: 250
            implicitHeight: 38
            color: "#4B5C63"
            border.color: "#ffffff"
            border.width: 1
            radius: 6
        }

        contentItem: Text {
            width: 40
            leftPadding: 10
            rightPadding: orderDropdown.indicator.width + orderDropdown.spacing
            text: orderDropdown.displayText
            font.pixelSize: 16
            font.family: orderDropdown.font.family
            font.styleName: orderDropdown.font.styleName
            color: orderDropdown.pressed ? "#CDD2D4" : "#ffffff"
            verticalAlignment: Text.AlignVCenter
        }

        popup: Popup {
            y: orderDropdown.height - 1
            width: orderDropdown.width
            implicitHeight: contentItem.implicitHeight
            padding: 1

            contentItem: ListView {
                implicitHeight: contentHeight
                clip: true
                model: orderDropdown.popup.visible ? orderDropdown.delegateModel : null
                currentIndex: orderDropdown.highlightedIndex
                ScrollIndicator.vertical: ScrollIndicator {}
            }

            background: Rectangle {
                border.color: "#ffffff"
                color: "#4B5C63"
                radius: 6
            }
        }

        Label {
            id: orderDropdownLabel
            anchors.left: parent.left
            anchors.leftMargin: 15
            anchors.top: parent.top
            anchors.topMargin: -16
            text: qsTr("Order")
            color: Colors.or_labelcolor
            font.pixelSize: Number(Colors.or_labelpixelsize)
            font.styleName: Colors.or_stylename
            font.family: Colors.or_family
        }
    }
}
