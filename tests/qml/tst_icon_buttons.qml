import QtQuick
import QtTest
import CustomStyles
import "qrc:/orlentaworks/Backend/ui/content"
import "pixels.js" as Pixels

Item {
    id: scene
    width: 900
    height: 600

    // The host is found by name through the context chain. The windows of the logo
    // test are made without a parent: a window that is transient for the test's
    // own window counts as active whenever that one is.
    property Window applicationRoot: null
    Component { id: hostWindow; StandInHost { title: "host" } }
    StandInTheme { id: vantrelTheme }

    readonly property url solidIcon: Qt.resolvedUrl("SolidIcon.svg")

    Component { id: iconButton; IconButton {} }
    Component { id: borderedButton; IconButtonWithBorder {} }
    Component { id: plainHighlight; RolloverHighlight {} }
    Component {
        id: wrappedIcon
        RolloverHighlight {
            property alias icon: inner
            implicitWidth: inner.width
            implicitHeight: inner.height
            IconButton {
                id: inner
                anchors.centerIn: parent
                iconPath: scene.solidIcon
                iconWidth: 30
                height: 30
                enableClickHandler: false
                state: "blue"
            }
        }
    }
    Component {
        id: boundHighlight
        RolloverHighlight {
            property int side: 37
            rolloverPadding: 1
            width: side
            height: side
        }
    }
    Component {
        id: logoWindow
        Window {
            property alias logo: logoItem
            width: 400
            height: 100
            visible: true
            LogoComp { id: logoItem; x: 10; y: 20 }
        }
    }

    SignalSpy { id: clickSpy; signalName: "clicked" }
    SignalSpy { id: outerSpy; signalName: "clicked" }

    TestCase {
        id: testCase
        name: "IconButtons"
        when: windowShown

        function init() {
            clickSpy.clear()
            outerSpy.clear()
            clickSpy.target = null
            outerSpy.target = null
            mouseMove(scene, 890, 590)
        }

        // --- IconButton ---------------------------------------------------------

        function test_iconButtonDefaults() {
            var b = createTemporaryObject(iconButton, scene, { x: 100, y: 100, iconPath: scene.solidIcon })
            clickSpy.target = b
            compare(b.state, "disabled")
            Pixels.check(testCase, grabImage(b), 20, 20, "#69777d", "default tint")
            mouseClick(b, 20, 20)
            compare(clickSpy.count, 0)
        }

        function test_iconButtonTints_data() {
            return [
                { tag: "disabled", state: "disabled", tint: Colors.or_icon_disabled },
                { tag: "orange", state: "orange", tint: Colors.or_icon_orange },
                { tag: "red", state: "red", tint: Colors.or_icon_red },
                { tag: "green", state: "green", tint: Colors.or_icon_green },
                { tag: "blue", state: "blue", tint: Colors.or_icon_blue },
                { tag: "white", state: "white", tint: "white" },
                { tag: "base", state: "", tint: Colors.or_icon_green },
            ]
        }

        function test_iconButtonTints(data) {
            var b = createTemporaryObject(iconButton, scene, { x: 100, y: 100, iconPath: scene.solidIcon, state: data.state })
            Pixels.check(testCase, grabImage(b), 20, 20, data.tint, "tint")
        }

        function test_iconButtonDisabledColourFollows() {
            var b = createTemporaryObject(iconButton, scene, { x: 100, y: 100, iconPath: scene.solidIcon })
            b.colorDisabled = Colors.or_gray3
            Pixels.check(testCase, grabImage(b), 20, 20, Colors.or_gray3, "new disabled colour")
        }

        function test_iconButtonClicks_data() {
            return [
                { tag: "blue", state: "blue", handler: true, clicks: 1 },
                { tag: "white", state: "white", handler: true, clicks: 1 },
                { tag: "disabled", state: "disabled", handler: true, clicks: 0 },
                { tag: "blue without handler", state: "blue", handler: false, clicks: 0 },
                { tag: "green without handler", state: "green", handler: false, clicks: 0 },
            ]
        }

        function test_iconButtonClicks(data) {
            var b = createTemporaryObject(iconButton, scene, { x: 100, y: 100, iconPath: scene.solidIcon, state: data.state, enableClickHandler: data.handler })
            clickSpy.target = b
            mouseClick(b, 20, 20)
            compare(clickSpy.count, data.clicks)
        }

        function test_highlightTakesTheIconsClick() {
            var w = createTemporaryObject(wrappedIcon, scene, { x: 100, y: 100 })
            compare(w.width, 40)
            compare(w.height, 40)
            clickSpy.target = w.icon
            outerSpy.target = w
            mouseMove(w, 20, 20)
            Pixels.check(testCase, grabImage(w), 2, 20, "#CDD2D4", "highlight under the pointer")
            Pixels.check(testCase, grabImage(w), 20, 20, Colors.or_icon_blue, "icon above the highlight")
            mousePress(w, 20, 20)
            Pixels.check(testCase, grabImage(w), 2, 20, "#979fa3", "highlight while held")
            mouseRelease(w, 20, 20)
            compare(outerSpy.count, 1)
            compare(clickSpy.count, 0)
        }

        function test_disabledIconPassesThePressOn() {
            var w = createTemporaryObject(wrappedIcon, scene, { x: 100, y: 100 })
            w.icon.enableClickHandler = true
            w.icon.state = "disabled"
            clickSpy.target = w.icon
            outerSpy.target = w
            mouseClick(w, 20, 20)
            compare(clickSpy.count, 0)
            compare(outerSpy.count, 1, "the press reaches the item beneath")
        }

        function test_iconButtonSizes() {
            var plain = createTemporaryObject(iconButton, scene, { iconPath: scene.solidIcon })
            compare(plain.implicitHeight, 60)
            compare(plain.implicitWidth, 40)
            var labelled = createTemporaryObject(iconButton, scene, { iconPath: scene.solidIcon, iconLabel: "A label wider than the icon" })
            compare(labelled.implicitHeight, 60)
            var label = labelled.children[1]
            verify(label.implicitWidth > 40)
            compare(labelled.implicitWidth, label.implicitWidth)
            compare(label.height, 15)
            compare(plain.children[1].height, 0)
            compare(plain.children[1].visible, false)
        }

        function test_nonSquareIconKeepsItsShape() {
            var b = createTemporaryObject(iconButton, scene, { iconPath: "icons/OpenIcon.svg", iconWidth: 25, height: 25 })
            var image = b.children[0]
            tryCompare(image, "status", Image.Ready)
            compare(image.width, 25)
            compare(image.paintedWidth, 25)
            fuzzyCompare(image.paintedHeight, 25 * 31 / 33, 1)
        }

        // --- IconButtonWithBorder ---------------------------------------------

        function test_borderedSizes_data() {
            return [
                { tag: "default", iconHeight: 40, side: 54 },
                { tag: "power", iconHeight: 30, side: 44 },
                { tag: "title bar", iconHeight: 12, side: 26 },
            ]
        }

        function test_borderedSizes(data) {
            var b = createTemporaryObject(borderedButton, scene, { iconPath: scene.solidIcon, iconHeight: data.iconHeight })
            compare(b.implicitWidth, data.side)
            compare(b.implicitHeight, data.side)
            compare(b.width, data.side)
        }

        function test_borderedNonSquareIcon() {
            // 33 x 31: the frame follows the icon's width at the icon's height.
            var b = createTemporaryObject(borderedButton, scene, { iconPath: "icons/OpenIcon.svg", iconHeight: 31 })
            compare(b.implicitHeight, 45)
            fuzzyCompare(b.implicitWidth, 33 + 14, 1)
        }

        function checkBordered(b, colour, what) {
            var image = grabImage(b)
            Pixels.check(testCase, image, b.width / 2, 0, colour, what + " (outline)", 40)
            Pixels.check(testCase, image, b.width / 2, b.height / 2, colour, what + " (icon)")
            Pixels.check(testCase, image, 4, b.height / 2, Colors.or_darkblue, what + " (face)")
        }

        function test_borderedPointer() {
            var b = createTemporaryObject(borderedButton, scene, { x: 100, y: 100, iconPath: scene.solidIcon })
            clickSpy.target = b
            checkBordered(b, "white", "at rest")
            mouseMove(b, 27, 27)
            checkBordered(b, "#CDD2D4", "hovered")
            mousePress(b, 27, 27)
            checkBordered(b, "#979fa3", "held")
            mouseRelease(b, 27, 27)
            checkBordered(b, "#CDD2D4", "released inside")
            compare(clickSpy.count, 1)

            mousePress(b, 27, 27)
            mouseMove(b, 100, 27)
            mouseRelease(b, 100, 27)
            checkBordered(b, "white", "released outside")
            compare(clickSpy.count, 1)

            // The icon can change while shown and keeps the colour.
            mousePress(b, 27, 27)
            b.iconPath = "icons/CloseIcon.svg"
            Pixels.check(testCase, grabImage(b), b.width / 2, 0, "#979fa3", "outline after the icon change", 40)
            mouseRelease(b, 27, 27)
        }

        function test_borderedDisabled() {
            var b = createTemporaryObject(borderedButton, scene, { x: 100, y: 100, iconPath: scene.solidIcon, enabled: false })
            clickSpy.target = b
            mouseMove(b, 27, 27)
            mouseClick(b, 27, 27)
            compare(clickSpy.count, 0)
            checkBordered(b, "white", "disabled under the pointer")
        }

        // --- RolloverHighlight ------------------------------------------------

        function test_highlightPadsOnce() {
            var h = createTemporaryObject(boundHighlight, scene)
            compare(h.width, 39)
            compare(h.height, 39)
            h.side = 50
            compare(h.width, 39, "the size is fixed after completion")
            h.rolloverPadding = 10
            compare(h.width, 39)
        }

        function test_highlightDisabled() {
            var w = createTemporaryObject(wrappedIcon, scene, { x: 100, y: 100, enabled: false })
            outerSpy.target = w
            mouseMove(w, 20, 20)
            verify(!w.children[0].visible, "no highlight while disabled")
            mouseClick(w, 20, 20)
            compare(outerSpy.count, 0)
        }

        function test_highlightReleaseOutside() {
            var w = createTemporaryObject(wrappedIcon, scene, { x: 100, y: 100 })
            outerSpy.target = w
            mousePress(w, 20, 20)
            mouseMove(w, 80, 20)
            mouseRelease(w, 80, 20)
            verify(!w.children[0].visible)
            compare(outerSpy.count, 0)
        }

        // --- LogoComp ---------------------------------------------------------

        function test_logoRaisesTheMainWindow() {
            scene.applicationRoot = hostWindow.createObject(null, { visible: true })
            var second = logoWindow.createObject(null)
            var logo = second.logo
            compare(logo.height, 60)
            fuzzyCompare(logo.width, 60 * 250 / 48.02, 1)

            second.requestActivate()
            tryCompare(second, "active", true)
            verify(!applicationRoot.active)
            mouseClick(logo, 30, 30, Qt.RightButton)
            mouseClick(logo, 30, 30, Qt.MiddleButton)
            wait(100)
            verify(!applicationRoot.active, "right and middle clicks do nothing")
            mouseClick(logo, 30, 30)
            tryCompare(applicationRoot, "active", true)
            second.destroy()
            applicationRoot.destroy()
            scene.applicationRoot = null
        }
    }
}
