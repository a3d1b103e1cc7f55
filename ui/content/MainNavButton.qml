import QtQuick

Item {
    id: buttonRoot

    property string displayText: "Testing"
    property bool checked: true
    readonly property int __margin: 25
    readonly property int __topmargin: 5

    height: 50
    implicitWidth: buttonText.implicitWidth + 2 * __margin
    implicitHeight: buttonRectangle.implicitHeight + 2 * __topmargin
    state: checked ? "blue" : "disabled"

    Rectangle {
        id: buttonRectangle
        anchors.fill: parent
        implicitHeight: buttonText.implicitHeight
        color: "#ffffff"
        radius: 6
        border.color: "#4b5c63"
        border.width: 1

        Text {
            id: buttonText
            anchors.centerIn: parent
            color: "#4b5c63"
            text: buttonRoot.displayText
            font.family: "Montserrat"
            font.weight: Font.Medium
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignTop
            wrapMode: Text.Wrap
        }
    }

    MouseArea {
        id: buttonMouseArea
        x: 0
        y: 0
        width: buttonRoot.width
        height: buttonRoot.height
    }

    Connections {
        target: buttonMouseArea
        function onClicked() {
            buttonRoot.checked = !buttonRoot.checked
        }
    }

    states: [
        State {
            name: "disabled"
            PropertyChanges {
                target: buttonText
                color: "#69777d"
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.AutoText
            }
            PropertyChanges {
                target: buttonRectangle
                color: "#ffffff"
                border.width: 1
            }
        },
        State {
            name: "blue"
            PropertyChanges {
                target: buttonText
                color: "#051c26"
            }
            PropertyChanges {
                target: buttonRectangle
                color: "#ffffff"
                border.color: "#051c26"
                border.width: 1
            }
        }
    ]
}
