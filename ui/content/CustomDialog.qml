import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import CustomStyles
import "components"

// Stand-in of the message box: a fixed-size application-modal window. Its
// buttons emit their signal and destroy the box; closing it by the window frame
// only hides it and emits nothing.
Window {
    id: dialogRoot

    property string boxTitle: ""
    property string boxMessage: ""
    property int boxWidth: 350
    property int boxHeight: 150
    property string boxIcon: ""
    property color boxIconColor: "white"
    property string boxButtonAcceptLabel: "OK"
    property string boxButtonCancelLabel: "Cancel"
    property bool showDontShowAgain: false

    signal accepted(bool dontShowAgain)
    signal canceled()

    title: boxTitle
    width: boxWidth
    height: boxHeight
    minimumWidth: boxWidth
    maximumWidth: boxWidth
    minimumHeight: boxHeight
    maximumHeight: boxHeight
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    visible: false
    color: Colors.or_gray1

    Text {
        id: standInLabel
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        text: "CustomDialog"
        color: Colors.or_gray2
        font.family: "Montserrat"
        font.pixelSize: 10
    }

    Image {
        id: iconImage
        anchors.left: parent.left
        anchors.leftMargin: 15
        anchors.top: parent.top
        anchors.topMargin: 20
        width: 50
        height: 50
        sourceSize.width: 50
        sourceSize.height: 50
        source: dialogRoot.boxIcon
        visible: false
    }

    ColorOverlay {
        anchors.fill: iconImage
        source: iconImage
        color: dialogRoot.boxIconColor
        visible: dialogRoot.boxIcon !== ""
    }

    Text {
        id: messageText
        objectName: "messageText"
        anchors.left: dialogRoot.boxIcon !== "" ? iconImage.right : parent.left
        anchors.leftMargin: 15
        anchors.right: parent.right
        anchors.rightMargin: 15
        anchors.top: parent.top
        anchors.topMargin: 20
        anchors.bottom: buttonRow.top
        text: dialogRoot.boxMessage
        wrapMode: Text.WordWrap
        color: "white"
        font.family: "Montserrat"
        font.pixelSize: 16
    }

    VantrelCheckbox {
        id: dontShowAgainBox
        objectName: "dontShowAgainBox"
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: buttonRow.verticalCenter
        visible: dialogRoot.showDontShowAgain
        text: "Don't show again"
    }

    Row {
        id: buttonRow
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        spacing: 10

        SingleButton {
            id: cancelButton
            objectName: "cancelButton"
            displayText: dialogRoot.boxButtonCancelLabel
            visible: dialogRoot.boxButtonCancelLabel !== ""
            state: "blue"
            isModal: true
            onClicked: {
                dialogRoot.canceled()
                dialogRoot.destroy()
            }
        }

        SingleButton {
            id: acceptButton
            objectName: "acceptButton"
            displayText: dialogRoot.boxButtonAcceptLabel
            state: "blue"
            isModal: true
            onClicked: {
                dialogRoot.accepted(dialogRoot.showDontShowAgain && dontShowAgainBox.checked)
                dialogRoot.destroy()
            }
        }
    }
}
