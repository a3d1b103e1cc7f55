import QtQuick
import Backend
import QtQuick.Controls

// One data type of the available channels: a group box over one box per channel.
// The ticked names live in the column, so they survive collapsing.
Item {
    id: groupRoot

    property var subItems: ["channel1", "channel2"]
    property string groupLabel: "top"
    property bool isExpanded: false
    property var selectedItems: checkBoxColumn.selectedItemsList
    property bool hasSelections: false

    signal selectionChanged()

    function clearSelections() {
        checkBoxColumn.selectedItemsList = []
        updateCheckboxes()
    }

    function updateSingleCheckbox(idx) {
        const box = modelRepeater.itemAt(idx)
        if (box)
            box.checked = checkBoxColumn.selectedItemsList.indexOf(box.text) >= 0
        updatePrimaryCheckbox()
    }

    function updatePrimaryCheckbox() {
        const selected = checkBoxColumn.selectedItemsList
        if (selected.length === subItems.length)
            parentBox.checkState = Qt.Checked
        else if (selected.length === 0)
            parentBox.checkState = Qt.Unchecked
        else
            parentBox.checkState = Qt.PartiallyChecked
        hasSelections = parentBox.checkState !== Qt.Unchecked
        selectionChanged()
    }

    function updateCheckboxes() {
        for (let i = 0; i < modelRepeater.count; ++i)
            updateSingleCheckbox(i)
        updatePrimaryCheckbox()
    }

    implicitHeight: checkBoxColumn.childrenRect.height
    height: implicitHeight

    Column {
        id: checkBoxColumn
        objectName: "checkBoxColumn"

        property var selectedItemsList: []

        spacing: 0

        Row {
            Text {
                id: dropdown
                objectName: "dropdown"
                anchors.verticalCenter: parent.verticalCenter
                text: groupRoot.isExpanded ? "^" : ">"
                color: "white"
                font.family: "Montserrat"
                font.styleName: "Regular"
                font.pixelSize: 16
                MouseArea {
                    anchors.fill: parent
                    onClicked: groupRoot.isExpanded = !groupRoot.isExpanded
                }
            }

            CheckBox {
                id: parentBox
                objectName: "parentBox"
                text: groupRoot.groupLabel
                height: 20
                tristate: false
                // A click on a partly ticked group clears it.
                nextCheckState: function () {
                    return checkState === Qt.Unchecked ? Qt.Checked : Qt.Unchecked
                }
                font.family: "Montserrat"
                font.styleName: "Regular"
                font.pixelSize: 14
                contentItem: Text {
                    text: parentBox.text
                    textFormat: Text.PlainText
                    font: parentBox.font
                    color: "white"
                    verticalAlignment: Text.AlignVCenter
                    leftPadding: parentBox.indicator.width + parentBox.spacing
                }
                onCheckStateChanged: {
                    if (checkState === Qt.Checked)
                        checkBoxColumn.selectedItemsList = groupRoot.subItems.slice()
                    else if (checkState === Qt.Unchecked)
                        checkBoxColumn.selectedItemsList = []
                    groupRoot.updateCheckboxes()
                }
            }
        }

        Repeater {
            id: modelRepeater
            model: groupRoot.isExpanded ? groupRoot.subItems : []

            delegate: CheckBox {
                id: channelCheck
                objectName: "channelCheck_" + modelData

                required property var modelData
                required property int index
                property bool ready: false

                text: OutsideText.shown(modelData, 64)
                height: 20
                font: parentBox.font
                leftPadding: indicator.width + dropdown.width
                contentItem: Text {
                    text: channelCheck.text
                    textFormat: Text.PlainText
                    font: channelCheck.font
                    color: "white"
                    verticalAlignment: Text.AlignVCenter
                    leftPadding: channelCheck.indicator.width + channelCheck.spacing
                }
                onCheckedChanged: {
                    if (!ready)
                        return
                    let list = checkBoxColumn.selectedItemsList
                    if (checked) {
                        if (list.indexOf(text) < 0)
                            list = list.concat([text])
                    } else {
                        list = list.filter(s => s !== text)
                    }
                    list.sort()
                    checkBoxColumn.selectedItemsList = list
                    groupRoot.updateSingleCheckbox(index)
                }
                Component.onCompleted: {
                    groupRoot.updateSingleCheckbox(index)
                    ready = true
                }
            }
        }
    }
}
