import QtQuick
import QtTest
import Backend
import "qrc:/orlentaworks/Backend/ui/content"

// The axis-mode selector against a stand-in live host.
TestCase {
    id: testCase
    name: "SensorModeSelect"
    visible: true
    when: windowShown
    width: 400
    height: 300

    SensorHostStandIn { id: systemBackend }

    Component {
        id: selectorComponent
        SensorModeSelect { x: 20; y: 20 }
    }

    function init() {
        systemBackend.calls = []
        systemBackend.sensorModeList = ["Rad", "Rad/Tang", "Rad/Tang+1"]
        systemBackend.sensorModeIndex = 0
        systemBackend.sensorModeChangeInProgress = false
        systemBackend.systemSensorStatus = SystemSensorStatusClass.SystemSensorStatusReady
        systemBackend.recordingActive = false
        systemBackend.hpiActive = false
        systemBackend.lslEnabled = false
    }

    function makeSelector() {
        const selector = createTemporaryObject(selectorComponent, testCase)
        verify(selector)
        return selector
    }

    function test_size_and_entries() {
        const selector = makeSelector()
        compare(selector.width, 110)
        compare(selector.height, 38)
        compare(selector.displayText, "Rad")
        verify(!selector.bzcross)
        systemBackend.sensorModeIndex = 2
        compare(selector.displayText, "Rad/Tang+1")
    }

    function test_enabling_rule_data() {
        return [
            { tag: "all clear", set: () => {}, enabled: true },
            { tag: "single mode", set: () => { systemBackend.sensorModeList = ["Rad"] }, enabled: false },
            { tag: "mode change", set: () => { systemBackend.sensorModeChangeInProgress = true }, enabled: false },
            { tag: "field compensation",
              set: () => { systemBackend.systemSensorStatus = SystemSensorStatusClass.SystemSensorStatusFieldCompensating },
              enabled: false },
            { tag: "localisation",
              set: () => { systemBackend.systemSensorStatus = SystemSensorStatusClass.SystemSensorStatusLocalizing },
              enabled: false },
            { tag: "sensors started",
              set: () => { systemBackend.systemSensorStatus = SystemSensorStatusClass.SystemSensorStatusStarted },
              enabled: true },
            { tag: "recording", set: () => { systemBackend.recordingActive = true }, enabled: false },
            { tag: "hpi scan", set: () => { systemBackend.hpiActive = true }, enabled: false },
            { tag: "lsl streaming", set: () => { systemBackend.lslEnabled = true }, enabled: false },
        ]
    }

    function test_enabling_rule(data) {
        const selector = makeSelector()
        verify(selector.selectorEnabled)
        data.set()
        compare(selector.selectorEnabled, data.enabled)
        // The activity ends: enabled again by itself, still showing the mode.
        init()
        verify(selector.selectorEnabled)
        compare(selector.displayText, "Rad")
    }

    function test_tooltip_texts_data() {
        return [
            { tag: "no mode", list: ["Rad", "Rad/Tang", "Rad/Tang+1"], index: -1, text: "Unsupported sensor mode" },
            { tag: "single axis", list: ["Rad"], index: 0, text: "Contact Orlenta for Multi-Axis support" },
            { tag: "dual", list: ["Rad", "Rad/Tang", "Rad/Tang+1"], index: 1, text: "Radial + Tangential [Dual Axis]" },
            { tag: "two plus one", list: ["Rad", "Rad/Tang", "Rad/Tang+1"], index: 2,
              text: "Radial + Tangential [2 + 1 Axis]" },
        ]
    }

    function test_tooltip_texts(data) {
        systemBackend.sensorModeList = data.list
        systemBackend.sensorModeIndex = data.index
        const selector = makeSelector()
        compare(selector.tooltipText, data.text)
        const tip = findChild(selector, "sensorModeTooltip")
        mouseMove(selector, 50, 19)
        tryCompare(tip, "visible", true)
        compare(tip.tooltipText, data.text)
        mouseMove(testCase, 300, 250)
        tryCompare(tip, "visible", false)
    }

    function test_single_axis_system() {
        systemBackend.sensorModeList = ["Rad"]
        systemBackend.sensorModeIndex = 0
        const selector = makeSelector()
        verify(selector.bzcross)
        verify(!selector.selectorEnabled)
        compare(selector.displayText, "Rad")
    }

    function test_no_tooltip_while_list_open() {
        const selector = makeSelector()
        const hover = findChild(selector, "sensorModeHoverArea")
        mouseClick(selector, 50, 19)
        tryCompare(selector, "isExpanded", true)
        verify(!hover.enabled)
        compare(findChild(selector, "sensorModeTooltip").visible, false)
        keyClick(Qt.Key_Escape)
        tryCompare(selector, "isExpanded", false)
        verify(hover.enabled)
        compare(systemBackend.callsOf("updateSensorMode").length, 0)
    }

    // A selector made before the permission changed lists the new modes, and
    // neither the list change nor the index moves send anything.
    function test_list_change_sends_nothing() {
        systemBackend.sensorModeList = ["Rad"]
        systemBackend.sensorModeIndex = 0
        const selector = makeSelector()
        verify(!selector.selectorEnabled)
        // The host announces list then index; "no mode" with the full list is -1.
        systemBackend.sensorModeList = ["Rad", "Rad/Tang", "Rad/Tang+1"]
        systemBackend.sensorModeIndex = -1
        compare(selector.model.length, 3)
        verify(selector.selectorEnabled)
        compare(selector.currentIndex, -1)
        compare(selector.displayText, "")
        systemBackend.sensorModeIndex = 1
        compare(selector.displayText, "Rad/Tang")
        compare(systemBackend.callsOf("updateSensorMode").length, 0)
    }

    // A replaced list shows the host's index again even without an index signal.
    function test_index_applied_after_list_change() {
        systemBackend.sensorModeIndex = 2
        const selector = makeSelector()
        compare(selector.displayText, "Rad/Tang+1")
        systemBackend.sensorModeList = ["Rad", "Rad/Tang", "Rad/Tang+1"]
        compare(selector.currentIndex, 2)
        compare(selector.displayText, "Rad/Tang+1")
        compare(systemBackend.callsOf("updateSensorMode").length, 0)
    }

    function test_pick_sends_one_request() {
        const selector = makeSelector()
        mouseClick(selector, 50, 19)
        tryCompare(selector, "isExpanded", true)
        wait(50)
        // Rows are 30 high below the box; the third row is "Rad/Tang+1".
        mouseClick(selector, 50, 37 + 1 + 1 + 30 * 2 + 15)
        tryCompare(selector, "isExpanded", false)
        compare(systemBackend.callsOf("updateSensorMode"), [["updateSensorMode", "Rad/Tang+1"]])
        // The host takes it: in progress, new index. No echo request.
        systemBackend.sensorModeChangeInProgress = true
        systemBackend.sensorModeIndex = 2
        verify(!selector.selectorEnabled)
        compare(selector.displayText, "Rad/Tang+1")
        // A disabled selector takes no pick.
        mouseClick(selector, 50, 19)
        compare(selector.isExpanded, false)
        // The settling report moves the index while disabled: the entry follows, no request.
        systemBackend.sensorModeIndex = 1
        compare(selector.displayText, "Rad/Tang")
        systemBackend.sensorModeChangeInProgress = false
        verify(selector.selectorEnabled)
        compare(systemBackend.callsOf("updateSensorMode").length, 1)
    }
}
