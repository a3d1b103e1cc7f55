import QtQuick
import QtTest
import Backend
import CustomStyles
import "pixels.js" as Pixels
import "clicks.js" as Clicks

// The HPI and trigger pages against the backend's own HpiConfig and
// TriggerConfig, with coils and channels as a connected chassis brings them.
Item {
    id: scene
    width: 700
    height: 900

    TestCase {
        id: testCase
        name: "SettingsConfigPages"
        when: windowShown
        // Its pages are drawn inside it.
        visible: true
        width: 700
        height: 900

        readonly property int roleNumber: 256
        readonly property int roleEnabled: 257
        readonly property int rolePosition: 258
        readonly property int roleCustom: 259

        StandInTheme { id: vantrelTheme }

        Item {
            id: host
            width: 530
            height: 900
        }

        property var page: null
        readonly property var hpi: systemBackend.hpiConfig
        readonly property var triggers: systemBackend.triggerConfig

        function click(item) { Clicks.afterLayout(testCase, item) }

        function cleanup() {
            if (page)
                page.destroy()
            page = null
            wait(0)
            settingsFixture.stopLogCapture()
        }

        function load(key) {
            const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/settingframes/SettingsFrame" + key + ".qml")
            compare(component.status, Component.Ready, component.errorString())
            page = component.createObject(host)
            verify(page)
            return page
        }

        function closePage() {
            page.destroy()
            page = null
            wait(0)
        }

        function find(root, name, nth) {
            const found = []
            function walk(o) {
                if (!o)
                    return
                if (o.objectName === name)
                    found.push(o)
                const kids = o.children
                for (let i = 0; kids && i < kids.length; ++i)
                    walk(kids[i])
            }
            walk(root)
            const item = found[nth === undefined ? 0 : nth]
            verify(item, name + (nth === undefined ? "" : "[" + nth + "]"))
            return item
        }

        function count(root, name) {
            let n = 0
            function walk(o) {
                if (!o)
                    return
                if (o.objectName === name && o.visible !== false)
                    n++
                for (let i = 0; o.children && i < o.children.length; ++i)
                    walk(o.children[i])
            }
            walk(root)
            return n
        }

        function typeInto(field, text) {
            field.textBox.forceActiveFocus()
            field.textBox.selectAll()
            keyClick(Qt.Key_Backspace)
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        // ---- HPI page ----

        function hpiRow(i) {
            return find(page, "positionSelect", i).parent.parent
        }
        function position(i) { return hpi.hpiPositionModel.data(hpi.hpiPositionModel.index(i, 0), rolePosition) }
        function custom(i) { return hpi.hpiPositionModel.data(hpi.hpiPositionModel.index(i, 0), roleCustom) }
        function coilEnabled(i) { return hpi.hpiPositionModel.data(hpi.hpiPositionModel.index(i, 0), roleEnabled) }

        function test_everyPageLoads_data() {
            return ["System", "Update", "LSL", "HPIConfig", "Trigger", "StudyBuilder", "Appearance", "About"]
                .map(k => ({ tag: k, key: k }))
        }

        function test_everyPageLoads(data) {
            load(data.key)
            compare(page.width, host.width)
            verify(page.height > 40)
            const bare = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/settingframes/SettingsFrame" + data.key + ".qml")
                .createObject(null)
            compare(bare.width, 100)
            bare.destroy()
        }

        function test_hpiFrequency_data() {
            return [
                { tag: "below range", text: "9", expect: 23, orange: true },
                { tag: "empty", text: "", expect: 23, orange: true },
                { tag: "bottom", text: "10", expect: 10 },
                { tag: "top", text: "55", expect: 55 },
                { tag: "decimal", text: "23.5", expect: 23.5 },
                { tag: "third decimal refused", text: "23.555", expect: 23.55, shown: "23.55" },
            ]
        }

        function test_hpiFrequency(data) {
            settingsFixture.setHpiCoils([1], {})
            compare(hpi.hpiFrequency, 23)
            load("HPIConfig")
            const field = find(page, "frequencyInput")
            compare(field.displayText, "23")
            compare(find(page, "frequencyLabel").text, "HPI Frequency [Valid Range: 10-55 Hz]")
            typeInto(field, data.text)
            compare(hpi.hpiFrequency, data.expect)
            compare(field.displayText, data.shown !== undefined ? data.shown : data.text)
            compare(field.acceptableInput, data.orange !== true)
        }

        function test_hpiLandmarksAreExclusive() {
            settingsFixture.setHpiCoils([1, 2, 3], { 1: "Nasion" })
            load("HPIConfig")
            const first = find(page, "positionSelect", 0)
            const second = find(page, "positionSelect", 1)
            compare(first.displayText, "Nasion")
            verify(!second.enabled)
            compare(second.model.length, 0)
            // Checking coil 2 offers what is free and takes the first free landmark.
            click(find(page, "coilCheck", 1))
            compare(second.model, ["RPA", "LPA", "Inion", "Cz", "Custom"])
            compare(second.displayText, "RPA")
            compare(position(1), "RPA")
            compare(coilEnabled(1), true)
            compare(first.model, ["Nasion", "LPA", "Inion", "Cz", "Custom"])
            // "Custom" frees the landmark for the others at once; the stored one stays.
            first.index = first.model.indexOf("Custom")
            compare(first.displayText, "Custom")
            verify(find(page, "customInput", 0).visible)
            compare(second.model, ["Nasion", "RPA", "LPA", "Inion", "Cz", "Custom"])
            compare(position(0), "Nasion")
            // Unchecking coil 2 frees its landmark and clears it.
            click(find(page, "coilCheck", 1))
            compare(second.model.length, 0)
            compare(position(1), "")
            compare(coilEnabled(1), false)
        }

        function test_hpiLabelClickActsLikeTheCheckbox() {
            settingsFixture.setHpiCoils([1, 2], { 2: "Inion" })
            load("HPIConfig")
            const label = find(page, "coilLabel", 1)
            compare(label.text, "HPI2")
            click(label)
            verify(!find(page, "coilCheck", 1).checked)
            verify(!find(page, "positionSelect", 1).enabled)
            compare(coilEnabled(1), false)
            compare(position(1), "")
            click(find(page, "coilCheck", 0))
            compare(find(page, "positionSelect", 0).displayText, "Nasion")
            verify(find(page, "positionSelect", 0).model.indexOf("Inion") >= 0)
            click(label)
            verify(find(page, "coilCheck", 1).checked)
            compare(coilEnabled(1), true)
            compare(position(1), "RPA")
        }

        // Typed a key at a time: an acceptable prefix on the way is written, the rest is not.
        function test_hpiCustomNames_data() {
            return [
                { tag: "four letters and digits", text: "Ab12", shown: "Ab12", accepted: true },
                { tag: "landmark in lower case", text: "nasion", shown: "nasion", accepted: false },
                { tag: "landmark in upper case", text: "CZ", shown: "CZ", accepted: false },
                { tag: "other coil's name", text: "temple", shown: "temple", accepted: false },
                { tag: "seventh character refused", text: "abcdefg", shown: "abcdef", accepted: true },
                { tag: "hyphen refused", text: "a-b", shown: "ab", accepted: true },
                { tag: "own name again", text: "Forehd", shown: "Forehd", accepted: true },
            ]
        }

        function test_hpiCustomNames(data) {
            settingsFixture.setHpiCoils([1, 2], { 1: "Forehd", 2: "Temple" })
            load("HPIConfig")
            const field = find(page, "customInput", 0)
            verify(field.visible)
            compare(field.displayText, "Forehd")
            typeInto(field, data.text)
            compare(field.displayText, data.shown)
            compare(field.acceptableInput, data.accepted)
            if (data.accepted)
                compare(custom(0), data.shown)
            else
                verify(custom(0) !== data.shown && custom(0).length < data.shown.length, custom(0))
            compare(custom(1), "Temple")
        }

        function test_hpiLeavingWithAnEmptyCustomNameDisablesTheCoil() {
            settingsFixture.setHpiCoils([1, 2], {})
            load("HPIConfig")
            click(find(page, "coilCheck", 1))
            const select = find(page, "positionSelect", 1)
            select.index = select.model.indexOf("Custom")
            compare(coilEnabled(1), true)
            closePage()
            compare(coilEnabled(1), false)
        }

        function test_hpiPageCleansUpAndCopesWithoutCoils() {
            settingsFixture.setHpiCoils([], {})
            hpi.hpiConfigUpdateFrequency(5)   // out of range: dropped when the page goes
            load("HPIConfig")
            compare(count(page, "positionSelect"), 0)
            compare(find(page, "hpiPositions").height, 0)
            closePage()
            compare(hpi.hpiConfigModel.rowCount(), 0)
            compare(hpi.hpiFrequency, 23)
        }

        function test_hpiDigitisationPoints() {
            settingsFixture.setHpiCoils([1], {})
            load("HPIConfig")
            const box = find(page, "digPointsCheck")
            verify(!box.checked)
            click(box)
            compare(hpi.useSensorsAsDigPoints, true)
            click(box)
            compare(hpi.useSensorsAsDigPoints, false)
        }

        // ---- Trigger page ----

        function triggerSetup() {
            settingsFixture.clearTriggers()
            settingsFixture.setTriggerChannels([1, 2, 3], [1, 2], [1])
        }

        function section(name) { return find(page, name) }
        // The digital row of model row i, by the delegate's index: the Repeater's
        // delegates need not be in row order among the section's children.
        function digitalRow(i) {
            const sec = section("digitalSection")
            for (let n = 0; ; ++n) {
                const row = find(sec, "nameInput", n).parent.parent
                if (row.index === i)
                    return row
            }
        }

        function test_newRowDefaults_data() {
            return [
                { tag: "digital", add: "addDigitalButton", section: "digitalSection", chan: "DI1" },
                { tag: "analog", add: "addAnalogButton", section: "analogSection", chan: "AI1" },
            ]
        }

        function test_newRowDefaults(data) {
            triggerSetup()
            load("Trigger")
            const add = find(page, data.add)
            verify(add.enabled)
            click(add)
            const sec = section(data.section)
            const name = find(sec, "nameInput")
            compare(name.displayText, "")
            tryVerify(() => name.textBox.activeFocus)
            compare(find(sec, "chanSelect").displayText, data.chan)
            const confirm = find(sec, "confirmIcon")
            verify(!confirm.enabled)
            if (data.tag === "digital") {
                compare(find(sec, "conditionSelect").displayText, "BIT")
                compare(find(sec, "bitSelect").displayText, "0")
                verify(find(sec, "bitSelect").visible)
            } else {
                compare(find(sec, "conditionSelect").displayText, ">=")
                compare(find(sec, "thresholdInput").displayText, "0")
            }
            // At most one unconfirmed row, across both sections.
            verify(!find(page, "addDigitalButton").enabled)
            verify(!find(page, "addAnalogButton").enabled)
            typeInto(name, "Stim1")
            verify(confirm.enabled)
            click(confirm)
            const model = data.tag === "digital" ? triggers.digitalConfigModel : triggers.analogConfigModel
            compare(model.data(model.index(0, 0), 256), "Stim1")
            compare(model.data(model.index(0, 0), 257), 1)
            if (data.tag === "digital")
                compare(model.data(model.index(0, 0), 261), 1)
            else
                compare(model.data(model.index(0, 0), 261), 0)
            verify(find(page, "addDigitalButton").enabled)
            verify(find(page, "addAnalogButton").enabled)
            verify(!name.enabled)
        }

        function test_nameClashIgnoresCase() {
            triggerSetup()
            triggers.addTriggerConfigDigital()
            triggers.updateTriggerConfigDigital(0, "Stim", 1, 0, 1)
            load("Trigger")
            click(find(page, "addAnalogButton"))
            const sec = section("analogSection")
            const name = find(sec, "nameInput")
            typeInto(name, "STIM")
            verify(!find(sec, "confirmIcon").enabled)
            typeInto(name, "")
            verify(!find(sec, "confirmIcon").enabled)
            typeInto(name, "Stim2")
            verify(find(sec, "confirmIcon").enabled)
        }

        function test_digitalMasks_data() {
            return [
                { tag: "AND 0x0", condition: 2, mask: "0x0", confirmable: false },
                { tag: "AND 0xff", condition: 2, mask: "0xff", confirmable: true, stored: 255, shown: "0xFF" },
                { tag: "XOR 0x80000000", condition: 4, mask: "0x80000000", confirmable: true, stored: 2147483648, shown: "0x80000000" },
                { tag: "BIT 31", condition: 0, bit: 31, confirmable: true, stored: 2147483648, bitShown: "31" },
                { tag: "NOT 3", condition: 1, bit: 3, confirmable: true, stored: 8, bitShown: "3" },
            ]
        }

        function test_digitalMasks(data) {
            triggerSetup()
            load("Trigger")
            click(find(page, "addDigitalButton"))
            const sec = section("digitalSection")
            typeInto(find(sec, "nameInput"), "Dig1")
            find(sec, "conditionSelect").index = data.condition
            if (data.bit !== undefined) {
                verify(find(sec, "bitSelect").visible)
                find(sec, "bitSelect").index = data.bit
            } else {
                verify(find(sec, "maskInput").visible)
                typeInto(find(sec, "maskInput"), data.mask)
            }
            const confirm = find(sec, "confirmIcon")
            compare(confirm.enabled, data.confirmable)
            if (!data.confirmable)
                return
            click(confirm)
            const model = triggers.digitalConfigModel
            compare(model.data(model.index(0, 0), 260), data.condition)
            compare(model.data(model.index(0, 0), 261), data.stored)
            if (data.bitShown)
                compare(find(sec, "bitSelect").displayText, data.bitShown)
            else
                compare(find(sec, "maskInput").displayText, data.shown)
            // A recreated page shows the stored mask the same way.
            closePage()
            load("Trigger")
            const again = section("digitalSection")
            if (data.bitShown)
                compare(find(again, "bitSelect").displayText, data.bitShown)
            else
                compare(find(again, "maskInput").displayText, data.shown)
        }

        function test_conditionSwitchTakesTheShownControlsMask() {
            triggerSetup()
            load("Trigger")
            click(find(page, "addDigitalButton"))
            const row = digitalRow(0)
            find(row, "bitSelect").index = 4
            compare(row.digitalMask, 16)
            find(row, "conditionSelect").index = 2
            compare(row.digitalMask, 1)      // the mask field still holds its own "0x1"
            typeInto(find(row, "maskInput"), "0x30")
            compare(row.digitalMask, 48)
            find(row, "conditionSelect").index = 1
            compare(row.digitalMask, 16)
        }

        function test_storedMaskOfZero() {
            triggerSetup()
            triggers.addTriggerConfigDigital()
            triggers.updateTriggerConfigDigital(0, "Broken", 1, 0, 0)
            load("Trigger")
            const row = digitalRow(0)
            compare(find(row, "bitSelect").index, -1)
            compare(find(row, "bitSelect").displayText, "")
            compare(row.digitalMask, 0)
            verify(!find(row, "nameInput").enabled)
            verify(find(page, "addDigitalButton").enabled)
        }

        function test_unconfirmedRowGoesWithThePage() {
            triggerSetup()
            triggers.addTriggerConfigAnalog()
            triggers.updateTriggerConfigAnalog(0, "Ana1", 1, true, 2.5)
            load("Trigger")
            click(find(page, "addDigitalButton"))
            compare(triggers.digitalConfigModel.rowCount(), 1)
            closePage()
            compare(triggers.digitalConfigModel.rowCount(), 0)
            compare(triggers.analogConfigModel.rowCount(), 1)
        }

        function test_numbersReused() {
            triggerSetup()
            load("Trigger")
            for (const name of ["One", "Two"]) {
                click(find(page, "addDigitalButton"))
                const rows = triggers.digitalConfigModel.rowCount()
                const row = digitalRow(rows - 1)
                typeInto(find(row, "nameInput"), name)
                click(find(row, "confirmIcon"))
                tryCompare(row, "configured", true)
            }
            // Clicked before the column has placed the second row, the first row's
            // icon would lie under it, and "Two" would go.
            const first = digitalRow(0)
            compare(find(first, "nameInput").displayText, "One")
            click(find(first, "deleteIcon"))
            compare(triggers.digitalConfigModel.rowCount(), 1)
            click(find(page, "addAnalogButton"))
            const sec = section("analogSection")
            typeInto(find(sec, "nameInput"), "Three")
            typeInto(find(sec, "thresholdInput"), "2.5")
            click(find(sec, "confirmIcon"))
            const model = triggers.analogConfigModel
            compare(model.data(model.index(0, 0), 257), 1)
            compare(model.data(model.index(0, 0), 261), 2.5)
        }

        function test_thresholdRange_data() {
            return [
                { tag: "inside", text: "-9.5", ok: true },
                { tag: "above", text: "11", ok: false },
                { tag: "comma", text: "2,5", ok: false, shown: "25" },
            ]
        }

        function test_thresholdRange(data) {
            triggerSetup()
            load("Trigger")
            click(find(page, "addAnalogButton"))
            const sec = section("analogSection")
            typeInto(find(sec, "nameInput"), "A")
            typeInto(find(sec, "thresholdInput"), data.text)
            if (data.shown === undefined)
                compare(find(sec, "confirmIcon").enabled, data.ok)
            else
                verify(find(sec, "thresholdInput").displayText.indexOf(",") < 0)
        }

        function test_testIconFollowsTheTrigger() {
            triggerSetup()
            triggers.addTriggerConfigDigital()
            triggers.updateTriggerConfigDigital(0, "Stim1", 1, 0, 1)
            settingsFixture.startLogCapture()
            load("Trigger")
            const icon = find(digitalRow(0), "testIcon")
            verify(icon.visible)
            compare(icon.state, "gray")
            click(icon)
            compare(icon.state, "default")
            settingsFixture.emitTriggerValue(1, true)
            compare(icon.state, "green")
            settingsFixture.emitTriggerValue(2, false)   // another trigger
            compare(icon.state, "green")
            settingsFixture.emitTriggerValue(1, false)
            compare(icon.state, "default")
            click(icon)
            compare(icon.state, "gray")
            const lines = settingsFixture.logLines()
            compare(lines.filter(l => l === "Connect trigger data").length, 1)
            compare(lines.filter(l => l === "Disconnect trigger data").length, 1)
        }

        // An active test ends with its row or its page.
        function test_activeTestEndsWithItsRow_data() {
            return [
                { tag: "row deleted", how: "delete" },
                { tag: "page closed", how: "close" },
            ]
        }

        function test_activeTestEndsWithItsRow(data) {
            triggerSetup()
            triggers.addTriggerConfigDigital()
            triggers.updateTriggerConfigDigital(0, "Stim1", 1, 0, 1)
            settingsFixture.startLogCapture()
            load("Trigger")
            click(find(digitalRow(0), "testIcon"))
            if (data.how === "delete") {
                click(find(digitalRow(0), "deleteIcon"))
                tryVerify(() => settingsFixture.logLines().indexOf("Disconnect trigger data") >= 0)
                // A new trigger that reuses number 1 starts unwatched.
                click(find(page, "addDigitalButton"))
                typeInto(find(digitalRow(0), "nameInput"), "Stim3")
                click(find(digitalRow(0), "confirmIcon"))
                compare(triggers.digitalConfigModel.data(triggers.digitalConfigModel.index(0, 0), 257), 1)
                compare(find(digitalRow(0), "testIcon").state, "gray")
            } else {
                closePage()
            }
            tryVerify(() => settingsFixture.logLines().indexOf("Disconnect trigger data") >= 0)
            const lines = settingsFixture.logLines()
            compare(lines.filter(l => l === "Connect trigger data").length,
                    lines.filter(l => l === "Disconnect trigger data").length)
            compare(lines.filter(l => l === "Toggle trigger 1").length, 2)
        }

        function test_markupShownLiterally() {
            triggerSetup()
            triggers.addTriggerConfigDigital()
            triggers.updateTriggerConfigDigital(0, "<b>x</b>", 1, 0, 1)
            load("Trigger")
            compare(find(digitalRow(0), "nameInput").textBox.text, "<b>x</b>")
        }

        function test_noChannelsNoAdd() {
            settingsFixture.clearTriggers()
            settingsFixture.setTriggerChannels([], [], [])
            load("Trigger")
            verify(!find(page, "addDigitalButton").enabled)
            verify(!find(page, "addAnalogButton").enabled)
        }
    }
}
