import QtQuick 2.15
import QtQuick.Controls 2.15

// Labelled combo box of the recording form; the closed box keeps its fixed text.
Item {
    id: operatorDropdown
    width: 300
    height: 60

    Text {
        id: operatorLabel
        anchors.left: parent.left
        anchors.leftMargin: 15
        anchors.top: operatorComboBox.top
        anchors.topMargin: -21
        text: qsTr("Operator")
        color: "#ffffff"
        font.family: "Montserrat Medium"
        font.styleName: "Medium"
        font.pixelSize: 16
    }

    ComboBox {
        id: operatorComboBox
        anchors.fill: parent
        anchors.topMargin: 21
        leftPadding: 4
        rightPadding: 30
        font.family: "Montserrat Medium"
        font.pixelSize: 16
        model: ["Operator 1", "Operator 2", "Operator 3", "Operator 4"]
        currentIndex: 0
        displayText: "Operator 1"
        editable: true
        wheelEnabled: true

        background: Rectangle {
            implicitWidth: 250
            implicitHeight: 50
            color: "#4B5C63"
            border.color: "#ffffff"
            border.width: 1
            radius: 6
        }

        contentItem: Text {
            leftPadding: 10
            rightPadding: operatorComboBox.indicator.width
            text: operatorComboBox.displayText
            font.family: "Montserrat Medium"
            font.pixelSize: 16
            color: "#ffffff"
            verticalAlignment: Text.AlignVCenter
        }

        popup: Popup {
            y: operatorComboBox.height - 1
            width: operatorComboBox.width
            implicitHeight: contentItem.implicitHeight
            padding: 1
            font.family: "Montserrat Medium"
            font.pixelSize: 16

            contentItem: ListView {
                implicitHeight: contentHeight
                clip: true
                model: operatorComboBox.popup.visible ? operatorComboBox.delegateModel : null
                currentIndex: operatorComboBox.highlightedIndex
                ScrollIndicator.vertical: ScrollIndicator {}
            }

            background: Rectangle {
                color: "#4B5C63"
                border.color: "#ffffff"
                radius: 6
            }
        }
    }
}
