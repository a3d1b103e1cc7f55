import QtQuick
import QtQuick3D
import QtTest
import CustomStyles
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import "pixels.js" as Pixels

Item {
    id: scene
    width: 900
    height: 700

    // Stand-in backend: the model's seven roles and a recording toggle. One per
    // test, so a view on its way out never sees the next test's rows.
    Component {
        id: backendComponent
        QtObject {
            property var toggled: []
            property ListModel sensor3DModel: ListModel { dynamicRoles: true }
            function sensorSelectToggle(n) {
                toggled = toggled.concat([n])
            }
        }
    }

    Item {
        id: host
        x: 0
        y: 0
        width: 600
        height: 600
    }

    Component { id: viewComponent; ThreeDView {} }

    TestCase {
        id: testCase
        name: "ThreeDView"
        when: windowShown

        property var view
        property var fakeBackend

        // Spread apart in x and z: the camera looks along -y with +z up.
        readonly property var rows: [
            { locationName: "L101", slotPosition: Qt.vector3d(-60, 0, 40), sensorNumber: 7, isSelected: false },
            { locationName: "L102", slotPosition: Qt.vector3d(60, 0, 40), sensorNumber: -1, isSelected: false },
            { locationName: "L103", slotPosition: Qt.vector3d(-60, 0, -40), sensorNumber: 0, isSelected: true },
            { locationName: "A;B", slotPosition: Qt.vector3d(60, 0, -40), sensorNumber: 12, isSelected: false }
        ]

        function fill(rows) {
            var m = fakeBackend.sensor3DModel
            m.clear()
            for (var i = 0; i < rows.length; ++i) {
                var r = rows[i]
                m.append({
                    locationName: r.locationName,
                    slotPosition: r.slotPosition,
                    slotRotation: r.slotRotation !== undefined ? r.slotRotation : Qt.quaternion(1, 0, 0, 0),
                    sensorNumber: r.sensorNumber,
                    wasLocalized: false,
                    isSelected: r.isSelected,
                    populated: r.sensorNumber >= 0
                })
            }
        }

        function view3D() { return view.children[0] }
        function tooltip() { return view.children[1] }
        function repeater() {
            var camera = view3D().camera
            // The repeater is a sibling of the camera's parent in the scene.
            var rootNode = camera.parent.parent
            for (var i = 0; i < rootNode.children.length; ++i)
                if (rootNode.children[i].objectAt !== undefined)
                    return rootNode.children[i]
            return null
        }
        function cubeAt(i) { return repeater().objectAt(i) }
        // Pointer positions are whole pixels.
        function screenOf(i) {
            var p = view3D().mapFrom3DScene(cubeAt(i).scenePosition)
            return Qt.point(Math.round(p.x), Math.round(p.y))
        }
        // A left-button drag, slow enough for the controller to see each step.
        function drag(from, dx, dy, steps) {
            mousePress(view3D(), from.x, from.y)
            for (var i = 1; i <= steps; ++i) {
                mouseMove(view3D(), from.x + dx * i, from.y + dy * i, -1, Qt.LeftButton)
                wait(20)
            }
            mouseRelease(view3D(), from.x + dx * steps, from.y + dy * steps)
        }

        function init() {
            fakeBackend = createTemporaryObject(backendComponent, testCase)
            fill(rows)
            view = createTemporaryObject(viewComponent, host, { backend: fakeBackend })
            verify(view)
            tryVerify(function () { return repeater() && repeater().count === rows.length })
            verify(FrameProbe.waitForFrame(view3D()), "no frame drawn")
            mouseMove(scene, 880, 680)
        }

        // The view goes first and alone; its backend after it has gone. Qt Quick 3D
        // frees a view's render objects on the GUI thread while the render thread
        // may still be drawing its last frame, so every view on the host is taken
        // off screen, and a frame drawn without it, before anything is destroyed.
        function cleanup() {
            for (var i = 0; i < host.children.length; ++i)
                host.children[i].visible = false
            verify(FrameProbe.waitForFrame(host), "no frame drawn")
            if (view) {
                view.destroy()
                view = null
            }
            wait(50)
        }

        function test_cubesFollowTheModel() {
            compare(repeater().count, 4)
            for (var i = 0; i < rows.length; ++i) {
                var cube = cubeAt(i)
                verify(cube.position.fuzzyEquals(rows[i].slotPosition, 1e-4), "cube " + i + " at " + cube.position)
                compare(cube.objectName, rows[i].sensorNumber + ";" + rows[i].locationName)
                compare(cube.scale, Qt.vector3d(0.05, 0.05, 0.05))
            }
            // A turned slot turns its cube.
            var turn = Qt.quaternion(Math.SQRT1_2, 0, 0, Math.SQRT1_2)
            fakeBackend.sensor3DModel.setProperty(0, "slotRotation", turn)
            verify(cubeAt(0).rotation.fuzzyEquals(turn, 1e-4), "rotation " + cubeAt(0).rotation)
        }

        function test_cameraStartsInFront() {
            var camera = view3D().camera
            verify(camera.scenePosition.fuzzyEquals(Qt.vector3d(0, 500, 0), 1e-3), "camera at " + camera.scenePosition)
            verify(camera.forward.fuzzyEquals(Qt.vector3d(0, -1, 0), 1e-4), "looking along " + camera.forward)
            verify(camera.up.fuzzyEquals(Qt.vector3d(0, 0, 1), 1e-4), "up is " + camera.up)
        }

        function test_colours() {
            var image = grabImage(scene)
            var bg = image.pixel(590, 10)
            verify(Pixels.near(bg, Colors.or_gray3, 3), "background " + Pixels.text(bg))
            var cases = [
                { row: 0, what: "populated", check: function (c) { return c.b > c.r + 20 } },
                { row: 2, what: "selected", check: function (c) { return c.r > c.b + 40 && c.r > c.g } },
                { row: 3, what: "populated", check: function (c) { return c.b > c.r + 20 } },
                { row: 1, what: "empty", check: function (c) {
                    var bgc = Pixels.rgb(bg)
                    return Math.abs(c.r - c.g) < 16 && Math.abs(c.g - c.b) < 16 && c.r < bgc.r - 8
                } }
            ]
            for (var i = 0; i < cases.length; ++i) {
                var p = screenOf(cases[i].row)
                var c = Pixels.rgb(image.pixel(Math.round(p.x), Math.round(p.y)))
                verify(cases[i].check(c), cases[i].what + " cube " + cases[i].row + " is " + JSON.stringify(c))
            }
            compare(cubeAt(1).materials[0].opacity, 0.4)
            compare(cubeAt(0).materials[0].opacity, 1.0)
        }

        function test_selectionChangeRecolours() {
            fakeBackend.sensor3DModel.setProperty(0, "isSelected", true)
            verify(FrameProbe.waitForFrame(view3D()), "no frame drawn")
            var p = screenOf(0)
            var c = Pixels.rgb(grabImage(scene).pixel(Math.round(p.x), Math.round(p.y)))
            verify(c.r > c.b + 40, "now orange: " + JSON.stringify(c))
        }

        function test_taps_data() {
            return [
                { tag: "blue cube", row: 0, button: Qt.LeftButton, expected: [7] },
                { tag: "sensor 0", row: 2, button: Qt.LeftButton, expected: [0] },
                { tag: "empty slot", row: 1, button: Qt.LeftButton, expected: [] },
                { tag: "background", row: -1, button: Qt.LeftButton, expected: [] },
                { tag: "right button", row: 0, button: Qt.RightButton, expected: [] }
            ]
        }
        function test_taps(data) {
            var p = data.row >= 0 ? screenOf(data.row) : Qt.point(300, 560)
            mouseClick(view3D(), p.x, p.y, data.button)
            if (data.expected.length > 0) {
                tryCompare(fakeBackend, "toggled", data.expected)
            } else {
                wait(50) // an absence: a toggle would come within this time
                compare(fakeBackend.toggled, data.expected)
            }
        }

        function test_dragOrbitsAndSelectsNothing() {
            var origin = view3D().camera.parent
            var r = origin.rotation
            var before = Qt.quaternion(r.scalar, r.x, r.y, r.z)
            drag(screenOf(0), 12, 3, 10)
            tryVerify(function () { return !origin.rotation.fuzzyEquals(before, 1e-3) }, 2000, "the orbit turned")
            compare(fakeBackend.toggled, [])
        }

        function test_hoverTooltip() {
            var tip = tooltip()
            var p = screenOf(3)
            mouseMove(view3D(), p.x, p.y)
            // The pick runs on a rendered frame: slow under a loaded software renderer.
            tryVerify(function () { return tip.visible }, 15000)
            compare(tip.children[0].text, "A;B  [S12]")
            compare(tip.x, p.x + 12)
            compare(tip.y, p.y + 12)
            compare(tip.width, tip.children[0].implicitWidth + 12)

            p = screenOf(1)
            mouseMove(view3D(), p.x, p.y)
            tryCompare(tip.children[0], "text", "L102")

            p = screenOf(2)
            mouseMove(view3D(), p.x, p.y)
            tryCompare(tip.children[0], "text", "L103  [S0]")

            mouseMove(view3D(), 300, 560)
            tryVerify(function () { return !tip.visible }, 1000, "hidden over the background")

            p = screenOf(0)
            mouseMove(view3D(), p.x, p.y)
            // The pick runs on a rendered frame: slow under a loaded software renderer.
            tryVerify(function () { return tip.visible }, 15000)
            mouseMove(scene, 800, 650)
            tryVerify(function () { return !tip.visible }, 1000, "hidden once the pointer left the view")
        }

        function test_markupShownLiterally() {
            fakeBackend.sensor3DModel.setProperty(3, "locationName", "<b>X</b><img src='http://host/x.png'>")
            var p = screenOf(3)
            mouseMove(view3D(), p.x, p.y)
            tryVerify(function () { return tooltip().visible })
            compare(tooltip().children[0].text, "<b>X</b><img src='http://host/x.png'>  [S12]")
            compare(tooltip().children[0].textFormat, Text.PlainText)
        }

        function test_resetRebuildsAndKeepsCamera() {
            var origin = view3D().camera.parent
            drag(screenOf(0), -10, 0, 8)
            tryVerify(function () { return !origin.rotation.fuzzyEquals(Qt.quaternion(0, 0, Math.SQRT1_2, Math.SQRT1_2), 1e-3) })
            wait(100)
            var t = origin.rotation
            var turned = Qt.quaternion(t.scalar, t.x, t.y, t.z)
            fill([rows[0], rows[1]])
            tryCompare(repeater(), "count", 2)
            compare(cubeAt(1).objectName, "-1;L102")
            verify(origin.rotation.fuzzyEquals(turned, 1e-4), "camera kept")
            compare(view3D().camera.z, 500)
        }

        function test_noModel() {
            var v = createTemporaryObject(viewComponent, host, { backend: ({}) })
            verify(v)
            verify(FrameProbe.waitForFrame(v), "no frame drawn")
            mouseClick(v, 300, 300)
            compare(fakeBackend.toggled, [])
        }
    }
}
