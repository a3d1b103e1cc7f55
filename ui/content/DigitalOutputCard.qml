import QtQuick

// The digital output card: the shared digital card in its output direction.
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
        digitalType: "output"
    }
}
