import QtQuick
import QtQuick.Controls
import QtTest
import CustomStyles
import "qrc:/orlentaworks/Backend/ui/content/components"

Rectangle {
    id: scene
    width: 900
    height: 700
    color: "black"

    function near(c, expected) {
        var e = Qt.color(expected)
        return Math.abs(c.r - e.r) < 0.03 && Math.abs(c.g - e.g) < 0.03 && Math.abs(c.b - e.b) < 0.03
    }

    Component {
        id: holderComponent
        Item {
            x: 20
            y: 20
            width: 400
            height: 300
            property alias holder: holder
            property alias body: body
            property alias tool: tool
            VantrelWidgetHolder {
                id: holder
                height: 300
                widgetLabel: "Time\nSeries"
                toolbarContent: [
                    Rectangle { id: tool; width: 20; height: 20; anchors.verticalCenter: parent.verticalCenter },
                    DividerSingle {}
                ]
                Rectangle { id: body; width: 100; height: 100; color: "#336699" }
            }
        }
    }

    Component {
        id: footerItem
        Rectangle { width: 50; height: 20 }
    }

    Component {
        id: sectionComponent
        Item {
            x: 450
            y: 20
            width: 300
            height: 400
            property alias section: section
            property alias second: second
            SectionColumn {
                id: section
                sectionLabel: "Contact"
                Rectangle { width: parent.width; height: 40 }
                Rectangle { id: second; width: parent.width; height: 30 }
            }
        }
    }

    Component {
        id: dividerRow
        Row {
            x: 20
            y: 400
            height: 50
            property alias single: single
            property alias doubleDivider: doubleDivider
            DividerSingle { id: single }
            DividerDouble { id: doubleDivider }
        }
    }

    Component {
        id: menuComponent
        VantrelMenu {
            delegate: VantrelMenuItemSensorSelect {}
            property alias separator: separator
            property alias plain: plain
            property alias checkItem: checkItem
            property alias extendedItem: extendedItem
            property alias disabledItem: disabledItem
            VantrelMenuItemSensorSelect { id: plain; text: "Select all" }
            VantrelMenuSeparator { id: separator }
            VantrelMenuItemSensorSelect { id: checkItem; text: "Check"; checkable: true }
            VantrelMenuItemSensorSelect { id: extendedItem; text: "Select"; extended: true }
            VantrelMenuItemSensorSelect { id: disabledItem; text: "Off"; enabled: false }
            VantrelMenu {
                title: "Regions"
                VantrelMenuItemSensorSelect { text: "Left" }
            }
        }
    }

    Component {
        id: tooltipHost
        Rectangle {
            x: 300
            y: 300
            width: 120
            height: 30
            property alias tip: tip
            VantrelTooltip { id: tip; reference: parent; tooltipText: "Hi" }
        }
    }

    Component {
        id: textReference
        Text { textFormat: Text.PlainText }
    }

    Component {
        id: busyComponent
        WhiteBusyIndicator { x: 600; y: 500; width: 48; height: 48 }
    }

    TestCase {
        id: testCase
        name: "WidgetHolder"
        when: windowShown

        function test_headerAndFooter() {
            var host = createTemporaryObject(holderComponent, scene)
            var holder = host.holder
            var header = findChild(holder, "header")
            var footer = findChild(holder, "widgetFooter")
            var toolbar = findChild(holder, "widgetToolbar")
            compare(holder.width, 400)
            compare(header.height, 50)
            compare(toolbar.y, 0)
            compare(toolbar.height, 50)
            compare(footer.height, 0)
            compare(holder.contentHeight, 300 - 1 - 50)
            compare(holder.contentWidth, 398)
            holder.alignBottom = true
            compare(header.height, 60)
            compare(toolbar.y + toolbar.height, 55)
            compare(holder.contentHeight, 300 - 1 - 60)
            holder.alignBottom = false
            holder.footerContent = [createTemporaryObject(footerItem, testCase)]
            compare(footer.height, 50)
            compare(holder.contentHeight, 300 - 1 - 50 - 50)
        }

        function test_returnsToBoundsWhenContentShrinks() {
            var host = createTemporaryObject(holderComponent, scene)
            var flick = findChild(host.holder, "contentFlickable")
            host.body.width = 1000
            host.body.height = 1000
            tryCompare(flick, "contentHeight", 1000)
            flick.contentY = 1000 - flick.height
            flick.contentX = 1000 - flick.width
            host.body.height = 300
            compare(flick.contentY, 300 - flick.height)
            host.body.width = 500
            compare(flick.contentX, 500 - flick.width)
        }

        function test_scrollBarsOnlyWhenNeeded() {
            var host = createTemporaryObject(holderComponent, scene)
            var scroll = findChild(host.holder, "contentScroll")
            var v = scroll.ScrollBar.vertical
            var h = scroll.ScrollBar.horizontal
            compare(v.policy, ScrollBar.AsNeeded)
            compare(h.policy, ScrollBar.AsNeeded)
            compare(v.size, 1)
            compare(h.size, 1)
            host.body.height = 600
            tryVerify(function () { return v.size < 1 })
            compare(h.size, 1)
        }

        function test_toolbarEnabledOnlyDisablesToolbar() {
            var host = createTemporaryObject(holderComponent, scene)
            host.holder.toolbarEnabled = false
            verify(!host.tool.enabled)
            verify(host.body.enabled)
        }
    }

    TestCase {
        name: "SectionColumn"
        when: windowShown

        function test_padding() {
            var host = createTemporaryObject(sectionComponent, scene)
            var section = host.section
            var title = section.children[0].children[0]
            var check = function () {
                var col = section.children[0]
                compare(col.y, 5)
                compare(section.height, col.height + 10)
                compare(title.mapToItem(section, 0, 0).y, 5)
            }
            check()
            var before = section.height
            host.second.visible = false
            tryCompare(section, "height", before - 35)
            check()
            compare(section.__sidePadding, 10)
            // Content that follows its parent's width is inset 10 px on each side.
            compare(host.second.width, 300 - 20)
        }
    }

    TestCase {
        name: "Dividers"
        when: windowShown

        function test_sizes() {
            var row = createTemporaryObject(dividerRow, scene)
            compare(row.single.width, 2)
            compare(row.single.height, 30)
            compare(row.single.y, 10)
            compare(row.doubleDivider.width, 7)
            compare(row.doubleDivider.height, 50)
            row.height = 60
            compare(row.doubleDivider.children[0].height, 36)
            compare(row.doubleDivider.children[1].x, 5)
            verify(scene.near(grabImage(row).pixel(1, 30), Colors.or_gray4))
        }
    }

    TestCase {
        name: "Menus"
        when: windowShown

        function test_heightAndSeparator() {
            var menu = createTemporaryObject(menuComponent, scene)
            menu.popup(scene, 600, 20)
            tryCompare(menu, "opened", true)
            compare(menu.separator.height, 5)
            var items = 5 * 30 + 5
            compare(menu.height, items + 4)
            menu.separator.height = 0
            tryCompare(menu, "height", 5 * 30 + 4)
            compare(menu.width, 150)
            menu.close()
        }

        function test_itemParts() {
            var menu = createTemporaryObject(menuComponent, scene)
            menu.popup(scene, 600, 20)
            tryCompare(menu, "opened", true)
            var submenuItem = menu.itemAt(5)
            verify(submenuItem.subMenu)
            verify(submenuItem.arrow.visible)
            verify(!menu.plain.arrow.visible)
            verify(!menu.plain.indicator.visible)
            verify(menu.checkItem.indicator.visible)
            var inner = menu.checkItem.indicator.children[0].children[0]
            verify(!inner.visible)
            menu.checkItem.checked = true
            verify(inner.visible)
            var swatch = findChild(menu.extendedItem, "swatch")
            verify(swatch.visible)
            verify(Qt.colorEqual(swatch.color, "black"))
            compare(findChild(menu.extendedItem, "stateText").text, "(ERR)")
            verify(!findChild(menu.plain, "swatch").visible)
            compare(findChild(menu.disabledItem, "itemText").opacity, 0.3)
            compare(findChild(menu.plain, "itemText").opacity, 1)
            verify(Qt.colorEqual(findChild(menu.plain, "itemText").color, Colors.or_darkblue))
            menu.currentIndex = 0
            verify(menu.plain.highlighted)
            verify(Qt.colorEqual(findChild(menu.plain, "itemText").color, Colors.or_gray3))
            verify(Qt.colorEqual(menu.plain.background.color, Colors.or_darkblue))
            menu.close()
        }
    }

    TestCase {
        name: "Tooltip"
        when: windowShown

        function test_shortTextBubble() {
            var host = createTemporaryObject(tooltipHost, scene)
            var tip = host.tip
            tip.open()
            wait(100)
            verify(!tip.visible)
            tryCompare(tip, "visible", true, 1500)
            compare(tip.width, 50)
            compare(tip.x, 0)
            compare(tip.y, 30 + 2)
            // Pointer apex 30 px in, white just below its tip; bubble centre white.
            var img = grabImage(scene)
            var apex = host.mapToItem(scene, 30, 32 + 6)
            verify(scene.near(img.pixel(apex.x, apex.y), "white"))
            verify(scene.near(img.pixel(apex.x - 10, apex.y - 4), "black"))
            tip.close()
            tryCompare(tip, "visible", false)
        }

        // A text wider than the bubble's most wraps at that width; a short one keeps
        // its own width, on one line. The width is worked out once, without going
        // round through the wrapped text's own size.
        function test_textWrapsAtTheMostWidth_data() {
            return [
                { tag: "long, wrapped", text: "This system is not reachable on the network right now", most: 120,
                  width: 120, lines: 3 },
                { tag: "short, own width", text: "Saved", most: 120, lines: 1 },
                { tag: "no most, one line", text: "This system is not reachable on the network right now", most: 0,
                  lines: 1 },
            ]
        }

        function test_textWrapsAtTheMostWidth(data) {
            failOnWarning(/Binding loop/)
            var host = createTemporaryObject(tooltipHost, scene)
            var tip = host.tip
            tip.delay = 0
            tip.maximumTextWidth = data.most
            tip.tooltipText = data.text
            tip.open()
            tryCompare(tip, "visible", true)
            var text = tip.background.children[1].children[0]
            var unwrapped = createTemporaryObject(textReference, scene, { text: data.text, font: text.font })
            var own = Math.ceil(unwrapped.implicitWidth) + 16
            compare(text.width, data.width !== undefined ? data.width : own)
            verify(text.lineCount >= data.lines && text.lineCount <= data.lines + 1, text.lineCount + " lines")
            if (data.lines === 1)
                compare(text.lineCount, 1)
            // The popup takes its bubble's size at its next layout pass.
            tryCompare(tip, "width", Math.max(text.width, tip.minWidth))
            tip.close()
        }

        function test_aboveFollowsTextHeight() {
            var host = createTemporaryObject(tooltipHost, scene)
            var tip = host.tip
            tip.showBelow = false
            tip.tooltipText = "one"
            tip.delay = 0
            tip.open()
            tryCompare(tip, "visible", true)
            var oneLine = tip.height
            tip.tooltipText = "one\ntwo\nthree"
            var bubble = tip.background.children[1]
            var text = bubble.children[0]
            tryCompare(tip, "height", text.implicitHeight + 12)
            verify(tip.height > oneLine)
            compare(tip.y, -tip.height - 2)
            tip.close()
        }

        function test_hidesItselfAfterTimeout() {
            var host = createTemporaryObject(tooltipHost, scene)
            var tip = host.tip
            compare(tip.delay, 500)
            compare(tip.timeout, 4000)
            tip.timeoutInSec = 1
            tip.open()
            tryCompare(tip, "visible", true, 1500)
            tryCompare(tip, "visible", false, 2500)
        }
    }

    TestCase {
        name: "WhiteBusyIndicator"
        when: windowShown

        function test_dots() {
            var busy = createTemporaryObject(busyComponent, scene)
            var spinner = findChild(busy, "spinner")
            var dots = []
            for (var i = 0; i < spinner.children.length; ++i) {
                if (spinner.children[i].radius === 3)
                    dots.push(spinner.children[i])
            }
            compare(dots.length, 6)
            dots.sort(function (a, b) { return a.opacity - b.opacity })
            for (var d = 0; d < 6; ++d) {
                var angle = d * Math.PI / 3 - Math.PI / 2
                fuzzyCompare(dots[d].opacity, 0.15 + 0.85 * d / 5, 1e-6)
                fuzzyCompare(dots[d].x, 21 + 20 * Math.cos(angle), 1e-6)
                fuzzyCompare(dots[d].y, 21 + 20 * Math.sin(angle), 1e-6)
            }
        }

        function test_runsOnlyWhileRunningAndVisible() {
            var busy = createTemporaryObject(busyComponent, scene)
            var spinner = findChild(busy, "spinner")
            var animator = findChild(busy, "rotation")
            verify(animator)
            compare(spinner.opacity, 1)
            verify(animator.running)
            compare(animator.duration, 1200)
            verify(animator.loops < 0) // infinite
            busy.running = false
            compare(spinner.opacity, 0)
            verify(!animator.running)
            busy.running = true
            busy.visible = false
            verify(!animator.running)
            busy.visible = true
            verify(animator.running)
        }
    }
}
