import QtQuick
import Qt5Compat.GraphicalEffects
import Backend
import CustomStyles
import "components"

// One event detector of the backend's event model. Every edit is written at once
// with the row's index; the stored value comes back through the bound properties.
Rectangle {
    id: rowRoot

    property string eventType: "n/a"
    property int eventTypeId: -1
    property string channelName: ""
    property bool eventEnabled: false
    property int minTimeBetweenEventsMs: 1
    property int digitalTriggerConfig: 0
    property int digitalTriggerMask: 0
    property real analogTriggerMin: 0
    property real analogTriggerMax: 0
    property int eventCount: 0
    property int rowindex: -1
    property var backend: null

    // Writes only from operator changes: the selectors announce their first values
    // while the row is built.
    property bool ready: false
    readonly property var eventModelBase: backend ? backend.eventModelBase : null

    // A digital trigger's mask as the trigger editors show and read it: this row
    // and the trigger page.
    component MaskFormat: QtObject {
        readonly property var conditionLabels: ["BIT", "NOT", "AND", "OR", "XOR"]
        readonly property var bitLabels: Array.from({ length: 32 }, (v, i) => i.toString())

        // "0x" and the upper-case digits of the mask as an unsigned 32-bit number.
        function text(mask) {
            return "0x" + (Number(mask) >>> 0).toString(16).toUpperCase()
        }
        // The unsigned mask that a mask field's text ("0x" and hex digits) stands for.
        function value(text) {
            return parseInt(text.substring(2), 16)
        }
        // The unsigned mask of one bit.
        function bitMask(bit) {
            return Math.pow(2, bit)
        }
        // Position of the lowest set bit; -1 for a mask of 0, which has none.
        function lowestBit(mask) {
            const m = Number(mask) >>> 0
            if (m === 0)
                return -1
            return 31 - Math.clz32(m & -m)
        }
    }

    height: 70
    color: Colors.or_darkblue

    Component.onCompleted: {
        channelSelect.model = backend ? backend.getEventChannels(eventTypeId) : []
        // A new list selects its first entry; the stored channel decides instead.
        channelSelect.index = Qt.binding(() => channelSelect.model.indexOf(rowRoot.channelName))
        ready = true
        if (maskHolder.useSelectionList)
            bitSelect.apply()
        else
            maskField.apply()
    }

    MaskFormat {
        id: maskFormat
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5
        spacing: 15

        Item {
            width: 120
            height: 40
            Text {
                objectName: "typeLabel"
                width: parent.width
                anchors.verticalCenter: parent.verticalCenter
                // Centred on the row rather than on the controls' line.
                anchors.verticalCenterOffset: -(rowRoot.height / 2 - 5 - parent.height / 2)
                text: rowRoot.eventType
                textFormat: Text.PlainText
                color: "white"
                font.family: "Montserrat"
                font.pixelSize: 16
            }
        }

        DropdownMenuSelect {
            id: channelSelect
            objectName: "channelSelect"
            width: 150
            height: 40
            label: "Channel"
            model: []
            enabled: !rowRoot.eventEnabled
            onCurrentTextChanged: {
                if (rowRoot.ready && displayText !== rowRoot.channelName)
                    rowRoot.eventModelBase.updateChannelName(rowRoot.rowindex, displayText)
            }
        }

        VantrelTextInput {
            objectName: "minTimeInput"
            width: 70
            height: 40
            label: "Min Time [ms]"
            displayText: rowRoot.minTimeBetweenEventsMs.toString()
            inputValidator: IntValidator { bottom: 1; top: 10000; locale: "C" }
            enabled: !rowRoot.eventEnabled
            onEdited: function (s) {
                const ms = parseInt(s, 10)
                if (ms > 0)
                    rowRoot.eventModelBase.updateMinTimeBetweenEventsMs(rowRoot.rowindex, ms)
            }
        }

        Row {
            objectName: "digitalGroup"
            spacing: 15
            visible: rowRoot.eventTypeId === EventTypeWrapper.EventTypeDigitalInput

            DropdownMenuSelect {
                id: conditionSelect
                objectName: "conditionSelect"
                width: 70
                height: 40
                label: "Condition"
                model: maskFormat.conditionLabels
                index: rowRoot.digitalTriggerConfig
                enabled: !rowRoot.eventEnabled
                onCurrentTextChanged: {
                    if (rowRoot.ready && index !== rowRoot.digitalTriggerConfig)
                        rowRoot.eventModelBase.updateDigitalTriggerConfig(rowRoot.rowindex, index)
                }
            }

            Item {
                id: maskHolder
                objectName: "maskHolder"

                property int digitalMask: rowRoot.digitalTriggerMask
                readonly property bool useSelectionList: conditionSelect.index <= 1

                width: 80
                height: 40
                enabled: !rowRoot.eventEnabled

                onDigitalMaskChanged: {
                    if (rowRoot.ready && digitalMask !== rowRoot.digitalTriggerMask)
                        rowRoot.eventModelBase.updateDigitalTriggerMask(rowRoot.rowindex, digitalMask)
                }
                onUseSelectionListChanged: {
                    if (!rowRoot.ready)
                        return
                    if (useSelectionList)
                        bitSelect.apply()
                    else
                        maskField.apply()
                }

                DropdownMenuSelect {
                    id: bitSelect
                    objectName: "bitSelect"

                    // No bit set: no selection, and nothing to write.
                    function apply() {
                        if (rowRoot.ready && maskHolder.useSelectionList && index >= 0)
                            maskHolder.digitalMask = maskFormat.bitMask(index) | 0
                    }

                    anchors.fill: parent
                    visible: maskHolder.useSelectionList
                    label: "Bit"
                    model: maskFormat.bitLabels
                    maxVisibleItems: 8
                    index: maskFormat.lowestBit(rowRoot.digitalTriggerMask)
                    onIndexChanged: apply()
                }

                VantrelTextInput {
                    id: maskField
                    objectName: "maskField"

                    function apply() {
                        if (!rowRoot.ready)
                            return
                        maskHolder.digitalMask = acceptableInput ? (maskFormat.value(displayText) | 0) : 0
                    }

                    anchors.fill: parent
                    visible: !maskHolder.useSelectionList
                    label: "Mask"
                    displayText: maskFormat.text(rowRoot.digitalTriggerMask)
                    inputValidator: RegularExpressionValidator { regularExpression: /0x[0-9A-Fa-f]{1,8}/ }
                    onDisplayTextChanged: apply()
                }
            }
        }

        Row {
            objectName: "analogGroup"
            spacing: 15
            visible: rowRoot.eventTypeId === EventTypeWrapper.EventTypeAnalogInput

            VantrelTextInput {
                objectName: "analogMinInput"
                width: 70
                height: 40
                label: "Min [V]"
                displayText: rowRoot.analogTriggerMin.toString()
                inputValidator: DoubleValidator { bottom: -10.0; top: 10.0; locale: "C" }
                enabled: !rowRoot.eventEnabled
                onEdited: function (s) {
                    const v = parseFloat(s)
                    if (!isNaN(v))
                        rowRoot.eventModelBase.updateAnalogTriggerMin(rowRoot.rowindex, v)
                }
            }
            VantrelTextInput {
                objectName: "analogMaxInput"
                width: 70
                height: 40
                label: "Max [V]"
                displayText: rowRoot.analogTriggerMax.toString()
                inputValidator: DoubleValidator { bottom: -10.0; top: 10.0; locale: "C" }
                enabled: !rowRoot.eventEnabled
                onEdited: function (s) {
                    const v = parseFloat(s)
                    if (!isNaN(v))
                        rowRoot.eventModelBase.updateAnalogTriggerMax(rowRoot.rowindex, v)
                }
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5
        spacing: 15

        VantrelSwitch {
            objectName: "enableSwitch"
            anchors.verticalCenter: parent.verticalCenter
            checked: rowRoot.eventEnabled
            enabled: channelSelect.model.length > 0 && channelSelect.index >= 0
            opacity: enabled ? 1.0 : 0.3
            onToggled: rowRoot.eventModelBase.updateEventEnabled(rowRoot.rowindex, checked)
        }

        Rectangle {
            id: deleteButton
            objectName: "deleteButton"
            width: 40
            height: 40
            radius: 5
            color: Colors.or_darkblue
            border.width: 1
            border.color: enabled ? "white" : Colors.or_gray3
            enabled: !rowRoot.eventEnabled

            Image {
                id: trashIcon
                width: 20
                height: 20
                anchors.centerIn: parent
                source: "icons/TrashIcon.svg"
                sourceSize.width: 20
                sourceSize.height: 20
                visible: false
            }
            ColorOverlay {
                anchors.fill: trashIcon
                source: trashIcon
                color: deleteButton.enabled ? "white" : Colors.or_gray3
            }
            MouseArea {
                anchors.fill: parent
                onClicked: rowRoot.backend.removeEvent(rowRoot.rowindex)
            }
        }

        VantrelLabel {
            objectName: "countLabel"
            width: 30
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
            font.pixelSize: 20
            text: rowRoot.eventCount > 0 ? rowRoot.eventCount.toString() : ""
        }
    }
}
