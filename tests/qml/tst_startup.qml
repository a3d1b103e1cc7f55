import QtQuick
import QtTest
import Backend
import VantrelTest

TestCase {
    id: testCase
    name: "Startup"
    when: windowShown

    function test_backendModuleImports() {
        compare(GuiModeClass.GUI_MODE_RELEASE_NOTES, 2)
        compare(SystemStatusClass.StatusOk, 1)
    }

    function test_versions() {
        compare(systemBackend.getApplicationVersion(), "0.12.18-g18de60c")
        compare(systemBackend.getApplicationVersionSemantic(), "0.12.18")
    }

    function test_mainWindowLoads() {
        var component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/App.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = component.createObject(null)
        verify(window !== null)
        compare(window.title, "Vantrel GUI 0.12.18")
        compare(window.width, 1920)
        compare(window.height, 1080)
        verify(vantrelSaveDialog !== null)
        window.destroy()
    }

    function test_fontFamilies_data() {
        return [
            { tag: "Montserrat", family: "Montserrat", expected: "Montserrat" },
            { tag: "Montserrat Medium", family: "Montserrat Medium", expected: "Montserrat Medium" },
            { tag: "Montserrat ExtraBold", family: "Montserrat ExtraBold", expected: "Montserrat ExtraBold" },
            { tag: "Noto Sans", family: "Noto Sans", expected: "Noto Sans" },
            { tag: "Roboto Mono", family: "Roboto Mono", expected: "Roboto Mono" },
            { tag: "RobotoMono substitution", family: "RobotoMono", expected: "Roboto Mono" },
        ]
    }

    function test_fontFamilies(data) {
        verify(Qt.fontFamilies().indexOf(data.expected) >= 0, data.expected + " is registered")
        var probe = Qt.createQmlObject('import QtQuick; Text { text: "x"; font.family: "' + data.family + '" }', testCase)
        compare(FontInfoProbe.resolvedFamily(probe.font), data.expected)
        probe.destroy()
    }
}
