import QtQuick

// An analog card: four channel indicators, port 0 at the top.
Item {
    id: analogCardRoot

    property alias chassisNum: backgroundBlank.chassisNum
    property alias slotNum: backgroundBlank.slotNum
    property string analogType: ""
    property alias state: backgroundBlank.state

    implicitWidth: backgroundBlank.implicitWidth
    implicitHeight: backgroundBlank.implicitHeight

    ChassisBlank {
        id: backgroundBlank
        anchors.fill: parent
        label: analogCardRoot.analogType === "input" ? "Analog\nIn" : "Analog\nOut"

        Column {
            id: sensorCol
            anchors.fill: parent
            anchors.topMargin: width * 0.2
            spacing: 0

            Repeater {
                model: 4
                delegate: AnalogIndicator {
                    required property int index
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: sensorCol.width * 0.6
                    height: width * 1.5
                    portNum: index
                    chassisNum: analogCardRoot.chassisNum
                    slotNum: analogCardRoot.slotNum
                    analogType: analogCardRoot.analogType
                }
            }
        }
    }
}
