import QtQuick

// A sensor card: four sensor indicators, port 0 at the top.
Item {
    id: sensorCardRoot

    property alias chassisNum: backgroundBlank.chassisNum
    property alias slotNum: backgroundBlank.slotNum
    property alias state: backgroundBlank.state

    function loadInitialState() {
        for (let i = 0; i < sensorRepeater.count; ++i)
            sensorRepeater.itemAt(i).loadInitialState()
    }

    implicitWidth: backgroundBlank.implicitWidth
    implicitHeight: backgroundBlank.implicitHeight

    ChassisBlank {
        id: backgroundBlank
        anchors.fill: parent
        label: "Sensor\nCard"

        Column {
            id: sensorCol
            anchors.fill: parent
            anchors.topMargin: width * 0.2
            spacing: 0

            Repeater {
                id: sensorRepeater
                model: 4
                delegate: SensorIndicator {
                    required property int index
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: sensorCol.width * 0.6
                    height: width * 1.5
                    chassisNum: sensorCardRoot.chassisNum
                    slotNum: sensorCardRoot.slotNum
                    portNum: index
                }
            }
        }
    }
}
