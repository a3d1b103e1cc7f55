import QtQuick
import CustomStyles

// One HPI coil port: blue while its channel is on. It never blinks.
Item {
    id: indicatorRoot

    property int chassisNum: 0
    property int slotNum: -1
    property int portNum: 0
    property int socketNum: -1
    property int identNum: -1

    state: "disabled"

    onSlotNumChanged: {
        socketNum = systemBackend.hpiIndicatorToSocket(slotNum, portNum)
        identNum = systemBackend.hpiIndicatorToNum(chassisNum, socketNum)
    }

    Item {
        id: hpiIndicatorRect
        anchors.fill: parent

        Rectangle {
            id: hpiIndicator
            objectName: "hpiIndicator"
            height: 15
            width: height
            radius: width / 2
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            border.width: 1
            border.color: Colors.or_gray1
        }

        Text {
            id: hpiLabel
            objectName: "hpiLabel"
            anchors.top: hpiIndicator.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            text: "HPI" + indicatorRoot.identNum
            font.family: "Montserrat"
            font.pixelSize: 12
        }

        MouseArea {
            id: selectionMouseArea
            objectName: "selectionMouseArea"
            anchors.fill: parent
            onDoubleClicked: systemBackend.toggleHpi(indicatorRoot.chassisNum, indicatorRoot.socketNum)
        }
    }

    Connections {
        target: systemBackend
        function onPerformBlinkHPI(c, s, co, blinkstatus) {
            if (indicatorRoot.chassisNum === c && indicatorRoot.socketNum === s)
                indicatorRoot.state = co
        }
    }

    states: [
        State {
            name: "disabled"
            PropertyChanges { target: hpiIndicator; color: Colors.or_gray3 }
        },
        State {
            name: "green"
            PropertyChanges { target: hpiIndicator; color: Colors.statusGreen }
        },
        State {
            name: "red"
            PropertyChanges { target: hpiIndicator; color: Colors.statusRed }
        },
        State {
            name: "orange"
            PropertyChanges { target: hpiIndicator; color: Colors.statusOrange }
        },
        State {
            name: "blue"
            PropertyChanges { target: hpiIndicator; color: Colors.statusBlue }
        }
    ]

    transitions: Transition {
        from: "*"
        to: "*"
        ColorAnimation { target: hpiIndicator; property: "color"; duration: 100 }
    }
}
