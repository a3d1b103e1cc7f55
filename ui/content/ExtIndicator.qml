import QtQuick
import QtQuick.Controls
import Backend
import CustomStyles 1.0

// Status box of one external port, addressed by chassis, slot and port.
Item {
    id: indicatorRoot

    property int blink: BlinkStatusClass.BlinkOff
    property string blinkstate: "red"
    property int chassisNum: 0
    property int slotNum: 0
    property int portNum: 0

    width: 1920
    height: 1080
    implicitHeight: extIndicatorContainer.implicitHeight
    implicitWidth: extIndicatorContainer.implicitWidth
    state: "disabled"

    Connections {
        target: systemBackend
        // The backend may offer no port-level request; the handler then never runs.
        ignoreUnknownSignals: true
        function onPerformBlink(c, s, p, co, blinkstatus) {
            if (indicatorRoot.chassisNum === c && indicatorRoot.slotNum === s && indicatorRoot.portNum === p) {
                indicatorRoot.blink = blinkstatus
                indicatorRoot.state = co
                if (blinkstatus > BlinkStatusClass.BlinkMin)
                    indicatorRoot.blinkstate = co
                else
                    indicatorRoot.state = co
            }
        }
    }

    Connections {
        target: blinkTimer
        enabled: indicatorRoot.blink > BlinkStatusClass.BlinkMin
        ignoreUnknownSignals: true
        function onBlinkFast(on) {
            if (indicatorRoot.blink === BlinkStatusClass.BlinkFast)
                indicatorRoot.state = on ? indicatorRoot.blinkstate : "disabled"
        }
        function onBlinkSlow(on) {
            if (indicatorRoot.blink === BlinkStatusClass.BlinkSlow)
                indicatorRoot.state = on ? indicatorRoot.blinkstate : "disabled"
        }
    }

    Item {
        id: extIndicatorContainer
        anchors.fill: parent
        implicitHeight: extBackgroundRect.implicitHeight + extLabel.implicitHeight
        implicitWidth: extBackgroundRect.implicitWidth

        Rectangle {
            id: extBackgroundRect
            width: 28
            height: 36
            anchors.top: parent.top
            anchors.topMargin: 12
            anchors.horizontalCenter: parent.horizontalCenter
            color: "#ffffff"
            radius: 3
            border.color: Colors.or_gray1
            border.width: 1

            Rectangle {
                id: extTopRect
                width: 5
                height: 13
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.leftMargin: 0
                anchors.topMargin: 0
                color: Colors.or_gray1
                border.color: Colors.or_gray1
                radius: 3
            }

            Rectangle {
                id: extBottomRect
                width: 5
                height: 13
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.leftMargin: 0
                anchors.bottomMargin: 0
                color: Colors.or_gray1
                border.color: Colors.or_gray1
                radius: 3
            }

            Text {
                id: extLabel
                anchors.top: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Ext."
            }

            MouseArea {
                id: mouseArea
                anchors.fill: parent
            }
        }
    }

    states: [
        State {
            name: "disabled"
            PropertyChanges { target: extBackgroundRect; color: Colors.or_gray3 }
        },
        State {
            name: "red"
            PropertyChanges { target: extBackgroundRect; color: Colors.statusRed }
        },
        State {
            name: "orange"
            PropertyChanges { target: extBackgroundRect; color: Colors.statusOrange }
        },
        State {
            name: "green"
            PropertyChanges { target: extBackgroundRect; color: Colors.statusGreen }
        },
        State {
            name: "blue"
            PropertyChanges { target: extBackgroundRect; color: Colors.statusBlue }
        }
    ]

    transitions: Transition {
        from: "*"
        to: "*"
        PropertyAnimation { target: extBackgroundRect; property: "color"; duration: 100 }
    }
}
