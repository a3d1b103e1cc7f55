import QtQuick
import CustomStyles
import "components"

// One HPI coil of the helmet and HPI driver card, in the fixed palette colours
// (not the colour-blind ones); it never blinks.
Item {
    id: indicatorRoot

    property int chassisNum: 0
    property int slotNum: -1
    property int portNum: 0
    property int socketNum: -1
    property int identNum: -1

    width: hpiIndicator.width
    height: hpiIndicator.height
    state: "disabled"

    onSlotNumChanged: {
        socketNum = systemBackend.hpiIndicatorToSocket(slotNum, portNum)
        identNum = systemBackend.hpiIndicatorToNum(chassisNum, socketNum)
    }

    Rectangle {
        id: hpiIndicator
        objectName: "hpiIndicator"
        height: 15
        width: height
        radius: width / 2
        border.width: 1
        border.color: Colors.or_gray1

        MouseArea {
            id: selectionMouseArea
            objectName: "selectionMouseArea"
            anchors.fill: parent
            onDoubleClicked: systemBackend.toggleHpi(indicatorRoot.chassisNum, indicatorRoot.socketNum)
        }
    }

    VantrelLabel {
        objectName: "hpiNumber"
        width: 15
        anchors.left: hpiIndicator.right
        anchors.verticalCenter: hpiIndicator.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: indicatorRoot.identNum
        color: Colors.or_gray1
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
            PropertyChanges { target: hpiIndicator; color: Colors.or_green }
        },
        State {
            name: "red"
            PropertyChanges { target: hpiIndicator; color: Colors.or_red }
        },
        State {
            name: "orange"
            PropertyChanges { target: hpiIndicator; color: Colors.or_orange }
        },
        State {
            name: "blue"
            PropertyChanges { target: hpiIndicator; color: Colors.or_blue }
        }
    ]

    transitions: Transition {
        from: "*"
        to: "*"
        ColorAnimation { target: hpiIndicator; property: "color"; duration: 100 }
    }
}
