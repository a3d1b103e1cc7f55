import QtQuick
import QtQuick3D
import QtTest
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import "pixels.js" as Pixels

// The 3D page against the real backend on the embedded simulated system.
Item {
    id: scene
    width: 900
    height: 700

    Component { id: page; Item { width: 800; height: 600; CCThreeDView {} } }

    TestCase {
        name: "ThreeDViewBackend"
        when: windowShown

        function cubes(view) {
            var rootNode = view.children[0].camera.parent.parent
            for (var i = 0; i < rootNode.children.length; ++i)
                if (rootNode.children[i].objectAt !== undefined)
                    return rootNode.children[i]
            return null
        }

        function cleanupTestCase() {
            systemBackend.disconnectFromChassis()
        }

        function test_pageOnTheSimulatedHelmet() {
            SimSession.start()
            var found = systemBackend.discoveredChassisModel
            tryVerify(function () { return found.rowCount() > 0 }, 10000, "a chassis is discovered")
            var idx = found.index(0, 0)
            var name = found.data(idx, Qt.UserRole + 1)
            var address = found.data(idx, Qt.UserRole + 2)
            verify(systemBackend.performConnect(name, address))
            tryVerify(function () { return systemBackend.availableHelmetList.length > 0 }, 20000, "helmets known")
            systemBackend.selectHelmet(systemBackend.availableHelmetList[0])
            var model = systemBackend.sensor3DModel
            tryVerify(function () { return model.rowCount() === 64 }, 10000, "one row per slot")
            // The rebuilt rows start unselected; a selection change marks them.
            systemBackend.selectAllSensors()

            ConsoleProbe.clear()
            var holder = page.createObject(scene)
            compare(ConsoleProbe.lines(), ["CCThreeDView loaded"])
            var ccPage = holder.children[0]
            var view = ccPage.children[0]
            var view3D = view.children[0]
            var rep = cubes(view)
            tryCompare(rep, "count", 64)
            var populated = [], selected = 0
            for (var i = 0; i < rep.count; ++i) {
                var n = parseInt(rep.objectAt(i).objectName.split(";")[0], 10)
                if (n >= 0) {
                    populated.push(i)
                    if (rep.objectAt(i).isSelected)
                        ++selected
                }
            }
            compare(populated.length, 40)
            compare(selected, 40, "every sensor selected after connecting")

            systemBackend.deselectAllSensors()
            tryVerify(function () { return !rep.objectAt(populated[0]).isSelected })
            verify(FrameProbe.waitForFrame(view3D), "no frame drawn")

            // A visible populated cube: the one nearest the camera.
            var best = -1, bestY = -1e9
            for (i = 0; i < populated.length; ++i) {
                var c = rep.objectAt(populated[i])
                var s = view3D.mapFrom3DScene(c.scenePosition)
                var hit = view3D.pick(s.x, s.y).objectHit
                if (hit === c && c.scenePosition.y > bestY) {
                    best = populated[i]
                    bestY = c.scenePosition.y
                }
            }
            verify(best >= 0, "a populated cube can be picked")
            var cube = rep.objectAt(best)
            var p = view3D.mapFrom3DScene(cube.scenePosition)
            var colour = function () { return Pixels.rgb(grabImage(scene).pixel(Math.round(p.x), Math.round(p.y))) }
            verify(colour().b > colour().r, "blue while not selected: " + JSON.stringify(colour()))

            mouseClick(view3D, p.x, p.y)
            tryVerify(function () { return cube.isSelected }, 3000, "the tap selects")
            verify(FrameProbe.waitForFrame(view3D), "no frame drawn")
            var c1 = colour()
            verify(c1.r > c1.b + 40, "orange once selected: " + JSON.stringify(c1))

            mouseClick(view3D, p.x, p.y)
            tryVerify(function () { return !cube.isSelected }, 3000, "a second tap deselects")
            // The page goes before the session it shows.
            holder.destroy()
            wait(100)
        }
    }
}
