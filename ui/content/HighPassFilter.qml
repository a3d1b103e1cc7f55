import QtQuick
import QtQuick.Controls
import Backend
import "components"

// Layout of one filter-list row; holds no data and reports nothing. The low-pass,
// line and notch rows are this row under their own name; the notch row also asks
// for the quality factor.
Item {
    id: filterRowLayout

    property string filterName: qsTr("High Pass Filter")
    property bool withQualityFactor: false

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
            text: filterRowLayout.filterName
            color: "#ffffff"
            font.family: "Montserrat"
            font.styleName: "Medium"
            font.pixelSize: 16
        }

        VantrelTextInput {
            id: cutOffFrequency
            width: filterRowLayout.withQualityFactor ? 70 : 154
            height: 52
            anchors.left: filterType.right
            anchors.leftMargin: filterRowLayout.withQualityFactor ? 60 : 20
            anchors.bottom: filterType.bottom
            anchors.bottomMargin: -5
            label: filterRowLayout.withQualityFactor ? "An" : "Cut off frequency"

            Text {
                id: unitLabel
                // In the narrow field it sits 6 px from the right and 7 px from the bottom.
                x: filterRowLayout.withQualityFactor ? parent.width - 6 - width : 130
                y: filterRowLayout.withQualityFactor ? parent.height - 7 - height : 27
                text: qsTr("Hz")
                color: "#ffffff"
                font.family: "Montserrat"
                font.styleName: "Medium"
                font.pixelSize: 12
            }
        }

        // Takes no room in the rows without it.
        VantrelTextInput {
            id: qualityFactor
            visible: filterRowLayout.withQualityFactor
            width: filterRowLayout.withQualityFactor ? 70 : 0
            height: 52
            anchors.left: cutOffFrequency.right
            anchors.leftMargin: filterRowLayout.withQualityFactor ? 10 : 0
            anchors.bottom: cutOffFrequency.bottom
            anchors.bottomMargin: 0
            label: "Q"
        }

        DropdownMenuSelect {
            id: type
            width: 185
            height: 55
            anchors.left: qualityFactor.right
            anchors.leftMargin: 10
            anchors.bottom: qualityFactor.bottom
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
