import QtQuick
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "ShellFixture.js" as Fixture
import "PixelProbe.js" as Pixels

// The chassis page in the connected main window, over the backend double and a
// real system model.
TestCase {
    id: testCase
    name: "ChassisPage"
    when: windowShown

    property var app: null

    readonly property var sixteen: ["Sensor", "Sensor", "Helmet", "HPI", "AnalogInput", "AnalogOutput",
                                    "DigitalInput", "DigitalOutput", "PeripheralDriver", "", "", "", "", "", "", ""]

    function statuses(n, value) {
        const out = []
        for (let i = 0; i < n; ++i)
            out.push(value || "populated")
        return out
    }

    function fillModel(rows) {
        systemModelFixture.clear()
        for (const r of rows)
            systemModelFixture.append("OR-KT512", r.serial || "5a17", r.slots, r.status || statuses(r.slots.length),
                                      r.version || "sim", r.chassis, r.readOnly || false)
    }

    function openPage(rows) {
        systemBackend.reset()
        systemBackend.resetChassis()
        vantrelSaveDialog.reset()
        systemBackend.systemModel = systemModelFixture.model
        fillModel(rows)
        const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/App.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        verify(app)
        app.blinkTimer.running = false
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        tryVerify(() => page() !== null)
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
    }

    function cleanup() {
        systemBackend.callHook = null
        if (app)
            app.destroy()
        app = null
        systemModelFixture.clear()
        systemBackend.systemModel = null
        Colors.colorblindMode = 0
        wait(0)
    }

    function page() {
        return Fixture.find(app, "ccChassisRoot")
    }
    function part(name) {
        return Fixture.find(page(), name)
    }
    function views() {
        const rep = part("chassisRepeater")
        const out = []
        for (let i = 0; i < rep.count; ++i)
            out.push(rep.itemAt(i))
        return out
    }

    function test_emptyModelHidesTheButtons() {
        openPage([])
        verify(!part("leftButtonHolder").visible)
        compare(views().length, 0)
        compare(systemBackend.callsTo("loadChassisState"), [["ChassisView"]])
    }

    // Two views 15 apart, centred right of the button column, chassis 2 on top.
    function test_twoViews() {
        openPage([{ chassis: 2, slots: ["Sensor", "HPI"], serial: "2a60" },
                  { chassis: 1, slots: sixteen, serial: "2a5f", readOnly: true }])
        const v = views()
        compare(v.length, 2)
        compare(v[0].width, 60 * 2 + 128)
        compare(v[0].height, 296)
        compare(v[1].width, 1088)
        compare(v[1].height, 296)
        const p = page()
        const top0 = v[0].mapToItem(p, 0, 0)
        const top1 = v[1].mapToItem(p, 0, 0)
        compare(top0.y, 15)
        compare(top1.y, 15 + 296 + 15)
        const col = part("chassisCol")
        compare(col.height, 15 + 296 + 15 + 296 + 15)
        const centre = 150 + (p.width - 150) / 2
        compare(part("chassisScroll").mapToItem(p, 0, 0).x + part("chassisScroll").width / 2, centre)
        compare(top1.x + v[1].width / 2, centre)
        compare(Fixture.find(v[0], "chassisLabel").text, "Chassis 2")
        compare(Fixture.find(v[1], "chassisLabel").text, "Chassis 1")
        compare(Fixture.find(v[1], "serialNumberLabel").text, "2a5f")
        // The chassis index handed to the slots is the number less one.
        const slot0 = Fixture.find(v[0], "slotRepeater").itemAt(0)
        compare(slot0.chassisNum, 1)
        compare(Fixture.find(slot0, "cardNum").text, "17")
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
        grabImage(app.contentItem).save(testArtifactsDir + "/chassis-page-two.png")
    }

    // The read-only alert is orange in every colour-blind mode.
    function test_readOnlyAlert_data() {
        return [{ tag: "mode 0", mode: 0 }, { tag: "mode 1", mode: 1 }, { tag: "mode 2", mode: 2 }]
    }

    function test_readOnlyAlert(data) {
        openPage([{ chassis: 2, slots: ["Sensor"] }, { chassis: 1, slots: ["Sensor"], readOnly: true }])
        systemBackend.colorblindMode = data.mode
        const v = views()
        const icon = Fixture.find(v[1], "infoIcon")
        verify(String(icon.source).endsWith("icons/AlertIcon.svg"))
        verify(Fixture.find(v[1], "infoIconOverlay").visible)
        verify(String(Fixture.find(v[0], "infoIcon").source).endsWith("assets/InfoIcon.svg"))
        verify(!Fixture.find(v[0], "infoIconOverlay").visible)
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
        const img = grabImage(app.contentItem)
        const c = icon.mapToItem(app.contentItem, icon.width / 2, icon.height * 0.7)
        verify(Pixels.anyNear(img, c.x, c.y, 4, Colors.or_orange, 30), "orange alert")
        const plain = Fixture.find(v[0], "infoIcon")
        const q = plain.mapToItem(app.contentItem, plain.width * 0.25, plain.height * 0.5)
        verify(Pixels.anyNear(img, q.x, q.y, 2, "#F5F6F6", 20), "light information disc")
    }

    // A status list shorter than the slot list leaves the rest without a status.
    function test_shortStatusList() {
        openPage([{ chassis: 1, slots: ["Sensor", "", "HPI"], status: ["populated", "unpopulated"] }])
        const rep = Fixture.find(views()[0], "slotRepeater")
        compare(rep.count, 3)
        compare(rep.itemAt(1).cardStatus, "unpopulated")
        compare(rep.itemAt(2).cardStatus, "")
        compare(Fixture.find(rep.itemAt(2), "slotLoader").item.state, "")
    }

    // Versions and serials from the device are plain text and may run past the panel.
    function test_infoTextsArePlain() {
        openPage([{ chassis: 1, slots: ["Sensor"], serial: "<b>ff</b>", version: "a-very-long-version-text-from-the-device" }])
        const v = views()[0]
        for (const name of ["chassisLabel", "modelLabel", "serialNumberLabel", "versionLabel"])
            compare(Fixture.find(v, name).textFormat, Text.PlainText, name)
        compare(Fixture.find(v, "serialNumberLabel").text, "<b>ff</b>")
        verify(Fixture.find(v, "versionLabel").width > 110)
    }

    function test_buttonColumn() {
        openPage([{ chassis: 1, slots: sixteen }])
        app.height = 1000 + (app.height - page().height)
        tryCompare(page(), "height", 1000)
        const at = (name) => part(name).mapToItem(page(), 0, 0)
        compare(at("sensorOffButton").y, 300)
        compare(at("sensorOffButton").x, 20)
        compare(part("sensorOffButton").height, 38)
        compare(part("sensorOffButton").width, 110)
        compare(at("sensorSelectButton").y, 348)
        compare(at("sensorSelectButton").x, 20)
        compare(at("sensorModeSelect").y, 396)
        compare(at("sensorModeSelect").x, 20)
        mouseClick(part("sensorOffButton"))
        compare(systemBackend.callsTo("stopSensors").length, 1)
    }

    function test_selectMenu_data() {
        return [
            { tag: "all", index: 0, call: "selectAllSensors" },
            { tag: "none", index: 1, call: "deselectAllSensors" },
            { tag: "off", index: 3, call: "selectAllOffSensors" },
            { tag: "restarted", index: 4, call: "selectAllRestartedSensors" },
            { tag: "initialized", index: 5, call: "selectAllInitializedSensors" },
            { tag: "error", index: 6, call: "selectAllErrorSensors" },
        ]
    }

    function test_selectMenu(data) {
        openPage([{ chassis: 1, slots: sixteen }])
        const menu = part("selectMenu")
        const button = part("sensorSelectButton")
        compare(menu.scale, 0.5)
        compare(menu.opacity, 0)
        mouseClick(button)
        tryCompare(menu, "opened", true)
        compare(menu.width, 170)
        compare(menu.x, button.mapToItem(page(), 0, 0).x)
        compare(menu.y, button.mapToItem(page(), 0, 0).y + button.height + 1)
        tryCompare(menu, "scale", 1, 1000)
        compare(menu.opacity, 1)
        const item = menu.itemAt(data.index)
        if (data.index >= 3) {
            verify(item.extended)
            compare(item.text, "Select")
        }
        item.triggered()
        compare(systemBackend.callsTo(data.call).length, 1)
        tryCompare(menu, "visible", false)
        tryCompare(menu, "scale", 0.5, 1000)
    }

    function test_selectMenuSwatches() {
        openPage([{ chassis: 1, slots: sixteen }])
        const menu = part("selectMenu")
        const expected = [["off", Colors.statusOrange], ["restarted", Colors.statusGreen],
                          ["initialized", Colors.statusBlue], ["error", Colors.statusRed]]
        for (let i = 0; i < 4; ++i) {
            const item = menu.itemAt(i + 3)
            compare(item.stateName, expected[i][0])
            verify(Qt.colorEqual(item.sensorColor, expected[i][1]))
        }
    }

    // The properties loader keeps the numbers while open and resets them on close.
    function test_cardPropertiesLoader_data() {
        return [
            { tag: "close button", close: "button" },
            { tag: "mode change", close: "mode" },
        ]
    }

    function test_cardPropertiesLoader(data) {
        openPage([{ chassis: 1, slots: sixteen }])
        systemBackend.cardPropertyTable = {
            "0,3": [{ key: "Type", value: "HPI Driver" }, { key: "Serial", value: "0x00000000000000ab" }, { key: "Version", value: "1.0.0" }],
            "0,2": [{ key: "Type", value: "Helmet Driver" }, { key: "Serial", value: "0x0000000000000001" },
                    { key: "Version", value: "1.0.0" }, { key: "Helmet Serial", value: "0x0000000000000064" }],
        }
        const loader = part("cardPropertiesLoader")
        const slot3 = Fixture.find(views()[0], "slotRepeater").itemAt(3)
        const face = Fixture.find(slot3, "slotLoader").item
        const strip = Fixture.find(face, "labelBackground")
        mouseClick(strip, strip.width / 2, strip.height / 2, Qt.RightButton)
        const menu = Fixture.find(face, "chassisBlankMenu")
        tryCompare(menu, "opened", true)
        mouseClick(menu.itemAt(0))
        compare(loader.chassisNum, 0)
        compare(loader.slotNum, 3)
        verify(loader.item)
        compare(loader.item.modalTital, "Accessory Card Properties")
        compare(loader.item.modalWidth, 400)
        compare(loader.item.modalHeight, 250)
        const keys = Fixture.find(loader.item, "propertiesList")
        compare(keys.count, 3)
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
        const value = Fixture.find(keys.itemAtIndex(0), "propertyValue")
        compare(value.text, "HPI Driver")
        verify(value.readOnly)
        verify(value.selectByMouse)
        compare(value.textFormat, TextEdit.PlainText)
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
        grabImage(app.contentItem).save(testArtifactsDir + "/card-properties.png")
        // Typing into a value changes nothing.
        mouseClick(value)
        keyClick("x")
        compare(value.text, "HPI Driver")
        // A right click on a card behind the modal opens nothing.
        mouseClick(strip, strip.width / 2, strip.height / 2, Qt.RightButton)
        wait(50)
        verify(!menu.visible)

        if (data.close === "button") {
            findTitlebar(loader.item).closePressed()
            tryCompare(loader, "active", false)
            compare(loader.chassisNum, -1)
            compare(loader.slotNum, -1)
        } else {
            systemBackend.guiMode = GuiModeClass.GUI_MODE_DISCONNECTED
            verify(!page(), "the body drops the page, the modal with it")
        }
        if (data.close === "button") {
            // A second card shows its own rows.
            const slot2 = Fixture.find(views()[0], "slotRepeater").itemAt(2)
            const face2 = Fixture.find(slot2, "slotLoader").item
            const strip2 = Fixture.find(face2, "labelBackground")
            mouseClick(strip2, strip2.width / 2, strip2.height / 2, Qt.RightButton)
            const menu2 = Fixture.find(face2, "chassisBlankMenu")
            tryCompare(menu2, "opened", true)
            mouseClick(menu2.itemAt(0))
            const rows = Fixture.find(loader.item, "propertiesList")
            compare(rows.count, 4)
            verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
            compare(Fixture.find(rows.itemAtIndex(3), "propertyKey").text, "Helmet Serial: ")
        }
    }

    // The modal's title bar, whose close control emits closePressed.
    function findTitlebar(root) {
        const stack = [root]
        while (stack.length) {
            const o = stack.pop()
            if (o.closePressed !== undefined && o.modalMoving !== undefined)
                return o
            const kids = o.children || []
            for (let i = 0; i < kids.length; ++i)
                stack.push(kids[i])
        }
        return null
    }

    // The page itself closes the modal when the mode leaves connected.
    function test_modeChangeClosesTheModal() {
        openPage([])
        const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/CCChassis.qml")
        const bare = component.createObject(app.contentItem)
        verify(bare)
        const loader = Fixture.find(bare, "cardPropertiesLoader")
        loader.chassisNum = 1
        loader.slotNum = 3
        loader.active = true
        verify(loader.item)
        systemBackend.guiMode = GuiModeClass.GUI_MODE_ANALYSIS
        compare(loader.active, false)
        compare(loader.chassisNum, -1)
        compare(loader.slotNum, -1)
        bare.destroy()
    }

    function test_propertiesForAnUnknownSlotAreEmpty() {
        openPage([{ chassis: 1, slots: sixteen }])
        const loader = part("cardPropertiesLoader")
        loader.active = true
        verify(loader.item)
        compare(Fixture.find(loader.item, "propertiesList").count, 0)
        compare(systemBackend.callsTo("getCardProperties"), [[-1, -1]])
    }

    // A rebuild of the model reloads the chassis state once, after the new cards exist.
    function test_rebuildReloadsTheState() {
        const rows = [{ chassis: 1, slots: sixteen }]
        openPage(rows)
        compare(systemBackend.callsTo("loadChassisState"), [["ChassisView"]])
        let cardsAtReload = -1
        systemBackend.callHook = function(name, args) {
            if (name === "loadChassisState")
                cardsAtReload = Fixture.find(views()[0], "slotRepeater").count
        }
        fillModel([{ chassis: 2, slots: ["Sensor"] }, { chassis: 1, slots: sixteen }])
        compare(systemBackend.callsTo("loadChassisState").length, 1, "deferred until the rebuild is over")
        tryVerify(() => systemBackend.callsTo("loadChassisState").length === 2)
        wait(20)
        compare(systemBackend.callsTo("loadChassisState").length, 2)
        compare(cardsAtReload, 1)
    }
}
