import QtQuick
import QtQuick.Controls
import QtTest
import VantrelTest
import CustomStyles
import Backend
import "qrc:/orlentaworks/Backend/ui/content"
import "pixels.js" as Pixels

Item {
    id: scene
    width: 1500
    height: 1000

    StandInTheme { id: vantrelTheme }

    // Found by name before the engine's own backend: a port-level blink request
    // and a recording flag the tests switch.
    QtObject {
        id: systemBackend
        property bool recordingActive: false
        signal performBlink(int c, int s, int p, string co, int blinkStatus)
    }

    // The blink source the port indicator looks up by name.
    QtObject {
        id: blinkTimer
        signal blinkSlow(bool on)
        signal blinkFast(bool on)
    }

    Component { id: scrollList; ChassisScrollContainer2 {} }
    Component { id: menu; RightClickChassisMenu {} }
    Component { id: extIndicator; ExtIndicator {} }
    Component { id: extCard; ExtCard {} }
    Component { id: infoIcon; InfoIcon {} }
    Component { id: fileDropdown; FileDropdown {} }
    Component { id: paradigm; ParadigmDropdown {} }
    Component { id: projectName; ProjectNameDropdown {} }
    Component { id: subjectID; SubjectIDDropdown {} }
    Component { id: operatorField; Operator {} }
    Component { id: threeD; ThreeD {} }
    Component { id: twoD; TwoDContainer {} }
    Component { id: recorderIndicator; RecorderIndicator {} }
    Component { id: sizedBox; Item { width: 500; height: 400 } }

    SignalSpy { id: spy }

    TestCase {
        name: "MockupListsFields"
        when: windowShown

        function init() {
            ConsoleProbe.clear()
            spy.clear()
            spy.target = null
            Colors.colorblindMode = 0
        }
        function lines() { return ConsoleProbe.lines() }
        // The entries of an object list property that have the given member.
        function having(list, member) {
            var out = []
            for (var i = 0; i < list.length; ++i)
                if (list[i][member] !== undefined)
                    out.push(list[i])
            return out
        }

        // --- chassis scroll list -----------------------------------------------

        function test_scrollList() {
            var root = createTemporaryObject(scrollList, scene, { x: 10 })
            var list = root.children[2]
            compare(list.count, 6)
            tryCompare(list, "currentIndex", 0)
            var l = lines()
            compare(l[0], "Welcome 0 Chassis 1 - Serial Number - Chassis Status - Powered On")
            compare(l[1], "Welcome 1 Chassis 2")
            verify(l.indexOf("Clicked on 0") > l.indexOf("Welcome 1 Chassis 2"))

            var up = root.children[0], down = root.children[1]
            var y0 = list.contentY
            mouseClick(up)
            compare(list.contentY, y0 - 315)
            mouseClick(up)
            compare(list.contentY, y0 - 630)
            list.contentY = y0
            ConsoleProbe.clear()
            for (var i = 0; i < 4; ++i)
                mouseClick(down)
            compare(list.contentY, y0 + 1260)
            // Row 0 is the current row, which the list keeps.
            tryVerify(function () { return lines().indexOf("Die 1 Chassis 2") >= 0 }, 2000, JSON.stringify(lines()))
            ConsoleProbe.clear()
            list.contentY = y0
            tryVerify(function () { return lines().indexOf("Welcome 1 Chassis 2") >= 0 }, 2000, JSON.stringify(lines()))

            // Row 5: scroll it into view and click its panel.
            list.positionViewAtIndex(5, ListView.End)
            wait(50)
            ConsoleProbe.clear()
            var row5 = list.itemAtIndex(5)
            var clicks = function () { return lines().filter(function (l) { return l.indexOf("Clicked on") === 0 }) }
            mouseClick(row5.children[0], 600, 150)
            compare(list.currentIndex, 5)
            compare(clicks(), ["Clicked on 5"])
            mouseClick(row5.children[0], 600, 150)
            compare(clicks(), ["Clicked on 5"], "the current row again writes nothing")
            // The highlight moves at the list's standard speed.
            tryCompare(list.highlightItem, "y", row5.y, 8000)
            var strip = row5.mapToItem(scene, 300, 15)
            Pixels.check(this, grabImage(scene), strip.x, strip.y, "#52a79f", "teal strip of row 5")
        }

        // --- right-click menu --------------------------------------------------

        function test_menu() {
            var box = createTemporaryObject(sizedBox, scene, { x: 700, y: 10, width: 300, height: 200 })
            var m = menu.createObject(box)
            compare(Qt.size(m.width, m.height), Qt.size(300, 200))
            var list = m.children[0]
            compare(Qt.rect(list.x, list.y, list.width, list.height), Qt.rect(0, 4, 300, 193))
            compare(list.currentIndex, 0)
            var entries = []
            for (var i = 0; i < 5; ++i) entries.push(list.itemAtIndex(i))
            tryCompare(list.highlightItem, "y", entries[0].y)
            mouseClick(entries[3], 5, entries[3].height / 2)
            compare(list.currentIndex, 3)
            tryCompare(list.highlightItem, "y", entries[3].y, 2000)
            // Beside an entry's text: nothing.
            var beside = entries[1].mapToItem(m, entries[1].width + 20, entries[1].height / 2)
            mouseClick(m, beside.x, beside.y)
            compare(list.currentIndex, 3)
            compare(m.children[1].text, "")
        }

        // --- external-port indicator -------------------------------------------

        function box(ind) { return ind.children[0].children[0] }

        function test_extRequests_data() {
            var B = BlinkStatusClass
            return [
                { tag: "other port", req: [0, 0, 1, "green", B.BlinkOff], state: "disabled", blink: B.BlinkOff },
                { tag: "other slot", req: [0, 1, 0, "green", B.BlinkOff], state: "disabled", blink: B.BlinkOff },
                { tag: "steady green", req: [0, 0, 0, "green", B.BlinkOff], state: "green", blink: B.BlinkOff, colour: Colors.statusGreen },
                { tag: "slow orange", req: [0, 0, 0, "orange", B.BlinkSlow], state: "orange", blink: B.BlinkSlow, colour: Colors.statusOrange, slow: true },
                { tag: "fast red", req: [0, 0, 0, "red", B.BlinkFast], state: "red", blink: B.BlinkFast, colour: Colors.statusRed, fast: true },
                { tag: "max blue", req: [0, 0, 0, "blue", B.BlinkMax], state: "blue", blink: B.BlinkMax, colour: Colors.statusBlue },
                { tag: "unknown colour", req: [0, 0, 0, "purple", B.BlinkOff], state: "purple", blink: B.BlinkOff, colour: "#ffffff" }
            ]
        }
        function test_extRequests(data) {
            var ind = createTemporaryObject(extIndicator, scene, { width: 60, height: 70 })
            compare(ind.state, "disabled")
            verify(Pixels.near(box(ind).color, "#CDD2D4", 1))
            systemBackend.performBlink(data.req[0], data.req[1], data.req[2], data.req[3], data.req[4])
            compare(ind.state, data.state)
            compare(ind.blink, data.blink)
            if (data.colour !== undefined)
                tryVerify(function () { return Pixels.near(box(ind).color, data.colour, 1) }, 1000)
            var steady = ind.state
            blinkTimer.blinkSlow(false)
            compare(ind.state, data.slow ? "disabled" : steady)
            blinkTimer.blinkSlow(true)
            compare(ind.state, steady)
            blinkTimer.blinkFast(false)
            compare(ind.state, data.fast ? "disabled" : steady)
            blinkTimer.blinkFast(true)
            compare(ind.state, steady)
        }

        function test_extColourBlindAndCard() {
            var ind = createTemporaryObject(extIndicator, scene, { width: 60, height: 70 })
            ind.state = "red"
            tryVerify(function () { return Pixels.near(box(ind).color, "#b3151b", 1) })
            Colors.colorblindMode = 1
            tryVerify(function () { return Pixels.near(box(ind).color, "#D55E00", 1) }, 1000)
            Colors.colorblindMode = 0

            var card = createTemporaryObject(extCard, scene, { width: 60, height: 70, chassisNum: 2, slotNum: 5 })
            var inner = card.children[0]
            compare(inner.chassisNum, 2)
            compare(inner.slotNum, 5)
            compare(inner.portNum, 0)
            compare(Qt.size(inner.width, inner.height), Qt.size(60, 70))
        }

        // --- info icon ---------------------------------------------------------

        function test_infoIcon() {
            var none = createTemporaryObject(infoIcon, scene)
            compare(Qt.size(none.width, none.height), Qt.size(0, 0))

            var icon = createTemporaryObject(infoIcon, scene, { x: 1100, y: 500, implicitWidth: 42, implicitHeight: 40 })
            var win = having(icon.children[0].data, "modality")[0]
            verify(!win.visible)
            mouseClick(icon)
            tryVerify(function () { return win.visible })
            compare(lines(), ["clicked"])
            compare(win.title, "Tooltip Title")
            compare(Qt.size(win.width, win.height), Qt.size(300, 200))
            compare(Qt.size(win.minimumWidth, win.minimumHeight), Qt.size(300, 200))
            compare(Qt.size(win.maximumWidth, win.maximumHeight), Qt.size(1400, 600))
            compare(win.modality, Qt.WindowModal)
            // Window-modal for the icon's window: Qt blocks that window's input.
            // (Test events are delivered past the modality check, so it is read back.)
            compare(win.transientParent, icon.Window.window)
            compare(WindowProbe.modalWindow(), win)

            win.close()
            tryVerify(function () { return !win.visible })
            tryCompare(icon, "state", "")
            mouseClick(icon)
            tryVerify(function () { return win.visible }, 2000, "shown again after closing")
            compare(lines(), ["clicked", "clicked"])
            win.close()
        }

        // --- recorder indicator ------------------------------------------------

        function test_recorderIndicator() {
            var r = createTemporaryObject(recorderIndicator, scene, { x: 1300, y: 10 })
            var red = r.children[1], grey = r.children[2], dot = r.children[3]
            compare(r.state, "Disabled")
            compare(String(grey.color), "#ced2d4")
            verify(grey.visible && dot.visible)
            compare(String(red.border.color), "#69777d")
            var pulse = having(r.data, "startFrame")[1]

            systemBackend.recordingActive = true
            compare(r.state, "Running")
            verify(!grey.visible && !dot.visible)
            compare(String(red.border.color), "#27637a")
            verify(pulse.enabled && pulse.animations[0].running)
            pulse.animations[0].running = false
            pulse.currentFrame = 0
            compare(String(red.color), "#b3151b")
            pulse.currentFrame = 1000
            compare(String(red.color), "#ffffff")
            pulse.currentFrame = 500
            // The frame-1000 keyframe's curve shapes the blend.
            verify(red.color.g > 0.3 && red.color.g < 0.8, "half-way colour " + red.color)
            pulse.animations[0].running = true

            systemBackend.recordingActive = false
            compare(r.state, "Disabled")
            compare(String(red.color), "#b3151b")
            compare(String(red.border.color), "#69777d")
            verify(grey.visible && dot.visible)

            r.state = "Ready"
            compare(String(grey.color), "#ffffff")
            verify(dot.visible)
            verify(!pulse.animations[0].running)
            systemBackend.recordingActive = true
            compare(r.state, "Ready", "no longer follows the backend")
            systemBackend.recordingActive = false
        }

        // --- recording form fields ---------------------------------------------

        function test_fileDropdown() {
            var f = createTemporaryObject(fileDropdown, scene, { x: 10, y: 800 })
            var input = f.children[0].children[0]
            spy.target = f
            spy.signalName = "update"
            mouseClick(input)
            keyClick("a")
            keyClick("b")
            keyClick(Qt.Key_Return)
            compare(spy.count, 3)
            compare([spy.signalArguments[0][0], spy.signalArguments[1][0], spy.signalArguments[2][0]], ["a", "ab", "ab"])
            spy.clear()
            f.displayText = "written"
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "written")
            compare(f.filename, "written")
            f.displayText = "x".repeat(300)
            compare(f.filename.length, 256)

            var p = createTemporaryObject(paradigm, scene, { x: 10, y: 880 })
            var pInput = p.children[0].children[0]
            pInput.text = "y".repeat(40)
            compare(pInput.text.length, 25)
            var caption = p.children[0].children[1]
            compare(caption.mapToItem(p, 0, 0).y, -1)
        }

        function test_comboFieldsKeepTheirText_data() {
            return [
                { tag: "project", comp: projectName, shown: "Last Project Name", current: "Project Name" },
                { tag: "subject", comp: subjectID, shown: "Subject Role", current: "Subject ID 3" },
                { tag: "operator", comp: operatorField, shown: "Operator 1", current: "Operator 1" }
            ]
        }
        function test_comboFieldsKeepTheirText(data) {
            var f = createTemporaryObject(data.comp, scene, { x: 500, y: 800 })
            var box = f.children[1]
            compare(box.currentText, data.current)
            compare(box.contentItem.text, data.shown)
            box.currentIndex = 3
            compare(box.contentItem.text, data.shown)
        }

        // --- placeholder pages -------------------------------------------------

        function test_threeDPage() {
            var holder = createTemporaryObject(sizedBox, scene)
            var page = threeD.createObject(holder)
            compare(Qt.size(page.width, page.height), Qt.size(1920, 1080))
            var image = page.children[1], caption = page.children[2]
            compare(Qt.point(image.x, image.y), Qt.point(746, 449))
            compare(caption.y, 632)
            compare(image.implicitWidth, 290)
        }

        function test_twoDGrid() {
            var holder = createTemporaryObject(sizedBox, scene, { width: 1000, height: 1000 })
            var a = twoD.createObject(holder)
            var b = twoD.createObject(holder)
            var cells = function (c) { return c.children[1].children[0].children }
            var list = ["#00bde3", "#67c111", "#ea7025"]
            var ca = cells(a), cb = cells(b)
            var texts = [], same = 0
            for (var i = 0; i < 144; ++i) {
                texts.push(ca[i].children[0].text)
                verify(list.some(function (c) { return Pixels.near(ca[i].color, c, 0) }), "cell " + i + " is " + ca[i].color)
                if (String(ca[i].color) === String(cb[i].color))
                    ++same
            }
            compare(texts[0], "S 0")
            compare(texts[143], "S 143")
            compare(ca[4].y, ca[0].y + 42)
            compare(ca[3].y, ca[0].y)
            verify(same < 144, "two creations colour independently")
        }
    }
}
