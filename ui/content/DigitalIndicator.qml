import QtQuick
import Qt5Compat.GraphicalEffects
import CustomStyles
import Backend

// The connector of a digital card, its shell tinted with the port's state. Only
// an input is switched by a double-click; an output only shows its number.
Item {
    id: indicatorRoot

    property int chassisNum: 0
    property int slotNum: -1
    property string digitalType: ""
    property int socketNum: -1
    property int identNum: -1
    property alias blink: blinker.blinkStatus
    property alias blinkstate: blinker.blinkColour
    property alias ioPins: iopins.children
    property alias ioPinsBorder: iopinsborder.children

    width: indicatorBackgroundImage.implicitWidth
    height: indicatorBackgroundImage.implicitHeight
    state: "disabled"

    onSlotNumChanged: {
        socketNum = slotNum
        // Outputs have a numbering of their own on the device.
        identNum = digitalType === "input" ? systemBackend.digitalInIndicatorToNum(chassisNum, socketNum)
                                           : systemBackend.digitalOutIndicatorToNum(chassisNum, socketNum)
    }

    Item {
        id: digitalIndicatorRect
        anchors.fill: parent

        Image {
            id: indicatorBackgroundImage
            objectName: "indicatorBackgroundImage"
            anchors.centerIn: parent
            source: "assets/DigitalInOutBackground.svg"
            z: indicatorRoot.z + 1
        }
        ColorOverlay {
            id: indicatorBackgroundOverlay
            objectName: "indicatorBackgroundOverlay"
            anchors.fill: indicatorBackgroundImage
            source: indicatorBackgroundImage
            color: Colors.statusGreen
            z: indicatorRoot.z + 2
        }
        Image {
            id: indicatorBackgroundBorder
            anchors.centerIn: indicatorBackgroundImage
            source: "assets/DigitalInOutBackgroundBorder.svg"
            antialiasing: true
            z: indicatorRoot.z + 3
        }
        ColorOverlay {
            id: indicatorBackgroundBorderOverlay
            anchors.fill: indicatorBackgroundBorder
            source: indicatorBackgroundBorder
            color: Colors.or_gray1
            z: indicatorRoot.z + 4
        }
        Item {
            id: iopins
            anchors.fill: indicatorBackgroundImage
            z: indicatorRoot.z + 5
        }
        Item {
            id: iopinsborder
            anchors.fill: indicatorBackgroundImage
            z: indicatorRoot.z + 7
        }
        MouseArea {
            id: selectionMouseArea
            objectName: "selectionMouseArea"
            anchors.fill: parent
            z: 0
            onDoubleClicked: {
                if (indicatorRoot.digitalType === "input")
                    systemBackend.toggleDigitalInput(indicatorRoot.chassisNum, indicatorRoot.socketNum)
            }
        }
    }

    Connections {
        target: systemBackend
        function onPerformBlinkDigital(c, s, co, blinkstatus) {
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
            PropertyChanges { target: indicatorBackgroundOverlay; color: Colors.or_gray3 }
        },
        State {
            name: "green"
            PropertyChanges { target: indicatorBackgroundOverlay; color: Colors.statusGreen }
        },
        State {
            name: "red"
            PropertyChanges { target: indicatorBackgroundOverlay; color: Colors.statusRed }
        },
        State {
            name: "orange"
            PropertyChanges { target: indicatorBackgroundOverlay; color: Colors.statusOrange }
        },
        State {
            name: "blue"
            PropertyChanges { target: indicatorBackgroundOverlay; color: Colors.statusBlue }
        }
    ]

    transitions: Transition {
        from: "*"
        to: "*"
        ColorAnimation { target: indicatorBackgroundOverlay; property: "color"; duration: 100 }
    }
}
