import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import CustomStyles

// The message box of the whole interface: a fixed-size application-modal window
// with an optional icon, the message, an accept button, an optional cancel button
// and an optional "Don't show again" row. Either button emits its signal and then
// destroys the box; a close through the window frame only hides it.
ApplicationWindow {
    id: dialogRoot

    property string boxMessage: ""
    property string boxTitle: ""
    property int boxWidth: 350
    property int boxHeight: 150
    property string boxIcon: ""
    property color boxIconColor: "white"
    property string boxButtonAcceptLabel: "OK"
    property string boxButtonCancelLabel: "Cancel"
    property alias showDontShowAgain: dontShowAgainHolder.visible

    signal accepted(bool dontShowAgain)
    signal canceled()

    title: boxTitle
    modality: Qt.ApplicationModal
    width: boxWidth
    height: boxHeight
    minimumWidth: boxWidth
    maximumWidth: boxWidth
    minimumHeight: boxHeight
    maximumHeight: boxHeight

    Rectangle {
        id: modalBackground
        anchors.fill: parent
        color: Colors.or_darkblue
    }

    ModalButton {
        id: okButton
        objectName: "acceptButton"
        displayText: dialogRoot.boxButtonAcceptLabel
        width: Math.max(75, implicitWidth)
        height: implicitHeight
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5
        anchors.right: parent.right
        anchors.rightMargin: 5
        onClicked: {
            dialogRoot.accepted(dontShowAgainHolder.visible ? dontShowAgainCheckbox.checked : false)
            dialogRoot.destroy()
        }
    }

    ModalButton {
        id: cancelButton
        objectName: "cancelButton"
        displayText: dialogRoot.boxButtonCancelLabel
        width: Math.max(75, implicitWidth)
        anchors.bottom: okButton.bottom
        anchors.right: okButton.left
        anchors.rightMargin: 10
        visible: dialogRoot.boxButtonCancelLabel !== ""
        onClicked: {
            dialogRoot.canceled()
            dialogRoot.destroy()
        }
    }

    Row {
        id: dontShowAgainHolder
        objectName: "dontShowAgainHolder"
        visible: false
        spacing: 5
        anchors.bottom: okButton.bottom
        anchors.left: parent.left
        anchors.leftMargin: 10

        CustomCheckBox {
            id: dontShowAgainCheckbox
            objectName: "dontShowAgainBox"
        }
        Text {
            objectName: "dontShowAgainText"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Don't show again")
            font: vantrelTheme.size14Font
            color: "#ffffff"
        }
    }

    Item {
        id: messageHolder
        anchors.top: parent.top
        anchors.bottom: okButton.top
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10

        Row {
            id: messageRow
            anchors.fill: parent
            spacing: 10

            Item {
                id: dialogIconItem
                objectName: "dialogIconItem"
                readonly property int iconSize: 50
                width: dialogIcon.width
                height: dialogIcon.height
                anchors.verticalCenter: parent.verticalCenter
                visible: dialogRoot.boxIcon !== ""

                Image {
                    id: dialogIcon
                    width: dialogIconItem.iconSize
                    height: width
                    source: dialogRoot.boxIcon
                    sourceSize.width: 50
                    sourceSize.height: 50
                    fillMode: Image.PreserveAspectFit
                }
                ColorOverlay {
                    id: dialogIconOverlay
                    anchors.fill: dialogIcon
                    source: dialogIcon
                    color: dialogRoot.boxIconColor
                }
            }

            // Plain text: a message may carry names and paths from outside.
            Label {
                id: dialogMessage
                objectName: "dialogMessage"
                anchors.verticalCenter: parent.verticalCenter
                width: dialogIconItem.visible ? messageRow.width - dialogIconItem.width - messageRow.spacing
                                              : messageRow.width
                text: dialogRoot.boxMessage
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.family: "Montserrat"
                font.styleName: "Regular"
                font.pixelSize: 16
                color: "white"
            }
        }
    }
}
