import QtQuick
import QtTest
import CustomStyles
import "qrc:/orlentaworks/Backend/ui/content"
import "qrc:/orlentaworks/Backend/ui/content/components"

Rectangle {
    id: scene
    width: 600
    height: 400
    color: "black"

    function near(c, expected) {
        var e = Qt.color(expected)
        return Math.abs(c.r - e.r) < 0.03 && Math.abs(c.g - e.g) < 0.03 && Math.abs(c.b - e.b) < 0.03
    }

    Component {
        id: checkboxComponent
        VantrelCheckbox { x: 40; y: 40 }
    }

    Component {
        id: switchComponent
        VantrelSwitch { x: 40; y: 40 }
    }

    Component {
        id: iconComponent
        VantrelIcon { x: 40; y: 40; iconName: "RecordingSquareIcon" }
    }

    SignalSpy { id: clickSpy; signalName: "clicked" }

    TestCase {
        id: testCase
        name: "CheckboxAndSwitch"
        when: windowShown

        function test_checkboxGeometry_data() {
            return [
                { tag: "default", side: 26, radius: 5.2 },
                { tag: "20", side: 20, radius: 4 },
                { tag: "30", side: 30, radius: 6 },
            ]
        }

        function test_checkboxGeometry(data) {
            var box = createTemporaryObject(checkboxComponent, scene, data.tag === "default" ? {} : { sideDimension: data.side })
            compare(box.width, data.side)
            compare(box.height, data.side)
            compare(box.indicator.width, data.side)
            fuzzyCompare(box.indicator.radius, data.radius, 1e-6)
            var mark = box.indicator.children[0]
            compare(mark.width, data.side / 2)
            fuzzyCompare(mark.radius, data.radius / 2, 1e-6)
        }

        function test_checkboxPressAndToggle() {
            var box = createTemporaryObject(checkboxComponent, scene, { sideDimension: 30 })
            clickSpy.clear(); clickSpy.target = box
            var mark = box.indicator.children[0]
            verify(!mark.visible)
            // Face and outline at rest.
            var img = grabImage(box)
            verify(scene.near(img.pixel(4, 15), Colors.or_darkblue))
            verify(scene.near(img.pixel(0, 15), Colors.or_gray3), "" + img.pixel(0, 15))
            mousePress(box, 15, 15)
            verify(Qt.colorEqual(box.indicator.border.color, Colors.or_gray4))
            verify(scene.near(grabImage(box).pixel(0, 15), Colors.or_gray4))
            mouseRelease(box, 15, 15)
            verify(box.checked)
            compare(clickSpy.count, 1)
            verify(mark.visible)
            verify(scene.near(grabImage(box).pixel(15, 15), Colors.or_gray3))
            keyClick(Qt.Key_Space)
            verify(!box.checked)
        }

        function test_checkboxDisabled() {
            var box = createTemporaryObject(checkboxComponent, scene, { checked: true, enabled: false })
            verify(scene.near(grabImage(box).pixel(4, 13), Colors.or_gray2))
            verify(box.indicator.children[0].visible)
            mouseClick(box, 13, 13)
            verify(box.checked)
        }

        function test_switch() {
            var sw = createTemporaryObject(switchComponent, scene)
            compare(sw.width, 50)
            compare(sw.height, 26)
            var track = sw.indicator
            var knob = track.children[0]
            compare(track.width, 48)
            compare(knob.x, 0)
            verify(Qt.colorEqual(knob.border.color, "#999999"))
            verify(scene.near(grabImage(sw).pixel(38, 13), "#ffffff"))
            mouseClick(sw, 25, 13)
            verify(sw.checked)
            compare(knob.x, 22)
            verify(Qt.colorEqual(knob.border.color, Colors.or_blue))
            // Track face left of the knob, and the knob's centre.
            var img = grabImage(sw)
            verify(scene.near(img.pixel(10, 13), Colors.or_blue), "" + img.pixel(10, 13))
            verify(scene.near(img.pixel(35, 13), "#ffffff"))
            sw.trackOnColor = "#00ff00"
            verify(Qt.colorEqual(knob.border.color, "#00ff00"))
            verify(scene.near(grabImage(sw).pixel(10, 13), "#00ff00"))
            sw.forceActiveFocus()
            keyClick(Qt.Key_Space)
            verify(!sw.checked)
            compare(knob.x, 0)
        }

        function test_switchKnobDown() {
            var sw = createTemporaryObject(switchComponent, scene)
            mousePress(sw, 13, 13)
            verify(Qt.colorEqual(sw.indicator.children[0].color, "#cccccc"))
            mouseRelease(sw, 13, 13)
            verify(Qt.colorEqual(sw.indicator.children[0].color, "#ffffff"))
        }
    }

    TestCase {
        name: "VantrelIcon"
        when: windowShown

        function glyphColour(icon) {
            return grabImage(icon).pixel(icon.width / 2, icon.height / 2)
        }

        function test_stateTints_data() {
            return [
                { tag: "default", state: "default", colour: "white" },
                { tag: "green", state: "green", colour: Colors.or_green },
                { tag: "red", state: "red", colour: Colors.or_red },
                { tag: "gray", state: "gray", colour: Colors.or_gray2 },
            ]
        }

        function test_stateTints(data) {
            var icon = createTemporaryObject(iconComponent, scene, { state: data.state })
            compare(icon.width, 40)
            compare(icon.height, 40)
            tryVerify(function () { return scene.near(glyphColour(icon), data.colour) }, 2000,
                      "tint " + data.colour)
            // The frame: face and border keep their colours.
            var img = grabImage(icon)
            verify(scene.near(img.pixel(5, 20), Colors.or_darkblue))
            verify(scene.near(img.pixel(0, 20), "white"))
        }

        function test_disabledIsGreyWhateverTheState() {
            var icon = createTemporaryObject(iconComponent, scene, { state: "green" })
            clickSpy.clear(); clickSpy.target = icon
            tryVerify(function () { return scene.near(glyphColour(icon), Colors.or_green) }, 2000)
            icon.enabled = false
            tryVerify(function () { return scene.near(glyphColour(icon), Colors.or_gray3) }, 2000)
            mouseClick(icon)
            compare(clickSpy.count, 0)
            icon.enabled = true
            compare(icon.state, "green")
            tryVerify(function () { return scene.near(glyphColour(icon), Colors.or_green) }, 2000)
            mouseClick(icon)
            compare(clickSpy.count, 1)
        }

        function test_emptyNameShowsNothingButClicks() {
            var icon = createTemporaryObject(iconComponent, scene, { iconName: "" })
            clickSpy.clear(); clickSpy.target = icon
            tryVerify(function () { return scene.near(glyphColour(icon), Colors.or_darkblue) }, 2000)
            mouseClick(icon)
            compare(clickSpy.count, 1)
        }
    }

    TestCase {
        name: "ToolbarIcon"
        when: windowShown

        property var toolbarIconComponent: null

        function init() {
            if (!toolbarIconComponent)
                toolbarIconComponent = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/ToolbarIcon.qml")
            // The hover plate is the shared rollover highlight of the control library.
            if (toolbarIconComponent.status !== Component.Ready)
                skip("ToolbarIcon needs RolloverHighlight: " + toolbarIconComponent.errorString())
        }

        function makeIcon(props) {
            var p = { x: 300, y: 100, iconSource: "qrc:/orlentaworks/Backend/ui/content/icons/RecordingSquareIcon.svg" }
            for (var k in props)
                p[k] = props[k]
            var icon = createTemporaryObject(toolbarIconComponent, scene, p)
            clickSpy.clear(); clickSpy.target = icon
            return icon
        }

        function test_size_data() {
            return [
                { tag: "default", padding: 0, image: 35 },
                { tag: "padding 2", padding: 2, image: 31 },
                { tag: "padding 3", padding: 3, image: 29 },
            ]
        }

        function test_size(data) {
            var icon = makeIcon({ iconPadding: data.padding })
            compare(icon.width, 37)
            compare(icon.height, 37)
            var image = icon.children[0].children[icon.children[0].children.length - 2]
            compare(image.width, data.image)
        }

        function test_plateAndClick() {
            var icon = makeIcon({ iconColor: Colors.or_teal })
            var corner = function () { return grabImage(icon).pixel(2, 18) }
            tryVerify(function () { return scene.near(grabImage(icon).pixel(18, 18), Colors.or_teal) }, 2000)
            verify(scene.near(corner(), "black"))
            mouseMove(icon, 18, 18)
            tryVerify(function () { return scene.near(corner(), Colors.or_gray3) }, 1000, "hover plate")
            mousePress(icon, 18, 18)
            tryVerify(function () { return scene.near(corner(), Colors.or_gray_clicked) }, 1000, "pressed plate")
            mouseRelease(icon, 18, 18)
            compare(clickSpy.count, 1)
            mousePress(icon, 18, 18)
            mouseMove(scene, 10, 10)
            mouseRelease(scene, 10, 10)
            compare(clickSpy.count, 1)
            tryVerify(function () { return scene.near(corner(), "black") }, 1000, "no plate")
        }

        function test_disabled() {
            var icon = makeIcon({ enabled: false })
            var image = icon.children[0].children[icon.children[0].children.length - 2]
            compare(image.opacity, 0.3)
            mouseMove(icon, 18, 18)
            wait(50)
            verify(scene.near(grabImage(icon).pixel(2, 18), "black"))
            mouseClick(icon, 18, 18)
            compare(clickSpy.count, 0)
        }
    }
}
