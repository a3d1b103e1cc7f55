import QtQuick

// The HPI coil driver card: six coil ports, port 0 at the top.
Item {
    id: hpiCardRoot

    property alias chassisNum: backgroundBlank.chassisNum
    property alias slotNum: backgroundBlank.slotNum
    property alias state: backgroundBlank.state

    implicitWidth: backgroundBlank.implicitWidth
    implicitHeight: backgroundBlank.implicitHeight

    ChassisBlank {
        id: backgroundBlank
        anchors.fill: parent
        label: "HPI"

        Column {
            id: sensorCol
            anchors.fill: parent
            anchors.topMargin: width * 0.2
            spacing: 0

            Repeater {
                model: 6
                delegate: HPIIndicator {
                    required property int index
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: sensorCol.width * 0.6
                    height: width
                    portNum: index
                    chassisNum: hpiCardRoot.chassisNum
                    slotNum: hpiCardRoot.slotNum
                }
            }
        }
    }
}
