import QtQuick
import QtTest
import CustomStyles
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import "pixels.js" as Pixels

Item {
    id: scene
    width: 400
    height: 300

    Component { id: arrowButton; ArrowButton {} }
    Component { id: arrowUpDownButton; ArrowUpDownButton {} }
    Component { id: leftRightStack; ArrowLeftRightStack {} }
    Component { id: upDownStack; ArrowUpDownStack {} }
    Component { id: incDecButton; IncDecButton {} }
    Component { id: incDecStack; IncDecStack {} }
    Component { id: holderComp; Item {} }

    SignalSpy { id: firstSpy }
    SignalSpy { id: secondSpy }

    TestCase {
        id: testCase
        name: "Steppers"
        when: windowShown

        function init() {
            firstSpy.clear()
            secondSpy.clear()
        }

        function buttonsOf(stack) {
            var column = stack.children[0]
            return [column.children[0], column.children[1]]
        }

        function test_stackGeometry_data() {
            return [
                { tag: "left-right default", comp: leftRightStack, props: {}, sizes: [[38, 25], [38, 25]], second: [41, 0] },
                { tag: "up-down at 40", comp: upDownStack, props: { height: 40 }, sizes: [[30, 18], [30, 18]], second: [0, 21] },
                { tag: "inc-dec at 40", comp: incDecStack, props: { height: 40 }, sizes: [[30, 18], [30, 18]], second: [0, 21] },
                { tag: "inc-dec at 41", comp: incDecStack, props: { height: 41 }, sizes: [[30, 19], [30, 19]], second: [0, 22] },
            ]
        }

        function test_stackGeometry(data) {
            var stack = createTemporaryObject(data.comp, scene, data.props)
            var buttons = buttonsOf(stack)
            for (var i = 0; i < 2; ++i) {
                compare(buttons[i].width, data.sizes[i][0], "width of button " + i)
                compare(buttons[i].height, data.sizes[i][1], "height of button " + i)
            }
            compare(buttons[0].x, 0)
            compare(buttons[0].y, 0)
            compare(buttons[1].x, data.second[0])
            compare(buttons[1].y, data.second[1])
        }

        function test_upDownStackWithoutHeight() {
            var stack = createTemporaryObject(upDownStack, scene)
            compare(stack.height, 0)
            compare(stack.buttonHeight, -1)
            var plain = createTemporaryObject(incDecStack, scene)
            compare(plain.buttonHeight, -1)
        }

        // Points inside the triangle are white; corners of its margin box and the
        // margins themselves show the blue face.
        function test_arrowTriangle_data() {
            return [
                { tag: "right", comp: arrowButton, props: { rightArrow: true }, inside: [[12, 15], [18, 15]], outside: [[20, 7], [20, 23], [4, 15], [26, 15]] },
                { tag: "left", comp: arrowButton, props: { rightArrow: false }, inside: [[12, 15], [18, 15]], outside: [[10, 7], [10, 23], [4, 15], [26, 15]] },
                { tag: "up", comp: arrowUpDownButton, props: { upArrow: true }, inside: [[15, 12], [15, 18]], outside: [[7, 10], [23, 10], [15, 4], [15, 26]] },
                { tag: "down", comp: arrowUpDownButton, props: { upArrow: false }, inside: [[15, 12], [15, 18]], outside: [[7, 20], [23, 20], [15, 4], [15, 26]] },
            ]
        }

        function test_arrowTriangle(data) {
            var button = createTemporaryObject(data.comp, scene, data.props)
            verify(FrameProbe.waitForFrame(button), "no frame drawn")
            var image = grabImage(button)
            for (var p of data.inside)
                Pixels.check(testCase, image, p[0], p[1], "white", "triangle")
            for (var q of data.outside)
                Pixels.check(testCase, image, q[0], q[1], Colors.or_blue, "face")
            Pixels.check(testCase, image, 15, 0, "white", "outline", 40)
        }

        function test_incDecSign_data() {
            return [
                { tag: "plus", increase: true, vertical: "white" },
                { tag: "minus", increase: false, vertical: Colors.or_blue },
            ]
        }

        function test_incDecSign(data) {
            var button = createTemporaryObject(incDecButton, scene, { increase: data.increase })
            compare(button.width, 30)
            compare(button.height, 30)
            verify(FrameProbe.waitForFrame(button), "no frame drawn")
            var image = grabImage(button)
            // A 2 px stroke through the middle of a 15 px sign.
            var across = [13, 14, 15, 16]
            Pixels.checkAny(testCase, image, across.map(y => [9, y]), "white", "horizontal stroke")
            Pixels.checkAny(testCase, image, across.map(y => [21, y]), "white", "horizontal stroke")
            if (data.increase) {
                Pixels.checkAny(testCase, image, across.map(x => [x, 9]), "white", "vertical stroke")
                Pixels.checkAny(testCase, image, across.map(x => [x, 21]), "white", "vertical stroke")
            } else {
                for (var x of across)
                    Pixels.check(testCase, image, x, 10, Colors.or_blue, "no vertical stroke")
            }
            Pixels.check(testCase, image, 5, 15, Colors.or_blue, "outside the sign")
        }

        function test_clicksAndDisabling_data() {
            return [
                { tag: "left-right", comp: leftRightStack, props: { width: 80, height: 25 }, signals: ["leftPress", "rightPress"], enables: ["leftEnabled", "rightEnabled"] },
                { tag: "up-down", comp: upDownStack, props: { height: 40 }, signals: ["increase", "decrease"], enables: ["upEnabled", "downEnabled"] },
                { tag: "inc-dec", comp: incDecStack, props: { height: 40 }, signals: ["increase", "decrease"], enables: ["increaseEnabled", "decreaseEnabled"] },
            ]
        }

        function test_clicksAndDisabling(data) {
            for (var off = 0; off < 2; ++off) {
                var stack = createTemporaryObject(data.comp, scene, data.props)
                var buttons = buttonsOf(stack)
                var spies = [firstSpy, secondSpy]
                for (var i = 0; i < 2; ++i) {
                    spies[i].clear()
                    spies[i].target = stack
                    spies[i].signalName = data.signals[i]
                }
                // One click, one signal, on the rounded border as well.
                mouseClick(buttons[0], 1, 1)
                mouseClick(buttons[1])
                compare(firstSpy.count, 1)
                compare(secondSpy.count, 1)

                stack[data.enables[off]] = false
                compare(buttons[off].opacity, 0.5)
                compare(buttons[1 - off].opacity, 1.0)
                mouseClick(buttons[off])
                mouseClick(buttons[1 - off])
                compare(spies[off].count, 1, "the disabled button emits nothing")
                compare(spies[1 - off].count, 2, "the other one still works")
                stack.destroy()
                wait(0)
            }
        }

        function test_disabledParentDims() {
            var holder = createTemporaryObject(holderComp, scene)
            var button = incDecButton.createObject(holder)
            holder.enabled = false
            compare(button.opacity, 0.5)
        }
    }
}
