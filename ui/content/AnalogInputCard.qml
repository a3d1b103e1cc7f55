import QtQuick

// The analog input card: the shared analog card in its input direction.
Item {
    id: analogInputCardRoot

    property alias chassisNum: analogCard.chassisNum
    property alias slotNum: analogCard.slotNum
    property alias state: analogCard.state

    implicitWidth: analogCard.implicitWidth
    implicitHeight: analogCard.implicitHeight

    AnalogCard {
        id: analogCard
        anchors.fill: parent
        analogType: "input"
    }
}
