import QtQuick
import QtQuick.Controls
import QtTest
import VantrelTest
import CustomStyles
import "qrc:/orlentaworks/Backend/ui/content"
import "pixels.js" as Pixels

Item {
    id: scene
    width: 1200
    height: 800

    // The main window as the components find it by name.
    StandInHost { id: applicationRoot }
    StandInTheme { id: vantrelTheme }

    Component { id: splitButton; SplitButton {} }
    Component { id: dropdownButton; DropdownButton {} }
    Component { id: comboWithEntry; ComboBoxWithEntry {} }
    Component { id: orderDropdown; OrderDropdown {} }
    Component { id: highPass; HighPassFilter {} }
    Component { id: lowPass; LowPassFilter {} }
    Component { id: linePass; LinePassFilter {} }
    Component { id: notch; NotchFilter {} }
    Component { id: upButton; UpButton {} }
    Component { id: downButton; DownButton {} }
    Component { id: leftButton; LeftButton {} }
    Component { id: rightButton; RightButton {} }
    Component { id: pausePlay; PausePlayButton {} }
    Component { id: preload; Preload {} }

    SignalSpy { id: spy }

    TestCase {
        name: "MockupButtons"
        when: windowShown

        function init() {
            ConsoleProbe.clear()
            spy.clear()
            spy.target = null
            mouseMove(scene, 1190, 790)
        }
        function lines() { return ConsoleProbe.lines() }

        // --- split button ------------------------------------------------------

        function split(props) {
            var b = createTemporaryObject(splitButton, scene, Object.assign({ x: 100, y: 100, displayText: "Go" }, props || {}))
            var outer = b.children[0]
            var popup = null
            for (var i = 0; i < outer.data.length; ++i)
                if (outer.data[i].closePolicy !== undefined)
                    popup = outer.data[i]
            return { b: b, outer: outer, main: outer.children[0], drop: outer.children[1], popup: popup }
        }

        function test_splitStates_data() {
            var grey = Colors.or_gray2, c = "#123456"
            return [
                { tag: "error", main: Colors.or_red, drop: Colors.or_red, mainClick: false, dropClick: true },
                { tag: "disabled", main: grey, drop: grey, mainClick: false, dropClick: false },
                { tag: "initial", main: Colors.or_orange, drop: grey, mainClick: true, dropClick: false },
                { tag: "thinking", main: c, drop: c, mainClick: false, dropClick: true },
                { tag: "active", main: c, drop: c, mainClick: false, dropClick: true },
                { tag: "base state", state: "", main: grey, drop: grey, mainClick: false, dropClick: false }
            ]
        }
        function test_splitStates(data) {
            var s = split({ buttonColor: "#123456" })
            compare(s.b.state, "error", "error at creation")
            s.b.state = data.state !== undefined ? data.state : data.tag
            verify(Pixels.near(s.main.color, data.main, 1), "main " + s.main.color)
            verify(Pixels.near(s.drop.color, data.drop, 1), "dropdown " + s.drop.color)
            spy.target = s.b
            spy.signalName = "pressed"
            mouseClick(s.main)
            compare(spy.count, data.mainClick ? 1 : 0)
            mouseClick(s.drop)
            compare(s.popup.visible, data.dropClick)
            // Drawn as described: sample the two parts.
            var img = grabImage(scene)
            Pixels.check(this, img, 100 + 70, 100 + 30, data.main, "main part")
            Pixels.check(this, img, 100 + 166, 100 + 30, data.drop, "dropdown part")
        }

        function test_splitBlink() {
            var s = split({ buttonColor: "#123456" })
            s.b.state = "thinking"
            applicationRoot.tickBlink() // false
            verify(Pixels.near(s.main.color, Colors.or_gray2, 1))
            applicationRoot.tickBlink() // true
            verify(Pixels.near(s.main.color, "#123456", 1))
            s.b.state = "active"
            applicationRoot.tickBlink()
            verify(Pixels.near(s.main.color, "#123456", 1), "no blinking outside thinking")
        }

        function test_splitInitialClickAndRows() {
            var s = split({ additionalOptions: ["One", "Two"] })
            mouseClick(s.drop)
            verify(s.popup.visible)
            compare(s.popup.width, 185)
            compare(s.popup.y, 40)
            s.b.state = "initial"
            spy.target = s.b
            spy.signalName = "pressed"
            mouseClick(s.main)
            verify(!s.popup.visible, "the click first hides the list")
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "Go")
            verify(lines().indexOf("Button clicked") >= 0)

            s.b.state = "active"
            mouseClick(s.drop)
            tryVerify(function () { return s.popup.opened })
            keyClick(Qt.Key_Escape)
            verify(s.popup.visible, "Escape does not close it")
            var col = s.popup.contentItem
            compare(col.children.length - 1, 2)
            spy.clear()
            mouseClick(col.children[1])
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "Two")
            tryVerify(function () { return !s.popup.visible })
            verify(lines().indexOf("Popup open") >= 0 && lines().indexOf("Popup closed") >= 0)
        }

        function test_splitEmptyList() {
            var s = split({})
            mouseClick(s.drop)
            tryVerify(function () { return s.popup.opened })
            compare(s.popup.height, 2 * s.popup.padding)
            mousePress(scene, 900, 600)
            mouseRelease(scene, 900, 600)
            tryVerify(function () { return !s.popup.visible }, 1000, "a press outside closes it")
        }

        // --- dropdown button ---------------------------------------------------

        function test_dropdownButton() {
            var d = createTemporaryObject(dropdownButton, scene, { x: 100, y: 300 })
            var control = d.children[0]
            compare(d.implicitWidth, control.implicitWidth)
            compare(d.implicitHeight, control.implicitHeight)
            compare(control.displayText, "Testing")
            var label = control.contentItem
            mouseClick(label, 5, label.height / 2)
            compare(lines().filter(function (l) { return l === "GOT IT" }).length, 1)
            verify(!control.popup.visible)

            // The indicator turns dark while the box is pressed.
            var px = control.leftPadding + label.width + 2
            var tip = control.indicator.mapToItem(scene, 10, 3)
            var shows = function (colour) {
                return function () { return Pixels.near(grabImage(scene).pixel(tip.x, tip.y), colour) }
            }
            mousePress(control, control.width - 3, control.height / 2)
            verify(control.pressed)
            tryVerify(shows("#051c26"), 2000, "dark indicator while pressed")
            mouseRelease(control, control.width - 3, control.height / 2)
            tryVerify(shows("#ffffff"), 2000, "white indicator once released")
        }

        // --- combo box with entry ----------------------------------------------

        function test_comboWithEntry() {
            var c = createTemporaryObject(comboWithEntry, scene, { x: 100, y: 400, options: ["a", "b"] })
            var control = c.children[0]
            spy.target = c
            spy.signalName = "addEntry"
            control.popup.open()
            tryVerify(function () { return control.popup.opened })
            var row = control.popup.contentItem.children[1]
            var add = row.children[0], field = row.children[1]
            verify(!add.enabled)
            mouseClick(field)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Space)
            verify(add.enabled)
            mouseClick(add)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "  ")
            compare(field.text, "")
            verify(!add.enabled)
            verify(control.popup.visible)
            compare(c.options, ["a", "b"])
            compare(control.popup.contentItem.children[0].height, 150)

            field.text = "dropped"
            control.popup.close()
            tryVerify(function () { return !control.popup.visible })
            compare(field.text, "")
            compare(spy.count, 1)
        }

        // --- order dropdown and filter rows ------------------------------------

        function test_orderDropdown() {
            var o = createTemporaryObject(orderDropdown, scene, { x: 300, y: 400 })
            var box = o.children[0]
            compare(box.displayText, "2")
            compare(Qt.rect(box.x, box.y, box.width, box.height), Qt.rect(1, 16, 70, 38))
            box.popup.open()
            tryVerify(function () { return box.popup.opened })
            var list = box.popup.contentItem
            compare(list.count, 6)
            var texts = []
            for (var i = 0; i < list.count; ++i)
                texts.push(box.textAt(i))
            compare(texts, ["1", "2", "3", "4", "5", "6"])
            compare(box.popup.width, 70)
            compare(box.popup.y, 37)
            box.popup.close()
        }

        function test_filterRows_data() {
            return [
                { tag: "high", comp: highPass, text: "High Pass Filter", typeGap: 184 },
                { tag: "low", comp: lowPass, text: "Low Pass Filter", typeGap: 184 },
                { tag: "line", comp: linePass, text: "Line Pass Filter", typeGap: 184 },
                { tag: "notch", comp: notch, text: "Notch Filter", typeGap: 220 }
            ]
        }
        function test_filterRows(data) {
            var row = createTemporaryObject(data.comp, scene, { x: 10, y: 450 })
            verify(row)
            var bg = row.children[0]
            compare(bg.height, 75)
            var filterType = bg.children[1]
            compare(filterType.text, data.text)
            var type = null, trash = null, onOff = null
            for (var i = 0; i < bg.children.length; ++i) {
                var ch = bg.children[i]
                if (ch.model !== undefined && ch.label === "Type") type = ch
                if (ch.iconPath !== undefined) trash = ch
                if (ch.displayText === "On/Off") onOff = ch
            }
            compare(type.x - (filterType.x + filterType.width), data.typeGap)
            compare(type.displayText, "Butterworth")
            compare(trash.state, "white")
            compare(Qt.size(trash.width, trash.height), Qt.size(34, 34))
            compare(trash.y + trash.height / 2, onOff.y + onOff.height / 2)
            compare(onOff.state, "blue")
        }

        // --- arrow buttons -----------------------------------------------------

        function test_upDown_data() {
            // tipY: a row through the arrow's thick tip.
            return [ { tag: "up", comp: upButton, rot: 0, tipY: 115 }, { tag: "down", comp: downButton, rot: 180, tipY: 125 } ]
        }
        function test_upDown(data) {
            var b = createTemporaryObject(data.comp, scene, { x: 600, y: 100 })
            compare(b.rotation, data.rot)
            var frame = b.children[0]
            compare(frame.rotation, 0)
            compare(frame.children[0].rotation, data.rot)
            compare(Qt.size(frame.children[0].width, frame.children[0].height), Qt.size(24, 16))
            spy.target = b
            spy.signalName = "pressed"
            mouseClick(b)
            mouseClick(b)
            compare(spy.count, 2)
            mousePress(b, 20, 20)
            mouseMove(b, 200, 200, -1, Qt.LeftButton)
            mouseRelease(b, 200, 200)
            compare(spy.count, 2, "released outside")
            // The arrow shows white on the frame's grey.
            var img = grabImage(scene)
            Pixels.check(this, img, 620, data.tipY, "#ffffff", "arrow tip", 40)
            Pixels.check(this, img, 603, 103, "#4b5c63", "frame")
            b.rotation = 90
            compare(frame.rotation, 0)
            compare(frame.children[1].rotation, 90)
            img = grabImage(scene)
            Pixels.check(this, img, 625, 120, "#ffffff", "arrow turned right", 40)
        }

        function test_leftRightKeys_data() {
            var out = []
            var twins = [{ name: "Left", comp: leftButton, own: Qt.Key_Left, other: Qt.Key_Right },
                         { name: "Right", comp: rightButton, own: Qt.Key_Right, other: Qt.Key_Left }]
            for (var i = 0; i < twins.length; ++i) {
                var t = twins[i]
                out.push({ tag: t.name + " click", comp: t.comp, click: true, line: t.name + " Arrow Button Clicked", accepted: true })
                out.push({ tag: t.name + " own key", comp: t.comp, key: t.own, line: t.name + " Arrow Button Pressed", accepted: true })
                out.push({ tag: t.name + " other key", comp: t.comp, key: t.other, line: null, accepted: false })
                out.push({ tag: t.name + " return", comp: t.comp, key: Qt.Key_Return, line: "Pressed return", accepted: true })
                out.push({ tag: t.name + " enter", comp: t.comp, key: Qt.Key_Enter, line: null, accepted: false })
            }
            return out
        }
        function test_leftRightKeys(data) {
            var holder = createTemporaryObject(keyHolder, scene)
            var b = data.comp.createObject(holder, { x: 600, y: 300 })
            b.forceActiveFocus()
            verify(b.activeFocus)
            if (data.click)
                mouseClick(b)
            else
                keyClick(data.key)
            compare(lines(), data.line ? [data.line] : [])
            if (!data.click)
                compare(holder.passed, data.accepted ? [] : [data.key])
        }

        Component {
            id: keyHolder
            Item {
                property var passed: []
                Keys.onPressed: function (e) { passed = passed.concat([e.key]) }
            }
        }

        // --- pause/play and busy indicator -------------------------------------

        function test_pausePlay() {
            var p = createTemporaryObject(pausePlay, scene, { x: 800, y: 100 })
            var pause = p.children[0], play = p.children[1]
            verify(pause.visible && !play.visible)
            compare(Qt.size(pause.width, pause.height), Qt.size(39, 39))
            mouseClick(p)
            verify(!pause.visible && play.visible)
            mouseClick(p)
            compare(p.state, "Play")
            p.state = "Pause"
            verify(pause.visible && !play.visible)
            mouseClick(p)
            verify(play.visible)
        }

        function test_preload() {
            var p = createTemporaryObject(preload, scene, { x: 900, y: 100 })
            var spinner = p.children[0], label = p.children[1]
            verify(spinner.running)
            compare(Qt.rect(spinner.x, spinner.y, spinner.width, spinner.height), Qt.rect(0, 1, 60, 60))
            compare(label.y, 63)
            compare(label.x + label.width / 2, 30)
            compare(label.text, "Updating")
        }
    }
}
