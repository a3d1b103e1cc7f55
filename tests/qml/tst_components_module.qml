import QtQuick
import QtTest
import VantrelTest
import "ComponentTypes.js" as Types

// Inside a main-window-like context every type is created without a warning.
Item {
    id: scene
    width: 1920
    height: 1100

    StandInHost { id: applicationRoot }
    StandInTheme { id: vantrelTheme }
    readonly property var blinkTimer: applicationRoot.blinkTimer

    QtObject {
        id: fakeBackend
        property ListModel sensor3DModel: ListModel {}
        function sensorSelectToggle(n) {}
    }

    Item { id: host; anchors.fill: parent }

    TestCase {
        name: "ComponentsModule"
        when: windowShown

        function test_everyTypeByName_data() {
            return Types.names.map(function (n) { return { tag: n, name: n } })
        }
        function test_everyTypeByName(data) {
            ConsoleProbe.clear()
            failOnWarning(/.*/)
            var object = Qt.createQmlObject(Types.source(data.name), host, data.name)
            verify(object, data.name)
            wait(30)
            if (data.name === "CCThreeDView")
                compare(ConsoleProbe.lines(), ["CCThreeDView loaded"])
            // A 3D view's render objects are freed on the GUI thread while the
            // render thread may still be drawing its last frame: off screen, and a
            // frame drawn without it, before it goes.
            if (/ThreeD/.test(data.name)) {
                object.visible = false
                waitForRendering(host)
            }
            // Gone, render thread included, before the next one is made.
            object.destroy()
            wait(100)
        }
    }
}
