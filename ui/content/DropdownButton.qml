import QtQuick
import QtQuick.Controls

// Grey combo box with a painted drop-down indicator.
Item {
    id: rootDropdown

    property var dropdownList: ["Testing"]

    implicitWidth: control.implicitWidth
    implicitHeight: control.implicitHeight

    ComboBox {
        id: control
        model: rootDropdown.dropdownList

        delegate: ItemDelegate {
            id: entry
            required property int index
            required property var modelData

            width: control.width
            highlighted: control.highlightedIndex === entry.index
            contentItem: Text {
                text: entry.modelData
                color: "#ffffff"
                font: control.font
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
        }

        indicator: Canvas {
            id: canvas
            x: 120
            y: 0
            width: 20
            height: 38
            contextType: "2d"

            Connections {
                target: control
                function onPressedChanged() { canvas.requestPaint() }
            }

            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.moveTo(0, 0)
                ctx.lineTo(width, 0)
                ctx.lineTo(width / 2, height)
                ctx.closePath()
                ctx.fillStyle = control.pressed ? "#051c26" : "#ffffff"
                ctx.fill()
                // A one-pixel bar on the left edge, filled with the same path.
                ctx.moveTo(0, 0)
                ctx.lineTo(0, height)
                ctx.lineTo(1, height)
                ctx.lineTo(1, 0)
                ctx.closePath()
                ctx.fill()
            }
        }

        contentItem: Text {
            id: contentText
            leftPadding: 0
            rightPadding: control.indicator.width + control.spacing
            text: control.displayText
            font: control.font
            color: "white"
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight

            MouseArea {
                width: contentText.width - control.indicator.width + control.spacing
                height: contentText.height
                onClicked: console.log("GOT IT")
            }
        }

        background: Rectangle {
            implicitWidth: 120
            implicitHeight: 40
            color: "#69777d"
            border.color: "#ffffff"
            border.width: control.visualFocus ? 2 : 1
            radius: 2
        }

        popup: Popup {
            x: 0
            y: control.height - 1
            width: control.width
            implicitHeight: contentItem.implicitHeight
            padding: 1

            contentItem: ListView {
                clip: true
                implicitHeight: contentHeight
                model: control.popup.visible ? control.delegateModel : null
                currentIndex: control.highlightedIndex
                ScrollIndicator.vertical: ScrollIndicator {}
            }

            background: Rectangle {
                color: "#69777d"
                border.color: "#ffffff"
                radius: 2
            }
        }
    }
}
