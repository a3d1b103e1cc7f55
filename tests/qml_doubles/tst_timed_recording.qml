import QtQuick
import QtTest
import Backend
import CustomStyles
import "ShellFixture.js" as Fixture

// The recording-type control on the backend double: its type list, length and
// validity, the watched trigger, the task presets and the activity icon.
Item {
    id: scene
    width: 600
    height: 300

    TestCase {
        id: testCase
        name: "TimedRecording"
        when: windowShown

        property var control: null

        function init() {
            systemBackend.reset()
            systemBackend.resetRecorder()
        }

        function cleanup() {
            if (control)
                control.destroy()
            control = null
            wait(0)
        }

        function make(triggers) {
            systemBackend.triggerConfig.triggerNameList = triggers || []
            const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/TimedRecording.qml")
            compare(component.status, Component.Ready, component.errorString())
            control = component.createObject(scene, { y: 40, height: 50 })
            verify(control)
            systemBackend.clearCalls()
            return control
        }

        function part(name) {
            return Fixture.find(control, name)
        }

        function typeSelect() { return part("recordingTypeSelect") }
        function field() { return part("timeRecordingInput") }
        function triggerSelect() { return part("triggerSelect") }
        function icon() { return part("testIcon") }

        function setField(text) {
            const box = field()
            box.textBox.forceActiveFocus()
            box.textBox.selectAll()
            keyClick(Qt.Key_Delete)
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function test_typesLengthAndValidity_data() {
            return [
                { tag: "new control", type: "", typed: null, state: "Untimed", length: 0, valid: true, fieldShown: false },
                { tag: "untimed ignores an empty field", type: "", typed: "", state: "Untimed", length: 0, valid: true, fieldShown: false },
                { tag: "timed", type: "Timed", typed: null, state: "Timed", length: 120, valid: true, fieldShown: true, label: "Time [sec]" },
                { tag: "timed, emptied", type: "Timed", typed: "", state: "Timed", length: 0, valid: false, fieldShown: true, label: "Time [sec]" },
                { tag: "timed, typed", type: "Timed", typed: "45", state: "Timed", length: 45, valid: true, fieldShown: true, label: "Time [sec]" },
                { tag: "timed, minus refused", type: "Timed", typed: "-7", state: "Timed", length: 7, valid: true, fieldShown: true, label: "Time [sec]" },
                { tag: "epoch", type: "Epoch", typed: "30", state: "Epoch", length: 30, valid: true, fieldShown: true, label: "Epoch count" },
                { tag: "epoch, emptied", type: "Epoch", typed: "", state: "Epoch", length: 0, valid: false, fieldShown: true, label: "Epoch count" },
            ]
        }

        function test_typesLengthAndValidity(data) {
            make(["STI1", "STI2"])
            compare(field().displayText, "120")
            // The field is typed into while shown; "Untimed" is chosen afterwards.
            typeSelect().selectItemByText(data.type === "" ? "Timed" : data.type)
            if (data.typed !== null)
                setField(data.typed)
            if (data.type === "")
                typeSelect().selectItemByText("Untimed")
            compare(control.state, data.state)
            compare(control.recordingLength, data.length)
            compare(control.valid, data.valid)
            compare(field().visible, data.fieldShown)
            if (data.label)
                compare(field().label, data.label)
            if (data.fieldShown)
                verify(Qt.colorEqual(field().textBox.color, data.valid ? "white" : Colors.or_orange))
        }

        function test_typeListFollowsTheTriggerCount() {
            make([])
            compare(typeSelect().model.length, 2)
            typeSelect().selectItemByText("Epoch")
            compare(control.state, "Untimed", "no epoch without a trigger")
            typeSelect().selectItemByText("Timed")
            systemBackend.triggerConfig.triggerNameList = ["STI1"]
            compare(typeSelect().model.length, 3)
            compare(control.state, "Untimed", "the first trigger returns the control to Untimed")
            typeSelect().selectItemByText("Timed")
            systemBackend.triggerConfig.triggerNameList = ["STI1", "STI2"]
            compare(control.state, "Timed", "renaming or adding keeps the type")
        }

        function test_watchedTrigger() {
            make(["STI1", "STI2"])
            systemBackend.triggerConfig.numbers = { "STI1": 1, "STI2": 5 }
            typeSelect().selectItemByText("Epoch")
            verify(triggerSelect().visible)
            verify(icon().visible)
            compare(triggerSelect().displayText, "STI1")
            compare(systemBackend.callsTo("enableTriggerRecorder"), [[1]])

            triggerSelect().selectItemByText("STI2")
            compare(systemBackend.callsTo("enableTriggerRecorder"), [[1], [5]])
            compare(icon().triggerNumber, 5)

            // Any change of the names selects the first again.
            systemBackend.triggerConfig.triggerNameList = ["STI1", "STI2", "STI3"]
            compare(triggerSelect().displayText, "STI1")
            compare(systemBackend.callsTo("enableTriggerRecorder").slice(-1), [[1]])

            systemBackend.clearCalls()
            typeSelect().selectItemByText("Timed")
            verify(!triggerSelect().visible)
            verify(systemBackend.callNames().indexOf("disableTriggerRecorder") >= 0)
            compare(systemBackend.callsTo("enableTriggerRecorder").length, 0)

            typeSelect().selectItemByText("Epoch")
            systemBackend.clearCalls()
            systemBackend.triggerConfig.triggerNameList = []
            compare(control.state, "Untimed", "removing the last trigger")
            verify(systemBackend.callNames().indexOf("disableTriggerRecorder") >= 0)

            systemBackend.triggerConfig.triggerNameList = ["STI1"]
            typeSelect().selectItemByText("Epoch")
            systemBackend.clearCalls()
            control.destroy()
            control = null
            wait(0)
            compare(systemBackend.callNames(), ["disableTriggerRecorder"])
        }

        function test_unknownTriggerNameStopsWatching() {
            make(["ghost"])
            systemBackend.triggerConfig.numbers = { "ghost": -1 }
            typeSelect().selectItemByText("Epoch")
            compare(icon().triggerNumber, -1)
            compare(systemBackend.callsTo("enableTriggerRecorder").length, 0)
            verify(systemBackend.callNames().indexOf("disableTriggerRecorder") >= 0)
        }

        function test_applyTaskMode_data() {
            return [
                { tag: "timed with a length", triggers: ["A", "B"], start: "Untimed", args: ["timed", 45, "", 0], state: "Timed", text: "45", trigger: "" },
                { tag: "timed with 0 keeps the text", triggers: ["A", "B"], start: "Untimed", args: ["timed", 0, "", 0], state: "Timed", text: "120", trigger: "" },
                { tag: "epoched, second trigger, 30", triggers: ["A", "B"], start: "Untimed", args: ["epoched", 0, "B", 30], state: "Epoch", text: "30", trigger: "B", watched: 2 },
                { tag: "epoched, unknown trigger", triggers: ["A", "B"], start: "Untimed", args: ["epoched", 0, "Z", 0], state: "Epoch", text: "120", trigger: "A", watched: 1 },
                { tag: "epoched without triggers", triggers: [], start: "Timed", args: ["epoched", 0, "B", 30], state: "Timed", text: "30", trigger: "" },
                { tag: "untimed", triggers: ["A"], start: "Timed", args: ["untimed", 10, "A", 5], state: "Untimed", text: "120", trigger: "" },
                { tag: "any other mode", triggers: ["A"], start: "Epoch", args: ["Timed", 10, "A", 5], state: "Untimed", text: "120", trigger: "" },
                { tag: "empty mode", triggers: ["A"], start: "Timed", args: ["", 10, "", 0], state: "Untimed", text: "120", trigger: "" },
            ]
        }

        function test_applyTaskMode(data) {
            make(data.triggers)
            typeSelect().selectItemByText(data.start)
            control.applyTaskMode(data.args[0], data.args[1], data.args[2], data.args[3])
            compare(control.state, data.state)
            compare(field().displayText, data.text)
            if (data.trigger !== "")
                compare(triggerSelect().displayText, data.trigger)
            if (data.watched)
                compare(systemBackend.callsTo("enableTriggerRecorder").slice(-1), [[data.watched]])
        }

        function test_activityIcon() {
            make(["A", "B"])
            typeSelect().selectItemByText("Epoch")
            compare(icon().state, "default")
            systemBackend.triggerValueChanged(2, true)
            compare(icon().state, "default", "another trigger")
            systemBackend.triggerValueChanged(1, true)
            compare(icon().state, "green")
            // Another trigger keeps the colour until it reports itself.
            triggerSelect().selectItemByText("B")
            compare(icon().state, "green")
            systemBackend.triggerValueChanged(1, false)
            compare(icon().state, "green")
            systemBackend.triggerValueChanged(2, false)
            compare(icon().state, "default")
            systemBackend.triggerValueChanged(2, true)
            typeSelect().selectItemByText("Timed")
            systemBackend.triggerValueChanged(1, false)
            typeSelect().selectItemByText("Epoch")
            compare(icon().state, "green", "back in Epoch with the colour it had")
        }

        function test_disabledLocksTheInputsNotTheIcon() {
            make(["A"])
            typeSelect().selectItemByText("Epoch")
            control.enabled = false
            verify(!typeSelect().enabled)
            verify(!field().enabled)
            verify(!triggerSelect().enabled)
            verify(icon().enabled)
            systemBackend.triggerValueChanged(1, true)
            compare(icon().state, "green")
            // A click on the locked list opens nothing.
            mouseClick(typeSelect())
            verify(!typeSelect().isExpanded)
        }
    }
}
