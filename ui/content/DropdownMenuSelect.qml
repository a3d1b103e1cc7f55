import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend

Item {
    id: comboBoxSelectRoot

    property var model: ["Test1", "Test2"]
    property alias index: control.currentIndex
    readonly property alias displayText: control.currentText
    property alias label: comboBoxLabel.displayText
    property alias labelAlignment: comboBoxLabel.alignment
    // Most rows the open list shows at once; 0 shows them all.
    property int maxVisibleItems: 0
    // Text size of the field and its list: 16 beside the entry fields of a form.
    property int fontPixelSize: 14
    property bool isExpanded: control.popup.visible

    // `activated` is the operator's choice; `currentTextChanged` any change.
    signal currentTextChanged()
    signal selectionsChanged()
    signal activated(int index)

    function selectItemByText(itemText) {
        const entries = comboBoxSelectRoot.model
        if (!entries)
            return
        for (let i = 0; i < entries.length; ++i) {
            if (entries[i] === itemText) {
                control.currentIndex = i
                return
            }
        }
    }

    width: 240
    height: 40

    ComboBox {
        id: control

        anchors.fill: parent
        anchors.bottomMargin: 1
        font.family: "Montserrat"
        font.styleName: "Medium"
        font.pixelSize: comboBoxSelectRoot.fontPixelSize
        font.kerning: false
        font.preferShaping: false
        textRole: ""
        model: comboBoxSelectRoot.model
        leftPadding: 6
        rightPadding: 6
        currentIndex: 0

        onCurrentTextChanged: comboBoxSelectRoot.currentTextChanged()
        onModelChanged: comboBoxSelectRoot.selectionsChanged()
        onActivated: (index) => comboBoxSelectRoot.activated(index)
        // A canvas keeps its pixels: repaint when the triangle's colour condition changes.
        onPressedChanged: canvas.requestPaint()
        onEnabledChanged: canvas.requestPaint()

        background: Rectangle {
            implicitWidth: 120
            implicitHeight: 30
            color: Colors.or_darkblue
            radius: 6
            border.color: control.pressed || !comboBoxSelectRoot.enabled ? Colors.or_gray3 : "white"
            border.width: control.visualFocus ? 2 : 1
        }

        contentItem: Text {
            leftPadding: 0
            rightPadding: control.indicator.width + control.spacing
            // Entries may be names read from a recording or a study's file: shown
            // by the outside-text rule, while displayText keeps the entry itself.
            text: OutsideText.shown(control.displayText)
            textFormat: Text.PlainText
            font: control.font
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            color: control.pressed || !comboBoxSelectRoot.enabled ? Colors.or_gray2 : "white"
        }

        indicator: Canvas {
            id: canvas
            width: 12
            height: 8
            x: control.width - width - control.rightPadding
            y: control.topPadding + (control.availableHeight - height) / 2

            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                ctx.moveTo(0, 0)
                ctx.lineTo(width, 0)
                ctx.lineTo(width / 2, height)
                ctx.closePath()
                ctx.fillStyle = control.pressed || !comboBoxSelectRoot.enabled ? Colors.or_gray2 : "white"
                ctx.fill()
            }
        }

        delegate: ItemDelegate {
            id: rowDelegate
            required property var modelData
            required property int index

            width: control.width
            height: 30
            highlighted: control.highlightedIndex === index

            contentItem: Text {
                text: OutsideText.shown(String(rowDelegate.modelData))
                textFormat: Text.PlainText
                font: control.font
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                color: rowDelegate.highlighted ? Colors.or_gray3 : Colors.or_darkblue
            }
            background: Rectangle {
                smooth: true
                antialiasing: true
                width: control.width - 2
                radius: 6
                color: rowDelegate.highlighted ? Colors.or_darkblue : Colors.or_gray3
                border.color: rowDelegate.highlighted ? "white" : Colors.or_gray3
            }
        }

        popup: Popup {
            id: listPopup

            readonly property int itemHeight: contentItemListView.count > 0
                ? Math.trunc(contentItemListView.contentHeight / contentItemListView.count) : 0

            y: control.height + 1
            width: control.width
            padding: 1
            implicitHeight: comboBoxSelectRoot.maxVisibleItems === 0
                ? contentItemListView.contentHeight + 2 * padding
                : Math.min(contentItemListView.contentHeight, itemHeight * comboBoxSelectRoot.maxVisibleItems) + 2 * padding

            contentItem: ListView {
                id: contentItemListView
                clip: true
                implicitHeight: contentHeight
                // Rows exist only while the list is open.
                model: listPopup.visible ? control.delegateModel : null
                currentIndex: control.highlightedIndex
                ScrollIndicator.vertical: ScrollIndicator {}
            }

            background: Rectangle {
                smooth: true
                antialiasing: true
                color: Colors.or_gray3
                border.color: Colors.or_darkblue
                radius: 6
            }
        }
    }

    ToolbarLabel {
        id: comboBoxLabel
    }
}
