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
        id: testCase
        name: "ComponentsModule"
        when: windowShown

        // The types come from the module's qmldir: it was read, and every name kept
        // out of the check below is one of its documents.
        function test_typesFollowTheModule() {
            var documents = ModuleProbe.documentTypes()
            verify(documents.length > Types.shownByTheInterface.length, documents.length + " documents")
            for (var i = 0; i < Types.shownByTheInterface.length; ++i)
                verify(documents.indexOf(Types.shownByTheInterface[i]) >= 0, Types.shownByTheInterface[i])
            compare(Types.names.length, documents.length - Types.shownByTheInterface.length)
        }

        function test_everyTypeByName_data() {
            return Types.names.map(function (n) { return { tag: n, name: n } })
        }
        function test_everyTypeByName(data) {
            ConsoleProbe.clear()
            failOnWarning(/.*/)
            var object = Qt.createQmlObject(Types.source(data.name), host, data.name)
            verify(object, data.name)
            if (data.name === "CCThreeDView")
                tryVerify(function () { return JSON.stringify(ConsoleProbe.lines()) === '["CCThreeDView loaded"]' },
                          2000, JSON.stringify(ConsoleProbe.lines()))
            else
                wait(30) // an absence: a warning would come within this time
            Types.checkErrorsStillShown(testCase, host, data.name)
            Types.release(testCase, object, data.name, host)
        }
    }
}
