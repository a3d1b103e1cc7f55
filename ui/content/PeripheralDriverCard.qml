import QtQuick
import CustomStyles
import "components"

// The helmet and HPI driver card: the helmet connector and two groups of three
// HPI coil ports.
Item {
    id: peripheralCardRoot

    property alias chassisNum: backgroundBlank.chassisNum
    property alias slotNum: backgroundBlank.slotNum
    property alias state: backgroundBlank.state

    component HPILabel: VantrelLabel {
        text: "HPI"
        color: Colors.or_gray1
    }

    implicitWidth: backgroundBlank.implicitWidth
    implicitHeight: backgroundBlank.implicitHeight

    ChassisBlank {
        id: backgroundBlank
        anchors.fill: parent
        label: "Helmet\n+HPI"

        Rectangle {
            id: helmetIndicatorRect
            objectName: "helmetIndicatorRect"
            width: 36
            height: width
            radius: width / 2
            anchors.top: parent.top
            anchors.topMargin: 10
            anchors.horizontalCenter: parent.horizontalCenter
            color: Colors.or_gray3
            border.width: 1
            border.color: Colors.or_gray1

            Image {
                id: helmetIndicator
                anchors.fill: parent
                source: "assets/Connector9Pin.svg"
                fillMode: Image.PreserveAspectFit
                sourceSize.width: width
                sourceSize.height: height
            }
        }

        Column {
            id: hpi1
            objectName: "hpi1"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: helmetIndicatorRect.bottom
            anchors.topMargin: 15
            spacing: 5

            Repeater {
                model: 3
                delegate: PeripheralDriverHPIIndicator {
                    required property int index
                    anchors.horizontalCenter: parent.horizontalCenter
                    portNum: index
                    chassisNum: peripheralCardRoot.chassisNum
                    slotNum: peripheralCardRoot.slotNum
                }
            }
            HPILabel {}
        }

        Column {
            id: hpi2
            objectName: "hpi2"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: hpi1.bottom
            anchors.topMargin: 15
            spacing: 5

            Repeater {
                model: 3
                delegate: PeripheralDriverHPIIndicator {
                    required property int index
                    anchors.horizontalCenter: parent.horizontalCenter
                    portNum: index + 3
                    chassisNum: peripheralCardRoot.chassisNum
                    slotNum: peripheralCardRoot.slotNum
                }
            }
            HPILabel {}
        }
    }
}
