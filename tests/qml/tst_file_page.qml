import QtQuick
import QtTest
import CustomStyles
import Backend
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import "pixels.js" as Pixels

// The layer panel, the map legend with its override, and the analysis file page
// with its map and time bar, over a stand-in analysis host.
TestCase {
    id: testCase
    name: "FilePage"
    visible: true
    when: windowShown
    width: 1300
    height: 1000

    SensorAppStandIn { id: applicationRoot }
    StandInTheme { id: vantrelTheme }
    OfflineHostStandIn { id: offlineHost }
    QtObject {
        id: systemBackend
        property var analysisBackend: offlineHost
    }
    QtObject {
        id: sensorPropertiesLoader
        property bool active: false
        function setSource(source, properties) {}
    }

    Rectangle {
        id: area
        width: 1300
        height: 1000
        color: Colors.or_darkblue
    }

    // ---- layer panel ----

    Component {
        id: panelComponent
        LayerConfigPanel {
            x: 20
            y: 20
            title: "Topomap"
        }
    }
    Component {
        id: bigContent
        Rectangle {
            property int serial: 0
            width: 400
            height: 500
            color: "#ff0000"
            Component.onCompleted: serial = ++testCase.contentSerial
        }
    }
    property int contentSerial: 0

    function test_panel_header_and_icon_data() {
        return [
            { tag: "no icon", icon: "", titleX: 0, source: "" },
            { tag: "icon", icon: "NetworkNodesIcon.svg", titleX: 30, source: "icons/NetworkNodesIcon.svg" },
        ]
    }

    function test_panel_header_and_icon(data) {
        const panel = createTemporaryObject(panelComponent, area, { iconSource: data.icon, active: true })
        compare(panel.width, 200)
        compare(panel.height, 380)
        const icon = findChild(panel, "headerIcon")
        compare(String(icon.source).endsWith(data.source), true)
        if (data.source === "")
            compare(String(icon.source), "")
        compare(findChild(panel, "iconHolder").visible, data.icon !== "")
        compare(findChild(panel, "titleLabel").x, data.titleX)
        compare(findChild(panel, "header").x, 14)
    }

    function test_panel_content_lifecycle() {
        contentSerial = 0
        const panel = createTemporaryObject(panelComponent, area, { contentComponent: bigContent })
        verify(!panel.visible)
        compare(panel.contentItem, null)
        compare(contentSerial, 0)
        for (let i = 1; i <= 3; ++i) {
            panel.active = true
            verify(panel.visible)
            compare(panel.contentItem.serial, i)
            panel.active = false
            compare(panel.contentItem, null)
        }
        panel.active = true
        const loader = findChild(panel, "contentLoader")
        compare([loader.width, loader.height], [172, 307])
        compare(panel.width, 200)
        // Clipped at the content area: the card shows white just below and right of it.
        verify(FrameProbe.waitForFrame(panel), "no frame drawn")
        const image = grabImage(panel)
        Pixels.check(testCase, image, 14 + 100, 380 - 6, "#ffffff", "below the content area")
        Pixels.check(testCase, image, 200 - 7, 200, "#ffffff", "right of the content area")
        Pixels.check(testCase, image, 14 + 100, 200, "#ff0000", "inside the content area")
        Pixels.check(testCase, image, 100, findChild(panel, "headerDivider").y, Colors.or_gray3, "divider stays")
    }

    // ---- legend and override ----

    Component {
        id: legendComponent
        Item {
            width: 172
            height: 307
            property alias content: content
            property var committed: []
            TopomapLayerConfigContent {
                id: content
                autoRange: 2e-12
                onMinOverrideCommitted: (v) => parent.committed = parent.committed.concat([["min", v]])
                onMaxOverrideCommitted: (v) => parent.committed = parent.committed.concat([["max", v]])
            }
        }
    }

    function makeLegend(props) {
        const holder = createTemporaryObject(legendComponent, area, { x: 400, y: 20 })
        for (const key in (props || {}))
            holder.content[key] = props[key]
        return holder
    }

    function test_fmtFt_data() {
        return [
            { tag: "2e-12", value: 2e-12, text: "+2000 fT" },
            { tag: "-2e-12", value: -2e-12, text: "-2000 fT" },
            { tag: "0", value: 0, text: "0 fT" },
            { tag: "-5.6e-15", value: -5.6e-15, text: "-5.6 fT" },
            { tag: "3.14159e-15", value: 3.14159e-15, text: "+3.1 fT" },
            { tag: "-12.5e-15", value: -12.5e-15, text: "-12 fT" },
            { tag: "1.2e-22", value: 1.2e-22, text: "+1.2e-7 fT" },
            { tag: "0.0456e-15", value: 0.0456e-15, text: "+0.046 fT" },
        ]
    }

    function test_fmtFt(data) {
        const legend = makeLegend()
        compare(legend.content.fmtFt(data.value), data.text)
    }

    function test_legend_labels_and_switch() {
        const legend = makeLegend()
        const c = legend.content
        verify(!c.overrideSwitch.checked)
        compare(c.maxItem.text, "+2000 fT")
        compare(c.minItem.text, "-2000 fT")
        compare(c.zeroLabel.text, "0")
        mouseClick(c.overrideSwitch)
        compare(legend.committed, [["max", 2e-12], ["min", -2e-12]])
        // The host stores them: the boxes appear with the rounded femtotesla.
        c.currentMax = 2e-12
        c.currentMin = -2e-12
        verify(c.overrideSwitch.checked)
        compare(c.maxItem.displayText, "2000")
        compare(c.minItem.displayText, "-2000")
        legend.committed = []
        mouseClick(c.overrideSwitch)
        compare(legend.committed.length, 2)
        compare(legend.committed[0][0], "max")
        verify(isNaN(legend.committed[0][1]))
        compare(legend.committed[1][0], "min")
        verify(isNaN(legend.committed[1][1]))
    }

    function test_typed_limits_data() {
        return [
            { tag: "plain", text: "1500", value: 1.5e-12 },
            { tag: "spaces and exponent", text: " 2e3 ", value: 2e-12 },
            { tag: "empty", text: "", value: NaN },
            { tag: "letters", text: "abc", value: NaN },
            { tag: "hexadecimal", text: "0x10", value: 16e-15 },
            { tag: "negative fraction", text: "-0.5", value: -0.5e-15 },
            { tag: "infinity", text: "Infinity", value: NaN },
            { tag: "overflow", text: "1e400", value: NaN },
        ]
    }

    function test_typed_limits(data) {
        const legend = makeLegend({ currentMax: 2e-12, currentMin: -1e-12 })
        const box = legend.content.maxItem
        box.displayText = data.text
        box.textBox.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(legend.committed.length, 1)
        compare(legend.committed[0][0], "max")
        if (isNaN(data.value))
            verify(isNaN(legend.committed[0][1]))
        else
            fuzzyCompare(legend.committed[0][1], data.value, Math.abs(data.value) * 1e-9)
    }

    // The box shows the stored value rounded and commits what it shows on focus loss.
    function test_rounded_box_commits_shown_value() {
        const legend = makeLegend({ currentMax: 12.7e-15 })
        const box = legend.content.maxItem
        compare(box.displayText, "13")
        box.textBox.forceActiveFocus()
        legend.content.minItem.textBox.forceActiveFocus()
        compare(legend.committed.length, 1)
        compare(legend.committed[0][0], "max")
        fuzzyCompare(legend.committed[0][1], 13e-15, 1e-24)
        // Later value changes do not rewrite the text.
        legend.content.currentMax = 20e-15
        compare(box.displayText, "13")
    }

    function test_zero_stays_centred() {
        const legend = makeLegend({ currentMin: -100e-15, currentMax: 500e-15 })
        const bar = legend.content.colorBar
        const zero = legend.content.zeroLabel
        compare(zero.y + zero.height / 2, bar.y + bar.height / 2)
        compare(bar.width, 24)
        compare(bar.x + bar.width, 172)
        compare(zero.x + zero.width, bar.x - 14)
    }

    function test_inverted_range_marks_boxes() {
        const legend = makeLegend({ currentMin: 300e-15, currentMax: 100e-15 })
        verify(legend.content.rangeInverted)
        verify(legend.content.maxItem.markInvalid)
        verify(legend.content.minItem.markInvalid)
        legend.content.currentMin = -300e-15
        verify(!legend.content.maxItem.markInvalid)
    }

    // ---- file page ----

    Component {
        id: pageComponent
        Item {
            width: 1300
            height: 1000
            CCFile {}
        }
    }

    function setAverage(ready) {
        offlineHost.topoPositions = [Qt.point(30, 40), Qt.point(70, 40), Qt.point(50, 70), Qt.point(50, 30)]
        offlineHost.topoSampleCount = ready ? 501 : 0
        offlineHost.topoColorRange = ready ? 2e-12 : 0
        offlineHost.samplingFrequency = 1000
        offlineHost.topoPreStimSec = -0.1
        offlineHost.topoPostStimSec = 0.4
        offlineHost.topoReady = ready
    }

    function init() {
        offlineHost.topoMarkerSec = 0
        offlineHost.fetchCounter.n = 0
        offlineHost.twoDViewModel.clear()
        offlineHost.twoDViewModel.append({ locationName: "LF1", offsetX: 30, offsetY: 40, sensorNumber: 1,
                                           wasLocalized: false, isHighlighted: false })
        setAverage(false)
    }

    function makePage(width, height) {
        const holder = createTemporaryObject(pageComponent, testCase, { width: width || 1300, height: height || 1000 })
        return holder.children[0]
    }

    function test_page_states() {
        const page = makePage()
        const row = findChild(page, "topoToggleRow")
        const bar = findChild(page, "timeBar")
        const states = [
            { tag: "no average", ready: false, visible: true, toggle: false, panel: false, compact: false },
            { tag: "map shown", ready: true, visible: true, toggle: true, panel: true, compact: true },
            { tag: "map hidden", ready: true, visible: false, toggle: true, panel: false, compact: false },
        ]
        for (const s of states) {
            setAverage(s.ready)
            page.topoVisible = s.visible
            compare(row.visible, s.toggle, s.tag)
            compare(page.topomapPanel.visible, s.panel, s.tag)
            compare(page.topomapPanel.contentItem !== null, s.panel, s.tag)
            compare(page.topoMap.visible, s.panel, s.tag)
            compare(bar.visible, s.panel, s.tag)
            compare(page.twoDView.compactIndicators, s.compact, s.tag)
        }
        // The switch drives topoVisible only.
        setAverage(true)
        page.topoVisible = true
        mouseClick(page.topoToggle)
        compare(page.topoVisible, false)
        compare(findChild(page, "bottomFrame").height, 48)
        // Panel: 10 from the right edge, vertically centred in its frame.
        page.topoVisible = true
        const panelPos = page.topomapPanel.mapToItem(page, 0, 0)
        compare(panelPos.x + 200, 1300 - 10)
        compare([page.topomapPanel.width, page.topomapPanel.height], [200, 380])
    }

    function test_map_bindings() {
        setAverage(true)
        const page = makePage()
        const map = page.topoMap
        compare(map.gridSize, 256)
        compare(map.maskRadius, 43)
        compare(map.maskCenter, Qt.point(50, 52))
        compare([map.width, map.height], [850, 850])
        compare(map.positions.length, 4)
        compare(map.values.length, 4)
        compare(map.minValue, -2e-12)
        compare(map.maxValue, 2e-12)
    }

    function test_override_survives() {
        setAverage(true)
        const page = makePage()
        const content = page.topomapPanel.contentItem
        mouseClick(content.overrideSwitch)
        const box = page.topomapPanel.contentItem.maxItem
        box.displayText = "500"
        box.textBox.forceActiveFocus()
        keyClick(Qt.Key_Return)
        fuzzyCompare(page.topoMaxOverride, 500e-15, 1e-24)
        compare(page.topoMap.maxValue, page.topoMaxOverride)
        // Off and on: a new content item, the override shown and still in force.
        page.topoVisible = false
        page.topoVisible = true
        compare(page.topomapPanel.contentItem.maxItem.displayText, "500")
        compare(page.topoMap.maxValue, page.topoMaxOverride)
        // Clearing the minimum: automatic again, the maximum stays.
        const minBox = page.topomapPanel.contentItem.minItem
        minBox.displayText = ""
        minBox.textBox.forceActiveFocus()
        keyClick(Qt.Key_Return)
        verify(isNaN(page.topoMinOverride))
        compare(page.topoMap.minValue, -2e-12)
        // A new average (another recording): the override still holds.
        setAverage(false)
        offlineHost.topoColorRange = 1e-12
        setAverage(true)
        offlineHost.topoColorRange = 1e-12
        compare(page.topoMap.maxValue, page.topoMaxOverride)
        compare(page.topoMap.minValue, -1e-12)
    }

    function test_inverted_override_gives_map_automatic_range() {
        setAverage(true)
        const page = makePage()
        page.topoMinOverride = 800e-15
        page.topoMaxOverride = 100e-15
        // Stored as typed, shown as typed, the map on the automatic range.
        compare(page.topomapPanel.contentItem.minItem.displayText, "800")
        verify(page.topomapPanel.contentItem.minItem.markInvalid)
        compare(page.topoMap.minValue, -2e-12)
        compare(page.topoMap.maxValue, 2e-12)
        page.topoMinOverride = -800e-15
        compare(page.topoMap.minValue, -800e-15)
        compare(page.topoMap.maxValue, 100e-15)
    }

    function test_narrow_and_short_page() {
        setAverage(true)
        const page = makePage(900, 700)
        const scroll = findChild(page, "twoDScroll")
        const content = findChild(page, "twoDContent")
        compare(page.twoDView.width, 850)
        compare(content.width, 850)
        compare(content.height, 850)
        verify(scroll.contentHeight > scroll.height)
        verify(scroll.contentWidth > scroll.width)
        const wide = makePage(1600, 1100)
        const wideContent = findChild(wide, "twoDContent")
        compare(wideContent.width, 1600 - 360)
        compare(wide.twoDView.x, (wideContent.width - 850) / 2)
    }

    function test_sample_index_data() {
        return [
            { tag: "start", count: 501, fs: 1000, v: -0.1, index: 0 },
            { tag: "zero", count: 501, fs: 1000, v: 0, index: 100 },
            { tag: "half rounds up", count: 501, fs: 1000, v: 0.0005, index: 101 },
            { tag: "end", count: 501, fs: 1000, v: 0.4, index: 500 },
            { tag: "count 0", count: 0, fs: 1000, v: 0.2, index: 0 },
            { tag: "count 1", count: 1, fs: 1000, v: 0.2, index: 0 },
            { tag: "marker before window", count: 501, fs: 1000, v: -0.3, index: 0 },
            { tag: "marker after window", count: 501, fs: 1000, v: 0.9, index: 500 },
            { tag: "window longer than average", count: 101, fs: 1000, v: 0.3, index: 100 },
        ]
    }

    function test_sample_index(data) {
        setAverage(true)
        offlineHost.topoSampleCount = data.count
        offlineHost.samplingFrequency = data.fs
        offlineHost.topoReady = false
        offlineHost.topoReady = true
        const page = makePage()
        offlineHost.topoMarkerSec = data.v
        compare(page.timeSlider.sampleIndex, data.index)
    }

    function test_sweep_fetches_at_most_one_list_per_column() {
        setAverage(true)
        const page = makePage()
        offlineHost.fetchCounter.n = 0
        page.playAnimation.from = -0.1
        page.playAnimation.to = 0.4
        page.playAnimation.duration = 3000
        page.playAnimation.start()
        tryCompare(page.playAnimation, "running", false, 5000)
        verify(offlineHost.fetchCounter.n <= 501, String(offlineHost.fetchCounter.n))
        verify(offlineHost.fetchCounter.n > 10, String(offlineHost.fetchCounter.n))
        compare(page.timeSlider.sampleIndex, 500)
    }

    function test_play_durations_data() {
        return [
            { tag: "from the end", pre: -0.1, marker: 0.4, fs: 1000, start: -0.1, duration: 3000 },
            { tag: "within a step of the end", pre: -0.1, marker: 0.3995, fs: 1000, start: -0.1, duration: 3000 },
            { tag: "from zero", pre: -0.1, marker: 0, fs: 1000, start: 0, duration: 2400 },
            { tag: "near the end", pre: -0.1, marker: 0.39, fs: 1000, start: 0.39, duration: 200 },
            { tag: "marker before a shortened window", pre: -0.05, marker: -0.1, fs: 1000, start: -0.1,
              duration: 3000 * 0.5 / 0.45 },
        ]
    }

    function test_play_durations(data) {
        setAverage(true)
        offlineHost.topoPreStimSec = data.pre
        offlineHost.topoReady = false
        offlineHost.topoReady = true
        offlineHost.samplingFrequency = data.fs
        const page = makePage()
        offlineHost.topoMarkerSec = data.marker
        mouseClick(findChild(page, "playButton"))
        verify(page.playAnimation.running)
        fuzzyCompare(page.playAnimation.from, data.start, 1e-9)
        compare(page.playAnimation.to, 0.4)
        fuzzyCompare(page.playAnimation.duration, data.duration, 1)
        page.playAnimation.stop()
    }

    function test_play_button_stops_and_icon() {
        setAverage(true)
        const page = makePage()
        const button = findChild(page, "playButton")
        verify(String(button.iconSource).endsWith("PlayIcon.svg"))
        mouseClick(button)
        verify(String(button.iconSource).endsWith("PauseIcon.svg"))
        wait(200)
        mouseClick(button)
        verify(!page.playAnimation.running)
        const marker = offlineHost.topoMarkerSec
        verify(marker > 0)
        wait(100)
        compare(offlineHost.topoMarkerSec, marker)
        verify(String(button.iconSource).endsWith("PlayIcon.svg"))
    }

    function test_trigger() {
        setAverage(true)
        const page = makePage()
        const label = findChild(page, "triggerLabel")
        // Stopped: the marker jumps to 0, nothing plays, and tick and handle line up.
        offlineHost.topoMarkerSec = 0.25
        mouseClick(label)
        compare(offlineHost.topoMarkerSec, 0)
        verify(!page.playAnimation.running)
        const tick = findChild(page, "triggerTick")
        const handle = page.timeSlider.handle
        const tickCentre = tick.mapToItem(page, tick.width / 2, 0).x
        const handleCentre = handle.mapToItem(page, handle.width / 2, 0).x
        fuzzyCompare(tickCentre, handleCentre, 0.5)
        compare(tick.z, 20)
        // Playing: restarts from 0 over 2400 ms.
        offlineHost.topoMarkerSec = 0.2
        mouseClick(findChild(page, "playButton"))
        wait(100)
        mouseClick(label)
        verify(page.playAnimation.running)
        compare(page.playAnimation.from, 0)
        compare(page.playAnimation.duration, 2400)
        page.playAnimation.stop()
    }

    function test_labels() {
        setAverage(true)
        const page = makePage()
        compare(findChild(page, "startLabel").text, "-0.100 s")
        compare(findChild(page, "endLabel").text, "0.400 s")
        const current = findChild(page, "currentLabel")
        const cases = [[-0.0004, "0.000 s"], [0.0004, "0.000 s"], [-0.0006, "-0.001 s"], [0.25, "0.250 s"]]
        for (const [v, text] of cases) {
            offlineHost.topoMarkerSec = v
            compare(current.text, text, v)
        }
        compare(current.width, 80)
        compare(page.timeSlider.stepSize, 0.001)
    }

    function test_slider_press_and_drag_during_playback() {
        setAverage(true)
        const page = makePage()
        const slider = page.timeSlider
        // A press keeps the operator's position against the marker.
        mousePress(slider, slider.width / 2, slider.height / 2)
        const pressed = slider.value
        offlineHost.topoMarkerSec = -0.09
        compare(slider.value, pressed)
        mouseRelease(slider, slider.width / 2, slider.height / 2)
        // The release wrote the slider's value; afterwards it follows the marker again.
        offlineHost.topoMarkerSec = 0.3
        compare(slider.value, 0.3)

        offlineHost.topoMarkerSec = -0.1
        mouseClick(findChild(page, "playButton"))
        mousePress(slider, 10, slider.height / 2)
        mouseMove(slider, 40, slider.height / 2)
        verify(page.playAnimation.running)
        mouseRelease(slider, 40, slider.height / 2)
        verify(page.playAnimation.running)
        const before = offlineHost.topoMarkerSec
        tryVerify(() => Math.abs(slider.value - offlineHost.topoMarkerSec) < 1e-9 && offlineHost.topoMarkerSec > before)
        page.playAnimation.stop()
    }

    function test_map_draws_over_helmet() {
        setAverage(true)
        const page = makePage()
        offlineHost.topoMarkerSec = 0.4
        verify(FrameProbe.waitForFrame(page.twoDView), "no frame drawn")
        const image = grabImage(testCase)
        image.save(testArtifactsDir + "/file-page-map.png")
        const at = (px, py) => page.twoDView.mapToItem(testCase, px / 100 * 850, py / 100 * 850)
        // Near the positive position inside the sensors' area: dark red; near the
        // negative one: dark blue; outside the area: the helmet's fill.
        let p = at(32, 41)
        Pixels.check(testCase, image, p.x, p.y, Qt.rgba(103 / 255, 0, 31 / 255, 1), "maximum colour", 40)
        p = at(58, 35)
        Pixels.check(testCase, image, p.x, p.y, Qt.rgba(5 / 255, 48 / 255, 97 / 255, 1), "minimum colour", 40)
        p = at(50, 90)
        Pixels.check(testCase, image, p.x, p.y, "#F5F6F6", "helmet outside the map")
    }
}
