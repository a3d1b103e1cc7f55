import QtQuick
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "ShellFixture.js" as Fixture

TestCase {
    id: testCase
    name: "ControlCentre"
    when: windowShown

    property var app: null

    readonly property int noSensors: SystemSensorStatusClass.SystemSensorStatusNoSensors
    readonly property int off: SystemSensorStatusClass.SystemSensorStatusOff
    readonly property int starting: SystemSensorStatusClass.SystemSensorStatusStarting
    readonly property int started: SystemSensorStatusClass.SystemSensorStatusStarted
    readonly property int compensating: SystemSensorStatusClass.SystemSensorStatusFieldCompensating
    readonly property int ready: SystemSensorStatusClass.SystemSensorStatusReady
    readonly property int localizing: SystemSensorStatusClass.SystemSensorStatusLocalizing

    function init() {
        systemBackend.reset()
        vantrelSaveDialog.reset()
        const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/App.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        verify(app)
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
    }

    function cleanup() {
        for (const w of WindowProbe.visibleWindows())
            if (w.boxTitle !== undefined)
                w.destroy()
        app.destroy()
        app = null
        wait(0)
    }

    function part(name, root) {
        return Fixture.find(root || app, name)
    }

    function box(title) {
        return Fixture.messageBox(WindowProbe.visibleWindows(), title)
    }

    function pressButton(dialog, name) {
        verify(FrameProbe.waitForFrame(dialog.contentItem), "no frame drawn")
        mouseClick(Fixture.find(dialog, name))
    }

    function connect() {
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
    }

    function steps() {
        return ["sensorSplitButton", "initializationSplitButton", "localizeButton"].map(n => part(n))
    }

    // Status, the overriding values, and the three states and texts.
    function test_stepTable_data() {
        const counts = "Restart Sensors (3/4)|Initialize Sensors (2/3)|Localize Sensors (1/2)"
        function row(tag, status, states, texts, extra) {
            return Object.assign({ tag: tag, status: status, states: states, texts: texts || counts,
                                   errors: 0, modeChange: false, modeIndex: 0, helmet: true, localized: 1 }, extra || {})
        }
        return [
            row("no sensors", noSensors, "disabled|disabled|disabled"),
            row("off", off, "initial|disabled|disabled"),
            row("starting", starting, "thinking|disabled|disabled",
                "Restarting Sensors|Initialize Sensors (2/3)|Localize Sensors (1/2)"),
            row("started", started, "active|initial|disabled"),
            row("compensating", compensating, "active|thinking|disabled",
                "Restart Sensors (3/4)|Initializing|Localize Sensors (1/2)"),
            row("ready, none localised", ready, "active|active|initial", "Restart Sensors (3/4)|Initialize Sensors (2/3)|Localize Sensors (0/2)",
                { localized: 0 }),
            row("ready, localised", ready, "active|active|active"),
            row("localizing", localizing, "active|disabled|thinking",
                "Restart Sensors (3/4)|Initialize Sensors (2/3)|Localizing"),
            row("sensor errors while starting", starting, "error|disabled|disabled",
                "Restarting Sensors|Initialize Sensors (2/3)|Localize Sensors (1/2)", { errors: 1 }),
            row("sensor errors without sensors", noSensors, "error|disabled|disabled", counts, { errors: 2 }),
            row("axis-mode change", ready, "active|disabled|disabled", counts, { modeChange: true }),
            row("no axis mode", ready, "active|disabled|active", counts, { modeIndex: -1 }),
            row("no helmet while localizing", localizing, "active|disabled|disabled", counts, { helmet: false }),
        ]
    }

    function test_stepTable(data) {
        systemBackend.numSensorsAvailable = 4
        systemBackend.numSensorsStarted = 3
        systemBackend.numSensorsInitialized = 2
        systemBackend.numSensorsLocalized = data.localized
        systemBackend.numSensorsError = data.errors
        systemBackend.sensorModeChangeInProgress = data.modeChange
        systemBackend.sensorModeIndex = data.modeIndex
        systemBackend.hasHelmet = data.helmet
        systemBackend.systemSensorStatus = data.status
        connect()
        const buttons = steps()
        compare(buttons.map(b => b.state).join("|"), data.states)
        compare(buttons.map(b => b.displayText).join("|"), data.texts)
    }

    function test_stepsFollowTheBackend() {
        connect()
        const buttons = steps()
        compare(buttons[0].displayText, "Restart Sensors (0/0)")
        systemBackend.systemSensorStatus = off
        compare(buttons[0].state, "initial")
        systemBackend.systemSensorStatus = starting
        compare(buttons[0].state, "thinking")
        systemBackend.numSensorsStarted = 5
        systemBackend.numSensorsAvailable = 5
        systemBackend.systemSensorStatus = started
        compare(buttons[0].displayText, "Restart Sensors (5/5)")
        compare(buttons[1].state, "initial")
    }

    function test_layout() {
        connect()
        const strip = part("headerChassis")
        const extents = ["labelOneRec", "sensorSplitButton", "labelTwoRec", "initializationSplitButton",
                         "labelThreeRec", "localizeButton"].map(function(name) {
            const item = part(name)
            const p = item.mapToItem(strip, 0, 0)
            return [p.x, p.x + item.width]
        })
        compare(extents, [[20, 70], [60, 260], [270, 320], [310, 510], [520, 570], [560, 760]])
        const buttons = steps()
        verify(Qt.colorEqual(buttons[0].buttonColor, Colors.statusGreen))
        verify(Qt.colorEqual(buttons[1].buttonColor, Colors.statusBlue))
        verify(Qt.colorEqual(buttons[2].buttonColor, Colors.statusBlue))
        compare(part("ccHeader").height, 70)
        compare(part("ccFooter").height, 70)
    }

    function test_clicks() {
        systemBackend.hasHelmet = true
        systemBackend.systemSensorStatus = localizing
        connect()
        const buttons = steps()
        // Step 3 blinks; step 2 is disabled; step 1 is active.
        mouseClick(buttons[2])
        mouseClick(buttons[1])
        wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        mouseClick(buttons[0])
        compare(systemBackend.callNames().filter(n => /Sensors$/.test(n)), ["localizeSensors", "startSensors"])
    }

    // A step the backend refuses says why under its button; a refusal that no
    // click here asked for (a console command) opens nothing.
    function test_refusedStepIsToldAtItsButton() {
        systemBackend.systemSensorStatus = started
        connect()
        const buttons = steps()
        const tip = part("stepRefusal")
        systemBackend.operationRefused("Unable to enable/disable stream during lsl streaming")
        verify(!tip.opened)
        systemBackend.callHook = function (name) {
            if (name === "startSensors")
                systemBackend.operationRefused("Unable to restart sensors during lsl streaming")
            if (name === "initalizeSensors")
                systemBackend.operationRefused("Unable to initialize sensors during lsl streaming")
        }
        const cases = [[buttons[0], "Unable to restart sensors during lsl streaming"],
                       [buttons[1], "Unable to initialize sensors during lsl streaming"]]
        for (const [button, told] of cases) {
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            mouseClick(button)
            tryVerify(() => tip.opened, 1000)
            compare(tip.tooltipText, told)
            compare(tip.parent, button)
            const at = tip.contentItem.parent.mapToItem(app.contentItem, 0, 0)
            verify(at.y >= button.mapToItem(app.contentItem, 0, button.height).y, "below the button")
            tip.close()
            tryVerify(() => !tip.visible, 1000)
        }
    }

    function test_helmets_data() {
        return [
            { tag: "none", list: [], visible: false, enabled: false, selected: [] },
            { tag: "one", list: ["H1 (Slot 1)"], visible: true, enabled: false, selected: [["H1 (Slot 1)"]] },
            { tag: "two", list: ["H1 (Slot 1)", "H2 (Slot 2)"], visible: true, enabled: true, selected: [["H1 (Slot 1)"]] },
        ]
    }

    function test_helmets(data) {
        systemBackend.availableHelmetList = data.list
        connect()
        const holder = part("helmetHolder")
        compare(holder.visible, data.visible)
        compare(part("helmetSelect").enabled, data.enabled)
        compare(systemBackend.callsTo("selectHelmet"), data.selected)
        // A new list reaches the backend through the changed current text.
        systemBackend.availableHelmetList = ["H3 (Slot 3)"]
        compare(systemBackend.callsTo("selectHelmet").pop(), ["H3 (Slot 3)"])
        verify(holder.visible)
    }

    function test_emptyStripOutsideConnectedAndAnalysis_data() {
        return [
            { tag: "disconnected", mode: GuiModeClass.GUI_MODE_DISCONNECTED },
            { tag: "release notes", mode: GuiModeClass.GUI_MODE_RELEASE_NOTES },
        ]
    }

    function test_emptyStripOutsideConnectedAndAnalysis(data) {
        connect()
        systemBackend.guiMode = data.mode
        const loader = part("headerLoader")
        verify(loader.active)
        compare(loader.item, null)
        verify(Qt.colorEqual(part("ccHeader").color, Colors.or_gray2))
    }

    function enterAnalysis() {
        systemBackend.guiMode = GuiModeClass.GUI_MODE_ANALYSIS
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
    }

    function test_openRecording_data() {
        return [
            { tag: "cancelled chooser", path: "", sidecar: false, answer: "", loads: [], deletes: [], shown: "" },
            { tag: "no sidecar", path: "/r/a.fif", sidecar: false, answer: "", loads: [["/r/a.fif", true]], deletes: [],
              shown: "/r/a.fif" },
            { tag: "restore", path: "/r/a.fif", sidecar: true, answer: "acceptButton", loads: [["/r/a.fif", true]],
              deletes: [], shown: "/r/a.fif" },
            { tag: "new session", path: "/r/a.fif", sidecar: true, answer: "cancelButton", loads: [["/r/a.fif", false]],
              deletes: [["/r/a.fif"]], shown: "/r/a.fif" },
            { tag: "frame close", path: "/r/a.fif", sidecar: true, answer: "frame", loads: [], deletes: [],
              shown: "/r/a.fif" },
        ]
    }

    function test_openRecording(data) {
        enterAnalysis()
        vantrelSaveDialog.nextLoadPath = data.path
        systemBackend.analysisBackend.sidecars = data.sidecar ? [data.path] : []
        systemBackend.callHook = function(name) {
            if (name === "deleteSessionSidecar")
                verify(systemBackend.callsTo("loadAnalysisFile").length === 0, "deleted before loading")
        }
        mouseClick(part("folderButton"))
        compare(vantrelSaveDialog.calls.map(c => c.args), [["FIF files (*.fif)"]])
        compare(part("fileSelectInput").displayText, data.shown)
        if (data.sidecar) {
            const question = box("Restore session")
            verify(question)
            compare(question.boxMessage, "A previous session was found for this file. Restore filters, bad sensors, and HFC settings, or start a new session (the saved session will be deleted)?")
            compare(question.boxButtonAcceptLabel, "Restore")
            compare(question.boxButtonCancelLabel, "New Session")
            compare(question.width, 450)
            compare(question.height, 200)
            // Opened centred as the other boxes are, at the size it was given:
            // where it stays, with no move after it is shown.
            compare(question.x, question.screen.virtualX + Math.floor((question.screen.width - 450) / 2))
            compare(question.y, question.screen.virtualY + Math.floor((question.screen.height - 200) / 2))
            if (data.answer === "frame")
                question.close()
            else
                pressButton(question, data.answer)
        }
        compare(systemBackend.callsTo("loadAnalysisFile"), data.loads)
        compare(systemBackend.callsTo("deleteSessionSidecar"), data.deletes)
    }

    // A restore question that cannot be made loads nothing; the path stays shown.
    function test_openRecordingWithoutAQuestionBox() {
        const component = Qt.createComponent("FailingDialogsShell.qml")
        compare(component.status, Component.Ready, component.errorString())
        const shell = component.createObject(null)
        verify(shell)
        try {
            systemBackend.guiMode = GuiModeClass.GUI_MODE_ANALYSIS
            verify(FrameProbe.waitForFrame(shell.contentItem), "no frame drawn")
            vantrelSaveDialog.nextLoadPath = "/r/a.fif"
            systemBackend.analysisBackend.sidecars = ["/r/a.fif"]
            mouseClick(part("folderButton", shell))
            compare(shell.dialogRequests, ["Restore session"])
            compare(part("fileSelectInput", shell).displayText, "/r/a.fif")
            compare(systemBackend.callsTo("loadAnalysisFile"), [])
            compare(systemBackend.callsTo("deleteSessionSidecar"), [])
        } finally {
            shell.destroy()
            wait(0)
        }
    }

    function test_loadingDisablesTheFolderButton() {
        enterAnalysis()
        const button = part("folderButton")
        const spinner = part("loadingIndicator")
        verify(button.enabled)
        verify(!spinner.visible)
        systemBackend.analysisBackend.fileLoading = true
        verify(!button.enabled)
        compare(button.children[button.children.length - 1].state, "disabled")
        verify(spinner.visible && spinner.running)
        vantrelSaveDialog.nextLoadPath = "/r/b.fif"
        mouseClick(button)
        compare(vantrelSaveDialog.calls.length, 0)
        systemBackend.analysisBackend.fileLoading = false
        verify(button.enabled)
        verify(!spinner.visible)
    }

    function test_reenteringAnalysisShowsAnEmptyPath() {
        enterAnalysis()
        vantrelSaveDialog.nextLoadPath = "/r/c.fif"
        mouseClick(part("folderButton"))
        compare(part("fileSelectInput").displayText, "/r/c.fif")
        systemBackend.guiMode = GuiModeClass.GUI_MODE_DISCONNECTED
        enterAnalysis()
        compare(part("fileSelectInput").displayText, "")
    }

    function openPowerMenu() {
        mouseClick(part("powerButton"))
        const menu = part(systemBackend.guiMode === GuiModeClass.GUI_MODE_ANALYSIS ? "offlinePowerMenu" : "powerMenu")
        tryVerify(() => menu.opened)
        tryCompare(menu, "opacity", 1)
        return menu
    }

    function test_powerMenuByMode_data() {
        return [
            { tag: "connected", mode: GuiModeClass.GUI_MODE_CONNECTED, texts: ["Disconnect", "Reboot", "Power Off"],
              enabled: [true, true, true] },
            { tag: "disconnected", mode: GuiModeClass.GUI_MODE_DISCONNECTED, texts: ["Disconnect", "Reboot", "Power Off"],
              enabled: [true, false, false] },
            { tag: "release notes", mode: GuiModeClass.GUI_MODE_RELEASE_NOTES, texts: ["Disconnect", "Reboot", "Power Off"],
              enabled: [true, false, false] },
            { tag: "analysis", mode: GuiModeClass.GUI_MODE_ANALYSIS, texts: ["Disconnect"], enabled: [true] },
        ]
    }

    function test_powerMenuByMode(data) {
        systemBackend.guiMode = data.mode
        // The overlay of the disconnected modes lies over the footer: open the menu directly.
        const menuName = data.mode === GuiModeClass.GUI_MODE_ANALYSIS ? "offlinePowerMenu" : "powerMenu"
        const menu = part(menuName)
        const button = part("powerButton")
        menu.popup(button.x - menu.width + button.width, button.y - menu.height)
        tryVerify(() => menu.opened)
        const texts = [], enabled = []
        for (let i = 0; i < menu.count; ++i) {
            texts.push(menu.itemAt(i).text)
            enabled.push(menu.itemAt(i).enabled)
        }
        compare(texts, data.texts)
        compare(enabled, data.enabled)
        // Disabled entries are drawn at 0.3.
        for (let i = 0; i < menu.count; ++i)
            compare(menu.itemAt(i).contentItem.children[1].opacity, data.enabled[i] ? 1 : 0.3)
        // Its right edge on the button's right edge, its bottom on the button's top.
        tryCompare(menu, "scale", 1)
        const footer = part("ccFooter")
        const topLeft = menu.contentItem.parent.mapToItem(footer, 0, 0)
        compare(Math.round(topLeft.x + menu.width), Math.round(button.x + button.width))
        compare(Math.round(topLeft.y + menu.height), Math.round(button.y))
        menu.close()
    }

    function test_powerActions_data() {
        return [
            { tag: "disconnect OK", entry: 0, title: "Disconnect", text: "Are you sure you want to disconnect from the system?",
              answer: "acceptButton", calls: [["disconnectFromChassis", []]] },
            { tag: "reboot OK", entry: 1, title: "Reboot", text: "Are you sure you want to reboot the system?",
              answer: "acceptButton", calls: [["performReboot", [false]]] },
            { tag: "power off OK", entry: 2, title: "Power Off", text: "Are you sure you want to power off the system?",
              answer: "acceptButton", calls: [["performReboot", [true]]] },
            { tag: "reboot Cancel", entry: 1, title: "Reboot", text: "Are you sure you want to reboot the system?",
              answer: "cancelButton", calls: [] },
            { tag: "disconnect frame close", entry: 0, title: "Disconnect",
              text: "Are you sure you want to disconnect from the system?", answer: "frame", calls: [] },
        ]
    }

    function test_powerActions(data) {
        connect()
        const menu = openPowerMenu()
        systemBackend.clearCalls()
        mouseClick(menu.itemAt(data.entry))
        const question = box(data.title)
        verify(question)
        compare(question.boxMessage, data.text)
        if (data.answer === "frame")
            question.close()
        else
            pressButton(question, data.answer)
        compare(systemBackend.calls.map(c => [c.name, c.args]), data.calls)
    }

    function test_powerActionsRefusedWhileRecording_data() {
        return [
            { tag: "disconnect", entry: 0, text: "Recording is still active, unable to disconnect." },
            { tag: "reboot", entry: 1, text: "Recording is still active, unable to reboot." },
            { tag: "power off", entry: 2, text: "Recording is still active, unable to power off." },
        ]
    }

    function test_powerActionsRefusedWhileRecording(data) {
        connect()
        systemBackend.recordingActive = true
        const menu = openPowerMenu()
        systemBackend.clearCalls()
        mouseClick(menu.itemAt(data.entry))
        const warning = box("Warning")
        verify(warning)
        compare(warning.boxMessage, data.text)
        const titles = WindowProbe.visibleWindows().map(w => w.boxTitle).filter(t => t !== undefined)
        compare(titles, ["Warning"], "no confirmation")
        pressButton(warning, "acceptButton")
        compare(systemBackend.calls.length, 0)
    }

    function test_analysisDisconnect() {
        enterAnalysis()
        systemBackend.analysisBackend.fileLoaded = true
        app.showAnalysisWindow()
        verify(app.analysisWindow)
        let windowAtDisconnect = "unset"
        systemBackend.callHook = function(name) {
            if (name === "disconnectAnalysisBackend")
                windowAtDisconnect = app.analysisWindow
        }
        let menu = openPowerMenu()
        compare(menu.count, 1)
        mouseClick(menu.itemAt(0))
        compare(windowAtDisconnect, null, "the analysis window closes first")
        compare(systemBackend.callsTo("disconnectAnalysisBackend").length, 1)

        // Not while a load runs.
        systemBackend.clearCalls()
        systemBackend.analysisBackend.fileLoading = true
        menu = openPowerMenu()
        verify(!menu.itemAt(0).enabled)
        compare(menu.itemAt(0).contentItem.children[1].opacity, 0.3)
        mouseClick(menu.itemAt(0))
        compare(systemBackend.callsTo("disconnectAnalysisBackend").length, 0)
        menu.close()
    }

    function test_navigation() {
        const bar = part("navigationBar")
        const pages = part("ccMainLoader")
        verify(!bar.visible)
        compare(bar.activeStr, "")
        connect()
        verify(bar.visible)
        compare(bar.activeStr, "CCChassis.qml")
        tryCompare(pages, "status", Loader.Ready)
        verify(String(pages.source).endsWith("CCChassis.qml"))
        verify(!bar.enabled, "no helmet listed")

        // The disabled bar explains itself and ignores clicks.
        const tooltip = part("helmetTooltip")
        mouseMove(bar, bar.width - 20, bar.height / 2)
        tryVerify(() => tooltip.visible)
        compare(tooltip.tooltipText, "Smart Helmet Required for 2D View")
        verify(tooltip.y < 0, "above the bar")
        mouseClick(bar, bar.width - 20, bar.height / 2)
        compare(bar.activeStr, "CCChassis.qml")
        mouseMove(app.contentItem, 5, 5)
        tryVerify(() => !tooltip.visible)

        systemBackend.availableHelmetList = ["H1 (Slot 1)"]
        verify(bar.enabled)
        mouseClick(bar, bar.width - 20, bar.height / 2)
        compare(bar.activeStr, "CCTwoDView.qml")
        tryVerify(() => String(pages.source).endsWith("CCTwoDView.qml"))

        // Leaving closes the properties panel first, then the page goes.
        const properties = part("sensorPropertiesLoader")
        properties.active = true
        let panelOpenAtUnload = "unset"
        pages.sourceChanged.connect(function() {
            if (String(pages.source) === "")
                panelOpenAtUnload = properties.active
        })
        systemBackend.guiMode = GuiModeClass.GUI_MODE_DISCONNECTED
        compare(panelOpenAtUnload, false)
        compare(bar.activeStr, "")
        compare(pages.item, null)
        verify(!bar.visible)

        connect()
        compare(bar.activeStr, "CCChassis.qml")

        enterAnalysis()
        compare(bar.activeStr, "CCFile.qml")
        verify(!bar.visible)
        tryVerify(() => String(pages.source).endsWith("CCFile.qml"))

        // Analysis mode offers the file page and the 2D helmet view, behind the hidden bar.
        const rows = []
        for (let i = 0; i < bar.model.count; ++i)
            rows.push([bar.model.get(i).displayStr, bar.model.get(i).selectVal])
        compare(rows, [["File", "CCFile.qml"], ["2D", "CCTwoDView.qml"]])
        bar.activeStr = bar.model.get(1).selectVal
        tryVerify(() => String(pages.source).endsWith("CCTwoDView.qml"))
        tryCompare(pages, "status", Loader.Ready)
        verify(!bar.visible)
    }

    function test_sensorPropertiesPanel() {
        connect()
        const properties = part("sensorPropertiesLoader")
        properties.active = true
        tryCompare(properties, "status", Loader.Ready)
        compare(properties.item.modalTital, "Selected Sensor Properties")
        compare(properties.item.modalWidth, 600)
        compare(properties.item.modalHeight, 460)
    }

    function test_startupDiskUsageWarning_data() {
        return [
            { tag: "ticked", tick: true },
            { tag: "not ticked", tick: false },
        ]
    }

    function test_startupDiskUsageWarning(data) {
        systemBackend.diskUsagePercent = 91
        systemBackend.diskThreshPercent = 80
        systemBackend.showStartupDiskUsageError = true
        const warning = box("Warning")
        verify(warning)
        compare(warning.boxMessage, "Disk utilization 91%. It is recommended to stay below 80%.")
        verify(warning.showDontShowAgain)
        verify(FrameProbe.waitForFrame(warning.contentItem), "no frame drawn")
        const tick = Fixture.find(warning, "dontShowAgainBox")
        verify(tick.visible)
        compare(Fixture.find(warning, "dontShowAgainText").text, "Don't show again")
        tick.checked = data.tick
        pressButton(warning, "acceptButton")
        compare(systemBackend.callsTo("acceptStartupDiskUsageDialog"), [[data.tick]])
    }

    function test_localizationDiskSpaceWarning() {
        connect()
        systemBackend.notEnoughDiskSpaceForLocalizationSig()
        const warning = box("Warning")
        verify(warning)
        compare(warning.boxMessage, "Not enough disk space to start localization!")
    }

    function test_upgradeQuestion() {
        connect()
        app.showSettings()
        const settings = app.settingsWindow
        systemBackend.upgradeAvailableSig()
        const question = box("System Upgrade Required")
        verify(question)
        compare(question.boxMessage, "System is not up-to-date. Perform upgrade now?")
        pressButton(question, "acceptButton")
        compare(app.settingsWindow, settings)
        compare(settings.activeSection, "Update")
    }
}
