import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import CustomStyles
import "components"

// The message box of the whole interface: an application-modal window with an
// optional icon, the message, an accept button, an optional cancel button and an
// optional "Don't show again" row. Either button emits its signal and then
// destroys the box; a close through the window frame only hides it.
ApplicationWindow {
    id: dialogRoot

    property string boxMessage: ""
    property string boxTitle: ""
    // The least size. Prose wraps at it; a long name (a file's, say) widens the
    // box up to maximumBoxWidth and wraps anywhere beyond; the box grows down
    // to hold every line.
    property int boxWidth: 350
    property int boxHeight: 150
    readonly property int maximumBoxWidth: 640
    readonly property int __messageSide: 10
    readonly property int __messageGap: 10
    readonly property int __iconRoom: dialogIconItem.visible ? dialogIconItem.iconSize + messageRow.spacing : 0
    readonly property int __width: Math.max(boxWidth, Math.min(maximumBoxWidth,
        Math.ceil(longestWordWidth.implicitWidth) + __iconRoom + 2 * __messageSide))
    readonly property int __height: Math.max(boxHeight,
        Math.max(dialogMessage.implicitHeight, dialogIconItem.visible ? dialogIconItem.iconSize : 0)
        + 2 * __messageGap + okButton.height + okButton.anchors.bottomMargin)
    property string boxIcon: ""
    property color boxIconColor: "white"
    property string boxButtonAcceptLabel: "OK"
    property string boxButtonCancelLabel: "Cancel"
    property alias showDontShowAgain: dontShowAgainHolder.visible

    signal accepted(bool dontShowAgain)
    signal canceled()

    title: boxTitle
    modality: Qt.ApplicationModal
    // Centred on its screen at whatever size it ends up: a caller that enlarges
    // it after it was made (the restore question, say) leaves it centred too.
    function __centre() {
        x = screen.virtualX + Math.floor((screen.width - width) / 2)
        y = screen.virtualY + Math.floor((screen.height - height) / 2)
    }
    onWidthChanged: __centre()
    onHeightChanged: __centre()
    width: __width
    height: __height
    minimumWidth: __width
    maximumWidth: __width
    minimumHeight: __height
    maximumHeight: __height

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
        anchors.leftMargin: dialogRoot.__messageSide
        anchors.right: parent.right
        anchors.rightMargin: dialogRoot.__messageSide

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

            // Plain text: a message may carry names and paths from outside. One
            // too long for any screen is cut at its end and shown whole on hover.
            Label {
                id: dialogMessage
                objectName: "dialogMessage"
                anchors.verticalCenter: parent.verticalCenter
                width: dialogIconItem.visible ? messageRow.width - dialogIconItem.width - messageRow.spacing
                                              : messageRow.width
                text: dialogRoot.boxMessage
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                maximumLineCount: 20
                elide: Text.ElideRight
                font: longestWordWidth.font
                color: "white"

                MouseArea {
                    id: messageHover
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.NoButton
                    onContainsMouseChanged: {
                        if (containsMouse && dialogMessage.truncated)
                            messageTooltip.open()
                        else
                            messageTooltip.close()
                    }

                    VantrelTooltip {
                        id: messageTooltip
                        objectName: "messageTooltip"
                        reference: messageHover
                        timeoutInSec: -1
                        maximumTextWidth: dialogMessage.width
                        tooltipText: dialogRoot.boxMessage
                    }
                }
            }
        }
    }

    // The message's longest run without a space, on one line: the width the box would like.
    Text {
        id: longestWordWidth
        visible: false
        text: dialogRoot.boxMessage.split(/\s+/).reduce((a, b) => b.length > a.length ? b : a, "")
        textFormat: Text.PlainText
        font.family: "Montserrat"
        font.styleName: "Regular"
        font.pixelSize: 16
    }
}
