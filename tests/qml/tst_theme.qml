import QtQuick
import QtTest
import CustomStyles

TestCase {
    id: testCase
    name: "Theme"

    // Every token but colorblindMode, with its value in mode 0.
    readonly property var tokens: ({
        or_red: "#b3151b", or_orange: "#d36737", or_orange_darker: "#c05e32",
        or_orange_darkest: "#a9552c", or_green: "#3b9624", or_green_darker: "#2f751d",
        or_green_darkest: "#255a18", or_blue: "#27637a", or_blue_darker: "#22566b",
        or_blue_darkest: "#1d495c", or_orange_console: "#ff9329", or_yellow_console: "#F9CB41",
        or_red_console: "#e7363c", or_teal: "#52A79F",
        cb_mustardYellow: "#E69F00", cb_teal: "#27666f", cb_skyBlue: "#56B4E9",
        cb_orangeRed: "#D55E00", cb_purple: "#4b427b",
        by_charcoal: "#1f2937", by_magenta: "#D946EF", by_cyan: "#00DFFF", by_maroon: "#881337",
        statusOrange: "#d36737", statusGreen: "#3b9624", statusBlue: "#27637a", statusRed: "#b3151b",
        or_gray1: "#051c26", or_gray2: "#69777d", or_gray3: "#CDD2D4", or_gray4: "#F5F6F6",
        or_gray_clicked: "#979fa3", or_darkblue: "#4b5c63", or_darkblue_darker: "#2e3d41",
        or_darkblue_darkest: "#232d31", or_disabledbackground: "#4B5C63",
        or_disabledtext: "#69777D",
        or_icon_disabled: "#69777d", or_icon_orange: "#d36737", or_icon_orange_hover: "#c05e32",
        or_icon_orange_clicked: "#a9552c", or_icon_green: "#3b9624",
        or_icon_green_hover: "#2f751d", or_icon_green_clicked: "#255a18",
        or_icon_blue: "#27637a", or_icon_blue_hover: "#22566b", or_icon_blue_clicked: "#1d495c",
        or_icon_red: "#b3151b", or_labelcolor: "#4b5c63", or_labelcolor_hover: "#2e3d41",
        or_labelcolor_click: "#232d31", or_label: "#4b5c63",
        or_labelpixelsize: "16", or_family: "Montserrat", or_stylename: "Medium",
        or_text_color: "#ffffff",
    })

    function snapshot() {
        var values = {}
        for (var k in tokens)
            values[k] = String(Colors[k])
        return values
    }

    function cleanup() {
        Colors.colorblindMode = 0
    }

    function test_status_data() {
        var standard = ["#d36737", "#3b9624", "#27637a", "#b3151b"]
        return [
            { tag: "none", mode: 0, expected: standard },
            { tag: "red-green", mode: 1, expected: ["#E69F00", "#27666f", "#56B4E9", "#D55E00"] },
            { tag: "blue-yellow", mode: 2, expected: ["#1f2937", "#D946EF", "#00DFFF", "#881337"] },
            { tag: "out of range 3", mode: 3, expected: standard },
            { tag: "negative", mode: -1, expected: standard },
        ]
    }

    function test_status(data) {
        Colors.colorblindMode = data.mode
        var tokens = [Colors.statusOrange, Colors.statusGreen, Colors.statusBlue, Colors.statusRed]
        for (var i = 0; i < 4; ++i)
            verify(Qt.colorEqual(tokens[i], data.expected[i]),
                   "token " + i + ": " + tokens[i] + " != " + data.expected[i])
    }

    function test_modeChangesOnlyStatusTokens() {
        var before = snapshot()
        Colors.colorblindMode = 2
        var after = snapshot()
        var changed = []
        for (var k in before) {
            if (before[k] !== after[k])
                changed.push(k)
        }
        changed.sort()
        compare(changed, ["statusBlue", "statusGreen", "statusOrange", "statusRed"])
    }

    function test_paletteValues() {
        for (var k in tokens) {
            if (typeof Colors[k] === "string")
                compare(Colors[k], tokens[k], k)
            else
                verify(Qt.colorEqual(Colors[k], tokens[k]), k + ": " + Colors[k])
        }
    }

    function test_tokensAreReadOnly() {
        for (var name in tokens) {
            var before = String(Colors[name])
            var threw = false
            try {
                Colors[name] = (typeof Colors[name] === "string") ? "x" : "#123456"
            } catch (e) {
                threw = true
            }
            verify(threw, name + " accepted a write")
            compare(String(Colors[name]), before, name)
        }
        Colors.colorblindMode = 1
        compare(Colors.colorblindMode, 1)
    }

    function test_oneInstanceForBothImportForms() {
        var plain = Qt.createQmlObject("import QtQuick; import CustomStyles; QtObject { property var c: Colors }",
                                       testCase)
        var versioned = Qt.createQmlObject("import QtQuick; import CustomStyles 1.0; QtObject { property var c: Colors; property real m: FFTDefaults.vertMin }",
                                           testCase)
        verify(plain.c === versioned.c)
        verify(plain.c === Colors)
        plain.c.colorblindMode = 2
        compare(versioned.c.colorblindMode, 2)
        compare(versioned.m, 1e-15)
        plain.destroy()
        versioned.destroy()
    }

    function test_fftDefaults() {
        compare(FFTDefaults.vertMin, 1e-15)
        compare(FFTDefaults.vertMax, 1e-11)
        var threw = false
        try {
            FFTDefaults.vertMin = 1
        } catch (e) {
            threw = true
        }
        verify(threw)
        compare(FFTDefaults.vertMin, 1e-15)
    }

    function readResource(url) {
        var xhr = new XMLHttpRequest()
        xhr.open("GET", url, false)
        xhr.send()
        return xhr.responseText
    }

    function test_moduleResources() {
        compare(readResource("qrc:/qt/qml/CustomStyles/qmldir").split("\n").filter(function (l) { return l.length > 0 }), [
            "module CustomStyles",
            "linktarget CustomStylesplugin",
            "optional plugin CustomStylesplugin",
            "classname CustomStylesPlugin",
            "typeinfo CustomStyles.qmltypes",
            "prefer :/qt/qml/CustomStyles/",
            "singleton Colors 1.0 ui/imports/CustomStyles/Colors.qml",
            "singleton FFTDefaults 1.0 ui/imports/CustomStyles/FFTDefaults.qml",
        ])
        compare(readResource("qrc:/qt/qml/CustomStyles/ui/imports/CustomStyles/qmldir"), "prefer :/qt/qml/CustomStyles/\n")
        verify(readResource("qrc:/qt/qml/CustomStyles/ui/imports/CustomStyles/Colors.qml").indexOf("pragma Singleton") === 0)
    }
}
