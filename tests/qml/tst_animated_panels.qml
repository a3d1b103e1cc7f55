import QtQuick
import QtQuick.Timeline
import QtTest
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"

Item {
    id: scene
    width: 1800
    height: 1100

    Component { id: horPanel; DataVisAnimatedBackgroundHor {} }
    Component { id: slidePanel; DataVisAnimatedBackground {} }
    Component { id: toolbarBackground; ToolbarBackground {} }
    Component { id: toolbar; Toolbar {} }
    Component { id: spacer; ToolbarSpacer {} }
    Component { id: overlap; Overlap {} }

    // Small timelines that pin the module's rules the panels rely on.
    Component {
        id: probe
        Item {
            property alias rect: probeRect
            property alias tl: probeTimeline
            Rectangle { id: probeRect; width: 7 }
            Timeline {
                id: probeTimeline
                startFrame: 0
                endFrame: 1000
                enabled: false
                KeyframeGroup {
                    target: probeRect
                    property: "width"
                    Keyframe { frame: 0; value: 0; easing.bezierCurve: [0.9, 0, 0.9, 0, 1, 1] }
                    Keyframe { frame: 500; value: 100; easing.bezierCurve: [0.1, 0.9, 0.2, 1, 1, 1] }
                    Keyframe { frame: 1001; value: 1001 }
                }
            }
        }
    }

    function timelines(panel) {
        var out = []
        for (var i = 0; i < panel.data.length; ++i)
            if (panel.data[i].startFrame !== undefined)
                out.push(panel.data[i])
        return out
    }

    TestCase {
        name: "AnimatedPanels"
        when: windowShown

        function init() {
            ConsoleProbe.clear()
        }

        function test_timelineRules() {
            var p = createTemporaryObject(probe, scene)
            var tl = p.tl
            tl.currentFrame = 250
            compare(p.rect.width, 7, "disabled: the value is the item's own")
            tl.enabled = true
            // The later keyframe's easing (a fast start) shapes the stretch: well
            // above linear half way, where the earlier one's slow start would be below.
            verify(p.rect.width > 80 && p.rect.width < 100, "eased stretch gives " + p.rect.width)
            tl.currentFrame = 1000
            // Beyond the end frame the last keyframe is never reached.
            verify(p.rect.width > 999 && p.rect.width < 1001, "frame 1000 gives " + p.rect.width)
            tl.currentFrame = 0
            compare(p.rect.width, 0)
            tl.enabled = false
            compare(p.rect.width, 7, "disabling restores the captured value")
        }

        // --- horizontal panel --------------------------------------------------

        function hor() {
            var panel = createTemporaryObject(horPanel, scene, { x: 10, y: 10 })
            verify(panel)
            return panel
        }
        function parts(panel) {
            var r = panel.children[0]
            return { rect: r, title: r.children[0], divider1: r.children[1], channel: r.children[2],
                     filter: r.children[3], axis: r.children[4], fft: r.children[5], divider2: r.children[6],
                     cover: r.children[7], axisCover: r.children[8] }
        }

        function test_horLayout() {
            var panel = hor()
            var q = parts(panel)
            compare(panel.state, "")
            verify(!q.cover.visible && !q.axisCover.visible)
            var tls = timelines(panel)
            compare(tls.length, 5)
            for (var i = 0; i < tls.length; ++i) {
                verify(!tls[i].enabled)
                verify(!tls[i].animations[0].running)
            }
            var expected = [[q.channel, 214, 9, 39, 39], [q.filter, 263, 15, 38, 27], [q.axis, 313, 9, 39, 39],
                            [q.fft, 364, 9, 39, 39], [q.divider2, 423, 8, 3, 41]]
            for (i = 0; i < expected.length; ++i) {
                var e = expected[i]
                compare(Qt.rect(e[0].x, e[0].y, e[0].width, e[0].height), Qt.rect(e[1], e[2], e[3], e[4]), "item " + i)
            }
            compare(q.title.text, "FFT")
        }

        function test_horStates_data() {
            return [
                { tag: "FFTClosed", target: "cover", color: "#3a96be", width: 1070, opacity: 1 },
                { tag: "FFTOpen", target: "cover", color: "#318bb1", width: 0, opacity: 0.002 },
                { tag: "AxisClosed", target: "axisCover", color: "#b2be3a", width: 1019 * 1000 / 1001 },
                { tag: "AxisOpen", target: "axisCover", color: "#b6be3a", width: 0, opacity: 0 }
            ]
        }
        function test_horStates(data) {
            var panel = hor()
            var q = parts(panel)
            panel.state = data.tag
            var anim = null
            var tls = timelines(panel)
            for (var i = 0; i < tls.length; ++i)
                if (tls[i].enabled)
                    anim = tls[i].animations[0]
            verify(anim && anim.running)
            tryVerify(function () { return !anim.running }, 2000)
            var cover = q[data.target]
            verify(cover.visible)
            compare(String(cover.color), data.color)
            verify(Math.abs(cover.width - data.width) < 0.5, data.tag + " width " + cover.width)
            if (data.opacity !== undefined)
                verify(Math.abs(cover.opacity - data.opacity) < 0.001, data.tag + " opacity " + cover.opacity)
            if (data.tag === "FFTOpen")
                verify(cover.width < 0.01)
            var other = q[data.target === "cover" ? "axisCover" : "cover"]
            verify(!other.visible, "the other cover is hidden")
        }

        function test_horClicks() {
            var panel = hor()
            var q = parts(panel)
            mouseClick(q.fft)
            compare(panel.state, "FFTClosed")
            compare(ConsoleProbe.lines().filter(function (l) { return l === "clicked" }).length, 1)
            var anim = timelines(panel)[0].animations[0]
            tryVerify(function () { return !anim.running }, 2000)
            // The current state again: only the console line.
            mouseClick(q.fft)
            verify(!anim.running)
            compare(q.cover.width, 1070)
            compare(ConsoleProbe.lines().filter(function (l) { return l === "clicked" }).length, 2)

            ConsoleProbe.clear()
            mouseDoubleClickSequence(q.fft)
            compare(panel.state, "FFTOpen")
            compare(ConsoleProbe.lines().filter(function (l) { return l === "clicked" }).length, 1)
            compare(panel.transitions[0].running, false)
            tryVerify(function () { return !timelines(panel)[2].animations[0].running }, 2000)

            // FFTOpen to FFTClosed is the one change with a transition.
            mouseClick(q.fft)
            compare(panel.state, "FFTClosed")
            verify(panel.transitions[0].running)
            tryVerify(function () { return !panel.transitions[0].running }, 3000)

            mouseClick(q.axis)
            compare(panel.state, "AxisClosed")
            verify(!q.cover.visible)
            compare(panel.transitions[0].running, false)
            mouseDoubleClickSequence(q.axis)
            compare(panel.state, "AxisOpen")
        }

        // --- slide-down panel --------------------------------------------------

        function test_slideDown() {
            var panel = createTemporaryObject(slidePanel, scene, { x: 50, y: 50 })
            var bg = panel.children[0]
            var button = bg.children[0]
            var tls = timelines(panel)
            verify(tls[0].enabled && tls[0].animations[0].running)
            tryVerify(function () { return !tls[0].animations[0].running }, 3000)
            compare(bg.anchors.topMargin, 0)
            compare(bg.y, 0)
            compare(bg.height, 530)
            compare(button.height, 62)
            compare(button.mapToItem(panel, 0, 0).y, 0)
            compare(button.children[0].rotation, 0)

            mouseClick(button)
            compare(panel.state, "WindowOpen")
            verify(!panel.transitions[0].running && !panel.transitions[1].running, "no transition from the base state")
            verify(tls[1].enabled && tls[1].animations[0].running)
            tryVerify(function () { return !tls[1].animations[0].running }, 3000)
            compare(button.children[0].rotation, 180)
            mouseClick(button, button.width / 2, button.height / 2)
            compare(panel.state, "WindowOpen")
            verify(!tls[1].animations[0].running, "a later click starts nothing")

            panel.state = "WindowClosed"
            verify(panel.transitions[1].running, "open to closed")
            verify(tls[0].animations[0].running)
            verify(!tls[1].enabled && !tls[1].animations[0].running)
            tryVerify(function () { return !panel.transitions[1].running }, 4000)
            compare(bg.anchors.topMargin, 0)
            compare(button.height, 62)
        }

        // --- toolbar kit -------------------------------------------------------

        function test_toolbarBackgroundLife() {
            var tb = createTemporaryObject(toolbarBackground, scene, { x: 100, y: 300 })
            var bg = tb.children[0]
            var tab = bg.children[0]
            var icon = tab.children[0]
            compare(tb.state, "Closed")
            compare(bg.x, 980)
            compare(icon.rotation, 90)
            // The first delay to run out opens the strip; entering "Open" stops the
            // other one, which then changes nothing.
            tryCompare(tb, "state", "Open", 2000)
            var delays = timelines(tb)
            verify(!delays[0].animations[0].running && !delays[1].animations[0].running)
            tryCompare(bg, "x", 0, 2000)
            wait(1200)
            compare(tb.state, "Open")
        }

        function test_toolbarTab() {
            var tb = createTemporaryObject(toolbarBackground, scene, { x: 100, y: 300 })
            var bg = tb.children[0]
            var tab = bg.children[0]
            mouseClick(tab, 10, 26)
            compare(tb.state, "Closed", "released then clicked")
            wait(300)
            compare(bg.x, 980)

            mousePress(tab, 10, 26)
            mouseMove(tab, -300, 26, -1, Qt.LeftButton)
            mouseRelease(tab, -300, 26)
            compare(tb.state, "Open")
            compare(tab.children[0].rotation, 270)
            tryCompare(bg, "x", 0, 2000)
            wait(1200)
            compare(tb.state, "Open", "nothing leaves Open by itself")

            tb.width = 700
            compare(bg.width, 700)
            compare(bg.x, 0)
        }

        function test_toolbarAndSpacer() {
            var t = createTemporaryObject(toolbar, scene)
            compare(Qt.size(t.width, t.height), Qt.size(680, 52))
            compare(String(t.color), "#4b5c63")
            compare(t._sidePadding, 10)
            var threw = false
            try { t._sidePadding = 3 } catch (e) { threw = true }
            verify(threw)
            compare(t._sidePadding, 10)
            var s = createTemporaryObject(spacer, scene)
            compare(Qt.size(s.width, s.height), Qt.size(2, 40))
        }

        // --- overlap spin box --------------------------------------------------

        function test_overlapSteps_data() {
            return [
                { tag: "up from 50", start: 50, key: Qt.Key_Up, expected: 55 },
                { tag: "down from 50", start: 50, key: Qt.Key_Down, expected: 45 },
                { tag: "up from 100", start: 100, key: Qt.Key_Up, expected: 100 },
                { tag: "down from 0", start: 0, key: Qt.Key_Down, expected: 0 }
            ]
        }
        function test_overlapSteps(data) {
            var o = createTemporaryObject(overlap, scene, { x: 400, y: 700 })
            compare(o.value, 50)
            o.value = data.start
            o.forceActiveFocus()
            keyClick(data.key)
            compare(o.value, data.expected)
        }

        // The two 30-wide indicators overlap across the whole 20-wide control; a
        // press there lands on "+", and the rest of "-" is outside the control.
        function test_overlapPointer() {
            var o = createTemporaryObject(overlap, scene, { x: 400, y: 700 })
            mouseClick(o, 10, 21)
            compare(o.value, 55)
        }

        function test_overlapGeometryWheelAndTyping() {
            var o = createTemporaryObject(overlap, scene, { x: 400, y: 700 })
            compare(Qt.rect(o.up.indicator.x, o.up.indicator.y, o.up.indicator.width, o.up.indicator.height), Qt.rect(-10, 0, 30, 42))
            compare(Qt.rect(o.down.indicator.x, o.down.indicator.y, o.down.indicator.width, o.down.indicator.height), Qt.rect(0, 0, 30, 42))
            o.height = 50
            compare(o.up.indicator.height, 50)
            compare(o.down.indicator.height, 50)

            mouseWheel(o, 10, 20, 0, 120)
            compare(o.value, 55)
            mouseWheel(o, 10, 20, 0, -120)
            compare(o.value, 50)

            // The sign is refused by the field: "-20" reads 20.
            var cases = [["150", 100], ["-20", 20], ["33", 33]]
            for (var i = 0; i < cases.length; ++i) {
                o.contentItem.forceActiveFocus()
                o.contentItem.selectAll()
                for (var k = 0; k < cases[i][0].length; ++k)
                    keyClick(cases[i][0][k])
                keyClick(Qt.Key_Return)
                compare(o.value, cases[i][1], "typed " + cases[i][0])
            }
        }
    }
}
