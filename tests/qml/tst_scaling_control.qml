import QtQuick
import QtTest
import "qrc:/orlentaworks/Backend/ui/content"

Item {
    id: scene
    width: 800
    height: 400

    StandInTheme { id: vantrelTheme }

    TextInput { id: elsewhere; x: 700; y: 300; width: 50; height: 20; text: "x" }

    Component { id: scalingControl; ScalingControl { x: 20; y: 100 } }

    SignalSpy { id: modelSpy; signalName: "activeScalingChanged" }

    TestCase {
        id: testCase
        name: "ScalingControl"
        when: windowShown

        // Scalings are remembered in the settings: start every test from the defaults.
        function init() {
            var reset = scalingFixture.create(["acpd", "bzdemod"])
            reset.setScaling("acpd", "500m")
            reset.setScaling("bzdemod", "2m")
        }

        function widgets(control) {
            return { dropdown: control.children[1], stack: control.children[2], input: control.children[3] }
        }

        function make(dataTypes) {
            var model = scalingFixture.create(dataTypes)
            var control = createTemporaryObject(scalingControl, scene, { scalingModel: model })
            modelSpy.clear()
            modelSpy.target = model
            return { model: model, control: control, widgets: widgets(control) }
        }

        function fieldText(s) { return s.widgets.input.displayText }

        function typeInto(s, text) {
            var field = s.widgets.input.textBox
            mouseClick(field)
            verify(field.activeFocus)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
            compare(field.text, text)
        }

        function test_creationShowsTheFirstEntry() {
            var s = make(["bzdemod", "acpd"])
            compare(s.model.displayNameList.length, 2)
            compare(s.widgets.dropdown.displayText, s.model.displayNameList[0])
            compare(scalingFixture.activeDataType(s.model), "acpd")
            compare(fieldText(s), "500m")
        }

        function test_pickingAnEntry() {
            var s = make(["bzdemod", "acpd"])
            var combo = s.widgets.dropdown.children[0]
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(s.widgets.dropdown.displayText, s.model.displayNameList[1])
            compare(scalingFixture.activeDataType(s.model), "bzdemod")
            compare(fieldText(s), "2m")
        }

        function test_arrowsStepOnce() {
            var s = make(["acpd"])
            // Up magnifies: a smaller value per division.
            var buttons = s.widgets.stack.children[0].children
            mouseClick(buttons[0])
            compare(fieldText(s), "200m")
            mouseClick(buttons[1])
            mouseClick(buttons[1])
            compare(fieldText(s), "1")
        }

        function test_typedValueAndFocusLoss() {
            var s = make(["acpd"])
            typeInto(s, "500m")
            keyClick(Qt.Key_Return)
            compare(fieldText(s), "500m")
            compare(modelSpy.count, 1)
            elsewhere.forceActiveFocus()
            compare(modelSpy.count, 2, "focus loss commits again")

            typeInto(s, "20m")
            elsewhere.forceActiveFocus()
            compare(fieldText(s), "20m")
            compare(s.model.activeScaling, "20m")
        }

        function test_cancelAndRefusedTextShowTheActiveScaling_data() {
            return [
                { tag: "Escape", text: "7", key: Qt.Key_Escape },
                { tag: "refused", text: "5mV", key: Qt.Key_Return },
            ]
        }

        function test_cancelAndRefusedTextShowTheActiveScaling(data) {
            var s = make(["acpd"])
            typeInto(s, data.text)
            keyClick(data.key)
            compare(fieldText(s), "500m")
            // The text that was not applied is gone: focus loss applies nothing new.
            elsewhere.forceActiveFocus()
            compare(s.model.activeScaling, "500m")
            // And the field still follows the model.
            mouseClick(s.widgets.stack.children[0].children[0])
            compare(fieldText(s), "200m")
        }

        function test_emptyList() {
            var s = make([])
            compare(s.widgets.dropdown.displayText, "")
            compare(scalingFixture.activeDataType(s.model), "")
            compare(fieldText(s), s.model.activeScaling)
            mouseClick(s.widgets.stack.children[0].children[0])
            compare(scalingFixture.activeDataType(s.model), "")
            compare(fieldText(s), s.model.activeScaling)
        }
    }
}
