import QtQuick
import QtTest
import VantrelTest
import "ComponentTypes.js" as Types

// Outside the main window the names it provides are missing: each type is still
// created, and only the expected warnings below appear.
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
        id: testCase
        name: "ComponentsModuleBare"
        when: windowShown

        // Warnings expected per type, as patterns; every other type warns nothing.
        // The names the main window provides are missing here: its blink clock for
        // the port indicator, the theme for the recorder lamp and for the icon
        // buttons that the filter rows and the paradigm list hold, and the window
        // itself for the split button, whose blink connection, with no target,
        // then falls back to its parent, which has no blink signal.
        readonly property var noBlinkClock: [/ExtIndicator.qml:\d+: ReferenceError: blinkTimer is not defined/]
        readonly property var noThemeForIcon: [/IconButton.qml:\d+: ReferenceError: vantrelTheme is not defined/]
        readonly property var expected: ({
            "SplitButton": [/SplitButton.qml:\d+:\d+: QML Connections: Detected function "onBlink" in Connections element/,
                            /SplitButton.qml:\d+: ReferenceError: applicationRoot is not defined/],
            "ExtCard": noBlinkClock,
            "ExtIndicator": noBlinkClock,
            "RecorderIndicator": [/RecorderIndicator.qml:\d+: ReferenceError: vantrelTheme is not defined/],
            "HighPassFilter": noThemeForIcon,
            "LowPassFilter": noThemeForIcon,
            "LinePassFilter": noThemeForIcon,
            "NotchFilter": noThemeForIcon,
            "IconButton2": noThemeForIcon,
            "ParadigmDropdown": noThemeForIcon
        })

        function test_everyTypeByName_data() {
            return Types.names.map(function (n) { return { tag: n, name: n } })
        }
        function test_everyTypeByName(data) {
            ConsoleProbe.clear()
            var object = Qt.createQmlObject(Types.source(data.name), host, data.name)
            verify(object, data.name)
            var want = expected[data.name] || []
            // The warnings expected, once in; an absence of more: they would come within this time.
            tryVerify(function () { return ConsoleProbe.warnings().length >= want.length }, 2000)
            wait(30)
            var got = ConsoleProbe.warnings()
            compare(got.length, want.length, "warnings: " + JSON.stringify(got))
            for (var i = 0; i < want.length; ++i)
                verify(want[i].test(got[i]), got[i] + " matches " + want[i])
            Types.checkErrorsStillShown(testCase, host, data.name)
            Types.release(testCase, object, data.name, host)
        }
    }
}
