import QtQuick
import CustomStyles
import Backend

// The helmet bar: grey, blinking blue while the device scans the helmet.
Item {
    id: indicatorRoot

    property alias blink: blinker.blinkStatus
    property alias blinkstate: blinker.blinkColour
    property int chassisNum: 0
    property int slotNum: -1
    property int socketNum: -1

    state: "disabled"

    onSlotNumChanged: socketNum = slotNum

    Rectangle {
        id: helmetRectangle
        objectName: "helmetRectangle"
        width: 28
        height: 204
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        border.width: 1
        border.color: Colors.or_gray1
        color: "#ffffff"

        Image {
            id: helmetIndicator
            anchors.centerIn: parent
            source: "assets/HelmetIndicator.png"
            fillMode: Image.PreserveAspectFit
        }
    }

    Connections {
        target: systemBackend
        function onPerformBlinkHelmet(c, s, co, blinkstatus) {
            if (indicatorRoot.chassisNum === c && indicatorRoot.socketNum === s)
                blinker.show(co, blinkstatus)
        }
    }

    SensorIndicator.BlinkFollower {
        id: blinker
        indicator: indicatorRoot
    }

    states: [
        State {
            name: "disabled"
            PropertyChanges { target: helmetRectangle; color: Colors.or_gray3 }
        },
        State {
            name: "green"
            PropertyChanges { target: helmetRectangle; color: Colors.statusGreen }
        },
        State {
            name: "red"
            PropertyChanges { target: helmetRectangle; color: Colors.statusRed }
        },
        State {
            name: "orange"
            PropertyChanges { target: helmetRectangle; color: Colors.statusOrange }
        },
        State {
            name: "blue"
            PropertyChanges { target: helmetRectangle; color: Colors.statusBlue }
        }
    ]

    transitions: Transition {
        from: "*"
        to: "*"
        ColorAnimation { target: helmetRectangle; property: "color"; duration: 100 }
    }
}
