import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import CustomStyles
import Backend
import "components"

// One discovered system in the connect dialog's list. The name, address and
// serial come from the network and the device: they are shown as plain text.
ItemDelegate {
    id: discoveredChassisRow

    required property string devicename
    required property string deviceip
    required property string deviceserial
    required property string devicenumchassis
    required property int devicestatus
    required property int index

    readonly property ListView __lv: ListView.view
    readonly property bool allowConnect: state !== "starting"

    signal doConnect()

    width: parent ? parent.width : 0
    height: 36
    visible: true
    state: "ok"

    Rectangle {
        id: rectangle
        anchors.fill: parent
        color: Colors.or_gray2

        MouseArea {
            id: rowSelect
            objectName: "rowSelect"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: discoveredChassisRow.__lv.currentIndex = discoveredChassisRow.index
            onDoubleClicked: discoveredChassisRow.doConnect()
        }

        Rectangle {
            id: rowRectangle
            objectName: "rowRectangle"
            anchors.fill: parent
            radius: 6
            border.width: 2
            border.color: Colors.or_gray2
            color: {
                if (discoveredChassisRow.__lv && discoveredChassisRow.__lv.currentIndex === discoveredChassisRow.index)
                    return Colors.or_blue_darker
                if (rowSelect.containsMouse)
                    return Colors.or_blue
                return Colors.or_darkblue
            }

            Item {
                id: row
                anchors.fill: parent

                Item {
                    id: itemStatus
                    width: row.width * 0.1
                    height: 38
                    anchors.left: parent.left
                    anchors.top: parent.top

                    Image {
                        id: itemStatusIcon
                        objectName: "itemStatusIcon"
                        width: 18
                        height: width
                        anchors.centerIn: parent
                        fillMode: Image.PreserveAspectFit
                        sourceSize.width: width
                        sourceSize.height: height
                    }
                    ColorOverlay {
                        id: itemStatusIconOverlay
                        objectName: "itemStatusIconOverlay"
                        anchors.fill: itemStatusIcon
                        source: itemStatusIcon
                        color: Colors.or_green
                    }
                }

                // The address is centred in its wide column: the name may run on to
                // 20 px before the address's text.
                Item {
                    id: systemname
                    objectName: "systemname"

                    readonly property real ipTextLeft: itemIp.x + (itemIp.width - itemIp.contentWidth) / 2
                    // Where the pointer rests on the row, if it rests on the name.
                    readonly property bool pointerOnName: rowSelect.containsMouse
                        && contains(mapFromItem(rowSelect, rowSelect.mouseX, rowSelect.mouseY))

                    height: 35
                    anchors.left: itemStatus.right
                    anchors.leftMargin: 20
                    width: Math.max(0, ipTextLeft - 20 - x)

                    // A cut name is shown whole where the pointer rests on it.
                    onPointerOnNameChanged: {
                        if (pointerOnName && itemName.visible && itemName.truncated)
                            nameTooltip.open()
                        else
                            nameTooltip.close()
                    }

                    VantrelTooltip {
                        id: nameTooltip
                        objectName: "nameTooltip"
                        reference: systemname
                        timeoutInSec: -1
                        tooltipText: OutsideText.shown(discoveredChassisRow.devicename)
                    }

                    Text {
                        id: itemName
                        objectName: "itemName"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        // The name a chassis announces, shown by the outside-text rule.
                        text: OutsideText.shown(discoveredChassisRow.devicename)
                        textFormat: Text.PlainText
                        color: "#ffffff"
                        font.family: "Montserrat"
                        font.pixelSize: 14
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        visible: discoveredChassisRow.devicename !== ""
                    }

                    // Discards what is typed: naming a system is the settings' job.
                    TextField {
                        id: nameInput
                        objectName: "nameInput"
                        width: parent.width
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        visible: discoveredChassisRow.devicename === ""
                        color: "grey"
                        placeholderText: "Name Your System"
                        font.family: "Montserrat"
                        font.styleName: "Regular"
                        font.pixelSize: 14
                        verticalAlignment: TextInput.AlignVCenter
                        onFocusChanged: {
                            if (focus)
                                discoveredChassisRow.__lv.currentIndex = discoveredChassisRow.index
                            else
                                text = ""
                        }
                    }
                }

                Text {
                    id: itemIp
                    objectName: "itemIp"
                    width: row.width * 0.4
                    height: 35
                    anchors.right: itemSerialNumber.left
                    text: discoveredChassisRow.deviceip
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: "#ffffff"
                    font.family: "Montserrat"
                    font.pixelSize: 14
                }

                Text {
                    id: itemSerialNumber
                    objectName: "itemSerialNumber"
                    width: row.width * 0.2
                    height: 35
                    anchors.right: itemNumChassis.left
                    text: discoveredChassisRow.deviceserial
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    color: "#ffffff"
                    font.family: "Montserrat"
                    font.pixelSize: 14
                }

                Text {
                    id: itemNumChassis
                    objectName: "itemNumChassis"
                    width: row.width * 0.1
                    height: 35
                    anchors.right: parent.right
                    text: discoveredChassisRow.devicenumchassis
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: "#ffffff"
                    font.family: "Montserrat"
                    font.pixelSize: 14
                }
            }
        }
    }

    // The first state whose condition holds wins.
    states: [
        State {
            name: "warn"
            when: discoveredChassisRow.devicestatus === SystemStatusClass.StatusWarning
                  || discoveredChassisRow.devicestatus === SystemStatusClass.StatusError
                  || discoveredChassisRow.devicename === ""
            PropertyChanges { target: itemStatusIcon; source: "icons/AlertIcon.svg" }
            PropertyChanges { target: itemStatusIconOverlay; color: Colors.or_orange }
        },
        State {
            name: "ok"
            // Also every status none of the states names: the row starts in "ok".
            when: discoveredChassisRow.devicestatus !== SystemStatusClass.StatusReadOnly
                  && discoveredChassisRow.devicestatus !== SystemStatusClass.StatusStarting
            PropertyChanges { target: itemStatusIcon; source: "icons/CheckIcon.svg" }
            PropertyChanges { target: itemStatusIconOverlay; color: Colors.or_green }
        },
        State {
            name: "readonly"
            when: discoveredChassisRow.devicestatus === SystemStatusClass.StatusReadOnly
            PropertyChanges { target: itemStatusIcon; source: "icons/LockIcon.svg" }
            PropertyChanges { target: itemStatusIconOverlay; color: Colors.or_green }
        },
        State {
            name: "starting"
            when: discoveredChassisRow.devicestatus === SystemStatusClass.StatusStarting
            PropertyChanges { target: itemStatusIcon; source: "icons/LoadingIndicatorIcon.svg" }
            PropertyChanges { target: itemStatusIconOverlay; color: Colors.or_orange }
        }
    ]
}
