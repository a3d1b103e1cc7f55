import QtQuick
import QtTest
import Backend
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import CustomStyles
import "ShellFixture.js" as Fixture

Item {
    id: scene
    width: 800
    height: 600

TestCase {
    id: testCase
    name: "GreyScreen"
    when: windowShown

    Component {
        id: hostComponent
        Item {
            id: host
            property int pressesBeneath: 0
            property int hoversBeneath: 0
            anchors.fill: parent
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                onPressed: host.pressesBeneath++
                onEntered: host.hoversBeneath++
            }
            GreyScreen {
                objectName: "veil"
                anchors.fill: parent
                Modal {
                    objectName: "dialog"
                    anchors.centerIn: parent
                    width: 300
                    height: 200
                }
            }
        }
    }

    Component {
        id: backgroundComponent
        BodyBackground { width: 50; height: 50 }
    }

    function veilRect(veil) {
        return Fixture.find(veil, "greyOutRectangle")
    }

    function test_fadeAndRestart() {
        const host = createTemporaryObject(hostComponent, scene)
        const veil = Fixture.find(host, "veil")
        const rect = veilRect(veil)
        compare(veil.width, 800)
        verify(Qt.colorEqual(rect.color, "#051c26"))
        compare(rect.opacity, 1)
        tryCompare(veil, "state", "backgroundOpaque", 500)
        verify(Qt.colorEqual(rect.color, "#4b5c63"))
        tryCompare(rect, "opacity", 0.804, 3000)
        // Each click makes it dark and opaque again and repeats the fade.
        for (let i = 0; i < 2; ++i) {
            mouseClick(veil, 20, 20)
            verify(veil.state === "backgroundClear" || rect.opacity > 0.99)
            tryCompare(veil, "state", "backgroundOpaque", 500)
            verify(rect.opacity > 0.95)
        }
        tryCompare(rect, "opacity", 0.804, 3000)
    }

    function test_blocksThePointer() {
        const host = createTemporaryObject(hostComponent, scene)
        const veil = Fixture.find(host, "veil")
        mouseMove(veil, 10, 10)
        mousePress(veil, 10, 10)
        mouseRelease(veil, 10, 10)
        compare(host.pressesBeneath, 0)
        compare(host.hoversBeneath, 0)
        tryCompare(veil, "state", "backgroundOpaque", 500)
        // The dialog's bare background counts as the veil.
        const dialog = Fixture.find(host, "dialog")
        mouseClick(dialog, 150, 100)
        compare(veil.state === "backgroundClear" || veilRect(veil).opacity > 0.99, true)
        compare(host.pressesBeneath, 0)
    }

    function test_veilPixels() {
        const host = createTemporaryObject(hostComponent, scene)
        const veil = Fixture.find(host, "veil")
        verify(FrameProbe.waitForFrame(veil), "no frame drawn")
        tryCompare(veilRect(veil), "opacity", 0.804, 3000)
        verify(FrameProbe.waitForFrame(veil), "no frame drawn")
        const image = grabImage(scene)
        // The test window's white shows through: 0.804 of "#4b5c63" over white.
        const expected = Qt.rgba((0.804 * 0x4b + 0.196 * 255) / 255, (0.804 * 0x5c + 0.196 * 255) / 255,
                                 (0.804 * 0x63 + 0.196 * 255) / 255, 1)
        const pixel = image.pixel(5, 5)
        verify(Math.abs(pixel.r - expected.r) < 0.02 && Math.abs(pixel.g - expected.g) < 0.02
               && Math.abs(pixel.b - expected.b) < 0.02, String(pixel))
    }

    function test_bodyBackground() {
        const background = createTemporaryObject(backgroundComponent, scene)
        verify(Qt.colorEqual(background.color, "#69777d"))
    }
}
}
