import QtQuick

// One slot of a chassis view: the card named after the slot's card type (or the
// bare card face) and the slot number under it.
Item {
    id: itemRoot

    property int slotNum: 1
    property string cardType: ""
    property string cardStatus: ""
    property int chassisNum: 0

    width: 56
    height: 288

    Loader {
        id: slotLoader
        objectName: "slotLoader"
        anchors.fill: parent
        anchors.bottomMargin: cardNum.height + 3
        source: itemRoot.cardType !== "" ? itemRoot.cardType + "Card.qml" : "ChassisBlank.qml"
        // Assignments, not bindings, in this order: the indicators look their
        // numbers up when slotNum changes and read chassisNum then.
        onLoaded: {
            item.chassisNum = itemRoot.chassisNum
            item.slotNum = itemRoot.slotNum
            item.state = itemRoot.cardStatus
            if (typeof item.loadInitialState === "function")
                item.loadInitialState()
        }
    }

    Text {
        id: cardNum
        objectName: "cardNum"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        text: (itemRoot.chassisNum * 16 + itemRoot.slotNum + 1).toFixed(0)
        color: "#ffffff"
        font.family: "Montserrat"
        font.pixelSize: 14
    }
}
