import QtQuick
import QtQuick.Controls
import CustomStyles

// Two-part status button: the main part reports its label, the dropdown part
// offers further choices. In "thinking" the main part blinks with the window's
// shared blink timer.
Item {
    id: itemRoot

    property var additionalOptions: []
    property string buttonColor: Colors.or_green
    property alias displayText: buttonText.text

    signal pressed(string s)

    implicitWidth: outerRect.implicitWidth
    implicitHeight: outerRect.implicitHeight
    state: "error"

    Rectangle {
        id: outerRect

        readonly property string disabledColor: Colors.or_gray2
        readonly property string errorColor: Colors.or_red
        property string currentButtonColor: itemRoot.buttonColor
        property bool isOn: false

        anchors.fill: parent
        implicitWidth: buttonRect.implicitWidth + dropdownRect.width
        implicitHeight: 40
        color: "white"
        radius: 6

        Rectangle {
            id: buttonRect

            property bool buttonEnabled: false
            property bool buttonPressEnabled: false
            property string useButtonColor: outerRect.currentButtonColor

            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: dropdownRect.left
            anchors.margins: 1
            implicitWidth: 150
            color: buttonEnabled ? useButtonColor : outerRect.disabledColor
            radius: parent.radius

            // Squares the corners next to the dropdown part.
            Rectangle {
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: parent.radius
                color: parent.color
            }

            Text {
                id: buttonText
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                leftPadding: 5
                color: "white"
                font.family: "Montserrat"
                font.pixelSize: 14
            }

            MouseArea {
                id: buttonMouseArea
                anchors.fill: parent
                enabled: buttonRect.buttonPressEnabled
                onClicked: {
                    if (dropdown.visible)
                        dropdown.visible = false
                    console.log("Button clicked")
                    itemRoot.pressed(buttonText.text)
                }
            }
        }

        Rectangle {
            id: dropdownRect

            property bool dropdownEnabled: false

            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: 1
            width: 35
            color: dropdownEnabled ? outerRect.currentButtonColor : outerRect.disabledColor
            radius: parent.radius

            Rectangle {
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: parent.radius
                color: parent.color
            }

            Image {
                id: dropdownIndicator
                anchors.centerIn: parent
                source: dropdown.visible ? "assets/UpArrow.png" : "assets/DownArrow.png"
            }

            MouseArea {
                id: dropdownMouseArea
                anchors.fill: parent
                enabled: dropdownRect.dropdownEnabled
                onClicked: dropdown.visible = !dropdown.visible
            }
        }

        Popup {
            id: dropdown
            x: 0
            y: outerRect.height
            implicitWidth: itemRoot.width
            implicitHeight: contentItem.implicitHeight + 2 * padding
            modal: false
            closePolicy: Popup.CloseOnPressOutsideParent
            onOpened: console.log("Popup open")
            onClosed: console.log("Popup closed")

            contentItem: Column {
                id: dropdownCol
                spacing: 5

                Repeater {
                    // Rows exist only while the list is shown.
                    model: dropdown.visible ? itemRoot.additionalOptions : null

                    delegate: Rectangle {
                        id: highlight

                        required property var modelData
                        property int __padding: 5
                        property bool mouseover: false

                        implicitWidth: dropdownCol.width
                        implicitHeight: dropdownItem.implicitHeight + 2 * __padding
                        radius: 3
                        color: highlight.mouseover ? Colors.or_gray3 : dropdownBackground.color

                        Text {
                            id: dropdownItem
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.left: parent.left
                            leftPadding: highlight.__padding
                            text: highlight.modelData
                            color: "black"
                            font.family: "Montserrat"
                            font.pixelSize: 14
                        }

                        MouseArea {
                            anchors.fill: parent
                            hoverEnabled: true
                            onEntered: highlight.mouseover = true
                            onExited: highlight.mouseover = false
                            onClicked: {
                                itemRoot.pressed(dropdownItem.text)
                                dropdown.close()
                            }
                        }
                    }
                }
            }

            background: Rectangle {
                id: dropdownBackground
                color: Colors.or_gray4
                border.color: Colors.or_gray1
                border.width: 1
                radius: outerRect.radius
            }
        }
    }

    Connections {
        target: applicationRoot.blinkTimer
        function onBlink(isOn) {
            if (itemRoot.state !== "thinking")
                return
            outerRect.isOn = isOn
            buttonRect.useButtonColor = outerRect.isOn ? itemRoot.buttonColor : outerRect.disabledColor
        }
    }

    states: [
        State {
            name: "disabled"
            PropertyChanges { target: buttonRect; buttonEnabled: false; buttonPressEnabled: false }
            PropertyChanges { target: dropdownRect; dropdownEnabled: false }
        },
        State {
            name: "initial"
            PropertyChanges {
                target: buttonRect
                buttonEnabled: true
                buttonPressEnabled: true
                useButtonColor: outerRect.currentButtonColor
            }
            PropertyChanges { target: outerRect; currentButtonColor: Colors.or_orange }
            PropertyChanges { target: dropdownRect; dropdownEnabled: false }
        },
        State {
            name: "thinking"
            PropertyChanges { target: buttonRect; buttonEnabled: true; buttonPressEnabled: false }
            PropertyChanges { target: outerRect; currentButtonColor: itemRoot.buttonColor }
            PropertyChanges { target: dropdownRect; dropdownEnabled: true }
        },
        State {
            name: "active"
            PropertyChanges {
                target: buttonRect
                buttonEnabled: true
                buttonPressEnabled: false
                useButtonColor: itemRoot.buttonColor
            }
            PropertyChanges { target: outerRect; currentButtonColor: itemRoot.buttonColor }
            PropertyChanges { target: dropdownRect; dropdownEnabled: true }
        },
        State {
            name: "error"
            PropertyChanges {
                target: buttonRect
                buttonEnabled: true
                buttonPressEnabled: false
                useButtonColor: outerRect.currentButtonColor
            }
            PropertyChanges { target: outerRect; currentButtonColor: outerRect.errorColor }
            PropertyChanges { target: dropdownRect; dropdownEnabled: true }
        }
    ]
}
