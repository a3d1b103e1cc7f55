import QtQuick
import CustomStyles
import Backend
import "../components"
import ".."

// HPI page: digitisation points, the drive frequency and where each coil sits.
// Every accepted edit goes to the HPI settings at once.
Item {
    id: frameRoot

    readonly property var hpiConfig: systemBackend.hpiConfig

    width: parent ? parent.width : 100
    height: content.implicitHeight

    Component.onCompleted: hpiPositions.updateSelections(-1)
    Component.onDestruction: {
        if (hpiConfig)
            hpiConfig.clearUnconfigured()
    }

    component PositionRow: Rectangle {
        id: row

        required property int index
        required property int hpiNumber
        required property bool hpiEnabled
        required property string hpiPosition
        required property string hpiCustomPosition

        // Kept on the row, so the clean-up on destruction needs none of its children.
        readonly property var config: frameRoot.hpiConfig
        property var dropdownSelections: []
        readonly property bool isCustomSelection: positionSelect.displayText === "Custom"
        readonly property bool positionEnabled: coilCheck.checked
        readonly property bool customAcceptable: customInput.acceptableInput
        property bool suppressWrite: true

        signal selectionChanged(int idx)

        function updateSelections(suppress) {
            suppressWrite = suppress
            const options = config.hpiPositionOptions
            const items = []
            for (let o = 0; o < options.length; ++o)
                if (!hpiPositions.heldByOther(options[o], index))
                    items.push(options[o])
            items.push("Custom")
            let current = -1
            if (hpiPositions.hasEntry(index)) {
                const entry = hpiPositions.entry(index)
                current = entry === "" ? 0 : items.indexOf(entry)
            }
            dropdownSelections = items
            positionSelect.model = positionEnabled ? items : []
            positionSelect.index = current
            suppressWrite = false
        }

        function setSelection(text) {
            hpiPositions.setEntry(index, text)
            selectionChanged(index)
        }

        function takeShownText() {
            const text = positionSelect.displayText
            setSelection(text)
            if (text !== "Custom")
                config.hpiPositionSetPosition(index, text)
        }

        // The checkbox and the coil label both end here.
        function operatorToggled() {
            if (coilCheck.checked) {
                // A row without a choice yet starts from the first free landmark.
                if (!hpiPositions.hasEntry(index))
                    hpiPositions.setEntry(index, "")
                updateSelections(false)
                if (!hpiPositions.hasEntry(index) || hpiPositions.entry(index) !== positionSelect.displayText)
                    takeShownText()
            }
            config.hpiPositionSetEnabled(index, coilCheck.checked)
        }

        width: hpiPositions.width
        height: 70
        color: Colors.or_darkblue

        // The items follow the checkbox first, before any toggle handling; set here
        // rather than bound, so that a refresh decides which text change is written.
        onPositionEnabledChanged: {
            if (positionEnabled)
                updateSelections(true)
            else
                positionSelect.model = []
        }

        Component.onCompleted: {
            if (hpiPosition !== "") {
                hpiPositions.setEntry(index, hpiPosition)
                updateSelections(true)
            }
            suppressWrite = false
        }
        Component.onDestruction: {
            if (isCustomSelection && !customAcceptable && config)
                config.hpiPositionSetEnabled(index, false)
        }

        Row {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 5
            anchors.left: parent.left
            anchors.leftMargin: 10
            height: 40
            spacing: 15

            Item {
                width: coilCheck.width
                height: parent.height
                VantrelCheckbox {
                    id: coilCheck
                    objectName: "coilCheck"
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 10
                    sideDimension: 20
                    checked: row.hpiEnabled
                    onToggled: row.operatorToggled()
                }
            }
            Item {
                width: 70
                height: parent.height
                VantrelText {
                    objectName: "coilLabel"
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 10
                    width: 70
                    height: 20
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 16
                    text: "HPI" + row.hpiNumber
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            coilCheck.toggle()
                            row.operatorToggled()
                        }
                    }
                }
            }
            DropdownMenuSelect {
                id: positionSelect
                objectName: "positionSelect"
                width: 150
                height: 40
                label: "Position"
                enabled: coilCheck.checked
                model: []
                onCurrentTextChanged: {
                    if (!row.suppressWrite)
                        row.takeShownText()
                }
            }
            VantrelTextInput {
                id: customInput
                objectName: "customInput"
                width: 100
                height: 40
                label: "Custom"
                visible: row.isCustomSelection
                displayText: row.hpiCustomPosition
                inputValidator: HpiCustomPositionValidator {
                    config: frameRoot.hpiConfig
                    hpiNum: row.hpiNumber
                }
                // The field's own flag: the wrapper's copy follows only after this signal.
                onEdited: function (text) {
                    if (customInput.textBox.acceptableInput)
                        row.config.hpiPositionSetPosition(row.index, text)
                }
            }
        }
    }

    Column {
        id: content
        width: parent.width
        spacing: 15

        SectionColumn {
            sectionLabel: "HPI Settings"

            Row {
                spacing: 10
                height: 30
                VantrelCheckbox {
                    objectName: "digPointsCheck"
                    anchors.verticalCenter: parent.verticalCenter
                    sideDimension: 20
                    checked: frameRoot.hpiConfig.useSensorsAsDigPoints
                    onCheckedChanged: {
                        if (frameRoot.hpiConfig.useSensorsAsDigPoints !== checked)
                            frameRoot.hpiConfig.useSensorsAsDigPoints = checked
                    }
                }
                VantrelLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Use sensors as digitization points in recordings."
                }
            }
        }

        SectionColumn {
            sectionLabel: "HPI Parameters"

            Row {
                spacing: 10
                VantrelTextInput {
                    id: frequencyInput
                    objectName: "frequencyInput"
                    width: 65
                    displayText: String(frameRoot.hpiConfig.hpiFrequency)
                    inputValidator: frameRoot.hpiConfig.frequencyValidator
                    onEdited: function (text) {
                        if (frequencyInput.textBox.acceptableInput)
                            frameRoot.hpiConfig.hpiConfigUpdateFrequency(parseFloat(text))
                    }
                }
                VantrelLabel {
                    objectName: "frequencyLabel"
                    anchors.verticalCenter: frequencyInput.verticalCenter
                    text: "HPI Frequency [Valid Range: " + Number(frameRoot.hpiConfig.frequencyValidator.bottom)
                          + "-" + Number(frameRoot.hpiConfig.frequencyValidator.top) + " Hz]"
                }
            }
        }

        SectionColumn {
            sectionLabel: "HPI Positions"

            Column {
                id: hpiPositions
                objectName: "hpiPositions"

                // Each row's dropdown choice by row index: "", a landmark or "Custom".
                property var selectedOptions: []

                function grow(i) {
                    while (selectedOptions.length <= i)
                        selectedOptions.push("")
                }
                function hasEntry(i) { return i < selectedOptions.length }
                function entry(i) { grow(i); return selectedOptions[i] }
                function setEntry(i, text) { grow(i); selectedOptions[i] = text }
                function heldByOther(option, i) {
                    for (let j = 0; j < selectedOptions.length; ++j)
                        if (j !== i && selectedOptions[j] === option)
                            return true
                    return false
                }
                // Refreshes the offer of every checked row but row idx (-1: all of them).
                function updateSelections(idx) {
                    for (let r = 0; r < rowRepeater.count; ++r) {
                        const item = rowRepeater.itemAt(r)
                        if (item && r !== idx && item.positionEnabled)
                            item.updateSelections(true)
                    }
                }

                width: parent.width
                spacing: 10

                Repeater {
                    id: rowRepeater
                    model: frameRoot.hpiConfig.hpiPositionModel
                    delegate: PositionRow {
                        onSelectionChanged: function (idx) { hpiPositions.updateSelections(idx) }
                    }
                }
            }
        }
    }
}
