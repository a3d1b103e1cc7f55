import QtQuick
import QtQuick.Layouts
import CustomStyles
import Backend
import "../components"
import ".."

// Trigger page: analog and digital triggers of the connected system, each
// added, confirmed (which numbers it) or deleted, and watched live with "Test".
Item {
    id: frameRoot

    readonly property var triggerConfig: systemBackend.triggerConfig
    // The channel lists carry no change signal: read once.
    readonly property var analogChannels: triggerConfig.analogChannelList
    readonly property var digitalChannels: triggerConfig.digitalChannelList
    readonly property bool hasAnalogChannels: analogChannels.length > 0
    readonly property bool hasDigitalChannels: digitalChannels.length > 0
    // Bumped whenever a row appears, goes or changes its confirmed state.
    property int rowsRevision: 0
    readonly property bool editingItem: {
        void rowsRevision
        const repeaters = [analogRepeater, digitalRepeater]
        for (let r = 0; r < repeaters.length; ++r) {
            for (let i = 0; i < repeaters[r].count; ++i) {
                const item = repeaters[r].itemAt(i)
                if (item && !item.configured)
                    return true
            }
        }
        return false
    }

    width: parent ? parent.width : 100
    height: content.implicitHeight

    Component.onDestruction: {
        if (triggerConfig)
            triggerConfig.clearUnconfigured()
    }

    EventManagerRow.MaskFormat {
        id: maskFormat
    }

    // The "Test" icon of a confirmed row and its watch of the trigger.
    component TestCell: Item {
        id: cell

        required property int triggerNumber
        property bool active: false
        property bool triggerOn: false

        width: 40
        height: 40

        Component.onDestruction: {
            // A watch must not outlive its row: the backend would go on copying every block.
            if (active && typeof systemBackend !== "undefined" && systemBackend)
                systemBackend.toggleTriggerTest(triggerNumber, false)
        }

        Connections {
            target: systemBackend
            enabled: cell.active
            function onTriggerValueChanged(trig, val) {
                if (trig === cell.triggerNumber)
                    cell.triggerOn = val
            }
        }

        VantrelIcon {
            objectName: "testIcon"
            anchors.centerIn: parent
            iconName: "Activity"
            state: !cell.active ? "gray" : cell.triggerOn ? "green" : "default"
            onClicked: {
                cell.triggerOn = false
                cell.active = !cell.active
                systemBackend.toggleTriggerTest(cell.triggerNumber, cell.active)
            }
            ToolbarLabel {
                displayText: "Test"
            }
        }
    }

    component AnalogTriggerRow: Rectangle {
        id: row

        required property int index
        required property string triggerName
        required property int triggerNumber
        required property bool configured
        required property int sourceChannel
        required property bool greaterThan
        required property real threshold

        // A plain decimal number from -10 to 10; no group separators, no exponent.
        readonly property bool thresholdValid: {
            const text = thresholdInput.displayText
            const value = parseFloat(text)
            return /^-?([0-9]+\.?[0-9]*|\.[0-9]+)$/.test(text) && value >= -10 && value <= 10
        }
        readonly property bool valid: nameInput.acceptableInput && thresholdValid

        width: parent ? parent.width : 0
        height: 70
        color: Colors.or_darkblue

        onConfiguredChanged: frameRoot.rowsRevision++
        Component.onCompleted: {
            if (!configured)
                nameInput.forceActiveFocus()
        }

        RowLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.bottomMargin: 5
            height: 40
            spacing: 10

            VantrelTextInput {
                id: nameInput
                objectName: "nameInput"
                Layout.preferredWidth: 150
                Layout.preferredHeight: 40
                label: "Trigger Name"
                enabled: !row.configured
                displayText: row.triggerName
                inputValidator: TriggerNameValidator { config: frameRoot.triggerConfig }
            }
            DropdownMenuSelect {
                id: chanSelect
                objectName: "chanSelect"
                Layout.preferredWidth: 60
                Layout.preferredHeight: 40
                label: "Chan"
                enabled: !row.configured
                model: frameRoot.analogChannels
                index: row.sourceChannel - 1
            }
            DropdownMenuSelect {
                id: conditionSelect
                objectName: "conditionSelect"
                Layout.preferredWidth: 70
                Layout.preferredHeight: 40
                label: "Condition"
                enabled: !row.configured
                model: [">=", "<="]
                index: row.greaterThan ? 0 : 1
            }
            VantrelTextInput {
                id: thresholdInput
                objectName: "thresholdInput"
                Layout.preferredWidth: 80
                Layout.preferredHeight: 40
                label: "Thresh [V]"
                enabled: !row.configured
                displayText: String(row.threshold)
                markInvalid: !row.thresholdValid
                inputValidator: RegularExpressionValidator { regularExpression: /-?[0-9]*\.?[0-9]*/ }
            }
            Item {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                VantrelIcon {
                    objectName: "confirmIcon"
                    anchors.centerIn: parent
                    iconName: "CheckIcon"
                    state: "green"
                    visible: !row.configured
                    enabled: row.valid
                    onClicked: frameRoot.triggerConfig.updateTriggerConfigAnalog(
                                   row.index, nameInput.displayText, chanSelect.index + 1,
                                   conditionSelect.index === 0, parseFloat(thresholdInput.displayText))
                }
                TestCell {
                    anchors.centerIn: parent
                    visible: row.configured
                    triggerNumber: row.triggerNumber
                }
            }
            Item { Layout.fillWidth: true }
            VantrelIcon {
                objectName: "deleteIcon"
                iconName: "TrashIcon"
                onClicked: frameRoot.triggerConfig.removeTriggerConfigAnalog(row.index)
            }
        }
    }

    component DigitalTriggerRow: Rectangle {
        id: row

        required property int index
        required property string triggerName
        required property int triggerNumber
        required property bool configured
        required property int sourceChannel
        required property int condition
        required property real mask

        readonly property bool bitMode: conditionSelect.index === 0 || conditionSelect.index === 1
        // The mask a confirmation sends, from whichever mask control is shown.
        property real digitalMask: 0
        readonly property bool valid: nameInput.acceptableInput && digitalMask !== 0

        function refreshMask() {
            if (bitMode)
                digitalMask = bitSelect.index >= 0 ? maskFormat.bitMask(bitSelect.index) : 0
            else
                digitalMask = maskInput.textBox.acceptableInput ? maskFormat.value(maskInput.displayText) : 0
        }

        width: parent ? parent.width : 0
        height: 70
        color: Colors.or_darkblue

        onConfiguredChanged: frameRoot.rowsRevision++
        onBitModeChanged: refreshMask()
        Component.onCompleted: {
            refreshMask()
            if (!configured)
                nameInput.forceActiveFocus()
        }

        RowLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.bottomMargin: 5
            height: 40
            spacing: 10

            VantrelTextInput {
                id: nameInput
                objectName: "nameInput"
                Layout.preferredWidth: 150
                Layout.preferredHeight: 40
                label: "Trigger Name"
                enabled: !row.configured
                displayText: row.triggerName
                inputValidator: TriggerNameValidator { config: frameRoot.triggerConfig }
            }
            DropdownMenuSelect {
                id: chanSelect
                objectName: "chanSelect"
                Layout.preferredWidth: 60
                Layout.preferredHeight: 40
                label: "Chan"
                enabled: !row.configured
                model: frameRoot.digitalChannels
                index: row.sourceChannel - 1
            }
            DropdownMenuSelect {
                id: conditionSelect
                objectName: "conditionSelect"
                Layout.preferredWidth: 70
                Layout.preferredHeight: 40
                label: "Condition"
                enabled: !row.configured
                model: maskFormat.conditionLabels
                index: row.condition
            }
            Item {
                Layout.preferredWidth: 80
                Layout.preferredHeight: 40
                DropdownMenuSelect {
                    id: bitSelect
                    objectName: "bitSelect"
                    anchors.fill: parent
                    label: "Bit"
                    visible: row.bitMode
                    enabled: !row.configured
                    maxVisibleItems: 8
                    model: maskFormat.bitLabels
                    index: maskFormat.lowestBit(row.mask)
                    onCurrentTextChanged: {
                        if (row.bitMode)
                            row.refreshMask()
                    }
                }
                VantrelTextInput {
                    id: maskInput
                    objectName: "maskInput"
                    anchors.fill: parent
                    label: "Mask"
                    visible: !row.bitMode
                    enabled: !row.configured
                    displayText: maskFormat.text(row.mask)
                    inputValidator: RegularExpressionValidator { regularExpression: /0x[0-9a-fA-F]{1,8}/ }
                }
                Connections {
                    target: maskInput.textBox
                    function onTextChanged() {
                        if (!row.bitMode)
                            row.refreshMask()
                    }
                }
            }
            Item {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                VantrelIcon {
                    objectName: "confirmIcon"
                    anchors.centerIn: parent
                    iconName: "CheckIcon"
                    state: "green"
                    visible: !row.configured
                    enabled: row.valid
                    onClicked: frameRoot.triggerConfig.updateTriggerConfigDigital(
                                   row.index, nameInput.displayText, chanSelect.index + 1,
                                   conditionSelect.index, row.digitalMask)
                }
                TestCell {
                    anchors.centerIn: parent
                    visible: row.configured
                    triggerNumber: row.triggerNumber
                }
            }
            Item { Layout.fillWidth: true }
            VantrelIcon {
                objectName: "deleteIcon"
                iconName: "TrashIcon"
                onClicked: frameRoot.triggerConfig.removeTriggerConfigDigital(row.index)
            }
        }
    }

    Column {
        id: content
        width: parent.width
        spacing: 15

        SectionColumn {
            id: analogSection
            objectName: "analogSection"
            sectionLabel: "Analog Inputs"

            Column {
                width: parent.width
                spacing: 5
                Repeater {
                    id: analogRepeater
                    model: frameRoot.triggerConfig.analogConfigModel
                    delegate: AnalogTriggerRow {}
                    onItemAdded: frameRoot.rowsRevision++
                    onItemRemoved: frameRoot.rowsRevision++
                }
            }
            Item {
                width: parent.width
                height: 50
                ModalButton {
                    objectName: "addAnalogButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    displayText: "Add"
                    enabled: !frameRoot.editingItem && frameRoot.hasAnalogChannels
                    onClicked: frameRoot.triggerConfig.addTriggerConfigAnalog()
                }
            }
        }

        SectionColumn {
            id: digitalSection
            objectName: "digitalSection"
            sectionLabel: "Digital Inputs"

            Column {
                width: parent.width
                spacing: 5
                Repeater {
                    id: digitalRepeater
                    model: frameRoot.triggerConfig.digitalConfigModel
                    delegate: DigitalTriggerRow {}
                    onItemAdded: frameRoot.rowsRevision++
                    onItemRemoved: frameRoot.rowsRevision++
                }
            }
            Item {
                width: parent.width
                height: 50
                ModalButton {
                    objectName: "addDigitalButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    displayText: "Add"
                    enabled: !frameRoot.editingItem && frameRoot.hasDigitalChannels
                    onClicked: frameRoot.triggerConfig.addTriggerConfigDigital()
                }
            }
        }
    }
}
