import QtQuick
import QtTest
import CustomStyles
import VantrelTest
import "pixels.js" as Pixels

// Renders the gallery of every control family, saves it for CI as
// test-artifacts/ui-controls-gallery.png and reads a few named points.
Item {
    id: scene
    width: 100
    height: 100

    Component { id: galleryComponent; ControlsGallery { visible: true } }

    TestCase {
        id: testCase
        name: "Gallery"
        when: windowShown

        property var gallery: null
        property var snapshots: []

        function cleanupTestCase() {
            Colors.colorblindMode = 0
            if (gallery)
                gallery.destroy()
        }

        // Holds the blink in its on phase: the stand-in timer emits false, then true.
        function blinkOn() {
            if (gallery.blinkTimer.isOn)
                gallery.tickBlink()
            gallery.tickBlink()
            gallery.tickBlink()
            verify(gallery.blinkTimer.isOn === false)
        }

        function snapshotPalette(mode) {
            Colors.colorblindMode = mode
            blinkOn()
            verify(FrameProbe.waitForFrame(gallery.contentItem), "no frame drawn")
            var done = false
            gallery.statusRow.grabToImage(function(result) {
                testCase.snapshots.push(result)
                var urls = gallery.paletteSnapshots.slice()
                urls[mode] = result.url
                gallery.paletteSnapshots = urls
                done = true
            })
            tryVerify(function() { return done }, 5000, "snapshot of palette " + mode)
        }

        function point(item, x, y) {
            return item.mapToItem(gallery.contentItem, x, y)
        }

        function test_gallery() {
            gallery = galleryComponent.createObject(null, { scalingModel: scalingFixture.create(["acpd", "bzdemod"]) })
            tryVerify(function() { return gallery.active || gallery.visible }, 5000)
            compare(gallery.width, 1920)
            compare(gallery.height, 1080)

            snapshotPalette(1)
            snapshotPalette(2)
            Colors.colorblindMode = 0
            blinkOn()

            gallery.navigationBar.activeStr = "CCChassis.qml"
            gallery.navigationBar.activeStr = "CCTwoDView.qml"
            gallery.openDropdown.children[0].popup.open()
            gallery.menu.open()
            gallery.tooltip.open()
            tryVerify(function() { return gallery.tooltip.visible }, 3000, "tooltip shown after its delay")
            // The highlighter's slide under the second button and the popups' transitions over.
            tryCompare(gallery.navigationBar.children[1], "x", 90)
            tryVerify(function() {
                return gallery.openDropdown.children[0].popup.opened && gallery.menu.opened && gallery.tooltip.opened
            }, 3000, "the popups opened")
            verify(FrameProbe.waitForFrame(gallery.contentItem), "no frame drawn")

            var image = grabImage(gallery.contentItem)
            compare(image.width, 1920)
            compare(image.height, 1080)
            image.save(testArtifactsDir + "/ui-controls-gallery.png")

            // Status fills per palette row: the "initial" and "error" buttons.
            var rows = [gallery.statusRow, gallery.statusRowPalette1, gallery.statusRowPalette2]
            var initial = ["#d36737", "#E69F00", "#1f2937"]
            var error = ["#b3151b", "#D55E00", "#881337"]
            var active = ["#27637a", "#56B4E9", "#00DFFF"]
            for (var r = 0; r < 3; ++r) {
                var p0 = point(rows[r], 6, 20)
                Pixels.check(testCase, image, p0.x, p0.y, initial[r], "initial, palette " + r)
                var p4 = point(rows[r], 4 * 160 + 6, 20)
                Pixels.check(testCase, image, p4.x, p4.y, error[r], "error, palette " + r)
                var p1 = point(rows[r], 160 + 6, 20)
                Pixels.check(testCase, image, p1.x, p1.y, active[r], "thinking in its on phase, palette " + r)
            }

            // A disabled field's border.
            var field = gallery.disabledField
            var border = point(field, field.width / 2, 0)
            Pixels.check(testCase, image, border.x, border.y, Colors.or_gray3, "disabled field border", 40)

            // The navigation highlighter under the second button.
            var bar = gallery.navigationBar
            var face = point(bar, 95, 20)
            Pixels.check(testCase, image, face.x, face.y, Colors.or_darkblue, "highlighter face")
            var edge = point(bar, 130, 1)
            Pixels.check(testCase, image, edge.x, edge.y, Colors.or_teal, "highlighter border", 40)
            var pill = point(bar, 10, 20)
            Pixels.check(testCase, image, pill.x, pill.y, Colors.or_gray3, "pill under the first button")
        }
    }
}
