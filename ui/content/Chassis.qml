import QtQuick
import Qt5Compat.GraphicalEffects
import CustomStyles

// One chassis of the connected system: its slots left to right and an
// information panel. The texts come from the device and are shown plain.
Item {
    id: chassisRoot

    required property var slotList
    required property var slotStatusList
    required property string modelStr
    required property string serialNum
    required property string versionStr
    required property int chassisNum
    required property bool databaseReadOnly
    required property int index

    // One line of the information panel.
    component InfoText: Text {
        anchors.left: parent.left
        anchors.leftMargin: parent.__infoMargin
        color: "white"
        textFormat: Text.PlainText
        font.family: "Montserrat"
        font.pixelSize: 12
    }

    implicitWidth: chassisRect.implicitWidth
    implicitHeight: chassisRect.implicitHeight
    width: implicitWidth
    height: implicitHeight

    ListModel {
        id: listModel
    }

    // Built once: a new configuration recreates the whole view.
    Component.onCompleted: {
        const entries = []
        for (let i = 0; i < slotList.length; ++i) {
            const status = slotStatusList && i < slotStatusList.length ? slotStatusList[i] : ""
            entries.push({ slotType: String(slotList[i]), slotStatus: status === undefined ? "" : String(status) })
        }
        listModel.clear()
        listModel.append(entries)
    }

    Rectangle {
        id: chassisRect
        objectName: "chassisRect"

        readonly property int __spacingSize: 4
        readonly property int chassisId: chassisRoot.chassisNum - 1

        anchors.fill: parent
        anchors.margins: 2
        implicitWidth: chassisRow.implicitWidth + chassisInfo.width + __spacingSize
        implicitHeight: chassisRow.implicitHeight
        color: Colors.or_darkblue
        radius: 6
        border.width: 1
        border.color: Colors.or_gray4

        Row {
            id: chassisRow
            objectName: "chassisRow"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            padding: chassisRect.__spacingSize
            spacing: chassisRect.__spacingSize

            Repeater {
                objectName: "slotRepeater"
                model: listModel
                delegate: ChassisSlot {
                    required property int index
                    required property string slotType
                    required property string slotStatus
                    slotNum: index
                    cardType: slotType
                    cardStatus: slotStatus
                    chassisNum: chassisRect.chassisId
                }
            }
        }

        Rectangle {
            id: chassisInfo
            objectName: "chassisInfo"

            readonly property int __infoMargin: 10

            width: 120
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            anchors.margins: chassisRect.__spacingSize
            color: Colors.or_darkblue

            InfoText {
                id: chassisLabel
                objectName: "chassisLabel"
                anchors.top: parent.top
                anchors.topMargin: 5
                text: "Chassis " + chassisRoot.chassisNum
                font.pixelSize: 14
                font.bold: true
            }
            InfoText {
                id: modelText
                anchors.top: chassisLabel.bottom
                anchors.topMargin: 10
                text: "Model #:"
            }
            InfoText {
                id: modelLabel
                objectName: "modelLabel"
                anchors.top: modelText.bottom
                text: chassisRoot.modelStr
            }
            InfoText {
                id: serialNumberText
                anchors.top: modelLabel.bottom
                anchors.topMargin: 5
                text: "Serial #:"
            }
            InfoText {
                id: serialNumberLabel
                objectName: "serialNumberLabel"
                anchors.top: serialNumberText.bottom
                text: chassisRoot.serialNum
            }
            InfoText {
                id: versionText
                anchors.top: serialNumberLabel.bottom
                anchors.topMargin: 5
                text: "Chassis Version:"
                font: vantrelTheme.size12Font
            }
            InfoText {
                id: versionLabel
                objectName: "versionLabel"
                anchors.top: versionText.bottom
                text: chassisRoot.versionStr
                font: vantrelTheme.size12Font
            }

            Image {
                id: infoIcon
                objectName: "infoIcon"
                width: chassisInfo.width / 4
                height: width
                sourceSize.width: width
                sourceSize.height: height
                fillMode: Image.PreserveAspectFit
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 10
                anchors.horizontalCenter: parent.horizontalCenter
                source: chassisRoot.databaseReadOnly ? "icons/AlertIcon.svg" : "assets/InfoIcon.svg"
            }
            ColorOverlay {
                objectName: "infoIconOverlay"
                anchors.fill: infoIcon
                source: infoIcon
                color: Colors.or_orange
                visible: chassisRoot.databaseReadOnly
            }
        }
    }
}
