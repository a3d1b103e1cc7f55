import QtQuick

// The digital input card: the shared digital card in its input direction.
Item {
    id: cardRoot

    property alias chassisNum: digitalCard.chassisNum
    property alias slotNum: digitalCard.slotNum
    property alias state: digitalCard.state

    implicitWidth: digitalCard.implicitWidth
    implicitHeight: digitalCard.implicitHeight

    DigitalCard {
        id: digitalCard
        anchors.fill: parent
        digitalType: "input"
    }
}
