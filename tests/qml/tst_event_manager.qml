import QtQuick
import QtTest
import Backend
import CustomStyles
import VantrelTest

// The event manager and its rows on the system backend's analysis backend.
Item {
    id: host
    width: 1200
    height: 800

    Loader {
        id: dialogLoader
        anchors.fill: parent
        active: false
        source: "qrc:/orlentaworks/Backend/ui/content/EventManagerDialog.qml"
        onLoaded: item.backend = systemBackend.analysisBackend
    }

    TestCase {
        id: tc
        name: "EventManager"
        when: windowShown

        readonly property var backend: systemBackend.analysisBackend
        readonly property var base: backend.eventModelBase

        function initTestCase() {
            verify(analysisFixture.loadSystemRecording(11, "events_raw.fif").length > 0)
        }

        function init() {
            backend.clearEvents()
            dialogLoader.active = true
            tryVerify(() => dialogLoader.status === Loader.Ready)
        }

        function cleanup() {
            dialogLoader.active = false
            analysisFixture.setDefaultLocale("C")
        }

        function dialog() { return dialogLoader.item }
        function find(name, root) { return findChild(root || dialog(), name) }
        function list() { return find("eventList") }

        function row(i) {
            const l = list()
            l.forceLayout()
            l.positionViewAtIndex(i, ListView.Contain)
            return l.itemAtIndex(i)
        }

        function add(label) {
            const count = list().count
            backend.addEventByLabel(label)
            compare(list().count, count + 1)
            return row(count)
        }

        // Picks an entry of a drop-down by keyboard, as the operator would: a
        // programmatic index would cut the selector's binding to the stored value.
        function choose(dropdown, index) {
            let combo = null
            for (let i = 0; i < dropdown.children.length; ++i)
                if (dropdown.children[i].popup !== undefined)
                    combo = dropdown.children[i]
            verify(combo)
            combo.forceActiveFocus()
            let guard = 40
            while (combo.currentIndex !== index && guard-- > 0)
                keyClick(combo.currentIndex < index ? Qt.Key_Down : Qt.Key_Up)
            compare(combo.currentIndex, index)
        }

        // Replaces the text in one edit, as a paste does.
        function paste(field, text) {
            const box = field.textBox
            box.remove(0, box.length)
            box.insert(0, text)
            field.edited(box.text)
        }

        // Types the text into a field as the operator would.
        function typeInto(field, text) {
            const box = field.textBox
            box.forceActiveFocus()
            box.selectAll()
            keyClick(Qt.Key_Delete)
            for (const ch of text)
                keySequence(ch)
        }

        function test_addRowAndLimit() {
            compare(find("eventTypeSelect").model, ["Trigger", "Digital Input", "Analog Input"])
            compare(find("totalLabel").text, "Total events: 0")
            compare(find("clearAllButton").enabled, false)
            for (let i = 0; i < 10; ++i)
                mouseClick(find("addButton"))
            compare(list().count, 10)
            tryCompare(find("addButton"), "enabled", false)
            compare(find("eventTypeSelect").enabled, false)
            compare(find("clearAllButton").enabled, true)
            compare(row(9).eventType, "Trigger")
            backend.removeEvent(3)
            tryCompare(find("addButton"), "enabled", true)
            compare(find("eventTypeSelect").enabled, true)
            mouseClick(find("clearAllButton"))
            compare(list().count, 0)
            tryCompare(find("clearAllButton"), "enabled", false)
        }

        function test_scrolling() {
            for (let i = 0; i < 6; ++i)
                backend.addEventByLabel("Trigger")
            tryVerify(() => list().contentY > 0 && list().atYEnd, 3000, "the new row is scrolled into view")
            list().contentY = 0
            backend.removeEvent(5)
            verify(FrameProbe.waitForFrame(list()), "no frame drawn")
            compare(list().contentY, 0, "removing keeps the position")
        }

        function test_countsAndReopen() {
            const r = add("Trigger")
            compare(find("channelSelect", r).index, -1)
            compare(find("enableSwitch", r).enabled, false)
            compare(find("countLabel", r).text, "")
            choose(find("channelSelect", r), 0)
            compare(r.channelName, "trig1")
            compare(find("enableSwitch", r).enabled, true)
            mouseClick(find("enableSwitch", r))
            compare(r.eventEnabled, true)
            compare(find("countLabel", r).text, "10")
            compare(find("totalLabel").text, "Total events: 10")
            // Switched on: every other control is locked.
            for (const name of ["channelSelect", "minTimeInput", "deleteButton"])
                compare(find(name, r).enabled, false, name)

            dialogLoader.active = false
            dialogLoader.active = true
            tryVerify(() => dialogLoader.status === Loader.Ready)
            const again = row(0)
            compare(again.channelName, "trig1")
            compare(find("channelSelect", again).displayText, "trig1")
            compare(find("countLabel", again).text, "10")
            compare(find("totalLabel").text, "Total events: 10")
        }

        function test_rowIndexFollowsRemoval() {
            add("Trigger")
            const second = add("Digital Input")
            compare(second.rowindex, 1)
            backend.removeEvent(0)
            compare(second.rowindex, 0)
            typeInto(find("minTimeInput", second), "25")
            compare(base.eventModel.rowCount(), 1)
            compare(row(0).minTimeBetweenEventsMs, 25)
        }

        function test_digitalMask() {
            const r = add("Digital Input")
            const cond = find("conditionSelect", r)
            const bit = find("bitSelect", r)
            const mask = find("maskField", r)
            compare(cond.displayText, "BIT")
            compare(bit.displayText, "0")
            compare(r.digitalTriggerMask, 1)

            choose(cond, 2)
            compare(r.digitalTriggerConfig, 2)
            compare(mask.displayText, "0x1")

            // Bit 31 alone.
            choose(cond, 0)
            choose(bit, 31)
            compare(r.digitalTriggerMask, -2147483648)
            choose(cond, 2)
            compare(mask.displayText, "0x80000000")

            // AND 0xF0, then BIT keeps the lowest bit.
            mask.textBox.forceActiveFocus()
            mask.textBox.selectAll()
            for (const ch of "0xF0")
                keySequence(ch)
            compare(mask.displayText, "0xF0")
            compare(r.digitalTriggerMask, 240)
            choose(cond, 0)
            compare(r.digitalTriggerMask, 16)
            compare(bit.displayText, "4")
        }

        function test_zeroMaskWritesNothing() {
            const r = add("Digital Input")
            base.updateDigitalTriggerMask(0, 0)
            const bit = find("bitSelect", r)
            compare(bit.index, -1)
            compare(r.digitalTriggerMask, 0)
            // Usable: picking a bit writes it.
            choose(bit, 3)
            compare(r.digitalTriggerMask, 8)
        }

        function test_analogFields_data() {
            return [
                { tag: "0.1 in float", field: "analogMaxInput", text: "0.1", stored: 0.10000000149011612, shown: "0.10000000149011612" },
                { tag: "exponent", field: "analogMinInput", text: "1e1", stored: 10, shown: "10" },
                { tag: "infinite refused", field: "analogMaxInput", text: "1e999", stored: 10, shown: "1e999", paste: true },
                { tag: "lone minus", field: "analogMinInput", text: "-", stored: 0, shown: "-" },
            ]
        }
        function test_analogFields(data) {
            const r = add("Analog Input")
            const field = find(data.field, r)
            if (data.paste)
                paste(field, data.text)
            else
                typeInto(field, data.text)
            compare(data.field === "analogMinInput" ? r.analogTriggerMin : r.analogTriggerMax, data.stored)
            compare(field.displayText, data.shown)
        }

        function test_commaLocaleRejected() {
            analysisFixture.setDefaultLocale("de_DE")
            const r = add("Analog Input")
            const field = find("analogMaxInput", r)
            typeInto(field, "0,5")
            verify(!(field.displayText === "0,5" && field.acceptableInput), "0,5 is not a number here")
            verify(r.analogTriggerMax !== 0.5)
        }

        function test_typeLabelIsPlainText() {
            // Plain text for names from the recording.
            const r = add("Trigger")
            compare(find("typeLabel", r).textFormat, Text.PlainText)
            const select = find("channelSelect", r)
            for (let i = 0; i < select.children.length; ++i)
                if (select.children[i].popup !== undefined)
                    compare(select.children[i].contentItem.textFormat, Text.PlainText)
        }
    }
}
