import QtQuick
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "ShellFixture.js" as Fixture
import "../qml/pixels.js" as Pixels
import "../qml"

// The System, Update and LSL pages against the backend double: what each
// button calls, when it is enabled, and the disk-usage meter's colours.
Item {
    id: scene
    width: 700
    height: 900

    TestCase {
        id: testCase
        name: "SettingsDevicePages"
        when: windowShown
        // Its pages are drawn inside it.
        visible: true
        width: 700
        height: 900

        // What a page sees of the main window and the settings window.
        property var order: []
        QtObject {
            id: applicationRoot
            function closeWindows() { testCase.order.push("closeWindows") }
        }
        QtObject {
            id: window
            function close() { testCase.order.push("close") }
        }
        StandInTheme { id: vantrelTheme }

        Item {
            id: host
            width: 530
            height: 900
        }

        property var page: null

        function init() {
            systemBackend.reset()
            systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
            systemBackend.connectedSystemName = "LabA"
            systemBackend.lslEnabled = false
            systemBackend.lslStartFails = false
            systemBackend.diagnosticsActive = false
            systemBackend.installParamsActive = false
            systemBackend.firmwareUpdateRequired = false
            systemBackend.diskCheckAnswers = true
            systemBackend.callHook = function (name) {
                if (name === "performUpdate" || name === "performFirmwareUpdate")
                    testCase.order.push(name)
            }
            vantrelSaveDialog.reset()
            order = []
        }

        function cleanup() {
            if (page)
                page.destroy()
            page = null
            wait(0)
        }

        function load(key) {
            const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/settingframes/SettingsFrame" + key + ".qml")
            compare(component.status, Component.Ready, component.errorString())
            page = component.createObject(host)
            verify(page)
            compare(page.width, host.width)
            verify(page.height > 0)
            return page
        }

        function find(name) {
            const item = Fixture.find(page, name)
            verify(item, name)
            return item
        }

        // ---- System page and meter ----

        function test_meterColours_data() {
            return [
                { tag: "79 green", usage: 79, colour: Colors.or_green, label: "79%" },
                { tag: "80 at the threshold: orange", usage: 80, colour: Colors.or_orange, label: "80%" },
                { tag: "94 orange", usage: 94, colour: Colors.or_orange, label: "94%" },
                { tag: "95 red", usage: 95, colour: Colors.or_red, label: "95%" },
                { tag: "0 empty", usage: 0, colour: null, label: "0%" },
            ]
        }

        function test_meterColours(data) {
            systemBackend.diskUsagePercent = data.usage
            load("System")
            const bar = find("diskUsageBar")
            const label = find("diskUsageLabel")
            compare(label.text, data.label)
            compare(systemBackend.callsTo("checkSettingsDiskUsage").length, 1)
            // After the one-second growth the bar ends at usage / 100 of the trough.
            tryCompare(bar, "width", data.usage / 100 * bar.parent.width, 3000)
            // Green until the growing bar passes the marker: wait for its last step.
            if (data.colour !== null)
                tryCompare(bar, "color", data.colour, 3000)
            const frame = find("diskUsageFrame")
            verify(FrameProbe.waitForFrame(page), "no frame drawn")
            const image = grabImage(testCase)
            if (data.colour === null) {
                const p = frame.mapToItem(testCase, 3, frame.height / 2)
                Pixels.check(testCase, image, p.x, p.y, Colors.or_gray3, "empty trough")
            } else {
                const p = bar.mapToItem(testCase, bar.width - 3, bar.height / 2)
                Pixels.check(testCase, image, p.x, p.y, data.colour, "bar end")
            }
            const marker = find("diskUsageMarker")
            compare(marker.x, 0.8 * bar.parent.width)
        }

        function test_meterThresholdFollowsTheSetting() {
            systemBackend.diskThreshPercent = 85
            systemBackend.diskUsagePercent = 95
            load("System")
            const meter = find("diskUsageMeter")
            compare(meter.errorThreshPercentage, 96)
            const bar = find("diskUsageBar")
            tryCompare(bar, "width", 0.95 * bar.parent.width, 3000)
            compare(bar.color, Colors.or_orange)
        }

        function test_meterClickRestartsTheGrowth() {
            systemBackend.diskUsagePercent = 50
            load("System")
            const label = find("diskUsageLabel")
            const bar = find("diskUsageBar")
            compare(label.text, "50%")
            tryCompare(bar, "width", 0.5 * bar.parent.width, 3000)
            // A click empties the bar at once and lets it grow again to the new value.
            systemBackend.diskUsagePercent = 60
            mouseClick(find("diskUsageFrame"))
            compare(systemBackend.callsTo("checkSettingsDiskUsage").length, 2)
            verify(bar.width < 0.5 * bar.parent.width)
            compare(label.text, "60%")
            tryCompare(bar, "width", 0.6 * bar.parent.width, 3000)
        }

        function test_meterShowsDashesUntilTheFirstSignal() {
            systemBackend.diskCheckAnswers = false
            systemBackend.diskUsagePercent = 42
            load("System")
            const label = find("diskUsageLabel")
            const bar = find("diskUsageBar")
            compare(label.text, "--%")
            wait(100)
            compare(bar.width, 0)
            systemBackend.settingsDiskUsage(42)
            compare(label.text, "42%")
            tryCompare(bar, "width", 0.42 * bar.parent.width, 3000)
        }

        function test_nameButtons_data() {
            return [
                { tag: "same as connected", text: "LabA", apply: false },
                { tag: "empty", text: "", apply: false },
                { tag: "new name", text: "LabB", apply: true },
            ]
        }

        function test_nameButtons(data) {
            load("System")
            const input = find("systemNameInput")
            compare(input.displayText, "LabA")
            input.displayText = data.text
            compare(find("applyNameButton").enabled, data.apply)
            verify(find("resetNameButton").enabled)
            if (data.apply) {
                mouseClick(find("applyNameButton"))
                compare(systemBackend.callsTo("setSystemName"), [[data.text]])
            }
            mouseClick(find("resetNameButton"))
            compare(systemBackend.callsTo("setSystemName").pop(), [""])
        }

        // A chassis named to turn its name around shows escaped; left as it is
        // it is no new name, and a name typed over it goes as typed.
        function test_aCraftedChassisNameShowsEscapedAndStaysWhole() {
            const crafted = "Lab\u202EA\u200D\nB"
            systemBackend.connectedSystemName = crafted
            load("System")
            const input = find("systemNameInput")
            compare(input.displayText, "Lab\\u202EA\\u200D\\nB")
            verify(!find("applyNameButton").enabled)
            input.displayText = "LabC"
            mouseClick(find("applyNameButton"))
            compare(systemBackend.callsTo("setSystemName"), [["LabC"]])
            systemBackend.connectedSystemName = crafted + "2"
            compare(input.displayText, "Lab\\u202EA\\u200D\\nB2")
        }

        function test_nameFieldRefilledOnRecreate() {
            load("System")
            find("systemNameInput").displayText = "Typed"
            page.destroy()
            wait(0)
            load("System")
            compare(find("systemNameInput").displayText, "LabA")
        }

        function test_generateAndUpkeep() {
            load("System")
            const generate = find("generateButton")
            verify(generate.enabled)
            mouseClick(generate)
            compare(systemBackend.callsTo("pullDiagnostics").length, 1)
            systemBackend.diagnosticsActive = true
            verify(!generate.enabled)
            systemBackend.diagnosticsActive = false
            verify(generate.enabled)
            mouseClick(find("resetWarningsButton"))
            mouseClick(find("clearCacheButton"))
            compare(systemBackend.callNames().filter(n => n === "resetWarnings" || n === "clearCache"),
                    ["resetWarnings", "clearCache"])
        }

        // Outside the connected mode no page offers a device action.
        function test_deviceActionsNeedAConnection_data() {
            return [
                { tag: "disconnected", mode: GuiModeClass.GUI_MODE_DISCONNECTED, on: false },
                { tag: "release notes", mode: GuiModeClass.GUI_MODE_RELEASE_NOTES, on: false },
                { tag: "analysis", mode: GuiModeClass.GUI_MODE_ANALYSIS, on: false },
                { tag: "connected", mode: GuiModeClass.GUI_MODE_CONNECTED, on: true },
            ]
        }

        function test_deviceActionsNeedAConnection(data) {
            systemBackend.guiMode = data.mode
            systemBackend.firmwareUpdateRequired = true
            const buttons = {
                System: ["applyNameButton", "resetNameButton", "generateButton"],
                Update: ["updateSystemButton", "updateFirmwareButton", "openParamsButton"],
                LSL: ["lslButton"]
            }
            for (const key in buttons) {
                load(key)
                if (key === "System")
                    find("systemNameInput").displayText = "Other"
                for (const name of buttons[key])
                    compare(find(name).enabled, data.on, key + " " + name)
                if (key === "System") {
                    // Settings-only actions stay.
                    verify(find("resetWarningsButton").enabled)
                    verify(find("clearCacheButton").enabled)
                }
                page.destroy()
                page = null
                wait(0)
            }
        }

        // ---- Update page ----

        function test_customPath() {
            load("Update")
            const box = find("useCustomUri")
            const field = find("customPathInput")
            const update = find("updateSystemButton")
            verify(!field.visible)
            verify(update.enabled)
            mouseClick(box)
            verify(box.checked)
            verify(field.visible)
            compare(field.displayText, "")
            verify(!update.enabled)
            field.displayText = "h"
            verify(update.enabled)
            field.displayText = "/srv/update"
            mouseClick(box)
            verify(!field.visible)
            compare(field.displayText, "")
            verify(update.enabled)
            mouseClick(update)
            compare(systemBackend.callsTo("performUpdate"), [[""]])
        }

        function test_updateButtonsCloseInOrder_data() {
            return [
                { tag: "system", button: "updateSystemButton", call: "performUpdate", uri: "http://host/x.update" },
                { tag: "firmware", button: "updateFirmwareButton", call: "performFirmwareUpdate" },
            ]
        }

        function test_updateButtonsCloseInOrder(data) {
            systemBackend.firmwareUpdateRequired = true
            load("Update")
            if (data.uri) {
                mouseClick(find("useCustomUri"))
                find("customPathInput").displayText = data.uri
            }
            mouseClick(find(data.button))
            compare(order, ["closeWindows", data.call, "close"])
            if (data.uri)
                compare(systemBackend.callsTo("performUpdate"), [[data.uri]])
        }

        function test_firmwareButtonFollowsTheBackend() {
            load("Update")
            verify(!find("updateFirmwareButton").enabled)
            systemBackend.firmwareUpdateRequired = true
            verify(find("updateFirmwareButton").enabled)
        }

        function test_parameterInstall() {
            load("Update")
            const field = find("installParamsInput")
            const install = find("installButton")
            const folder = find("openParamsButton")
            verify(!install.enabled)
            vantrelSaveDialog.nextLoadPath = "/tmp/a.params"
            mouseClick(folder)
            compare(vantrelSaveDialog.calls.map(c => c.args), [["Params files (*.params)"]])
            compare(field.displayText, "/tmp/a.params")
            verify(install.enabled)
            // A cancelled chooser keeps the chosen file.
            vantrelSaveDialog.nextLoadPath = ""
            mouseClick(folder)
            compare(field.displayText, "/tmp/a.params")
            mouseClick(install)
            compare(systemBackend.callsTo("installParameterFile"), [["/tmp/a.params"]])
            systemBackend.installParamsActive = true
            verify(!install.enabled)
            verify(!folder.enabled)
            // A page made while the install runs starts empty and disabled.
            page.destroy()
            wait(0)
            load("Update")
            compare(find("installParamsInput").displayText, "")
            verify(!find("installButton").enabled)
            verify(!find("openParamsButton").enabled)
            systemBackend.installParamsActive = false
            verify(find("openParamsButton").enabled)
        }

        // ---- LSL page ----

        function test_lslButtonFollowsTheState() {
            systemBackend.lslEnabled = true
            load("LSL")
            const button = find("lslButton")
            compare(button.displayText, "Disable LSL")
            compare(button.width, 150)
            mouseClick(button)
            compare(systemBackend.callsTo("toggleLsl").length, 1)
            compare(button.displayText, "Enable LSL")
            mouseClick(button)
            compare(button.displayText, "Disable LSL")
            systemBackend.lslEnabled = false
            compare(button.displayText, "Enable LSL")
            verify(!find("lslProblem").visible)
        }

        function test_lslFailureIsShownBesideTheButton_data() {
            return [
                { tag: "library missing", problem: "Cannot load library lsl: (liblsl.so: cannot open shared object file)",
                  shown: "LSL library not available: Cannot load library lsl: (liblsl.so: cannot open shared object file)" },
                { tag: "outlet refused", problem: "", shown: "Failed to start LSL stream: the console says why." },
            ]
        }

        function test_lslFailureIsShownBesideTheButton(data) {
            systemBackend.lslStartFails = true
            load("LSL")
            page.libraryProblem = data.problem
            const button = find("lslButton")
            const problem = find("lslProblem")
            verify(!problem.visible)
            mouseClick(button)
            compare(button.displayText, "Enable LSL")
            verify(problem.visible)
            compare(problem.text, data.shown)
            // Below the button (once the column has laid it out) and within the page, wrapped.
            tryVerify(() => problem.mapToItem(page, 0, 0).y >= button.mapToItem(page, 0, button.height).y)
            verify(problem.width <= page.width)
            // A switch-on that works clears it; a switch-off never sets it.
            systemBackend.lslStartFails = false
            mouseClick(button)
            compare(button.displayText, "Disable LSL")
            verify(!problem.visible)
            mouseClick(button)
            compare(button.displayText, "Enable LSL")
            verify(!problem.visible)
        }
    }
}
