import QtQuick

// Card holding one external-port indicator (port 0) for its chassis and slot.
Item {
    id: extIndicatorCard

    property alias chassisNum: extIndicator.chassisNum
    property alias slotNum: extIndicator.slotNum

    ExtIndicator {
        id: extIndicator
        anchors.fill: parent
    }
}
