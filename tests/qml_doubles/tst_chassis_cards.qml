import QtQuick
import QtTest
import Backend
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import CustomStyles
import "ShellFixture.js" as Fixture
import "PixelProbe.js" as Pixels

// Slots, card faces and the cards' indicators, each made alone in a stand-in of
// the main window (a hand-driven blink clock) over the backend double.
TestCase {
    id: testCase
    name: "ChassisCards"
    when: windowShown
    visible: true
    width: 400
    height: 400

    readonly property int off: BlinkStatusClass.BlinkOff
    readonly property int min: BlinkStatusClass.BlinkMin
    readonly property int slow: BlinkStatusClass.BlinkSlow
    readonly property int fast: BlinkStatusClass.BlinkFast

    // What the cards reach of the main window and the chassis page by id.
    QtObject {
        id: applicationRoot
        property var dataVisWindows: []
        property QtObject blinkTimer: QtObject {
            signal blink(bool on)
        }
        function maxDataVisReached() { return false }
        function addDataVisWindow(list) {}
    }
    QtObject {
        id: vantrelTheme
        property font size12Font: Qt.font({ family: "Montserrat", pixelSize: 12 })
        property font size14Font: Qt.font({ family: "Montserrat", pixelSize: 14 })
    }
    Item {
        id: cardPropertiesLoader
        property int chassisNum: -1
        property int slotNum: -1
        property bool active: false
    }

    Item {
        id: stage
        width: 400
        height: 400
    }

    Component { id: slotComponent; ChassisSlot {} }

    function init() {
        systemBackend.reset()
        systemBackend.resetChassis()
        cardPropertiesLoader.chassisNum = -1
        cardPropertiesLoader.slotNum = -1
        cardPropertiesLoader.active = false
        Colors.colorblindMode = 0
    }

    function cleanup() {
        Colors.colorblindMode = 0
    }

    function tick(on) {
        applicationRoot.blinkTimer.blink(on)
    }

    function makeSlot(type, status, chassis, slot) {
        const s = createTemporaryObject(slotComponent, stage, {
            chassisNum: chassis === undefined ? 0 : chassis,
            slotNum: slot === undefined ? 0 : slot,
            cardStatus: status === undefined ? "populated" : status,
            cardType: type })
        verify(s)
        // The columns place their indicators at the next polish.
        verify(FrameProbe.waitForFrame(stage), "no frame drawn")
        return s
    }
    function card(slotItem) {
        return Fixture.find(slotItem, "slotLoader").item
    }
    function all(root, name) {
        const out = []
        function walk(o) {
            if (!o)
                return
            if (o.objectName === name)
                out.push(o)
            const kids = o.children || []
            for (let i = 0; i < kids.length; ++i)
                walk(kids[i])
        }
        walk(root)
        return out
    }
    function stateColor(item) {
        return item.color
    }

    // ---- slot and card face ----

    function test_slotNumbers_data() {
        return [
            { tag: "0,0", chassis: 0, slot: 0, text: "1" },
            { tag: "0,15", chassis: 0, slot: 15, text: "16" },
            { tag: "1,0", chassis: 1, slot: 0, text: "17" },
            { tag: "2,3", chassis: 2, slot: 3, text: "36" },
        ]
    }

    function test_slotNumbers(data) {
        const s = makeSlot("", "unpopulated", data.chassis, data.slot)
        compare(Fixture.find(s, "cardNum").text, data.text)
        compare(s.width, 56)
        compare(s.height, 288)
    }

    function test_cardFiles_data() {
        return [
            { tag: "empty", type: "", file: "ChassisBlank.qml", label: "" },
            { tag: "Sensor", type: "Sensor", file: "SensorCard.qml", label: "Sensor\nCard" },
            { tag: "AnalogInput", type: "AnalogInput", file: "AnalogInputCard.qml", label: "Analog\nIn" },
            { tag: "AnalogOutput", type: "AnalogOutput", file: "AnalogOutputCard.qml", label: "Analog\nOut" },
            { tag: "DigitalInput", type: "DigitalInput", file: "DigitalInputCard.qml", label: "Digital\nIn" },
            { tag: "DigitalOutput", type: "DigitalOutput", file: "DigitalOutputCard.qml", label: "Digital\nOut" },
            { tag: "HPI", type: "HPI", file: "HPICard.qml", label: "HPI" },
            { tag: "PeripheralDriver", type: "PeripheralDriver", file: "PeripheralDriverCard.qml", label: "Helmet\n+HPI" },
            { tag: "Helmet", type: "Helmet", file: "HelmetCard.qml", label: "Helmet" },
        ]
    }

    // Every type loads its file, takes the contract's values and shows its label.
    function test_cardFiles(data) {
        const s = makeSlot(data.type, "warn", 1, 3)
        const loader = Fixture.find(s, "slotLoader")
        compare(loader.status, Loader.Ready)
        verify(String(loader.source).endsWith(data.file), String(loader.source))
        const c = card(s)
        compare(c.chassisNum, 1)
        compare(c.slotNum, 3)
        compare(c.state, "warn")
        compare(c.width, 56)
        compare(Fixture.find(c, "cardLabel").text, data.label)
        compare(Fixture.find(c, "cardLabel").font.pixelSize, 13)
    }

    // chassisNum is final when slotNum changes; the sensor card alone gets
    // loadInitialState, after the state.
    function test_cardContractOrder() {
        systemBackend.sensorNumbers = { "1,12": 40 }
        const s = makeSlot("Sensor", "populated", 1, 3)
        const lookups = systemBackend.callsTo("sensorIndicatorToSensorNum")
        compare(lookups, [[1, 3, 0], [1, 3, 1], [1, 3, 2], [1, 3, 3]])
        compare(all(card(s), "sensorLabel")[0].text, "S40")
        // Slot index 0 is still a change from the face's -1.
        systemBackend.clearCalls()
        makeSlot("Sensor", "populated", 0, 0)
        compare(systemBackend.callsTo("sensorIndicatorToSensorNum").length, 4)
        // A later change of the slot's status does not reach its card.
        s.cardStatus = "error"
        compare(card(s).state, "populated")
    }

    function test_stripColours_data() {
        return [
            { tag: "unpopulated", status: "unpopulated", strip: Colors.or_gray4, text: "#000000", menu: false },
            { tag: "populated", status: "populated", strip: Colors.or_gray4, text: Colors.or_gray1, menu: true },
            { tag: "warn", status: "warn", strip: Colors.or_red, text: Colors.or_gray4, menu: true },
            { tag: "error", status: "error", strip: Colors.or_red, text: Colors.or_gray4, menu: true },
            { tag: "notify", status: "notify", strip: Colors.or_orange_console, text: Colors.or_gray4, menu: true },
            { tag: "unknown", status: "", strip: Colors.or_gray4, text: "#000000", menu: true },
            { tag: "other", status: "bogus", strip: Colors.or_gray4, text: "#000000", menu: true },
        ]
    }

    function test_stripColours(data) {
        const s = makeSlot("Sensor", data.status, 0, 2)
        const c = card(s)
        const strip = Fixture.find(c, "labelBackground")
        verify(Qt.colorEqual(strip.color, data.strip), "strip " + strip.color)
        verify(Qt.colorEqual(Fixture.find(c, "cardLabel").color, data.text), "label " + Fixture.find(c, "cardLabel").color)
        verify(Qt.colorEqual(Fixture.find(c, "chassisBlankRect").color, Colors.or_gray4))
        const area = Fixture.find(c, "chassisBlankMouseArea")
        compare(area.enabled, data.menu)
        verify(FrameProbe.waitForFrame(stage), "no frame drawn")
        const img = grabImage(stage)
        const p = strip.mapToItem(stage, 3, strip.height / 2)
        verify(Pixels.at(img, p.x, p.y, data.strip), "strip drawn in " + data.strip)
    }

    // Only a right click on the strip opens the menu; "Properties" sets the page's loader.
    function test_cardMenu() {
        const s = makeSlot("Sensor", "populated", 1, 3)
        const c = card(s)
        const menu = Fixture.find(c, "chassisBlankMenu")
        mouseClick(c, c.width / 2, 20, Qt.RightButton)
        verify(!menu.visible, "a right click above the strip opens nothing")
        const strip = Fixture.find(c, "labelBackground")
        mouseClick(strip, strip.width / 2, strip.height / 2, Qt.LeftButton)
        verify(!menu.visible)
        mouseClick(strip, strip.width / 2, strip.height / 2, Qt.RightButton)
        tryCompare(menu, "visible", true)
        compare(menu.count, 1)
        const item = menu.itemAt(0)
        compare(item.text, "Properties")
        item.triggered()
        compare(cardPropertiesLoader.chassisNum, 1)
        compare(cardPropertiesLoader.slotNum, 3)
        compare(cardPropertiesLoader.active, true)
        menu.close()
    }

    function test_unpopulatedStripOpensNothing() {
        const s = makeSlot("", "unpopulated", 0, 1)
        const strip = Fixture.find(card(s), "labelBackground")
        mouseClick(strip, strip.width / 2, strip.height / 2, Qt.RightButton)
        wait(50)
        verify(!Fixture.find(card(s), "chassisBlankMenu").visible)
    }

    // ---- sensor indicators ----

    function sensorCard(numbers) {
        systemBackend.sensorNumbers = numbers
        const s = makeSlot("Sensor", "populated", 0, 2)
        return all(card(s), "sensorSelectionMouseArea").map(a => a.parent.parent.parent).sort((a, b) => a.portNum - b.portNum)
    }

    function test_sensorLookupsAndMarks() {
        systemBackend.disabledSensorList = [0]
        systemBackend.badSensors.bad = [9]
        const ind = sensorCard({ "0,8": 0, "0,9": 9, "0,11": 11 })
        compare(ind.map(i => i.sensorNum), [0, 9, -1, 11])
        compare(all(ind[2], "sensorLabel")[0].text, "S-1")
        // Sensor 0 is real and queried; -1 is not.
        compare(systemBackend.callsTo("isSensorDisabled"), [[0], [9], [11]])
        compare(systemBackend.callsTo("isSensorMarkedAsBad"), [[0], [9], [11]])
        compare(ind[0].sensorDisabled, true)
        compare(ind[1].sensorMarkedAsBad, true)
        // Marks are independent of each other and of the colour.
        systemBackend.sensorSelected(0, true)
        systemBackend.badSensors.sensorBadChanged(0, true)
        systemBackend.performSensorBlink(0, "green", off)
        compare(Fixture.find(ind[0], "sensorSelected").visible, true)
        compare(Fixture.find(ind[0], "exclusionStroke").visible, true)
        compare(Fixture.find(ind[0], "sensorBadLabel").visible, true)
        systemBackend.sensorDisabled(0, false)
        compare(Fixture.find(ind[0], "exclusionStroke").visible, false)
        compare(Fixture.find(ind[0], "sensorBadLabel").visible, true)
        compare(Fixture.find(ind[1], "sensorSelected").visible, false)
        // -1 is inert: it stays grey and its clicks ask nothing.
        compare(ind[2].state, "disabled")
        systemBackend.clearCalls()
        mouseClick(Fixture.find(ind[2], "sensorSelectionMouseArea"))
        compare(systemBackend.callsTo("selectSensorOnly").length, 0)
        // The lookup runs only on a slotNum change.
        systemBackend.clearCalls()
        ind[0].chassisNum = 1
        ind[0].portNum = 3
        compare(systemBackend.callsTo("sensorIndicatorToSensorNum").length, 0)
        compare(ind[0].sensorNum, 0)
        verify(FrameProbe.waitForFrame(stage), "no frame drawn")
        grabImage(stage).save(testArtifactsDir + "/sensor-card-marks.png")
    }

    function test_sensorClicks_data() {
        return [
            { tag: "left, disabled", state: "disabled", button: Qt.LeftButton, mods: Qt.NoModifier, selected: true, calls: [] },
            { tag: "left", state: "orange", button: Qt.LeftButton, mods: Qt.NoModifier, selected: false, calls: [["selectSensorOnly", [5]]] },
            { tag: "left on blink off phase", state: "blinkoff", button: Qt.LeftButton, mods: Qt.NoModifier, selected: false, calls: [["selectSensorOnly", [5]]] },
            { tag: "ctrl-left", state: "green", button: Qt.LeftButton, mods: Qt.ControlModifier, selected: true, calls: [["sensorSelectToggle", [5]]] },
            { tag: "right, unselected", state: "green", button: Qt.RightButton, mods: Qt.NoModifier, selected: false, calls: [] },
            { tag: "right, selected", state: "green", button: Qt.RightButton, mods: Qt.NoModifier, selected: true, calls: [] },
        ]
    }

    function test_sensorClicks(data) {
        const ind = sensorCard({ "0,8": 5 })[0]
        if (data.state === "blinkoff") {
            systemBackend.performSensorBlink(5, "green", slow)
            tick(false)
        } else if (data.state !== "disabled") {
            systemBackend.performSensorBlink(5, data.state, off)
        }
        compare(ind.state, data.state)
        systemBackend.sensorSelected(5, data.selected)
        systemBackend.clearCalls()
        const area = Fixture.find(ind, "sensorSelectionMouseArea")
        // Apart from the previous row's click by more than a double-click.
        wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        mouseClick(area, area.width / 2, area.height / 2, data.button, data.mods)
        const calls = systemBackend.calls.filter(c => c.name === "selectSensorOnly" || c.name === "sensorSelectToggle")
                                       .map(c => [c.name, c.args])
        compare(calls, data.calls)
        compare(ind.selected, data.selected, "the indicator never selects itself")
    }

    function test_sensorColours_data() {
        return [
            { tag: "disabled", colour: "disabled", fill: Colors.or_gray3 },
            { tag: "green", colour: "green", fill: Colors.statusGreen },
            { tag: "red", colour: "red", fill: Colors.statusRed },
            { tag: "orange", colour: "orange", fill: Colors.statusOrange },
            { tag: "blue", colour: "blue", fill: Colors.statusBlue },
            { tag: "unknown", colour: "purple", fill: "#ffffff" },
        ]
    }

    function test_sensorColours(data) {
        const ind = sensorCard({ "0,8": 5 })[0]
        systemBackend.performSensorBlink(5, data.colour, off)
        const rect = Fixture.find(ind, "sensorIndicator")
        tryVerify(() => Qt.colorEqual(rect.color, data.fill), 500, "fill " + rect.color)
    }

    // The first tick is an off phase; indicators blink in step; BlinkOff stops at once.
    function test_blinkRule() {
        const ind = sensorCard({ "0,8": 1, "0,9": 2, "0,10": 3 })
        systemBackend.performSensorBlink(1, "green", slow)
        systemBackend.performSensorBlink(2, "blue", fast)
        systemBackend.performSensorBlink(3, "orange", min)
        compare(ind[0].state, "green")
        compare(ind[1].state, "blue")
        tick(false)
        compare(ind[0].state, "blinkoff")
        compare(ind[1].state, "blinkoff")
        compare(ind[2].state, "orange", "BlinkMin does not blink")
        tick(true)
        compare(ind[0].state, "green")
        compare(ind[1].state, "blue")
        tick(false)
        systemBackend.performSensorBlink(1, "red", off)
        compare(ind[0].state, "red")
        tick(true)
        tick(false)
        compare(ind[0].state, "red")
        compare(ind[1].state, "blinkoff")
        // Another sensor's signal changes nothing.
        systemBackend.performSensorBlink(99, "blue", off)
        compare(ind[0].state, "red")
    }

    // ---- analog ----

    function analogCard(type, numbers) {
        if (type === "AnalogInput")
            systemBackend.analogInNumbers = numbers
        else
            systemBackend.analogOutNumbers = numbers
        const s = makeSlot(type, "populated", 0, 2)
        return all(card(s), "selectionMouseArea").map(a => a.parent.parent.parent).sort((a, b) => a.portNum - b.portNum)
    }

    function test_analogCards_data() {
        return [
            { tag: "input", type: "AnalogInput", prefix: "AI", toggle: "toggleAnalogInput", lookup: "analogInIndicatorToNum" },
            { tag: "output", type: "AnalogOutput", prefix: "AO", toggle: "toggleAnalogOutput", lookup: "analogOutIndicatorToNum" },
        ]
    }

    function test_analogCards(data) {
        const ind = analogCard(data.type, { "0,8": 3, "0,9": 4, "0,10": 5 })
        compare(ind.map(i => i.socketNum), [8, 9, 10, 11])
        compare(ind.map(i => all(i, "sensorLabel")[0].text), [data.prefix + "3", data.prefix + "4", data.prefix + "5", data.prefix + "-1"])
        const circle = Fixture.find(ind[0], "analogIndicator")
        verify(Qt.colorEqual(circle.color, Colors.or_gray3))
        const area = Fixture.find(ind[0], "selectionMouseArea")
        mouseClick(area)
        compare(systemBackend.callsTo(data.toggle).length, 0, "a single click does nothing")
        mouseDoubleClickSequence(area)
        compare(systemBackend.callsTo(data.toggle), [[0, 8]])
        compare(ind[0].state, "disabled", "the colour changes only on the backend's answer")
        systemBackend.performBlinkAnalog(0, 8, "blue", off)
        compare(ind[0].state, "blue")
        tryVerify(() => Qt.colorEqual(circle.color, Colors.statusBlue), 500)
        // Same socket on another chassis, or another socket: nothing.
        systemBackend.performBlinkAnalog(1, 9, "blue", off)
        systemBackend.performBlinkAnalog(0, 12, "blue", off)
        compare(ind[1].state, "disabled")
        // Blinking alternates with grey; an unknown name gives the base green.
        systemBackend.performBlinkAnalog(0, 9, "red", slow)
        tick(false)
        compare(ind[1].state, "disabled")
        tick(true)
        compare(ind[1].state, "red")
        systemBackend.performBlinkAnalog(0, 10, "blinkoff", off)
        const third = Fixture.find(ind[2], "analogIndicator")
        tryVerify(() => Qt.colorEqual(third.color, Colors.statusGreen), 500)
    }

    Component {
        id: bareAnalog
        AnalogCard {}
    }

    // An empty direction: the output look, no lookup and no toggle.
    function test_analogWithoutDirection() {
        systemBackend.analogOutNumbers = { "0,8": 3 }
        const c = createTemporaryObject(bareAnalog, stage, { width: 56, height: 285 })
        c.chassisNum = 0
        c.slotNum = 2
        verify(FrameProbe.waitForFrame(stage), "no frame drawn")
        compare(Fixture.find(c, "cardLabel").text, "Analog\nOut")
        const ind = all(c, "selectionMouseArea").map(a => a.parent.parent.parent).sort((a, b) => a.portNum - b.portNum)
        compare(all(ind[0], "sensorLabel")[0].text, "AO-1")
        compare(systemBackend.callsTo("analogOutIndicatorToNum").length, 0)
        compare(systemBackend.callsTo("analogInIndicatorToNum").length, 0)
        mouseDoubleClickSequence(Fixture.find(ind[0], "selectionMouseArea"))
        compare(systemBackend.callsTo("toggleAnalogInput").length + systemBackend.callsTo("toggleAnalogOutput").length, 0)
    }

    // ---- digital ----

    function test_digitalCards_data() {
        return [
            { tag: "input", type: "DigitalInput", label: "DI5", toggles: 1, lookup: "digitalInIndicatorToNum" },
            { tag: "output", type: "DigitalOutput", label: "DO2", toggles: 0, lookup: "digitalOutIndicatorToNum" },
        ]
    }

    function test_digitalCards(data) {
        systemBackend.digitalInNumbers = { "1,3": 5 }
        systemBackend.digitalOutNumbers = { "1,3": 2 }
        const s = makeSlot(data.type, "populated", 1, 3)
        const ind = Fixture.find(card(s), "digitalIndicator")
        compare(ind.socketNum, 3)
        compare(systemBackend.callsTo(data.lookup), [[1, 3]])
        compare(Fixture.find(card(s), "sensorLabel").text, data.label)
        compare(ind.width, 26)
        compare(ind.height, 199)
        mouseDoubleClickSequence(Fixture.find(ind, "selectionMouseArea"))
        compare(systemBackend.callsTo("toggleDigitalInput").length, data.toggles)
        if (data.toggles)
            compare(systemBackend.callsTo("toggleDigitalInput")[0], [1, 3])
        const tint = Fixture.find(ind, "indicatorBackgroundOverlay")
        verify(Qt.colorEqual(tint.color, Colors.or_gray3))
        systemBackend.performBlinkDigital(0, 3, "blue", off)
        compare(ind.state, "disabled", "another chassis")
        systemBackend.performBlinkDigital(1, 3, "red", fast)
        compare(ind.state, "red")
        tick(false)
        compare(ind.state, "disabled")
        tick(true)
        compare(ind.state, "red")
        systemBackend.performBlinkDigital(1, 3, "blue", off)
        tick(false)
        compare(ind.state, "blue")
        tryVerify(() => Qt.colorEqual(tint.color, Colors.statusBlue), 500)
        verify(FrameProbe.waitForFrame(stage), "no frame drawn")
        grabImage(stage).save(testArtifactsDir + "/digital-card-" + data.tag + ".png")
    }

    // ---- HPI ----

    function test_hpiCard() {
        systemBackend.hpiNumbers = { "0,24": 1, "0,25": 2, "0,26": 3 }
        const s = makeSlot("HPI", "populated", 0, 4)
        const ind = all(card(s), "hpiIndicator").map(r => r.parent.parent).sort((a, b) => a.portNum - b.portNum)
        compare(ind.map(i => i.socketNum), [24, 25, 26, 27, 28, 29])
        compare(ind.map(i => Fixture.find(i, "hpiLabel").text), ["HPI1", "HPI2", "HPI3", "HPI-1", "HPI-1", "HPI-1"])
        // A double-click on the label toggles like one on the circle.
        const area = Fixture.find(ind[2], "selectionMouseArea")
        const label = Fixture.find(ind[2], "hpiLabel")
        const p = label.mapToItem(area, label.width / 2, label.height / 2)
        mouseDoubleClickSequence(area, p.x, p.y)
        compare(systemBackend.callsTo("toggleHpi"), [[0, 26]])
        systemBackend.performBlinkHPI(1, 26, "blue", off)
        compare(ind[2].state, "disabled")
        systemBackend.performBlinkHPI(0, 26, "red", fast)
        compare(ind[2].state, "red")
        tick(false)
        tick(true)
        tick(false)
        compare(ind[2].state, "red", "HPI circles never blink")
        systemBackend.performBlinkHPI(0, 24, "blinkoff", off)
        tryVerify(() => Qt.colorEqual(Fixture.find(ind[0], "hpiIndicator").color, "#ffffff"), 500)
    }

    function test_peripheralDriverCoils_data() {
        return [{ tag: "mode 0", mode: 0 }, { tag: "mode 1", mode: 1 }, { tag: "mode 2", mode: 2 }]
    }

    function test_peripheralDriverCoils(data) {
        Colors.colorblindMode = data.mode
        systemBackend.hpiNumbers = { "0,18": 7, "0,20": 9 }
        const s = makeSlot("PeripheralDriver", "populated", 0, 3)
        const ind = all(card(s), "hpiIndicator").map(r => r.parent).sort((a, b) => a.portNum - b.portNum)
        compare(ind.map(i => i.socketNum), [18, 19, 20, 21, 22, 23])
        compare(Fixture.find(ind[0], "hpiNumber").text, "7")
        systemBackend.performBlinkHPI(0, 20, "blue", slow)
        compare(ind[2].state, "blue")
        tick(false)
        compare(ind[2].state, "blue")
        tryVerify(() => Qt.colorEqual(Fixture.find(ind[2], "hpiIndicator").color, "#27637a"), 500)
        mouseDoubleClickSequence(Fixture.find(ind[4], "selectionMouseArea"))
        compare(systemBackend.callsTo("toggleHpi"), [[0, 22]])
        // The connector circle stays grey whatever happens.
        verify(Qt.colorEqual(Fixture.find(card(s), "helmetIndicatorRect").color, Colors.or_gray3))
        if (data.mode === 0) {
            verify(FrameProbe.waitForFrame(stage), "no frame drawn")
            grabImage(stage).save(testArtifactsDir + "/peripheral-driver-card.png")
        }
    }

    // ---- helmet ----

    function test_helmetBar() {
        const s = makeSlot("Helmet", "populated", 0, 5)
        const ind = Fixture.find(card(s), "helmetIndicator")
        compare(ind.socketNum, 5)
        const bar = Fixture.find(ind, "helmetRectangle")
        compare(bar.width, 28)
        compare(bar.height, 204)
        systemBackend.performBlinkHelmet(1, 5, "blue", slow)
        systemBackend.performBlinkHelmet(0, 4, "blue", slow)
        compare(ind.state, "disabled")
        systemBackend.performBlinkHelmet(0, 5, "blue", slow)
        compare(ind.state, "blue")
        tick(false)
        compare(ind.state, "disabled")
        tick(true)
        compare(ind.state, "blue")
        systemBackend.performBlinkHelmet(0, 5, "disabled", off)
        tick(true)
        compare(ind.state, "disabled")
        systemBackend.performBlinkHelmet(0, 5, "purple", off)
        tryVerify(() => Qt.colorEqual(bar.color, "#ffffff"), 500)
    }
}
