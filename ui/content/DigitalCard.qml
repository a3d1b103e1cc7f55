import QtQuick

// A digital card: the connector picture with its port label.
Item {
    id: cardRoot

    property alias chassisNum: backgroundBlank.chassisNum
    property alias slotNum: backgroundBlank.slotNum
    property string digitalType: ""
    property alias state: backgroundBlank.state

    readonly property bool __input: digitalType === "input"

    implicitWidth: backgroundBlank.implicitWidth
    implicitHeight: backgroundBlank.implicitHeight

    ChassisBlank {
        id: backgroundBlank
        anchors.fill: parent
        label: cardRoot.__input ? "Digital\nIn" : "Digital\nOut"

        DigitalIndicator {
            id: indicator
            objectName: "digitalIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 10
            chassisNum: cardRoot.chassisNum
            slotNum: cardRoot.slotNum
            digitalType: cardRoot.digitalType
            transform: Scale { xScale: -1; origin.x: indicator.width / 2 }

            ioPins: Image {
                anchors.centerIn: parent
                source: cardRoot.__input ? "assets/DigitalInPins.svg" : "assets/DigitalOutPins.svg"
            }
            ioPinsBorder: Image {
                anchors.centerIn: parent
                source: cardRoot.__input ? "assets/DigitalInPinsBorder.svg" : "assets/DigitalOutPinsBorder.svg"
            }
        }

        Text {
            id: sensorLabel
            objectName: "sensorLabel"
            property string labelText: cardRoot.__input ? "DI" : "DO"
            anchors.top: indicator.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            text: labelText + indicator.identNum
            font.family: "Montserrat"
            font.pixelSize: 12
        }
    }
}
