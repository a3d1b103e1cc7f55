import QtQuick 2.15
import QtQuick.Controls 2.15

// Labelled combo box of the recording form; the closed box keeps its fixed text.
Item {
    id: subjectIDDropdown
    width: 300
    height: 60

    Text {
        id: subjectIDLabel
        anchors.left: parent.left
        anchors.leftMargin: 15
        anchors.top: subjectID.top
        anchors.topMargin: -21
        text: qsTr("Subject ID")
        color: "#ffffff"
        font.family: "Montserrat Medium"
        font.styleName: "Medium"
        font.pixelSize: 16
    }

    ComboBox {
        id: subjectID
        anchors.fill: parent
        anchors.topMargin: 21
        leftPadding: 4
        rightPadding: 30
        font.family: "Montserrat Medium"
        font.pixelSize: 8
        model: ["Subject ID 1", "Subject ID 2", "Subject ID 3", "Subject ID 4"]
        currentIndex: 2
        displayText: "Subject Role"
        editable: true
        wheelEnabled: true
        flat: true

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
            rightPadding: subjectID.indicator.width
            text: subjectID.displayText
            font.family: "Montserrat Medium"
            font.pixelSize: 16
            color: subjectID.pressed ? "#4B5C63" : "#ffffff"
            verticalAlignment: Text.AlignVCenter
        }

        popup: Popup {
            y: subjectID.height - 1
            width: subjectID.width
            implicitHeight: contentItem.implicitHeight
            padding: 1
            font.family: "Montserrat Medium"
            font.pixelSize: 16

            contentItem: ListView {
                implicitHeight: contentHeight
                clip: true
                model: subjectID.popup.visible ? subjectID.delegateModel : null
                currentIndex: subjectID.highlightedIndex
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
