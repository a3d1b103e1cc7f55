import QtQuick 2.15
import QtQuick.Controls 2.15

// Labelled combo box of the recording form; the closed box keeps its fixed text.
Item {
    id: projectNameDropdown
    width: 680
    height: 60

    Text {
        id: projectNameLabel
        anchors.left: projectName.left
        anchors.leftMargin: 15
        anchors.top: projectName.top
        anchors.topMargin: -21
        text: qsTr("Project Name")
        color: "#ffffff"
        font.family: "Montserrat"
        font.styleName: "Medium"
        font.pixelSize: 16
    }

    ComboBox {
        id: projectName
        anchors.fill: parent
        anchors.topMargin: 22
        leftPadding: 4
        rightPadding: 30
        font.family: "Montserrat Medium"
        font.pixelSize: 14
        model: ["Project Name", "Project Name 2", "Project Name 3", "Project Name 4"]
        currentIndex: 0
        displayText: "Last Project Name"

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
            rightPadding: projectName.indicator.width
            text: projectName.displayText
            font: projectName.font
            color: projectName.pressed ? "#4B5C63" : "#ffffff"
            verticalAlignment: Text.AlignVCenter
        }

        popup: Popup {
            y: projectName.height - 1
            width: projectName.width
            implicitHeight: contentItem.implicitHeight
            padding: 1
            font.family: "Montserrat Medium"
            font.pixelSize: 16

            contentItem: ListView {
                implicitHeight: contentHeight
                clip: true
                model: projectName.popup.visible ? projectName.delegateModel : null
                currentIndex: projectName.highlightedIndex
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
