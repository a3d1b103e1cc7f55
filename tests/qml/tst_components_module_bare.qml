import QtQuick
import QtTest
import VantrelTest
import "ComponentTypes.js" as Types

// Outside the main window the names it provides are missing: each type is still
// created, and the only warnings are the reference errors of the bindings and
// handlers that use those names.
Item {
    id: scene
    width: 1920
    height: 1100

    QtObject {
        id: fakeBackend
        property ListModel sensor3DModel: ListModel {}
        function sensorSelectToggle(n) {}
    }

    Item { id: host; anchors.fill: parent }

    TestCase {
        name: "ComponentsModuleBare"
        when: windowShown

        // Warnings expected per type, as patterns; every other type warns nothing.
        readonly property var expected: ({
            "SplitButton": [/ReferenceError: applicationRoot is not defined/],
            "ExtIndicator": [/ReferenceError: blinkTimer is not defined/],
            "ExtCard": [/ReferenceError: blinkTimer is not defined/],
            "RecorderIndicator": [/ReferenceError: vantrelTheme is not defined/],
            "IconButton2": [/ReferenceError: vantrelTheme is not defined/],
            "ParadigmDropdown": [/ReferenceError: vantrelTheme is not defined/],
            "HighPassFilter": [/ReferenceError: vantrelTheme is not defined/],
            "LowPassFilter": [/ReferenceError: vantrelTheme is not defined/],
            "LinePassFilter": [/ReferenceError: vantrelTheme is not defined/],
            "NotchFilter": [/ReferenceError: vantrelTheme is not defined/]
        })

        function test_everyTypeByName_data() {
            return Types.names.map(function (n) { return { tag: n, name: n } })
        }
        function test_everyTypeByName(data) {
            ConsoleProbe.clear()
            var object = Qt.createQmlObject(Types.source(data.name), host, data.name)
            verify(object, data.name)
            wait(30)
            var got = ConsoleProbe.warnings()
            var want = expected[data.name] || []
            compare(got.length, want.length, "warnings: " + JSON.stringify(got))
            for (var i = 0; i < want.length; ++i)
                verify(want[i].test(got[i]), got[i] + " matches " + want[i])
            object.destroy()
            wait(0)
        }
    }
}
