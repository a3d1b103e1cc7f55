import QtQuick
import QtQuick.Controls
import CustomStyles
import "components"

// The face every card is drawn on: a panel with a label strip whose colours follow
// the slot status, and a "Properties" menu on the strip. Cards write their
// indicators inside it; they are drawn above the panel.
Item {
    id: chassisBlankRoot

    property alias label: cardLabel.text
    property int chassisNum: 0
    property int slotNum: -1
    property alias state: chassisBlankRect.state
    property Component indicator: Rectangle { color: "transparent" }

    // An entry of the card menu.
    component CardMenuItem: VantrelMenuItemBase {
        id: menuItemRoot

        implicitWidth: 100
        implicitHeight: 30
        font.family: "Montserrat"
        font.pixelSize: 14

        arrow: Canvas {
            id: arrowCanvas
            implicitWidth: 40
            implicitHeight: 40
            x: menuItemRoot.width - width
            y: (menuItemRoot.height - height) / 2
            visible: menuItemRoot.subMenu !== null
            onPaint: {
                const ctx = getContext("2d")
                ctx.clearRect(0, 0, width, height)
                ctx.fillStyle = menuItemRoot.highlighted ? Colors.or_gray3 : Colors.or_darkblue
                ctx.beginPath()
                ctx.moveTo(15, 15)
                ctx.lineTo(width - 15, height / 2)
                ctx.lineTo(15, height - 15)
                ctx.closePath()
                ctx.fill()
            }
        }
        onHighlightedChanged: arrowCanvas.requestPaint()

        indicator: Item {
            id: indicatorCheckRoot
            property color checkSelectColor: Colors.or_darkblue
            implicitWidth: 30
            implicitHeight: 30
            x: menuItemRoot.leftPadding
            y: (menuItemRoot.height - height) / 2

            Rectangle {
                width: 26
                height: 26
                anchors.centerIn: parent
                radius: 3
                color: "white"
                border.color: Colors.or_darkblue
                visible: menuItemRoot.checkable

                Rectangle {
                    width: 14
                    height: 14
                    anchors.centerIn: parent
                    radius: 2
                    color: indicatorCheckRoot.checkSelectColor
                    visible: menuItemRoot.checked
                }
            }
        }

        contentItem: Text {
            text: menuItemRoot.text
            font: menuItemRoot.font
            leftPadding: menuItemRoot.checkable ? menuItemRoot.indicator.width : 0
            opacity: menuItemRoot.enabled ? 1.0 : 0.3
            color: menuItemRoot.highlighted ? Colors.or_gray3 : Colors.or_darkblue
            verticalAlignment: Text.AlignVCenter
        }
    }

    Rectangle {
        id: chassisBlankRect
        objectName: "chassisBlankRect"
        anchors.fill: parent
        color: Colors.or_gray4
        radius: 6
        state: "unpopulated"

        Loader {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: labelBackground.top
            anchors.margins: 5
            sourceComponent: chassisBlankRoot.indicator
        }

        Rectangle {
            id: labelBackground
            objectName: "labelBackground"
            height: 30
            radius: 3
            color: Colors.or_gray4
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 5

            Text {
                id: cardLabel
                objectName: "cardLabel"
                anchors.centerIn: parent
                lineHeight: 0.8
                lineHeightMode: Text.ProportionalHeight
                horizontalAlignment: Text.AlignHCenter
                font.family: "Montserrat"
                font.pixelSize: 13
            }

            MouseArea {
                id: chassisBlankMouseArea
                objectName: "chassisBlankMouseArea"
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                enabled: chassisBlankRect.state !== "unpopulated"
                onPressed: (mouse) => {
                    if (mouse.button === Qt.RightButton)
                        chassisBlankMenu.popup()
                }
            }

            VantrelMenu {
                id: chassisBlankMenu
                objectName: "chassisBlankMenu"
                delegate: CardMenuItem {}

                CardMenuItem {
                    objectName: "propertiesItem"
                    text: "Properties"
                    onTriggered: {
                        cardPropertiesLoader.chassisNum = chassisBlankRoot.chassisNum
                        cardPropertiesLoader.slotNum = chassisBlankRoot.slotNum
                        cardPropertiesLoader.active = true
                    }
                }
            }
        }

        states: [
            State {
                name: "unpopulated"
                PropertyChanges { target: labelBackground; color: Colors.or_gray4 }
            },
            State {
                name: "populated"
                PropertyChanges { target: labelBackground; color: Colors.or_gray4 }
                PropertyChanges { target: cardLabel; color: Colors.or_gray1 }
            },
            State {
                name: "warn"
                PropertyChanges { target: labelBackground; color: Colors.or_red }
                PropertyChanges { target: cardLabel; color: Colors.or_gray4 }
            },
            State {
                name: "error"
                PropertyChanges { target: labelBackground; color: Colors.or_red }
                PropertyChanges { target: cardLabel; color: Colors.or_gray4 }
            },
            State {
                name: "notify"
                PropertyChanges { target: labelBackground; color: Colors.or_orange_console }
                PropertyChanges { target: cardLabel; color: Colors.or_gray4 }
            }
        ]
    }
}
