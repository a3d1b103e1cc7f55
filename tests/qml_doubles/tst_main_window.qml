import QtQuick
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "ShellFixture.js" as Fixture

TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    property var app: null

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
        if (app)
            app.destroy()
        app = null
        wait(0)
        Colors.colorblindMode = 0
    }

    function loaderItem(name) {
        return Fixture.find(app, name)
    }

    function test_frameAndStartup() {
        compare(app.title, "Vantrel GUI 0.12.18")
        compare(app.width, 1920)
        compare(app.height, 1080)
        compare(app.minimumWidth, 1276)
        compare(app.minimumHeight, 600)
        compare(systemBackend.callNames().filter(n => n === "checkStartupDiskUsage").length, 1)
    }

    function siblingIndex(item) {
        const list = item.parent.children
        for (let i = 0; i < list.length; ++i)
            if (list[i] === item)
                return i
        return -1
    }

    function test_overlays_data() {
        return [
            { tag: "disconnected", mode: GuiModeClass.GUI_MODE_DISCONNECTED, notes: false, reconnect: false,
              connect: true, update: false, release: false },
            { tag: "release notes", mode: GuiModeClass.GUI_MODE_RELEASE_NOTES, notes: true, reconnect: false,
              connect: false, update: false, release: true },
            { tag: "connected", mode: GuiModeClass.GUI_MODE_CONNECTED, notes: false, reconnect: false,
              connect: false, update: false, release: false },
            { tag: "analysis", mode: GuiModeClass.GUI_MODE_ANALYSIS, notes: false, reconnect: false,
              connect: false, update: false, release: false },
            { tag: "update while disconnected", mode: GuiModeClass.GUI_MODE_DISCONNECTED, notes: false, reconnect: true,
              connect: true, update: true, release: false },
            { tag: "update while connected", mode: GuiModeClass.GUI_MODE_CONNECTED, notes: false, reconnect: true,
              connect: false, update: true, release: false },
        ]
    }

    function test_overlays(data) {
        systemBackend.guiMode = data.mode
        systemBackend.showReleaseNotes = data.notes
        systemBackend.showReconnect = data.reconnect
        const connect = loaderItem("connectLoader")
        const update = loaderItem("reconnectLoader")
        const release = loaderItem("releaseNotesLoader")
        compare(connect.status === Loader.Ready, data.connect)
        compare(update.status === Loader.Ready, data.update)
        compare(release.status === Loader.Ready, data.release)
        if (data.connect && data.update)
            verify(siblingIndex(update) > siblingIndex(connect), "the update overlay lies above the connect overlay")
    }

    function test_overlayGeometryInLargeWindow() {
        app.width = 2400
        app.height = 1400
        systemBackend.showReleaseNotes = true
        systemBackend.showReconnect = true
        const connect = loaderItem("connectLoader")
        const update = loaderItem("reconnectLoader")
        const release = loaderItem("releaseNotesLoader")
        tryCompare(connect.item, "width", 2400)
        compare(connect.item.height, 1400)
        compare(update.item.width, 2400)
        compare(update.item.height, 1400)
        compare(release.item.width, 1920)
        compare(release.item.height, 1080)
        const topLeft = release.item.mapToItem(app.contentItem, 0, 0)
        compare(topLeft.x, 240)
        compare(topLeft.y, 160)
    }

    function test_enableConnectResetsTheConnectDialog() {
        const modal = Fixture.find(loaderItem("connectLoader").item, "startupModal")
        verify(modal)
        const connectButton = Fixture.find(modal, "connectButton")
        connectButton.connectionActive = true
        systemBackend.enableConnect()
        compare(connectButton.connectionActive, false)
    }

    function test_dataVisRegistry() {
        for (let i = 0; i < 9; ++i)
            app.addDataVisWindow([])
        compare(app.windowCount, 8)
        compare(app.dataVisWindows.length, 8)
        verify(app.maxDataVisReached())
        // Titles carry the numbers of the windows' data sources, handed out in order.
        const numbers = app.dataVisWindows.map(w => parseInt(w.title.replace("DataVis ", "")))
        for (let i = 1; i < 8; ++i)
            compare(numbers[i], numbers[0] + i)

        const third = app.dataVisWindows[2]
        app.closeDataVisWindow(third)
        compare(app.windowCount, 7)
        verify(app.dataVisWindows.indexOf(third) < 0)
        verify(!app.maxDataVisReached())
        app.addDataVisWindow(["s1"])
        compare(app.windowCount, 8)
        const newest = app.dataVisWindows[7]
        compare(newest.sensorList, ["s1"])
        verify(newest.visible)
    }

    // Closing by the frame goes through the window's own handler into the registry.
    function test_dataVisWindowClosedByItsFrame() {
        app.addDataVisWindow([])
        app.addDataVisWindow([])
        const first = app.dataVisWindows[0]
        let destroyed = false
        first.Component.destruction.connect(function() { destroyed = true })
        first.close()
        compare(app.windowCount, 1)
        verify(app.dataVisWindows.indexOf(first) < 0)
        tryVerify(() => destroyed)
    }

    // Refused while a recording or an HPI scan runs; otherwise the registry forgets it.
    function test_recorderClose_data() {
        return [
            { tag: "recording", recording: true, hpi: false, closes: false },
            { tag: "hpi scan", recording: false, hpi: true, closes: false },
            { tag: "idle", recording: false, hpi: false, closes: true },
        ]
    }

    function test_recorderClose(data) {
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        app.showRecorder()
        const recorder = app.recorderWindow
        systemBackend.recordingActive = data.recording
        systemBackend.hpiActive = data.hpi
        recorder.close()
        compare(app.recorderWindow === null, data.closes)
        compare(systemBackend.callsTo("resetHpi").length, data.closes ? 1 : 0)
        systemBackend.recordingActive = false
    }

    function test_settingsClosesOnDisconnect() {
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        app.showSettings()
        verify(app.settingsWindow)
        systemBackend.guiMode = GuiModeClass.GUI_MODE_DISCONNECTED
        compare(app.settingsWindow, null)
    }

    function test_closeDataVisWindowOfAStranger() {
        app.addDataVisWindow([])
        const stranger = app.createWindow("DataVisualizerBody.qml")
        let destroyed = false
        stranger.Component.destruction.connect(function() { destroyed = true })
        app.closeDataVisWindow(stranger)
        compare(app.windowCount, 1)
        tryVerify(() => destroyed)
    }

    // Each of eight windows goes at its own close, in an order unlike that of
    // opening, one with its spectrum pane on: hidden, out of the registry,
    // destroyed, and the others untouched.
    function test_eightWindowsEachCloseByTheirFrame() {
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        for (let i = 0; i < 8; ++i)
            compare(app.addDataVisWindow([]), true)
        const windows = app.dataVisWindows.slice()
        for (const w of windows)
            verify(FrameProbe.waitForFrame(w.contentItem), "no frame drawn")
        windows[5].fftSlot.active = true
        let gone = 0
        for (const w of windows)
            w.Component.destruction.connect(function() { gone++ })
        const order = [7, 0, 5, 2, 6, 1, 4, 3]
        for (let n = 0; n < order.length; ++n) {
            const w = windows[order[n]]
            const title = w.title
            w.close()
            verify(!w.visible, title + " is hidden at its close")
            compare(app.windowCount, 7 - n)
            verify(app.dataVisWindows.indexOf(w) < 0, title)
            for (const other of app.dataVisWindows)
                verify(other.visible, other.title + " stays open")
            tryVerify(() => gone === n + 1, 2000, title + " is destroyed")
        }
        compare(app.dataVisWindows.length, 0)
    }

    function test_closeWindows() {
        app.closeWindows()
        compare(app.windowCount, 0)
        compare(app.recorderWindow, null)

        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        systemBackend.recordingActive = true   // would refuse the recorder's own close
        app.addDataVisWindow([])
        app.addDataVisWindow([])
        app.showRecorder()
        app.showSettings()
        app.showAnalysisWindow()
        const analysis = app.analysisWindow
        let closeHandlers = 0
        const dvs = app.dataVisWindows
        for (let i = 0; i < dvs.length; ++i)
            dvs[i].closing.connect(function() { closeHandlers++ })
        systemBackend.closeWindows()
        compare(app.windowCount, 0)
        compare(app.dataVisWindows.length, 0)
        compare(app.recorderWindow, null)
        compare(app.settingsWindow, null)
        compare(app.analysisWindow, analysis)
        compare(closeHandlers, 0)
        wait(0)
        verify(app.analysisWindow.visible)
    }

    function test_singleWindows_data() {
        return [
            { tag: "settings", show: "showSettings", prop: "settingsWindow", title: "Settings" },
            { tag: "recorder", show: "showRecorder", prop: "recorderWindow", title: "Recorder" },
            { tag: "analysis", show: "showAnalysisWindow", prop: "analysisWindow", title: "Analysis" },
        ]
    }

    function test_singleWindows(data) {
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        app[data.show]()
        const first = app[data.prop]
        verify(first)
        compare(first.title, data.title)
        tryVerify(() => first.visible)
        app[data.show]()
        compare(app[data.prop], first)
    }

    // The header's button of a window that is open behind another brings it to
    // the front, as the X server shows it, not only the focus to it.
    function test_anOpenWindowAskedForAgainComesToTheFront_data() {
        return [
            { tag: "settings", show: "showSettings", prop: "settingsWindow", over: "showRecorder", overProp: "recorderWindow" },
            { tag: "recorder", show: "showRecorder", prop: "recorderWindow", over: "showSettings", overProp: "settingsWindow" },
            { tag: "analysis", show: "showAnalysisWindow", prop: "analysisWindow", over: "showRecorder", overProp: "recorderWindow" },
        ]
    }
    function test_anOpenWindowAskedForAgainComesToTheFront(data) {
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        app[data.show]()
        const target = app[data.prop]
        tryVerify(() => target.visible, 3000)
        app[data.over]()
        const other = app[data.overProp]
        tryVerify(() => other.visible, 3000)
        // A point both windows cover: the one opened last shows there first.
        const left = Math.max(target.x, other.x), right = Math.min(target.x + target.width, other.x + other.width)
        const top = Math.max(target.y, other.y), bottom = Math.min(target.y + target.height, other.y + other.height)
        verify(left < right && top < bottom, "the windows overlap")
        const x = Math.round((left + right) / 2), y = Math.round((top + bottom) / 2)
        tryVerify(() => WindowProbe.windowShownAt(x, y) === other, 3000, "the window opened last is in front")
        app[data.show]()
        compare(app[data.prop], target)
        tryVerify(() => WindowProbe.windowShownAt(x, y) === target, 3000, data.tag + " came to the front")
    }

    // A window opens centred on the main window, kept on the screen where
    // centring would put it past an edge.
    function test_windowsOpenCentredOnTheMainWindow_data() {
        const rows = []
        // The analysis window is as large as the screen's width: held at its left edge.
        for (const w of [{ show: "showSettings", prop: "settingsWindow", fits: true },
                         { show: "showRecorder", prop: "recorderWindow", fits: true },
                         { show: "showAnalysisWindow", prop: "analysisWindow", fits: false }]) {
            rows.push({ tag: w.prop + ", centred", show: w.show, prop: w.prop, at: [100, 60], size: [1400, 1000],
                        centred: w.fits })
            rows.push({ tag: w.prop + ", past the left and top", show: w.show, prop: w.prop, at: [-700, -500], size: [1276, 800] })
            rows.push({ tag: w.prop + ", past the right", show: w.show, prop: w.prop, at: [1200, 100], size: [1276, 800] })
        }
        return rows
    }
    function test_windowsOpenCentredOnTheMainWindow(data) {
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        app.width = data.size[0]
        app.height = data.size[1]
        app.x = data.at[0]
        app.y = data.at[1]
        tryVerify(() => app.x === data.at[0] && app.y === data.at[1], 3000, "main window moved")
        app[data.show]()
        const w = app[data.prop]
        verify(w)
        tryVerify(() => w.visible)
        const scr = app.screen
        const expect = (pos, size, own, low, room) =>
            Math.max(low, Math.min(Math.round(pos + (size - own) / 2), low + room - own))
        compare([w.x, w.y], [expect(app.x, app.width, w.width, scr.virtualX, scr.width),
                             expect(app.y, app.height, w.height, scr.virtualY, scr.height)])
        verify(w.x >= scr.virtualX && w.x + w.width <= scr.virtualX + scr.width, "on the screen: " + w.x)
        verify(w.y >= scr.virtualY && w.y + w.height <= scr.virtualY + scr.height, "on the screen: " + w.y)
        if (data.centred) {
            fuzzyCompare(w.x + w.width / 2, app.x + app.width / 2, 0.5, "centred across")
            fuzzyCompare(w.y + w.height / 2, app.y + app.height / 2, 0.5, "centred down")
        }
    }

    function test_settingsSection() {
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        app.showSettings()
        compare(app.settingsWindow.activeSection, "System")
        app.showSettings("Update")
        compare(app.settingsWindow.activeSection, "Update")
        app.showSettings("StudyBuilder")   // not offered without the BIDS feature
        compare(app.settingsWindow.activeSection, "Update")
    }

    function test_recorderVariant_data() {
        return [
            { tag: "classic", bids: false, name: "RecorderClassic" },
            { tag: "bids", bids: true, name: "Recorder" },
        ]
    }

    function test_recorderVariant(data) {
        systemBackend.bidsFeatureEnabled = data.bids
        app.showRecorder()
        verify(app.recorderWindow)
        verify(String(app.recorderWindow).indexOf(data.name + "_QMLTYPE") === 0
               || String(app.recorderWindow).indexOf(data.name + "(") === 0, String(app.recorderWindow))
    }

    function test_acceptDialog() {
        let accepted = []
        const box = app.createAcceptDialog("Title", "Text", function(flag) { accepted.push(flag) })
        verify(box)
        compare(box.boxTitle, "Title")
        compare(box.boxMessage, "Text")
        compare(box.boxIcon, "icons/QuestionCircle.svg")
        compare(Qt.colorEqual(box.boxIconColor, Colors.or_teal), true)
        compare(box.boxButtonCancelLabel, "Cancel")
        compare(box.x, Math.floor((app.screen.width - box.width) / 2))
        compare(box.y, Math.floor((app.screen.height - box.height) / 2))
        verify(box.visible)
        // A caller that enlarges the box after it was made: still centred.
        box.boxWidth = 450
        box.boxHeight = 300
        compare([box.width, box.height], [450, 300])
        // A shown window moves when the window system says so: shortly after.
        tryCompare(box, "x", Math.floor((app.screen.width - 450) / 2))
        tryCompare(box, "y", Math.floor((app.screen.height - 300) / 2))
        box.showDontShowAgain = true
        Fixture.find(box, "dontShowAgainBox").checked = true
        mouseClick(Fixture.find(box, "acceptButton"))
        compare(accepted, [true])
    }

    function test_warningDialog() {
        const box = app.createWarningDialog("Careful")
        verify(box)
        compare(box.boxTitle, "Warning")
        compare(box.boxMessage, "Careful")
        compare(box.boxButtonCancelLabel, "")
        compare(box.boxIcon, "icons/AlertIcon.svg")
        compare(Qt.colorEqual(box.boxIconColor, Colors.or_yellow_console), true)
        verify(FrameProbe.waitForFrame(box.contentItem), "no frame drawn")
        verify(!Fixture.find(box, "cancelButton").visible)
        let accepted = 0
        box.accepted.connect(function() { accepted++ })
        mouseClick(Fixture.find(box, "acceptButton"))
        compare(accepted, 1)
    }

    function test_blinkTimer() {
        let ticks = []
        app.blinkTimer.blink.connect(function(on) { ticks.push(on) })
        tryVerify(() => ticks.length >= 3, 3000)
        // The clock runs from the window's creation, so the phase met here depends on how
        // long the set-up took; what counts is that every tick flips it.
        compare(ticks.slice(0, 3), [ticks[0], !ticks[0], ticks[0]])
    }

    function test_recordTimer() {
        const timer = Fixture.find(app, "recordTimer")
        let ticks = []
        timer.blink.connect(function(on) { ticks.push({ on: on, at: Date.now() }) })
        const start = Date.now()
        systemBackend.recordingActive = true
        tryVerify(() => ticks.length >= 1, 500)
        verify(ticks[0].on === false)
        verify(ticks[0].at - start < 200)
        tryVerify(() => ticks.length >= 2, 2000)
        verify(ticks[1].on === true)
        verify(ticks[1].at - ticks[0].at >= 900)
        // Stopped after an odd number of ticks, the next recording still starts with false.
        systemBackend.recordingActive = false
        const before = ticks.length
        systemBackend.recordingActive = true
        tryVerify(() => ticks.length > before, 500)
        compare(ticks[before].on, false)
        systemBackend.recordingActive = false
    }

    function test_colorblindModeRecoloursEveryWindow() {
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        systemBackend.systemSensorStatus = SystemSensorStatusClass.SystemSensorStatusOff
        app.addDataVisWindow([])
        const probeSource = 'import QtQuick; import CustomStyles; Item { property color c: Colors.statusOrange }'
        const probes = [Qt.createQmlObject(probeSource, app.contentItem),
                        Qt.createQmlObject(probeSource, app.dataVisWindows[0].contentItem)]
        verify(Qt.colorEqual(probes[0].c, Colors.or_orange))
        verify(Qt.colorEqual(probes[1].c, Colors.or_orange))
        systemBackend.colorblindMode = 1
        compare(Colors.colorblindMode, 1)
        verify(Qt.colorEqual(probes[0].c, Colors.cb_mustardYellow))
        verify(Qt.colorEqual(probes[1].c, Colors.cb_mustardYellow))
    }

    function test_quitDuringRecording_data() {
        return [
            { tag: "OK quits", button: "acceptButton", closed: true },
            { tag: "Cancel keeps the window", button: "cancelButton", closed: false },
            { tag: "frame close keeps the window", button: "", closed: false },
        ]
    }

    function test_quitDuringRecording(data) {
        systemBackend.recordingActive = true
        app.close()
        verify(app.visible, "the close is held")
        const box = app.quitDialog
        verify(box)
        compare(box.boxTitle, "Quit")
        compare(box.boxMessage, "Recording is still active. Stop the recording and quit?")
        verify(FrameProbe.waitForFrame(box.contentItem), "no frame drawn")
        if (data.button !== "")
            mouseClick(Fixture.find(box, data.button))
        else
            box.close()
        compare(app.visible, !data.closed)
        if (data.closed)
            return

        // However the box went, the next close of the main window asks again.
        if (data.button === "cancelButton")
            tryCompare(app, "quitDialog", null)
        else
            verify(!box.visible)
        app.close()
        verify(app.visible, "the close is held again")
        verify(app.quitDialog)
        verify(app.quitDialog.visible)
        compare(app.quitDialog.boxMessage, "Recording is still active. Stop the recording and quit?")
        // Still one question, and it still quits.
        verify(FrameProbe.waitForFrame(app.quitDialog.contentItem), "no frame drawn")
        mouseClick(Fixture.find(app.quitDialog, "acceptButton"))
        compare(app.visible, false)
    }

    function test_quitWithoutRecording() {
        app.close()
        compare(app.quitDialog, null)
        compare(app.visible, false)
    }
}
