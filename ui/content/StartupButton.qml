import QtQuick
import CustomStyles

Item {
    id: itemRoot

    property string buttonColor: Colors.or_green
    property alias displayText: buttonText.text

    signal pressed()

    height: 40
    implicitWidth: buttonText.implicitWidth + 10
    state: "error"

    Rectangle {
        id: buttonRect

        readonly property string disabledColor: Colors.or_gray2
        readonly property string errorColor: Colors.statusRed
        property string currentButtonColor: itemRoot.buttonColor
        // The blink handling assigns this, which ends the binding for good.
        property string useButtonColor: currentButtonColor
        property bool isOn: false
        property bool buttonEnabled: false
        property bool buttonPressEnabled: false
        property color highlightColor: buttonBaseColor
        readonly property color buttonBaseColor: "white"
        readonly property color buttonHoverColor: Colors.or_gray3
        readonly property color buttonClickColor: Colors.or_gray_clicked

        anchors.fill: parent
        radius: 6
        border.color: highlightColor
        color: buttonEnabled ? useButtonColor : disabledColor

        Text {
            id: buttonText
            anchors.centerIn: parent
            color: buttonRect.highlightColor
            font.family: "Montserrat"
            font.pixelSize: 14
            font.weight: Font.Normal
        }

        RolloverHighlight.PointerFeedbackArea {
            id: buttonMouseArea
            anchors.fill: parent
            enabled: buttonRect.buttonPressEnabled
            target: buttonRect
            colorProperty: "highlightColor"
            baseColor: buttonRect.buttonBaseColor
            hoverColor: buttonRect.buttonHoverColor
            clickColor: buttonRect.buttonClickColor
            onClicked: itemRoot.pressed()
            // Connected, so the second click of a double click is not a click.
            onDoubleClicked: {}
        }
    }

    // One shared blink timer keeps every running button in the same phase.
    Connections {
        target: applicationRoot.blinkTimer
        function onBlink(on) {
            if (itemRoot.state !== "thinking")
                return
            buttonRect.isOn = on
            buttonRect.useButtonColor = buttonRect.isOn ? itemRoot.buttonColor : buttonRect.disabledColor
        }
    }

    states: [
        State {
            name: "disabled"
            PropertyChanges {
                target: buttonRect
                buttonEnabled: false
                buttonPressEnabled: false
            }
        },
        State {
            name: "initial"
            PropertyChanges {
                target: buttonRect
                buttonEnabled: true
                buttonPressEnabled: true
                currentButtonColor: Colors.statusOrange
                useButtonColor: buttonRect.currentButtonColor
            }
        },
        State {
            name: "thinking"
            PropertyChanges {
                target: buttonRect
                buttonEnabled: true
                buttonPressEnabled: true
                currentButtonColor: itemRoot.buttonColor
            }
        },
        State {
            name: "active"
            PropertyChanges {
                target: buttonRect
                buttonEnabled: true
                buttonPressEnabled: true
                currentButtonColor: itemRoot.buttonColor
                useButtonColor: itemRoot.buttonColor
            }
        },
        State {
            name: "error"
            PropertyChanges {
                target: buttonRect
                buttonEnabled: true
                buttonPressEnabled: true
                currentButtonColor: buttonRect.errorColor
                useButtonColor: buttonRect.currentButtonColor
            }
        }
    ]
}
