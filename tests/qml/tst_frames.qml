import QtQuick
import QtTest
import CustomStyles
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import "pixels.js" as Pixels

Item {
    id: scene
    width: 1000
    height: 700

    // What lies beneath the dialog: a plain area and one inside a flickable.
    MouseArea {
        id: beneath
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        property int presses: 0
        property int wheels: 0
        onPressed: presses += 1
        onWheel: (wheel) => { wheels += 1 }
    }
    Flickable {
        id: flick
        x: 0; y: 0; width: 120; height: 700
        contentHeight: 2000
        MouseArea {
            id: inFlick
            width: 120; height: 2000
            property int presses: 0
            onPressed: presses += 1
        }
    }

    // The dialog's host area; tests resize it rather than the window, whose
    // resizing on the X server would race the grabs.
    Item {
        id: hostArea
        width: 1000
        height: 700
    }

    Loader {
        id: host
        anchors.fill: hostArea
        active: false
        sourceComponent: Component {
            MovableModal {
                id: dialog
                property alias filler: contentFill
                Rectangle { id: contentFill; anchors.fill: parent; color: "transparent" }
            }
        }
    }

    Component { id: modalPanel; Modal {} }

    SignalSpy { id: titleSpy; signalName: "titleBarPressed" }

    TestCase {
        id: testCase
        name: "Frames"
        when: windowShown

        property var dialog: null
        function frame() { return dialog.children[1] }
        function titlebar() { return frame().children[1] }
        function closeButton() { return titlebar().children[titlebar().children.length - 1] }

        function init() {
            hostArea.width = 1000
            hostArea.height = 700
            host.active = true
            dialog = host.item
            beneath.presses = 0
            beneath.wheels = 0
            inFlick.presses = 0
            titleSpy.clear()
            titleSpy.target = dialog
            verify(FrameProbe.waitForFrame(scene), "no frame drawn")
        }

        function cleanup() {
            host.active = false
        }

        function test_modalPanel() {
            var m = createTemporaryObject(modalPanel, scene)
            compare(m.width, 150)
            compare(m.height, 50)
            compare(m.radius, 6)
            compare(m.border.color, Qt.color("#ffffff"))
            Pixels.check(testCase, grabImage(m), 75, 25, Colors.or_gray2, "panel")
        }

        function test_opensCentredWithDefaults() {
            compare(frame().width, 700)
            compare(frame().height, 520)
            compare(frame().x, 150)
            compare(frame().y, 90)
            compare(dialog.modalTital, "Untitled Modal")
            compare(titlebar().title, "Untitled Modal")
            compare(titlebar().height, 40)
            compare(dialog.closeEnabled, true)
            compare(dialog.filler.width, 700)
            compare(dialog.filler.height, 480)
            compare(dialog.filler.mapToItem(frame(), 0, 0).y, 40)
            compare(closeButton().width, 26)
            compare(closeButton().height, 26)
        }

        function test_pressesOutsideAreBlocked_data() {
            return [
                { tag: "left", button: Qt.LeftButton },
                { tag: "right", button: Qt.RightButton },
                { tag: "middle", button: Qt.MiddleButton },
            ]
        }

        function test_pressesOutsideAreBlocked(data) {
            mouseClick(scene, 900, 650, data.button)
            mouseClick(scene, 60, 300, data.button)
            compare(beneath.presses, 0)
            compare(inFlick.presses, 0)

            // A drag on the flickable under the dialog moves nothing.
            mouseDrag(scene, 60, 600, 0, -300, data.button)
            compare(flick.contentY, 0)
            compare(inFlick.presses, 0)
        }

        function test_unblockedPressesReachBeneath() {
            dialog.blockMouseEvents = false
            mouseClick(scene, 900, 650)
            mouseClick(scene, 60, 300)
            compare(beneath.presses, 1)
            compare(inFlick.presses, 1)
            // The frame itself still takes left presses on its bare surface.
            mouseClick(scene, 500, 400)
            compare(beneath.presses, 1)
        }

        function test_wheel() {
            mouseWheel(scene, 500, 400, 0, -120)
            compare(beneath.wheels, 0, "a wheel over the frame is consumed")
            mouseWheel(scene, 900, 650, 0, -120)
            compare(beneath.wheels, 1, "a wheel outside the frame reaches beneath")
        }

        function test_titlePressDimsAndReportsInOrder() {
            var order = []
            var bar = titlebar()
            bar.modalMoving.connect(function(moving) { order.push("moving " + moving) })
            bar.pressed.connect(function() { order.push("pressed") })
            mousePress(bar, 300, 20)
            compare(frame().opacity, 0.8)
            compare(order, ["moving true", "pressed"])
            compare(titleSpy.count, 1)
            mouseRelease(bar, 300, 20)
            compare(frame().opacity, 1.0)
            compare(order, ["moving true", "pressed", "moving false"])
            compare(frame().x, 150, "a click without movement leaves the frame")

            mousePress(bar, 300, 20, Qt.RightButton)
            compare(frame().opacity, 1.0)
            compare(titleSpy.count, 1)
            mouseRelease(bar, 300, 20, Qt.RightButton)
            compare(frame().x, 150)
        }

        function test_dragStopsAtTheEdges() {
            var bar = titlebar()
            mouseDrag(bar, 300, 20, -400, -300)
            compare(frame().x, 0)
            compare(frame().y, 0)
            mouseDrag(bar, 300, 20, 900, 900)
            compare(frame().x, 300)
            compare(frame().y, 180)

            // Back to the centre when the host resizes, in either direction.
            hostArea.width = 900
            compare(frame().x, 100)
            compare(frame().y, 90)
            mouseDrag(bar, 300, 20, -400, -300)
            hostArea.height = 800
            compare(frame().x, 100)
            compare(frame().y, 140)
            mouseDrag(bar, 300, 20, -400, -300)
            dialog.modalHeight = 400
            compare(frame().x, 100)
            compare(frame().y, 200)
        }

        function test_widerThanTheHostLandsAtZero() {
            dialog.modalWidth = 1200
            mouseDrag(titlebar(), 300, 20, 50, 0)
            compare(frame().x, 0)
        }

        function test_closeButton() {
            dialog.closeEnabled = false
            mouseClick(closeButton())
            verify(host.active, "the close button is off")
            mouseDrag(titlebar(), 300, 20, 30, 30)
            verify(frame().x > 150, "the bar still drags")
            dialog.closeEnabled = true
            titleSpy.clear()
            mouseClick(closeButton())
            verify(!host.active)
            compare(titleSpy.count, 0, "the close button lies above the drag area")
        }

        function test_titleAndIcon() {
            var bar = titlebar()
            var title = bar.children[1]
            var icon = bar.children[2]
            fuzzyCompare(title.x + title.width / 2, bar.width / 2, 0.5)
            compare(icon.width, 0, "no icon without a source")

            dialog.titlebarIcon = "icons/FilterIcon.svg"
            tryCompare(icon, "status", Image.Ready)
            compare(icon.x, 10)
            compare(icon.y, 10)
            compare(icon.height, 20)
            verify(icon.width > 0)
            fuzzyCompare(title.x + title.width / 2, bar.width / 2, 0.5)

            // A title wider than the bar is neither elided nor wrapped.
            dialog.modalTital = "A title far too long for a dialog frame that is seven hundred pixels wide"
            compare(title.text, dialog.modalTital)
            compare(title.lineCount, 1)
            verify(title.width > bar.width)
            fuzzyCompare(title.x + title.width / 2, bar.width / 2, 0.5)
        }

        function test_roundedTopSquareBottom() {
            var image = grabImage(scene)
            var f = frame()
            // Top corners: the frame's own corner pixel shows what lies beneath.
            Pixels.check(testCase, image, f.x, f.y, "white", "top-left corner shows the scene")
            Pixels.check(testCase, image, f.x + f.width - 1, f.y, "white", "top-right corner shows the scene")
            // Bottom corners of the bar are square: its edge line reaches the corner.
            Pixels.check(testCase, image, f.x, f.y + 39, Colors.or_gray4, "bottom-left corner", 40)
            Pixels.check(testCase, image, f.x + f.width - 1, f.y + 39, Colors.or_gray4, "bottom-right corner", 40)
            Pixels.check(testCase, image, f.x + 60, f.y + 30, Colors.or_darkblue, "bar face")
            Pixels.check(testCase, image, f.x + 60, f.y + 200, Colors.or_gray2, "frame face")
        }
    }
}
