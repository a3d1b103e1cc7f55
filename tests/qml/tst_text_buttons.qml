import QtQuick
import QtTest
import "qrc:/orlentaworks/Backend/ui/content"
import CustomStyles
import "pixels.js" as Pixels

Item {
    id: scene
    width: 800
    height: 600

    StandInHost { id: applicationRoot }

    Component { id: singleButton; SingleButton {} }
    Component { id: modalButton; ModalButton {} }
    Component { id: mainNavButton; MainNavButton {} }
    Component { id: startupButton; StartupButton {} }

    // The labels' own metrics, for sizes derived from the text.
    Text { id: label16; visible: false; text: "Testing"; font.family: "Montserrat"; font.pixelSize: 16; font.weight: Font.Medium }
    Text { id: label14; visible: false; text: "Testing"; font.family: "Montserrat"; font.pixelSize: 14; font.weight: Font.Medium }

    SignalSpy { id: clickSpy; signalName: "clicked" }
    SignalSpy { id: pressSpy; signalName: "pressed" }
    SignalSpy { id: checkedSpy; signalName: "checkedChanged" }

    TestCase {
        id: testCase
        name: "TextButtons"
        when: windowShown

        function init() {
            clickSpy.clear()
            pressSpy.clear()
            mouseMove(scene, 790, 590)
        }

        function cleanup() {
            Colors.colorblindMode = 0
        }

        // A point of the face away from the centred label.
        function fill(item) {
            return grabImage(item).pixel(6, Math.round(item.height / 2))
        }
        function checkFill(item, expected, what) {
            Pixels.check(testCase, grabImage(item), 6, item.height / 2, expected, what)
        }
        function checkOutline(item, expected, what) {
            Pixels.check(testCase, grabImage(item), item.width / 2, 0, expected, what, 40)
        }

        function test_defaultSizes() {
            var single = createTemporaryObject(singleButton, scene)
            compare(single.displayText, "Testing")
            compare(single.implicitWidth, label16.implicitWidth + 40)
            compare(single.implicitHeight, label16.implicitHeight + 10)

            var modal = createTemporaryObject(modalButton, scene)
            compare(modal.displayText, "Testing")
            compare(modal.implicitWidth, label14.implicitWidth + 60)
            compare(modal.implicitHeight, label14.implicitHeight + 10)

            var nav = createTemporaryObject(mainNavButton, scene)
            compare(nav.displayText, "Testing")
            compare(nav.width, label16.implicitWidth + 50)
            compare(nav.height, 50)

            var startup = createTemporaryObject(startupButton, scene)
            compare(startup.width, 10)
            compare(startup.height, 40)
            compare(startup.state, "error")
        }

        function test_singleButtonBoldLabelWidens() {
            var single = createTemporaryObject(singleButton, scene)
            var medium = single.implicitWidth
            single.fontWeight = 700
            verify(single.implicitWidth > medium)
        }

        function test_singleButtonPointer_data() {
            return [
                { tag: "base", state: "", rest: "grey", hover: "black", held: "black" },
                { tag: "blue", state: "blue", rest: "#27637a", hover: "#22566b", held: "#1d495c" },
                { tag: "green", state: "green", rest: "#3b9624", hover: "#2f751d", held: "#255a18" },
                { tag: "orange", state: "orange", rest: "#d36737", hover: "#c05e32", held: "#a9552c" },
            ]
        }

        function test_singleButtonPointer(data) {
            var b = createTemporaryObject(singleButton, scene, { x: 100, y: 100, state: data.state })
            clickSpy.target = b
            checkFill(b, data.rest, "at rest")
            mouseMove(b, b.width / 2, b.height / 2)
            checkFill(b, data.hover, "hovered")
            mousePress(b, b.width / 2, b.height / 2)
            checkFill(b, data.held, "held")
            mouseRelease(b, b.width / 2, b.height / 2)
            checkFill(b, data.hover, "released inside")
            compare(clickSpy.count, 1)

            // Pressed inside, released outside: back to rest, no click.
            mousePress(b, b.width / 2, b.height / 2)
            mouseMove(b, b.width + 30, b.height / 2)
            checkFill(b, data.rest, "dragged out")
            mouseRelease(b, b.width + 30, b.height / 2)
            checkFill(b, data.rest, "released outside")
            compare(clickSpy.count, 1)

            mouseClick(b)
            mouseClick(b)
            compare(clickSpy.count, 3)
        }

        function test_singleButtonDisabled() {
            var b = createTemporaryObject(singleButton, scene, { x: 100, y: 100, state: "orange", enabled: false })
            clickSpy.target = b
            checkFill(b, "#CDD2D4", "disabled fill")
            compare(b.children[0].children[0].color, Qt.color("#69777d"))
            mouseMove(b, b.width / 2, b.height / 2)
            mouseClick(b)
            checkFill(b, "#CDD2D4", "disabled fill under the pointer")
            compare(clickSpy.count, 0)
            mouseMove(scene, 790, 590)
            b.enabled = true
            checkFill(b, "#d36737", "enabled again")
        }

        function test_singleButtonExplicitSize() {
            var b = createTemporaryObject(singleButton, scene, { x: 100, y: 100, width: 70, height: 34, state: "blue", displayText: "A much longer label" })
            compare(b.width, 70)
            compare(b.height, 34)
            // The label runs past both ends: neither wrapped nor elided.
            var text = b.children[0].children[0]
            compare(text.lineCount, 1)
            verify(text.width > b.width)
            compare(text.x + text.width / 2, b.width / 2)
            Pixels.check(testCase, grabImage(b), b.width / 2, 3, "#27637a", "face above the label")
        }

        function test_modalButtonPointer() {
            var b = createTemporaryObject(modalButton, scene, { x: 100, y: 100 })
            clickSpy.target = b
            checkFill(b, Colors.or_darkblue, "face")
            checkOutline(b, "white", "outline at rest")
            mouseMove(b, b.width / 2, b.height / 2)
            checkOutline(b, "#CDD2D4", "outline hovered")
            mousePress(b, b.width / 2, b.height / 2)
            checkOutline(b, "#979fa3", "outline held")
            mouseMove(b, b.width + 30, b.height / 2)
            checkOutline(b, "white", "outline after leaving while held")
            mouseRelease(b, b.width + 30, b.height / 2)
            checkOutline(b, "white", "outline released outside")
            compare(clickSpy.count, 0)
            mouseClick(b)
            compare(clickSpy.count, 1)
            checkOutline(b, "#CDD2D4", "outline after a click")
        }

        function test_modalButtonDisabled() {
            var b = createTemporaryObject(modalButton, scene, { x: 100, y: 100, enabled: false })
            clickSpy.target = b
            checkOutline(b, Colors.or_gray3, "disabled outline")
            var text = b.children[0].children[0]
            compare(text.color, Colors.or_gray2)
            checkFill(b, Colors.or_darkblue, "disabled face")
            mouseClick(b)
            compare(clickSpy.count, 0)

            // The names some users assign select nothing.
            var before = grabImage(b)
            for (var name of ["active", "disabled"]) {
                b.state = name
                verify(grabImage(b).equals(before), "state " + name + " changes the look")
                compare(text.color, Colors.or_gray2)
            }
        }

        function test_modalButtonTwoLines() {
            var one = createTemporaryObject(modalButton, scene, { displayText: "Update" })
            var two = createTemporaryObject(modalButton, scene, { displayText: "Update\nSystem" })
            verify(two.implicitHeight - 10 > 1.8 * (one.implicitHeight - 10))
        }

        function test_mainNavButtonToggles() {
            var b = createTemporaryObject(mainNavButton, scene, { x: 100, y: 100 })
            checkedSpy.clear()
            checkedSpy.target = b
            compare(b.state, "blue")
            checkOutline(b, "#051c26", "checked outline")
            var text = b.children[0].children[0]
            compare(text.color, Qt.color("#051c26"))
            mouseClick(b)
            compare(b.checked, false)
            compare(b.state, "disabled")
            compare(text.color, Qt.color("#69777d"))
            checkOutline(b, "#4b5c63", "unchecked outline")
            mouseClick(b)
            compare(b.checked, true)
            compare(checkedSpy.count, 2)
            checkFill(b, "white", "face")

            b.state = "Disabled"
            compare(text.color, Qt.color("#4b5c63"))
        }

        function test_startupButtonStates_data() {
            return [
                { tag: "error", state: "error", fill: "#b3151b" },
                { tag: "initial ignores buttonColor", state: "initial", fill: "#d36737" },
                { tag: "active", state: "active", fill: "#27637a" },
                { tag: "disabled", state: "disabled", fill: "#69777d" },
                { tag: "base", state: "", fill: "#69777d" },
            ]
        }

        function test_startupButtonStates(data) {
            var b = createTemporaryObject(startupButton, scene, { x: 100, y: 100, width: 200, buttonColor: Colors.or_blue, state: data.state })
            checkFill(b, data.fill, "fill")
            checkOutline(b, "white", "outline")
        }

        function test_startupButtonPointer() {
            var b = createTemporaryObject(startupButton, scene, { x: 100, y: 100, width: 200, state: "thinking" })
            pressSpy.target = b
            mouseMove(b, 100, 20)
            checkOutline(b, "#CDD2D4", "hovered outline")
            mousePress(b, 100, 20)
            checkOutline(b, "#979fa3", "held outline")
            compare(pressSpy.count, 0, "pressed() waits for the release")
            mouseMove(b, 300, 20)
            mouseRelease(b, 300, 20)
            checkOutline(b, "white", "released outside")
            compare(pressSpy.count, 0)

            mouseClick(b, 100, 20)
            mouseClick(b, 100, 20)
            compare(pressSpy.count, 2)
            wait(600)  // out of the double-click interval
            mouseDoubleClickSequence(b, 100, 20)
            compare(pressSpy.count, 3)
        }

        function test_startupButtonDisabledIgnoresPointer() {
            var b = createTemporaryObject(startupButton, scene, { x: 100, y: 100, width: 200, state: "disabled" })
            pressSpy.target = b
            mouseMove(b, 100, 20)
            checkOutline(b, "white", "outline under the pointer")
            mouseClick(b, 100, 20)
            compare(pressSpy.count, 0)
        }

        function test_startupButtonBlinksInPhase() {
            var props = { y: 100, width: 100, buttonColor: "#27637a", state: "thinking" }
            var a = createTemporaryObject(startupButton, scene, Object.assign({ x: 0 }, props))
            var b = createTemporaryObject(startupButton, scene, Object.assign({ x: 150 }, props))
            var c = createTemporaryObject(startupButton, scene, Object.assign({ x: 300 }, props, { state: "active" }))
            var on = applicationRoot.blinkTimer.isOn
            for (var tick = 0; tick < 3; ++tick) {
                applicationRoot.tickBlink()
                var expected = on ? "#27637a" : "#69777d"
                checkFill(a, expected, "first button, tick " + tick)
                checkFill(b, expected, "second button, tick " + tick)
                on = !on
            }
            // A button that starts thinking joins the common phase at the next tick.
            c.state = "thinking"
            applicationRoot.tickBlink()
            var phase = on ? "#27637a" : "#69777d"
            for (var item of [a, b, c])
                checkFill(item, phase, "after joining")
        }

        function test_startupButtonFollowsPalette_data() {
            return [
                { tag: "red-green", mode: 1, error: "#D55E00", initial: "#E69F00" },
                { tag: "blue-yellow", mode: 2, error: "#881337", initial: "#1f2937" },
            ]
        }

        function test_startupButtonFollowsPalette(data) {
            var error = createTemporaryObject(startupButton, scene, { x: 0, y: 100, width: 100, state: "error" })
            var initial = createTemporaryObject(startupButton, scene, { x: 150, y: 100, width: 100, state: "initial" })
            checkFill(error, "#b3151b", "error")
            checkFill(initial, "#d36737", "initial")
            Colors.colorblindMode = data.mode
            checkFill(error, data.error, "error in the palette")
            checkFill(initial, data.initial, "initial in the palette")
        }
    }
}
