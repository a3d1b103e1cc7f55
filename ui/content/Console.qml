import QtQuick
import CustomStyles

// The console toggle in the footer and the panel that opens upwards from it.
// Closing only hides the panel: its rows, field text and history stay.
Item {
    id: consoleRoot

    readonly property int consoleIconHeight: consoleIcon.height

    width: 1000
    height: 600
    z: 90
    state: "Closed"

    IconButtonWithBorder {
        id: consoleIcon
        objectName: "consoleIcon"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        iconPath: "icons/ConsoleIcon2.svg"
        iconHeight: 30
        onClicked: consoleRoot.state = consoleRoot.state === "Closed" ? "Small" : "Closed"
    }

    Item {
        id: consoleHolder
        objectName: "consoleHolder"

        readonly property int transitionDurationMs: 500

        anchors.left: parent.left
        anchors.bottom: consoleIcon.top
        anchors.bottomMargin: 30
        anchors.right: parent.right
        anchors.top: parent.top
        visible: consoleRoot.state !== "Closed"

        ConsoleContainer {
            id: consoleContainer

            IconButtonWithBorder {
                id: closeIcon
                objectName: "closeIcon"
                iconPath: "icons/CloseIcon.svg"
                iconHeight: 20
                anchors.left: parent.right
                anchors.leftMargin: -35
                anchors.top: parent.top
                anchors.topMargin: -40
                onClicked: consoleRoot.state = "Closed"
            }

            IconButtonWithBorder {
                id: consoleResizeIcon
                objectName: "consoleResizeIcon"
                iconPath: consoleRoot.state === "Large" ? "icons/ConsoleSmallIcon.svg" : "icons/ConsoleLargeIcon.svg"
                iconHeight: 20
                anchors.verticalCenter: closeIcon.verticalCenter
                anchors.left: closeIcon.left
                anchors.leftMargin: -45
                onClicked: consoleRoot.state = consoleRoot.state === "Large" ? "Small" : "Large"
            }
        }
    }

    states: [
        State {
            name: "Closed"
            PropertyChanges {
                target: consoleHolder
                anchors.rightMargin: 800
                anchors.topMargin: 550
                opacity: 0
            }
        },
        State {
            name: "Small"
            PropertyChanges {
                target: consoleHolder
                anchors.rightMargin: 380
                anchors.topMargin: 280
                opacity: 1
            }
        },
        State {
            name: "Large"
            PropertyChanges {
                target: consoleHolder
                anchors.rightMargin: 0
                anchors.topMargin: 0
                opacity: 1
            }
        }
    ]

    transitions: [
        Transition {
            from: "Closed"
            to: "Small"
            NumberAnimation {
                target: consoleHolder
                properties: "anchors.rightMargin,anchors.topMargin,opacity"
                duration: consoleHolder.transitionDurationMs
                easing.type: Easing.InCubic
            }
        },
        Transition {
            from: "Small"
            to: "Large"
            reversible: true
            NumberAnimation {
                target: consoleHolder
                properties: "anchors.rightMargin,anchors.topMargin"
                duration: consoleHolder.transitionDurationMs
                easing.type: Easing.InOutQuad
            }
        },
        Transition {
            from: "*"
            to: "Closed"
            NumberAnimation {
                target: consoleHolder
                properties: "anchors.rightMargin,anchors.topMargin,opacity"
                duration: consoleHolder.transitionDurationMs
                easing.type: Easing.OutCubic
            }
        }
    ]
}
