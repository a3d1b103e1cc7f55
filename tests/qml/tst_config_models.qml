import QtQuick
import QtTest

// The four trigger and HPI list models seen through Repeaters whose delegates
// take the role names as required properties, as the settings pages use them.
Item {
    id: root
    width: 400
    height: 400

    Repeater {
        id: digitalRows
        model: triggerConfig.digitalConfigModel
        delegate: Item {
            required property int index
            required property string triggerName
            required property int triggerNumber
            required property bool configured
            required property int sourceChannel
            required property int condition
            required property int mask
        }
    }

    Repeater {
        id: analogRows
        model: triggerConfig.analogConfigModel
        delegate: Item {
            required property int index
            required property string triggerName
            required property int triggerNumber
            required property bool configured
            required property int sourceChannel
            required property bool greaterThan
            required property real threshold
        }
    }

    Repeater {
        id: coilRows
        model: hpiConfig.hpiConfigModel
        delegate: Item {
            required property int index
            required property real hpiFrequency
            required property real hpiAmplitude
            required property int hpiDuration
            required property bool hpiEnabled
            required property bool configured
        }
    }

    Repeater {
        id: placementRows
        model: hpiConfig.hpiPositionModel
        delegate: Item {
            required property int index
            required property int hpiNumber
            required property bool hpiEnabled
            required property string hpiPosition
            required property string hpiCustomPosition
        }
    }

    TextInput {
        id: durationInput
        width: 100
        height: 20
        validator: hpiConfig.durationValidator
    }

    TestCase {
        name: "ConfigModels"
        when: windowShown

        function init() {
            configFixture.clearTriggers()
            configFixture.resetHpi()
        }

        function test_digitalTriggerRows() {
            compare(digitalRows.count, 0)
            triggerConfig.addTriggerConfigDigital()
            compare(digitalRows.count, 1)
            var row = digitalRows.itemAt(0)
            compare(row.triggerName, "")
            compare(row.triggerNumber, 0)
            compare(row.configured, false)
            compare(row.sourceChannel, 1)
            compare(row.condition, 0)
            compare(row.mask, 1)

            triggerConfig.updateTriggerConfigDigital(0, "Stim", 3, 4, 255)
            row = digitalRows.itemAt(0)
            compare(row.triggerName, "Stim")
            compare(row.triggerNumber, 1)
            compare(row.configured, true)
            compare(row.sourceChannel, 3)
            compare(row.condition, 4)
            compare(row.mask, 255)

            triggerConfig.addTriggerConfigDigital()
            triggerConfig.addTriggerConfigDigital()
            compare(digitalRows.count, 3)
            triggerConfig.removeTriggerConfigDigital(0)
            compare(digitalRows.count, 2)
            compare(digitalRows.itemAt(0).configured, false)

            // Bulk changes: the rows follow too.
            triggerConfig.clearUnconfigured()
            compare(digitalRows.count, 0)
            triggerConfig.addTriggerConfigDigital()
            triggerConfig.updateTriggerConfigDigital(0, "Resp", 1, 0, 1)
            compare(digitalRows.count, 1)
            configFixture.clearTriggers()
            compare(digitalRows.count, 0)
        }

        function test_analogTriggerRows() {
            triggerConfig.addTriggerConfigAnalog()
            compare(analogRows.count, 1)
            var row = analogRows.itemAt(0)
            compare(row.greaterThan, true)
            compare(row.threshold, 0.0)
            compare(row.configured, false)

            triggerConfig.updateTriggerConfigAnalog(0, "Level", 2, false, 1.5)
            row = analogRows.itemAt(0)
            compare(row.triggerName, "Level")
            compare(row.triggerNumber, 1)
            compare(row.sourceChannel, 2)
            compare(row.greaterThan, false)
            compare(row.threshold, 1.5)

            triggerConfig.addTriggerConfigAnalog()
            triggerConfig.removeTriggerConfigAnalog(0)
            compare(analogRows.count, 1)
            compare(analogRows.itemAt(0).triggerName, "")
            triggerConfig.clearUnconfigured()
            compare(analogRows.count, 0)
        }

        function test_coilRows() {
            compare(coilRows.count, 1)
            var row = coilRows.itemAt(0)
            compare(row.hpiFrequency, 23.0)
            compare(row.hpiAmplitude, 2.0)
            compare(row.hpiDuration, 1000)
            compare(row.hpiEnabled, true)
            compare(row.configured, true)

            hpiConfig.hpiAddConfig()
            compare(coilRows.count, 2)
            compare(coilRows.itemAt(1).configured, false)
            compare(coilRows.itemAt(1).hpiDuration, 0)
            hpiConfig.hpiRemoveConfig(0)
            compare(coilRows.count, 1)
            compare(coilRows.itemAt(0).hpiFrequency, 0.0)

            hpiConfig.clearUnconfigured()
            compare(coilRows.count, 0)
            configFixture.resetHpi()
            compare(coilRows.count, 1)
        }

        function test_placementRows() {
            compare(placementRows.count, 0)
            configFixture.addPlacements()
            compare(placementRows.count, 3)
            var expected = [
                { number: 1, enabled: true, position: "Nasion", custom: "" },
                { number: 2, enabled: true, position: "Custom", custom: "Forehd" },
                { number: 3, enabled: false, position: "", custom: "" },
            ]
            for (var i = 0; i < expected.length; ++i) {
                var row = placementRows.itemAt(i)
                compare(row.hpiNumber, expected[i].number)
                compare(row.hpiEnabled, expected[i].enabled)
                compare(row.hpiPosition, expected[i].position)
                compare(row.hpiCustomPosition, expected[i].custom)
            }

            // A placement edit leaves the row to its own controls.
            hpiConfig.hpiPositionSetPosition(2, "Cz")
            compare(placementRows.itemAt(2).hpiPosition, "")

            configFixture.resetHpi()
            compare(placementRows.count, 0)
        }

        function test_durationValidator() {
            durationInput.text = ""
            durationInput.forceActiveFocus()
            for (var key of [Qt.Key_6, Qt.Key_0, Qt.Key_0, Qt.Key_5, Qt.Key_0])
                keyClick(key)
            // 60050 is above the maximum: the last digit is refused.
            compare(durationInput.text, "6005")
            compare(durationInput.acceptableInput, false)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_0)
            compare(durationInput.text, "6000")
            compare(durationInput.acceptableInput, true)
            durationInput.text = "25"
            compare(durationInput.acceptableInput, false)
            durationInput.text = "60000"
            compare(durationInput.acceptableInput, true)
        }
    }
}
