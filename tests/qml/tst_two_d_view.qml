import QtQuick
import QtTest
import CustomStyles
import Backend
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import "pixels.js" as Pixels

// The helmet view and the "2D" page over stand-in hosts.
TestCase {
    id: testCase
    name: "TwoDView"
    visible: true
    when: windowShown
    width: 1100
    height: 950

    SensorAppStandIn { id: applicationRoot }
    StandInTheme { id: vantrelTheme }
    SensorHostStandIn { id: systemBackend }
    OfflineHostStandIn { id: offlineHost }
    QtObject {
        id: sensorPropertiesLoader
        property bool active: false
        function setSource(source, properties) {}
    }

    Item {
        id: holder
        width: 900
        height: 900
    }

    Component {
        id: viewComponent
        TwoDView {}
    }

    Component {
        id: pageComponent
        Item {
            width: 1100
            height: 950
            CCTwoDView {}
        }
    }

    // Rows: 0 placed sensor 4, 1 empty location, 2 sensor 7 from an earlier localisation.
    function fillLayout(model) {
        model.clear()
        model.append({ locationName: "LF1", offsetX: 20, offsetY: 30, sensorNumber: 4, wasLocalized: false,
                       isHighlighted: false })
        model.append({ locationName: "<b>RF2</b>", offsetX: 60, offsetY: 40, sensorNumber: -1, wasLocalized: false,
                       isHighlighted: false })
        model.append({ locationName: "OC3", offsetX: 50, offsetY: 80, sensorNumber: 7, wasLocalized: true,
                       isHighlighted: false })
    }

    function init() {
        systemBackend.calls = []
        systemBackend.throwOn = []
        systemBackend.selected = []
        systemBackend.disabled = []
        systemBackend.regions = []
        systemBackend.ctrlHeld = false
        systemBackend.badSensors.bad = []
        fillLayout(systemBackend.twoDViewModel)
        offlineHost.calls = []
        offlineHost.selected = []
        offlineHost.badSensors.bad = []
        fillLayout(offlineHost.twoDViewModel)
    }

    function makeView(host, props) {
        const view = createTemporaryObject(viewComponent, holder, Object.assign({ backend: host }, props || {}))
        verify(view)
        return view
    }

    function indicator(view, row) {
        return view.indicatorRepeater.itemAt(row)
    }

    function test_placement_and_states() {
        const view = makeView(systemBackend)
        compare(view.width, 850)
        compare(view.height, 850)
        compare(view.x, 25)
        const rowsExpected = [
            { x: 170 - 15, y: 255 - 15, placement: "localized", color: "blue", border: Colors.or_gray1, opacity: 1 },
            { x: 510 - 15, y: 340 - 15, placement: "unlocalized", color: "unpopulated", border: Colors.or_gray2,
              opacity: 1 },
            { x: 425 - 15, y: 680 - 15, placement: "waslocalized", color: "initial", border: Colors.or_gray1,
              opacity: 0.4 },
        ]
        for (let i = 0; i < rowsExpected.length; ++i) {
            const e = rowsExpected[i]
            const ind = indicator(view, i)
            compare(ind.width, 30)
            compare(ind.x, e.x)
            compare(ind.y, e.y)
            compare(ind.z, 1)
            compare(ind.placementState, e.placement)
            compare(ind.colorState, e.color)
            const square = findChild(ind, "sensorIndicator")
            verify(Qt.colorEqual(square.border.color, e.border), i)
            compare(square.opacity, e.opacity)
        }
        // Positions follow the row's values.
        systemBackend.twoDViewModel.setProperty(0, "offsetX", 50)
        compare(indicator(view, 0).x, 425 - 15)
    }

    function test_color_states_data() {
        return [
            { tag: "green", color: "green", fill: Colors.or_green },
            { tag: "orange", color: "orange", fill: Colors.or_orange },
            { tag: "red", color: "red", fill: Colors.or_red },
            { tag: "blue", color: "blue", fill: Colors.or_blue },
            { tag: "disabled", color: "disabled", fill: "#ffffff" },
            { tag: "unknown", color: "purple", fill: "#ffffff" },
        ]
    }

    function test_color_states(data) {
        const view = makeView(systemBackend)
        systemBackend.performSensorBlink(4, data.color, BlinkStatusClass.BlinkOff)
        const ind = indicator(view, 0)
        compare(ind.colorState, data.color)
        const square = findChild(ind, "sensorIndicator")
        tryVerify(() => Qt.colorEqual(square.color, data.fill), 1000, String(square.color))
        verify(FrameProbe.waitForFrame(view), "no frame drawn")
        const image = grabImage(view)
        Pixels.check(testCase, image, ind.x + 22, ind.y + 8, data.fill, data.tag)
        // Another sensor's report leaves it alone.
        systemBackend.performSensorBlink(7, "red", BlinkStatusClass.BlinkOff)
        compare(ind.colorState, data.color)
    }

    // Blinking squares alternate with the one clock, in phase with any other element on it.
    function test_blinking() {
        const view = makeView(systemBackend)
        const phases = []
        const other = function(on) { phases.push(on) }
        applicationRoot.blinkTimer.blink.connect(other)
        systemBackend.performSensorBlink(4, "orange", BlinkStatusClass.BlinkSlow)
        systemBackend.performSensorBlink(7, "green", BlinkStatusClass.BlinkSlow)
        const a = indicator(view, 0)
        const b = indicator(view, 2)
        compare(a.blinkstate, "orange")
        for (let i = 0; i < 4; ++i) {
            applicationRoot.tickBlink()
            const on = phases[phases.length - 1]
            compare(a.colorState, on ? "orange" : "blinkoff")
            compare(b.colorState, on ? "green" : "blinkoff")
        }
        systemBackend.performSensorBlink(4, "green", BlinkStatusClass.BlinkOff)
        applicationRoot.tickBlink()
        applicationRoot.tickBlink()
        compare(a.colorState, "green")
        applicationRoot.blinkTimer.blink.disconnect(other)
    }

    function test_clicks_data() {
        return [
            { tag: "plain", row: 0, button: Qt.LeftButton, mods: Qt.NoModifier, call: ["selectSensorOnly", 4] },
            { tag: "ctrl", row: 0, button: Qt.LeftButton, mods: Qt.ControlModifier, call: ["sensorSelectToggle", 4] },
            { tag: "shift is plain", row: 0, button: Qt.LeftButton, mods: Qt.ShiftModifier,
              call: ["selectSensorOnly", 4] },
            { tag: "empty location", row: 1, button: Qt.LeftButton, mods: Qt.NoModifier, call: null },
            { tag: "initial colour", row: 2, button: Qt.LeftButton, mods: Qt.NoModifier, call: null },
            { tag: "after report", row: 2, report: true, button: Qt.LeftButton, mods: Qt.NoModifier,
              call: ["selectSensorOnly", 7] },
            { tag: "compact", row: 0, compact: true, button: Qt.LeftButton, mods: Qt.NoModifier, call: null },
            { tag: "right unselected", row: 0, button: Qt.RightButton, mods: Qt.NoModifier, call: null },
        ]
    }

    function test_clicks(data) {
        const view = makeView(systemBackend, { compactIndicators: !!data.compact })
        if (data.report)
            systemBackend.performSensorBlink(7, "green", BlinkStatusClass.BlinkOff)
        const ind = indicator(view, data.row)
        mouseClick(ind, ind.width / 2, ind.height / 2, data.button, data.mods)
        const selecting = systemBackend.calls.filter(c => c[0] === "selectSensorOnly" || c[0] === "sensorSelectToggle")
        compare(selecting, data.call ? [data.call] : [])
        compare(view.sensorMenu.opened, false)
        // The view never sets a mark itself.
        compare(ind.sselected, false)
    }

    function test_selection_marks_and_menu() {
        systemBackend.selected = [7]
        systemBackend.badSensors.bad = [4]
        systemBackend.disabled = [4]
        const view = makeView(systemBackend)
        const a = indicator(view, 0)
        const c = indicator(view, 2)
        // Fetched when the sensor number arrives.
        verify(!a.sselected && a.sensorMarkedAsBad && a.sensorDisabled)
        verify(c.sselected && !c.sensorMarkedAsBad)
        systemBackend.sensorSelected(4, true)
        verify(a.sselected)
        systemBackend.badSensors.setBad(4, false)
        verify(!a.sensorMarkedAsBad)
        systemBackend.sensorDisabled(4, false)
        verify(!a.sensorDisabled)
        // A new sensor at the location fetches its flags.
        systemBackend.selected = [9]
        systemBackend.twoDViewModel.setProperty(1, "sensorNumber", 9)
        verify(indicator(view, 1).sselected)
        compare(indicator(view, 1).colorState, "blue")

        systemBackend.selected = [4]
        systemBackend.badSensors.setBad(4, true)
        systemBackend.sensorDisabled(4, true)
        verify(FrameProbe.waitForFrame(view), "no frame drawn")
        const image = grabImage(view)
        // Selection dot at (3, 3)-(13, 13), "B" at the bottom right: both light grey on the blue fill.
        Pixels.check(testCase, image, a.x + 8, a.y + 8, Colors.or_gray3, "selection dot")
        verify(findChild(a, "badMark").visible)
        verify(findChild(a, "exclusionMark").visible)
        Pixels.checkAny(testCase, image, [[a.x + 15, a.y + 15], [a.x + 14, a.y + 16], [a.x + 16, a.y + 14], [a.x + 15, a.y + 14], [a.x + 14, a.y + 15]],
                        Colors.or_gray3, "exclusion diagonal", 20)

        mouseClick(a, 15, 15, Qt.RightButton)
        tryCompare(view.sensorMenu, "opened", true)
        compare(systemBackend.calls.filter(c => c[0] === "selectSensorOnly").length, 0)
        verify(view.sensorMenu.markedAsBadItem.checked)
        view.sensorMenu.close()
    }

    function test_highlight() {
        const view = makeView(systemBackend)
        const ind = indicator(view, 0)
        systemBackend.twoDViewModel.setProperty(0, "isHighlighted", true)
        const square = findChild(ind, "sensorIndicator")
        compare(square.border.width, 3)
        compare(square.scale, 1.2)
        compare(ind.width, 30)
        // Just outside the square but inside the enlarged drawing: no click.
        mouseClick(view, ind.x - 2, ind.y + 15)
        compare(systemBackend.callsOf("selectSensorOnly").length, 0)
        mouseClick(view, ind.x + 2, ind.y + 15)
        compare(systemBackend.callsOf("selectSensorOnly").length, 1)
    }

    function test_compact_rings() {
        systemBackend.badSensors.bad = [7]
        const view = makeView(systemBackend, { compactIndicators: true })
        const expect = [
            { ring: true, color: "#000000" },
            { ring: false },
            { ring: true, color: Colors.or_red },
        ]
        for (let i = 0; i < expect.length; ++i) {
            const ind = indicator(view, i)
            compare(ind.width, 14)
            verify(!findChild(ind, "sensorIndicator").visible)
            const ring = findChild(ind, "compactRing")
            compare(ring.visible, expect[i].ring)
            if (expect[i].ring)
                verify(Qt.colorEqual(ring.border.color, expect[i].color))
        }
        compare(indicator(view, 0).x, 170 - 7)
    }

    function test_hover_label() {
        const view = makeView(systemBackend)
        const label = view.hoverLabel
        const cases = [
            { row: 0, text: "LF1 [S4]" },
            { row: 1, text: "<b>RF2</b>" },
        ]
        for (const c of cases) {
            const ind = indicator(view, c.row)
            mouseMove(ind, 10, 12)
            tryCompare(label, "visible", true)
            compare(findChild(label, "hoverText").text, c.text)
            compare(findChild(label, "hoverText").textFormat, Text.PlainText)
            compare(label.x + label.width, ind.x + 10)
            compare(label.y + label.height, ind.y + 12)
            compare(label.z, 10)
        }
        mouseMove(view, 5, 5)
        tryCompare(label, "visible", false)
    }

    function test_offline_host() {
        offlineHost.selected = [4]
        const view = makeView(offlineHost)
        const ind = indicator(view, 0)
        verify(ind.sselected)
        compare(ind.colorState, "blue")
        verify(!ind.sensorDisabled)
        verify(!findChild(ind, "exclusionMark").visible)
        mouseClick(ind, 15, 15)
        compare(offlineHost.calls, [["selectSensorOnly", 4]])
        offlineHost.sensorSelected(4, false)
        verify(!ind.sselected)
        compare(view.sensorMenu.isLiveBackend, false)
    }

    // ---- the "2D" page ----

    function test_page_creation_and_layout() {
        systemBackend.regions = ["Frontal", "Occipital"]
        const page = createTemporaryObject(pageComponent, testCase).children[0]
        compare(systemBackend.calls.slice(0, 2), [["clearSelectedSensorsWithoutLocations"], ["loadChassisState", "2DView"]])
        const column = findChild(page, "buttonColumn")
        compare(column.width, 150)
        compare(column.height, 950)
        const off = findChild(page, "sensorsOffButton")
        const sel = findChild(page, "sensorSelectButton")
        const mode = findChild(page, "sensorModeSelect")
        compare([off.width, off.height, sel.width, sel.height, mode.width, mode.height], [110, 38, 110, 38, 110, 38])
        compare(off.y, 0.3 * 950)
        compare(off.x, 20)
        compare([sel.x, sel.y], [20, off.y + 48])
        compare([mode.x, mode.y], [20, sel.y + 48])
        const scroll = page.helmetScroll
        compare(scroll.x, 150)
        compare(scroll.width, 950)
        compare(scroll.contentHeight, 850)
        compare(page.helmetView.x, (950 - 850) / 2)

        mouseClick(off)
        compare(systemBackend.callsOf("stopSensors").length, 1)
        mouseClick(sel)
        tryCompare(page.selectMenu, "opened", true)
        compare(page.selectMenu.x, 0)
        compare(page.selectMenu.y, 39)
        compare(page.selectMenu.width, 170)
        page.selectMenu.close()
    }

    function test_page_region_menu() {
        systemBackend.regions = ["Frontal", "<i>Occipital</i>"]
        const page = createTemporaryObject(pageComponent, testCase).children[0]
        const regions = page.regionMenu
        compare(regions.width, 130)
        compare(regions.count, 2)
        compare(regions.itemAt(0).text, "Frontal")
        compare(findChild(regions.itemAt(1), "itemText").textFormat, Text.PlainText)
        verify(regions.itemAt(0).dynamic)

        const entry = regions.itemAt(0)
        entry.triggered()
        systemBackend.ctrlHeld = true
        entry.triggered()
        compare(systemBackend.callsOf("selectSmartDeviceRegion"),
                [["selectSmartDeviceRegion", "Frontal", false], ["selectSmartDeviceRegion", "Frontal", true]])

        page.selectMenu.popup(page, 10, 10)
        regions.popup(page, 200, 10)
        tryCompare(regions, "opened", true)
        wait(100)
        systemBackend.calls = []
        mouseMove(regions.itemAt(1), 20, 15)
        mouseMove(regions.itemAt(0), 20, 15)
        compare(systemBackend.callsOf("highlightSensors"), [
            ["highlightSensors", "<i>Occipital</i>", true],
            ["highlightSensors", "<i>Occipital</i>", false],
            ["highlightSensors", "Frontal", true]])
        systemBackend.throwOn = ["highlightSensors"]
        ignoreWarning("Failed to highlightSensors")
        mouseMove(regions.itemAt(1), 20, 15)
        regions.close()
        page.selectMenu.close()
    }

    function test_page_without_regions() {
        systemBackend.regions = []
        const page = createTemporaryObject(pageComponent, testCase).children[0]
        compare(page.regionMenu.count, 0)
    }

    function test_page_selection_entries() {
        const page = createTemporaryObject(pageComponent, testCase).children[0]
        const menu = page.selectMenu
        const expected = [
            ["Select all", "selectAllSensors"], ["Deselect all", "deselectAllSensors"], null,
            ["Select", "selectAllOffSensors", "off", Colors.statusOrange],
            ["Select", "selectAllRestartedSensors", "restarted", Colors.statusGreen],
            ["Select", "selectAllInitializedSensors", "initialized", Colors.statusBlue],
            ["Select", "selectAllErrorSensors", "error", Colors.statusRed], null,
        ]
        compare(menu.count, expected.length + 1)
        for (let i = 0; i < expected.length; ++i) {
            const e = expected[i]
            const item = menu.itemAt(i)
            if (!e) {
                verify(item.text === undefined)
                continue
            }
            compare(item.text, e[0])
            verify(!item.checkable)
            systemBackend.calls = []
            item.triggered()
            compare(systemBackend.calls, [[e[1]]])
            if (e[2]) {
                verify(item.extended)
                compare(item.stateName, e[2])
                verify(Qt.colorEqual(item.sensorColor, e[3]))
            }
        }
        compare(menu.itemAt(expected.length).text, "Select by Region")
    }
}
