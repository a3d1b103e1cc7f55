import QtQuick
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "../qml_doubles/ShellFixture.js" as Fixture

// The main window with the real backend on the simulated systems of
// chassis_systems.json: the embedded default system and the two-chassis "SimTwo".
// The tests run in order and share the one connection of the process.
TestCase {
    id: testCase
    name: "ChassisRealBackend"
    when: windowShown

    property var app: null

    function initTestCase() {
        const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/App.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        verify(app)
        // A fresh home: this version's release notes come first.
        if (systemBackend.showReleaseNotes)
            systemBackend.okReleaseNotes()
        compare(systemBackend.guiMode, GuiModeClass.GUI_MODE_DISCONNECTED)
    }

    function cleanupTestCase() {
        if (systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED)
            systemBackend.disconnectFromChassis()
        app.destroy()
        wait(0)
    }

    function connectTo(name) {
        const model = systemBackend.discoveredChassisModel
        tryVerify(() => model.rowCount() >= 2, 5000)
        const dialog = Fixture.find(app, "startupModal")
        verify(dialog)
        const list = Fixture.find(dialog, "listview")
        let index = -1
        for (let i = 0; i < list.count; ++i)
            if (list.itemAtIndex(i) && list.itemAtIndex(i).devicename === name)
                index = i
        verify(index >= 0, name + " discovered")
        const row = list.itemAtIndex(index)
        mouseClick(row, row.width / 2, row.height / 2)
        mouseClick(Fixture.find(dialog, "connectButton"))
        tryCompare(systemBackend, "guiMode", GuiModeClass.GUI_MODE_CONNECTED, 10000)
        tryVerify(() => page() !== null, 5000)
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
    }

    function page() {
        return Fixture.find(app, "ccChassisRoot")
    }
    function views() {
        const rep = Fixture.find(page(), "chassisRepeater")
        const out = []
        for (let i = 0; i < rep.count; ++i)
            out.push(rep.itemAt(i))
        return out
    }
    function slotsOf(view) {
        const rep = Fixture.find(view, "slotRepeater")
        const out = []
        for (let i = 0; i < rep.count; ++i)
            out.push(rep.itemAt(i))
        return out
    }
    function texts(root, name) {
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
    function openProperties(chassis, slot) {
        const loader = Fixture.find(page(), "cardPropertiesLoader")
        loader.active = false
        loader.chassisNum = chassis
        loader.slotNum = slot
        loader.active = true
        const list = Fixture.find(loader.item, "propertiesList")
        const rows = {}
        for (let i = 0; i < list.count; ++i) {
            const delegate = list.itemAtIndex(i)
            const key = Fixture.find(delegate, "propertyKey").text
            rows[key.substring(0, key.length - 2)] = Fixture.find(delegate, "propertyValue").text
        }
        loader.active = false
        return rows
    }

    function test_1_defaultSystem() {
        connectTo("VantrelSim")
        const v = views()
        compare(v.length, 1)
        compare(v[0].width, 1088)
        compare(v[0].height, 296)
        const slots = slotsOf(v[0])
        compare(slots.length, 16)
        compare(slots.map(s => Fixture.find(s, "cardNum").text),
                ["1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"])
        compare(Fixture.find(v[0], "chassisLabel").text, "Chassis 1")
        compare(Fixture.find(v[0], "modelLabel").text, "OR-KT512")
        compare(Fixture.find(v[0], "serialNumberLabel").text, "5a17")
        compare(Fixture.find(v[0], "versionLabel").text, "sim")

        const labels = []
        const portLabels = []
        for (const s of slots) {
            const card = Fixture.find(s, "slotLoader").item
            labels.push(Fixture.find(card, "cardLabel").text)
            for (const name of ["sensorLabel", "hpiLabel"])
                for (const t of texts(card, name))
                    portLabels.push(t.text)
        }
        for (const label of ["Sensor\nCard", "Helmet", "HPI", "Analog\nIn", "Analog\nOut", "Digital\nIn", "Digital\nOut"])
            verify(labels.indexOf(label) >= 0, label)
        const expected = []
        for (let i = 1; i <= 40; ++i)
            expected.push("S" + i)
        for (let i = 1; i <= 6; ++i)
            expected.push("HPI" + i)
        for (let i = 1; i <= 4; ++i)
            expected.push("AI" + i, "AO" + i)
        expected.push("DI1", "DO1")
        for (const e of expected)
            verify(portLabels.indexOf(e) >= 0, e + " shown")
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
        grabImage(app.contentItem).save(testArtifactsDir + "/chassis-real-default.png")
    }

    // The ports on at connect are announced by the page's reload and shown blue.
    function test_2_portsOnAtConnect() {
        const slots = slotsOf(views()[0])
        const states = {}
        for (const s of slots) {
            const card = Fixture.find(s, "slotLoader").item
            for (const t of texts(card, "sensorLabel")) {
                const indicator = t.parent.parent
                if (indicator.state !== undefined && /^(AI|AO|DI|DO)/.test(t.text))
                    states[t.text] = indicator.state
            }
            const digital = Fixture.find(card, "digitalIndicator")
            if (digital)
                states[Fixture.find(card, "sensorLabel").text] = digital.state
        }
        compare(states["AI1"], "blue")
        compare(states["AI2"], "blue")
        compare(states["DI1"], "blue")
        compare(states["AI3"], "disabled")
        compare(states["DO1"], "disabled")
    }

    function test_3_cardProperties() {
        const slotTypes = []
        const view = views()[0]
        const sensor = openProperties(0, 0)
        compare(sensor["Type"], "Sensor Driver")
        verify(/^0x[0-9a-f]{16}$/.test(sensor["Serial"]), sensor["Serial"])
        compare(sensor["Version"], "1.0.0")
        let helmetSlot = -1
        const slots = slotsOf(view)
        for (let i = 0; i < slots.length; ++i)
            if (slots[i].cardType === "Helmet")
                helmetSlot = i
        verify(helmetSlot >= 0)
        const helmet = openProperties(0, helmetSlot)
        compare(helmet["Type"], "Helmet Driver")
        verify(/^0x[0-9a-f]{16}$/.test(helmet["Helmet Serial"]), helmet["Helmet Serial"])
        compare(Object.keys(openProperties(-1, -1)).length, 0)
    }

    // The peripheral driver of SimTwo carries a helmet and a breakout board.
    function test_4_twoChassisSystem() {
        systemBackend.disconnectFromChassis()
        tryVerify(() => Fixture.find(app, "startupModal") !== null, 5000)
        connectTo("SimTwo")
        const v = views()
        compare(v.length, 2)
        compare(Fixture.find(v[0], "chassisLabel").text, "Chassis 2")
        verify(v[0].mapToItem(page(), 0, 0).y < v[1].mapToItem(page(), 0, 0).y)
        verify(Fixture.find(v[1], "infoIconOverlay").visible, "read-only database")
        const driver = openProperties(0, 4)
        compare(driver["Type"], "Helmet+HPI")
        compare(driver["Helmet Serial"], "0x00000000000064a2")
        compare(driver["Breakout Board Serial"], "0x000000000000b0b0")
        const statuses = slotsOf(v[1]).map(s => Fixture.find(s, "slotLoader").item.state)
        compare(statuses[1], "notify")
        compare(statuses[5], "warn")
        compare(statuses[6], "error")
        compare(statuses[7], "error")
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
        grabImage(app.contentItem).save(testArtifactsDir + "/chassis-real-two.png")
    }
}
