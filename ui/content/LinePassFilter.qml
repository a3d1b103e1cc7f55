import QtQuick
import QtQuick.Controls
import Backend
import "components"

// Layout of one filter-list row; holds no data and reports nothing.
Item {
    id: linePassFilter
    width: 830
    height: 300

    Rectangle {
        id: rectangle
        anchors.fill: parent
        anchors.bottomMargin: 225
        color: "#4b5c63"
        border.color: "#ffffff"
        border.width: 1

        Text {
            id: channelType
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.top: parent.top
            anchors.topMargin: 40
            text: qsTr("Bz_Cl")
            color: "#ffffff"
            font.family: "Montserrat"
            font.styleName: "Medium"
            font.pixelSize: 16
        }

        Text {
            id: filterType
            anchors.verticalCenter: channelType.verticalCenter
            anchors.left: channelType.right
            anchors.leftMargin: 41
            text: qsTr("Line Pass Filter")
            color: "#ffffff"
            font.family: "Montserrat"
            font.styleName: "Medium"
            font.pixelSize: 16
        }

        VantrelTextInput {
            id: cutOffFrequency
            width: 154
            height: 52
            anchors.left: filterType.right
            anchors.leftMargin: 20
            anchors.bottom: filterType.bottom
            anchors.bottomMargin: -5
            label: "Cut off frequency"

            Text {
                id: text3
                x: 130
                y: 27
                text: qsTr("Hz")
                color: "#ffffff"
                font.family: "Montserrat"
                font.styleName: "Medium"
                font.pixelSize: 12
            }
        }

        DropdownMenuSelect {
            id: type
            width: 185
            height: 55
            anchors.left: cutOffFrequency.right
            anchors.leftMargin: 10
            anchors.bottom: cutOffFrequency.bottom
            anchors.bottomMargin: 0
            model: ["Butterworth", "ChebyChev"]
            label: "Type"
        }

        OrderDropdown {
            id: orderDropdownRoot
            height: 52
            anchors.left: type.right
            anchors.leftMargin: 10
            anchors.bottom: type.bottom
            anchors.bottomMargin: 0
        }

        SingleButton {
            id: onOffButton
            width: 70
            height: 34
            anchors.left: orderDropdownRoot.right
            anchors.leftMargin: 10
            anchors.bottom: orderDropdownRoot.bottom
            anchors.bottomMargin: 0
            state: "blue"
            displayText: "On/Off"
        }

        IconButton2 {
            id: trashButton
            width: 34
            height: 34
            anchors.verticalCenter: onOffButton.verticalCenter
            anchors.left: onOffButton.right
            anchors.leftMargin: 10
            state: "white"
        }
    }
}
