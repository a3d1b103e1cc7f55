import QtQuick
import QtTest
import CustomStyles
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import "pixels.js" as Pixels

Item {
    id: scene
    width: 900
    height: 800

    Component { id: checkSelect; CheckSelect {} }
    Component { id: dropdown; DropdownMenuSelect {} }
    Component { id: navigationBar; NavigationBar { model: pages } }

    ListModel {
        id: pages
        ListElement { displayStr: "Chassis"; selectVal: "CCChassis.qml" }
        ListElement { displayStr: "2D"; selectVal: "CCTwoDView.qml" }
    }
    ListModel {
        id: sharedValue
        ListElement { displayStr: "One"; selectVal: "same.qml" }
        ListElement { displayStr: "Two"; selectVal: "same.qml" }
    }

    SignalSpy { id: spyA }
    SignalSpy { id: spyB }

    TestCase {
        id: testCase
        name: "Selectors"
        when: windowShown

        function init() {
            spyA.clear()
            spyB.clear()
            spyA.target = null
            spyB.target = null
            mouseMove(scene, 890, 790)
        }

        function listOf(count) {
            var entries = []
            for (var i = 0; i < count; ++i)
                entries.push("Entry " + i)
            return entries
        }

        // --- CheckSelect -------------------------------------------------------

        function checkBoxOf(select) {
            return select.children[1].children[0]
        }

        function test_checkSelectGeometry() {
            var select = createTemporaryObject(checkSelect, scene, { x: 100, y: 100, height: 30 })
            compare(select.width, 26)
            var indicator = checkBoxOf(select).indicator
            compare(indicator.width, 26)
            compare(indicator.height, 26)
            var centre = indicator.mapToItem(select, indicator.width / 2, indicator.height / 2)
            compare(centre.y, 12.5)
            compare(centre.x, 13)

            var wide = createTemporaryObject(checkSelect, scene, { x: 200, y: 100, label: "Overwrite" })
            wide.width = 80  // an initial property would not replace the width binding in Qt 6.4
            var wideIndicator = checkBoxOf(wide).indicator
            compare(wideIndicator.mapToItem(wide, 13, 13).x, 40, "box centred in the width")
        }

        function test_checkSelectSignals() {
            var select = createTemporaryObject(checkSelect, scene, { x: 100, y: 100, height: 30 })
            var order = []
            select.changed.connect(function(on) { order.push("changed " + on) })
            select.toggled.connect(function(on) { order.push("toggled " + on) })
            mouseClick(select, 13, 12)
            compare(order, ["changed true", "toggled true"])
            compare(select.checked, true)

            order = []
            select.checked = true
            compare(order, [], "assigning the same value emits nothing")
            select.checked = false
            compare(order, ["changed false"], "a program's change is not the operator's")

            order = []
            select.enabled = false
            mouseClick(select, 13, 12)
            compare(order, [])
            compare(select.checked, false)
            select.checked = true
            compare(order, ["changed true"], "a disabled selector still follows assignments")
        }

        function test_checkSelectLooks() {
            var select = createTemporaryObject(checkSelect, scene, { x: 100, y: 100, height: 30 })
            var indicator = checkBoxOf(select).indicator
            var mark = indicator.children[0]
            compare(mark.visible, false)
            Pixels.checkIn(testCase, scene, indicator, 13, 13, Colors.or_darkblue, "unchecked face")
            Pixels.checkIn(testCase, scene, indicator, 0, 13, Colors.or_gray3, "border", 40)

            mousePress(select, 13, 12)
            compare(indicator.border.color, Colors.or_gray4)
            compare(mark.color, Colors.or_gray4)
            mouseRelease(select, 13, 12)
            compare(mark.visible, true)
            Pixels.checkIn(testCase, scene, indicator, 13, 13, Colors.or_gray3, "check mark")
            Pixels.checkIn(testCase, scene, indicator, 3, 13, Colors.or_darkblue, "face around the mark")

            select.enabled = false
            Pixels.checkIn(testCase, scene, indicator, 3, 13, Colors.or_gray2, "disabled face")
        }

        // --- DropdownMenuSelect ------------------------------------------------

        function test_dropdownDefaults() {
            var select = createTemporaryObject(dropdown, scene)
            compare(select.width, 240)
            compare(select.height, 40)
            var control = select.children[0]
            compare(control.width, 240)
            compare(control.height, 39)
            compare(select.displayText, "Test1")
            compare(select.index, 0)

            var empty = createTemporaryObject(dropdown, scene, { model: [] })
            compare(empty.displayText, "")
        }

        function test_dropdownListHeight_data() {
            return [
                { tag: "8 of 20", limit: 8, count: 20, height: 242 },
                { tag: "8 of 5", limit: 8, count: 5, height: 152 },
                { tag: "all of 20", limit: 0, count: 20, height: 602 },
            ]
        }

        function test_dropdownListHeight(data) {
            var select = createTemporaryObject(dropdown, scene, { x: 10, y: 10, maxVisibleItems: data.limit, model: listOf(data.count) })
            var popup = select.children[0].popup
            verify(!select.isExpanded)
            mouseClick(select)
            tryCompare(popup, "opened", true)
            verify(select.isExpanded)
            compare(popup.height, data.height)
            compare(popup.y, 40)
            popup.close()
            tryCompare(select, "isExpanded", false)
        }

        function test_dropdownProgramChanges() {
            var select = createTemporaryObject(dropdown, scene, { model: ["Alpha", "Beta", "Gamma", "Beta"] })
            spyA.target = select
            spyA.signalName = "currentTextChanged"
            spyB.target = select
            spyB.signalName = "activated"

            select.selectItemByText("Delta")
            compare(select.index, 0)
            compare(spyA.count, 0)

            select.selectItemByText("Beta")
            compare(select.index, 1, "the first of two equal entries")
            compare(spyA.count, 1)

            select.index = 2
            compare(select.displayText, "Gamma")
            compare(spyA.count, 2)
            compare(spyB.count, 0, "a program's change is not activated")
        }

        function test_dropdownSelectionsChanged() {
            var select = createTemporaryObject(dropdown, scene)
            spyA.target = select
            spyA.signalName = "selectionsChanged"
            select.model = ["One", "Two", "Three"]
            compare(spyA.count, 1)
            compare(select.displayText, "One")
        }

        function test_dropdownKeyboardChoice() {
            var select = createTemporaryObject(dropdown, scene, { x: 10, y: 10, model: ["Alpha", "Beta", "Gamma"] })
            spyB.target = select
            spyB.signalName = "activated"
            var control = select.children[0]
            control.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(spyB.count, 1)
            compare(spyB.signalArguments[0][0], 1)
            compare(select.displayText, "Beta")

            // And with the mouse through the list.
            mouseClick(select)
            tryCompare(control.popup, "opened", true)
            var list = control.popup.contentItem
            tryVerify(function() { return list.itemAtIndex(2) !== null })
            mouseClick(list.itemAtIndex(2))
            compare(spyB.count, 2)
            compare(spyB.signalArguments[1][0], 2)
            compare(select.displayText, "Gamma")
        }

        function test_dropdownDisabledLooks() {
            var select = createTemporaryObject(dropdown, scene, { x: 10, y: 10 })
            var control = select.children[0]
            var canvas = control.indicator
            function triangle() { return [canvas.x + 6, canvas.y + 2] }
            verify(FrameProbe.waitForFrame(select), "no frame drawn")
            var image = grabImage(select)
            Pixels.check(testCase, image, triangle()[0], triangle()[1], "white", "triangle")
            Pixels.check(testCase, image, 120, 0, "white", "border", 40)
            compare(control.contentItem.color, Qt.color("white"))

            select.enabled = false
            verify(FrameProbe.waitForFrame(select), "no frame drawn")
            image = grabImage(select)
            Pixels.check(testCase, image, triangle()[0], triangle()[1], Colors.or_gray2, "disabled triangle")
            Pixels.check(testCase, image, 120, 0, Colors.or_gray3, "disabled border", 40)
            Pixels.check(testCase, image, 120, 3, Colors.or_darkblue, "field face")
            compare(control.contentItem.color, Colors.or_gray2)

            select.enabled = true
            verify(FrameProbe.waitForFrame(select), "no frame drawn")
            Pixels.check(testCase, grabImage(select), triangle()[0], triangle()[1], "white", "triangle enabled again")
        }

        // --- NavigationBar -----------------------------------------------------

        function highlighterOf(bar) { return bar.children[1] }
        function buttonOf(bar, i) { return bar.children[2].children[i] }
        function labelColor(bar, i) { return buttonOf(bar, i).children[0].color }
        function labelsSettleTo(bar, colours) {
            tryVerify(function() {
                for (var i = 0; i < colours.length; ++i)
                    if (!Qt.colorEqual(labelColor(bar, i), colours[i]))
                        return false
                return true
            }, 1000, "labels show " + colours)
        }

        function test_navigationBarMoves() {
            var bar = createTemporaryObject(navigationBar, scene, { x: 100, y: 100 })
            var highlighter = highlighterOf(bar)
            compare(bar.width, 170)
            compare(bar.height, 40)
            compare(highlighter.x, 0)
            labelsSettleTo(bar, [Colors.or_gray2, Colors.or_gray2])

            bar.activeStr = "CCTwoDView.qml"
            verify(highlighter.x < 90, "the highlighter slides")
            tryCompare(highlighter, "x", 90, 400)
            labelsSettleTo(bar, [Colors.or_gray2, "white"])

            bar.activeStr = "Unknown.qml"
            wait(250)
            compare(highlighter.x, 90)
            labelsSettleTo(bar, [Colors.or_gray2, Colors.or_gray2])

            bar.activeStr = ""
            tryCompare(highlighter, "x", 0, 400)

            mouseClick(buttonOf(bar, 1))
            compare(bar.activeStr, "CCTwoDView.qml")
            tryCompare(highlighter, "x", 90, 400)
            mouseClick(buttonOf(bar, 0))
            compare(bar.activeStr, "CCChassis.qml")
            tryCompare(highlighter, "x", 0, 400)
            var image = grabImage(bar)
            Pixels.check(testCase, image, 40, 1, Colors.or_teal, "highlighter border", 40)
            Pixels.check(testCase, image, 40, 5, Colors.or_darkblue, "highlighter face")
            Pixels.check(testCase, image, 125, 5, Colors.or_gray3, "pill")
        }

        function test_navigationBarHover() {
            var bar = createTemporaryObject(navigationBar, scene, { x: 100, y: 100, activeStr: "CCChassis.qml" })
            mouseMove(buttonOf(bar, 1))
            labelsSettleTo(bar, ["white", Colors.or_darkblue])
            mouseMove(buttonOf(bar, 0))
            labelsSettleTo(bar, ["white", Colors.or_gray2])
        }

        function test_navigationBarSharedValue() {
            var bar = createTemporaryObject(navigationBar, scene, { model: sharedValue })
            bar.activeStr = "same.qml"
            compare(highlighterOf(bar).selectedIndex, 0)
            labelsSettleTo(bar, ["white", "white"])
        }

        function test_navigationBarDisabled() {
            var bar = createTemporaryObject(navigationBar, scene, { x: 100, y: 100, enabled: false })
            mouseClick(buttonOf(bar, 1))
            compare(bar.activeStr, "")
            Pixels.check(testCase, grabImage(bar), 40, 1, Colors.or_gray2, "disabled border", 40)
            bar.activeStr = "CCTwoDView.qml"
            tryCompare(highlighterOf(bar), "x", 90, 400)
        }

        function test_navigationBarNullModel() {
            var bar = createTemporaryObject(navigationBar, scene)
            bar.model = null
            compare(bar.width, 0)
            compare(bar.height, 0)
            bar.activeStr = "CCChassis.qml"
            compare(highlighterOf(bar).selectedIndex, 0)
        }
    }
}
