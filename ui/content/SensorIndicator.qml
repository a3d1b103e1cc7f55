import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend

// One sensor on a sensor card: status colour (steady or blinking), selection dot,
// exclusion stroke and "B" for a bad sensor. Everything it shows comes from the
// backend's signals; clicks only ask the backend.
Item {
    id: indicatorRoot

    property int chassisNum: 0
    property int slotNum: -1
    property int portNum: -1
    property int sensorNum: -1
    property bool selected: false
    property bool sensorDisabled: false
    property bool sensorMarkedAsBad: false
    property alias blink: blinker.blinkStatus
    property alias blinkstate: blinker.blinkColour

    function isThisSensor(s) {
        return sensorNum === s
    }

    function loadInitialState() {
    }

    // The context menu is made on the first right click: a page holds hundreds
    // of indicators, and few of them are ever asked for it.
    property var sensorIndicatorMenu: null
    function contextMenu() {
        if (!sensorIndicatorMenu)
            sensorIndicatorMenu = sensorIndicatorMenuComponent.createObject(sensorIndicator)
        return sensorIndicatorMenu
    }

    implicitWidth: sensorIndicator.width
    implicitHeight: sensorIndicator.height + sensorLabel.height
    state: "disabled"

    onSlotNumChanged: sensorNum = systemBackend.sensorIndicatorToSensorNum(chassisNum, slotNum, portNum)
    onSensorNumChanged: {
        if (sensorNum >= 0) {
            sensorDisabled = systemBackend.isSensorDisabled(sensorNum)
            sensorMarkedAsBad = systemBackend.badSensors.isSensorMarkedAsBad(sensorNum)
        }
    }

    Item {
        id: sensorIndicatorRect
        anchors.fill: parent

        Rectangle {
            id: sensorIndicator
            objectName: "sensorIndicator"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: parent.width * 0.9
            radius: 3
            border.width: 1
            border.color: Colors.or_gray1

            Rectangle {
                id: sensorSelected
                objectName: "sensorSelected"
                width: 10
                height: 10
                radius: width / 2
                x: 3
                y: 3
                color: Colors.or_gray3
                visible: indicatorRoot.selected
            }

            MouseArea {
                id: sensorSelectionMouseArea
                objectName: "sensorSelectionMouseArea"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: (mouse) => {
                    if (mouse.button === Qt.LeftButton && indicatorRoot.state !== "disabled") {
                        if (mouse.modifiers & Qt.ControlModifier)
                            systemBackend.sensorSelectToggle(indicatorRoot.sensorNum)
                        else
                            systemBackend.selectSensorOnly(indicatorRoot.sensorNum)
                    } else if (mouse.button === Qt.RightButton && indicatorRoot.selected) {
                        const menu = indicatorRoot.contextMenu()
                        menu.rebuild()
                        menu.popup()
                    }
                }
            }

            // Made only for an excluded sensor: a page holds hundreds of indicators.
            Loader {
                id: exclusionStroke
                objectName: "exclusionStroke"
                anchors.fill: parent
                active: indicatorRoot.sensorDisabled
                visible: active
                sourceComponent: Canvas {
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.clearRect(0, 0, width, height)
                        ctx.beginPath()
                        ctx.moveTo(0, height)
                        ctx.lineTo(width, 0)
                        ctx.strokeStyle = Colors.or_gray3
                        ctx.lineWidth = 2
                        ctx.stroke()
                    }
                }
            }

            Label {
                id: sensorBadLabel
                objectName: "sensorBadLabel"
                text: "B"
                font.family: "Montserrat"
                font.pixelSize: 14
                font.bold: true
                color: Colors.or_gray3
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                anchors.rightMargin: 3
                visible: indicatorRoot.sensorMarkedAsBad
            }

            Component {
                id: sensorIndicatorMenuComponent
                SensorIndicatorMenu { backend: systemBackend }
            }
        }

        Text {
            id: sensorLabel
            objectName: "sensorLabel"
            anchors.top: sensorIndicator.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            text: "S" + indicatorRoot.sensorNum
            font.family: "Montserrat"
            font.pixelSize: 12
        }
    }

    Connections {
        target: systemBackend
        function onPerformSensorBlink(s, co, blinkstatus) {
            if (indicatorRoot.isThisSensor(s))
                blinker.show(co, blinkstatus)
        }
        function onSensorSelected(s, selected) {
            if (indicatorRoot.isThisSensor(s))
                indicatorRoot.selected = selected
        }
        function onSensorDisabled(s, disabled) {
            if (indicatorRoot.isThisSensor(s))
                indicatorRoot.sensorDisabled = disabled
        }
    }

    Connections {
        target: systemBackend.badSensors
        function onSensorBadChanged(s, isBad) {
            if (indicatorRoot.isThisSensor(s))
                indicatorRoot.sensorMarkedAsBad = isBad
        }
    }

    BlinkFollower {
        id: blinker
        indicator: indicatorRoot
        blinkColour: "red"
        offState: "blinkoff"
    }

    // How an indicator shows the colour the backend asks for: at once, and from a
    // slow blink up alternating with offState on each tick of the main window's
    // blink clock. The indicator's states give the colours their looks.
    component BlinkFollower: Connections {
        required property Item indicator
        property int blinkStatus: BlinkStatusClass.BlinkOff
        property string blinkColour: "green"
        property string offState: "disabled"

        function show(colour, status) {
            blinkStatus = status
            indicator.state = colour
            if (status > BlinkStatusClass.BlinkMin)
                blinkColour = colour
        }

        target: applicationRoot.blinkTimer
        enabled: blinkStatus > BlinkStatusClass.BlinkMin
        function onBlink(isOn) {
            indicator.state = isOn ? blinkColour : offState
        }
    }

    states: [
        State {
            name: "disabled"
            PropertyChanges { target: sensorIndicator; color: Colors.or_gray3 }
        },
        State {
            name: "blinkoff"
            PropertyChanges { target: sensorIndicator; color: Colors.or_gray3 }
        },
        State {
            name: "green"
            PropertyChanges { target: sensorIndicator; color: Colors.statusGreen }
        },
        State {
            name: "red"
            PropertyChanges { target: sensorIndicator; color: Colors.statusRed }
        },
        State {
            name: "orange"
            PropertyChanges { target: sensorIndicator; color: Colors.statusOrange }
        },
        State {
            name: "blue"
            PropertyChanges { target: sensorIndicator; color: Colors.statusBlue }
        }
    ]

    transitions: Transition {
        from: "*"
        to: "*"
        ColorAnimation { target: sensorIndicator; property: "color"; duration: 100 }
    }
}
