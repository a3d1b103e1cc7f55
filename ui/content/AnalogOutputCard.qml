import QtQuick

// The analog output card: the shared analog card in its output direction.
Item {
    id: analogOutputCardRoot

    property alias chassisNum: analogCard.chassisNum
    property alias slotNum: analogCard.slotNum
    property alias state: analogCard.state

    implicitWidth: analogCard.implicitWidth
    implicitHeight: analogCard.implicitHeight

    AnalogCard {
        id: analogCard
        anchors.fill: parent
        analogType: "output"
    }
}
