import QtQuick

// The helmet card: one tall bar that blinks blue while a helmet scan runs.
Item {
    id: helmetCardRoot

    property alias chassisNum: backgroundBlank.chassisNum
    property alias slotNum: backgroundBlank.slotNum
    property alias state: backgroundBlank.state

    implicitWidth: backgroundBlank.implicitWidth
    implicitHeight: backgroundBlank.implicitHeight

    ChassisBlank {
        id: backgroundBlank
        anchors.fill: parent
        label: "Helmet"

        HelmetIndicator {
            id: helmetIndicator
            objectName: "helmetIndicator"
            anchors.fill: parent
            anchors.topMargin: width * 0.2
            chassisNum: helmetCardRoot.chassisNum
            slotNum: helmetCardRoot.slotNum
        }
    }
}
