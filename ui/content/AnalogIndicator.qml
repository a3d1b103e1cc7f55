import QtQuick
import CustomStyles
import Backend

// One analog channel: blue while the device has it on, grey otherwise. A
// double-click asks the backend to switch it; the colour changes only on the
// backend's answer.
Item {
    id: indicatorRoot

    property int chassisNum: 0
    property int slotNum: -1
    property int portNum: 0
    property string analogType: ""
    property int socketNum: -1
    property int identNum: -1
    property alias blink: blinker.blinkStatus
    property alias blinkstate: blinker.blinkColour

    implicitWidth: analogIndicator.width
    implicitHeight: analogIndicator.height + sensorLabel.height
    state: "disabled"

    onSlotNumChanged: {
        socketNum = systemBackend.analogIndicatorToSocket(slotNum, portNum)
        if (analogType === "input")
            identNum = systemBackend.analogInIndicatorToNum(chassisNum, socketNum)
        else if (analogType === "output")
            identNum = systemBackend.analogOutIndicatorToNum(chassisNum, socketNum)
    }

    Item {
        id: analogIndicatorRect
        anchors.fill: parent

        Rectangle {
            id: analogIndicator
            objectName: "analogIndicator"
            height: parent.width * 0.9
            width: height
            radius: width / 2
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            border.width: 1
            border.color: Colors.or_gray1
            color: Colors.statusGreen

            Rectangle {
                id: innerIndicator
                width: analogIndicator.width / 3
                height: width
                radius: width / 2
                anchors.centerIn: parent
                border.width: 1
                border.color: Colors.or_gray1
                color: "white"
            }

            MouseArea {
                id: selectionMouseArea
                objectName: "selectionMouseArea"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                onDoubleClicked: {
                    if (indicatorRoot.analogType === "input")
                        systemBackend.toggleAnalogInput(indicatorRoot.chassisNum, indicatorRoot.socketNum)
                    else if (indicatorRoot.analogType === "output")
                        systemBackend.toggleAnalogOutput(indicatorRoot.chassisNum, indicatorRoot.socketNum)
                }
            }
        }

        Text {
            id: sensorLabel
            objectName: "sensorLabel"
            property string labelText: indicatorRoot.analogType === "input" ? "AI" : "AO"
            anchors.top: analogIndicator.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            text: labelText + indicatorRoot.identNum
            font.family: "Montserrat"
            font.pixelSize: 12
        }
    }

    Connections {
        target: systemBackend
        function onPerformBlinkAnalog(c, s, co, blinkstatus) {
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
            PropertyChanges { target: analogIndicator; color: Colors.or_gray3 }
        },
        State {
            name: "green"
            PropertyChanges { target: analogIndicator; color: Colors.statusGreen }
        },
        State {
            name: "red"
            PropertyChanges { target: analogIndicator; color: Colors.statusRed }
        },
        State {
            name: "orange"
            PropertyChanges { target: analogIndicator; color: Colors.statusOrange }
        },
        State {
            name: "blue"
            PropertyChanges { target: analogIndicator; color: Colors.statusBlue }
        }
    ]

    transitions: Transition {
        from: "*"
        to: "*"
        ColorAnimation { target: analogIndicator; property: "color"; duration: 100 }
    }
}
