import QtQuick
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "ShellFixture.js" as Fixture

// Both recorder windows on the backend double, created by a stand-in shell that
// records the dialogs: the controls, the record road and its dialogs, the time
// grid, the close rule and the layout. Free-form cases run in both windows.
TestCase {
    id: testCase
    name: "RecorderWindows"
    when: windowShown

    property var shell: null
    property var win: null

    function init() {
        systemBackend.reset()
        systemBackend.resetRecorder()
        vantrelSaveDialog.reset()
        vantrelSaveDialog.resetRecorder()
        const component = Qt.createComponent("RecorderShell.qml")
        compare(component.status, Component.Ready, component.errorString())
        shell = component.createObject(null)
        verify(shell)
    }

    function cleanup() {
        if (shell && shell.recorderWindow)
            shell.recorderWindow.destroy()
        if (shell)
            shell.destroy()
        shell = null
        win = null
        wait(0)
    }

    // A system ready to record: sensors localised, no HPI card (bypass on).
    function ready() {
        systemBackend.numSensorsLocalized = 10
        systemBackend.hpiConfig.hasHpi = false
    }

    function open(file) {
        win = shell.openRecorder(file)
        verify(win, "window created")
        verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
        systemBackend.clearCalls()
        return win
    }

    function part(name, root) {
        const found = Fixture.find(root || win, name)
        verify(found, name)
        return found
    }

    // Keys go to the focus window: the recorder must be the active one.
    function typeInto(input, text) {
        win.requestActivate()
        tryVerify(() => win.active, 3000)
        if (input.textBox)
            input.textBox.forceActiveFocus()
        else
            mouseClick(input, 20, input.height / 2)
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function setText(name, text) {
        part(name).displayText = text
    }

    function dialogs() {
        return shell.openDialogs()
    }

    function lastDialog() {
        const list = dialogs()
        verify(list.length > 0, "a dialog is open")
        return list[list.length - 1]
    }

    readonly property var windows: [
        { tag: "classic", file: "RecorderClassic.qml" },
        { tag: "studies window", file: "Recorder.qml" },
    ]

    // ---- frame and close rule --------------------------------------------------

    function test_frame_data() { return windows }
    function test_frame(data) {
        open(data.file)
        compare(win.title, "Recorder")
        compare([win.width, win.height], [880, 850])
        compare([win.minimumWidth, win.minimumHeight, win.maximumWidth, win.maximumHeight], [880, 850, 880, 850])
        verify(part("modeBadge").visible === false)
    }

    function test_closeRule_data() {
        return [
            { tag: "classic, recording", file: "RecorderClassic.qml", rec: true, hpi: false, closes: false, calls: [] },
            { tag: "classic, scan", file: "RecorderClassic.qml", rec: false, hpi: true, closes: false, calls: [] },
            { tag: "classic, idle", file: "RecorderClassic.qml", rec: false, hpi: false, closes: true, calls: ["resetHpi"] },
            { tag: "studies, recording", file: "Recorder.qml", rec: true, hpi: false, closes: false, calls: [] },
            { tag: "studies, scan", file: "Recorder.qml", rec: false, hpi: true, closes: false, calls: [] },
            { tag: "studies, idle", file: "Recorder.qml", rec: false, hpi: false, closes: true,
              calls: ["applyTaskChannelFilter", "resetHpi"] },
        ]
    }
    function test_closeRule(data) {
        open(data.file)
        systemBackend.recordingActive = data.rec
        systemBackend.hpiActive = data.hpi
        systemBackend.clearCalls()
        win.close()
        wait(0)
        compare(systemBackend.callNames().filter(n => n !== "disableTriggerRecorder"), data.calls)
        if (data.calls.indexOf("applyTaskChannelFilter") >= 0)
            compare(systemBackend.callsTo("applyTaskChannelFilter")[0], [[], false])
        compare(shell.recorderWindow === null, data.closes)
        if (!data.closes)
            verify(win.visible)
        compare(dialogs().length, 0, "a refused close says nothing")
    }

    // ---- head localisation -----------------------------------------------------

    function test_localizeHeadState_data() {
        return [
            { tag: "scan running", hpiActive: true, hpiValid: true, bypass: true, state: "thinking" },
            { tag: "valid result", hpiValid: true, bypass: true, state: "active" },
            { tag: "bypass checked", bypass: true, configured: true, state: "disabled" },
            { tag: "no HPI card", hasHpi: false, configured: true, state: "disabled" },
            { tag: "ready", configured: true, state: "initial" },
            { tag: "not configured", configured: false, state: "disabled" },
            { tag: "no sensor localised", configured: true, sensors: 0, state: "disabled" },
            { tag: "recording", configured: true, recording: true, state: "disabled" },
            { tag: "no file", configured: true, file: "", state: "disabled" },
        ]
    }
    function test_localizeHeadState(data) {
        for (const w of windows) {
            systemBackend.hpiConfig.hasHpi = data.hasHpi === undefined ? true : data.hasHpi
            systemBackend.numSensorsLocalized = data.sensors === undefined ? 4 : data.sensors
            systemBackend.hpiConfigured = data.configured === true
            systemBackend.hpiValid = data.hpiValid === true
            systemBackend.hpiActive = data.hpiActive === true
            systemBackend.recordingActive = data.recording === true
            open(w.file)
            setText("fileDropdown", data.file === undefined ? "rest" : data.file)
            if (data.bypass)
                part("allowRecordingWithoutHpiCheckbox").checked = true
            systemBackend.hpiValid = data.hpiValid === true
            compare(part("localizeHeadButton").state, data.state, w.tag)
            systemBackend.recordingActive = false
            systemBackend.hpiActive = false
            shell.recorderWindow.destroy()
            shell.recorderWindow = null
            wait(0)
        }
    }

    // A press starts a scan only while nothing runs.
    function test_localizeHeadPress_data() {
        return [
            { tag: "classic, initial", file: "RecorderClassic.qml", scan: true },
            { tag: "classic, active and idle", file: "RecorderClassic.qml", valid: true, scan: true },
            { tag: "classic, during a scan", file: "RecorderClassic.qml", hpiActive: true, scan: false },
            { tag: "classic, during a recording", file: "RecorderClassic.qml", valid: true, recording: true, scan: false },
            { tag: "studies, initial", file: "Recorder.qml", scan: true },
            { tag: "studies, during a scan", file: "Recorder.qml", hpiActive: true, scan: false },
            { tag: "studies, during a recording", file: "Recorder.qml", valid: true, recording: true, scan: false },
        ]
    }
    function test_localizeHeadPress(data) {
        systemBackend.numSensorsLocalized = 4
        systemBackend.hpiConfigured = true
        open(data.file)
        setText("projectNameDropdown", "P1")
        setText("subjectIDDropdown", "S01")
        setText("fileDropdown", "rest")
        systemBackend.hpiValid = data.valid === true
        systemBackend.hpiActive = data.hpiActive === true
        systemBackend.recordingActive = data.recording === true
        systemBackend.clearCalls()
        mouseClick(part("localizeHeadButton"))
        const scans = systemBackend.callsTo("performHpiScan")
        compare(scans.length, data.scan ? 1 : 0)
        if (data.scan)
            compare(scans[0], ["/tmp/recordings", "P1/sub-S01", "P1"])
        compare(systemBackend.callsTo("performBidsHpiScan").length, 0)
    }

    function test_bypass() {
        // Without a card: checked, greyed, the HPI result reset at once, tooltip on hover.
        systemBackend.hpiConfig.hasHpi = false
        open("RecorderClassic.qml")
        const box = part("allowRecordingWithoutHpiCheckbox")
        verify(box.checked)
        verify(!part("hpiBypassItem").enabled)
        const tip = part("hpiBypassTooltip")
        compare(tip.tooltipText, "HPI Card Required to Localize Head")
        mouseMove(part("hpiBypassItem"), 5, 5)
        tryVerify(() => tip.visible, 2000)
        mouseMove(win.contentItem, 5, 300)
        tryVerify(() => !tip.visible, 2000)
        mouseClick(part("bypassLabel"))
        verify(box.checked, "the label does nothing while the item is disabled")

        // With a card: unchecked; checking it (label click) resets the result; no tooltip.
        win.destroy()
        shell.recorderWindow = null
        systemBackend.hpiConfig.hasHpi = true
        systemBackend.hpiValid = true
        open("RecorderClassic.qml")
        const box2 = part("allowRecordingWithoutHpiCheckbox")
        verify(!box2.checked)
        verify(part("hpiBypassItem").enabled)
        compare(part("localizeHeadButton").state, "active")
        mouseClick(part("bypassLabel"))
        verify(box2.checked)
        compare(systemBackend.callNames(), ["resetHpi"])
        systemBackend.hpiValid = false   // as the backend's reset does
        compare(part("localizeHeadButton").state, "disabled")
        mouseMove(part("hpiBypassItem"), 5, 5)
        wait(700)
        verify(!part("hpiBypassTooltip").visible)
    }

    function test_bypassInitiallyCheckedResetsTheResult() {
        systemBackend.hpiConfig.hasHpi = false
        win = shell.openRecorder("Recorder.qml")
        verify(systemBackend.callNames().indexOf("resetHpi") >= 0)
    }

    function test_warningLine_data() {
        return [
            { tag: "no sensor localised", sensors: 0, hasHpi: true, valid: true, text: "Recording without sensor localization!" },
            { tag: "no sensor, no card", sensors: 0, hasHpi: false, valid: false, text: "Recording without sensor localization!" },
            { tag: "no head localisation", sensors: 3, hasHpi: true, valid: false, text: "Recording without head localization!" },
            { tag: "head localised", sensors: 3, hasHpi: true, valid: true, text: "" },
            { tag: "no card", sensors: 3, hasHpi: false, valid: false, text: "" },
        ]
    }
    function test_warningLine(data) {
        systemBackend.numSensorsLocalized = data.sensors
        systemBackend.hpiConfig.hasHpi = data.hasHpi
        open("RecorderClassic.qml")
        systemBackend.hpiValid = data.valid
        systemBackend.recordingActive = true
        compare(part("warningLabel").text, data.text)
        verify(Qt.colorEqual(part("warningLabel").color, Colors.or_yellow_console))
    }

    // ---- record button ---------------------------------------------------------

    function test_recordEnabled_data() {
        return [
            { tag: "all set", enabled: true },
            { tag: "no file", file: "", enabled: false },
            { tag: "timed, empty length", timedEmpty: true, enabled: false },
            { tag: "sensor localisation running", localizing: true, enabled: false },
            { tag: "scan running", hpiActive: true, enabled: false },
            { tag: "card, no result, no bypass", hasHpi: true, enabled: false },
            { tag: "card and a valid result", hasHpi: true, valid: true, enabled: true },
            { tag: "card, bypass checked", hasHpi: true, bypass: true, enabled: true },
            // A running recording can always be stopped.
            { tag: "recording, bypass unchecked, no result", hasHpi: true, recording: true, enabled: true },
            { tag: "recording without a file", recording: true, file: "", enabled: true },
        ]
    }
    function test_recordEnabled(data) {
        for (const w of windows) {
            systemBackend.numSensorsLocalized = 3
            systemBackend.hpiConfig.hasHpi = data.hasHpi === true
            open(w.file)
            setText("fileDropdown", data.file === undefined ? "rest" : data.file)
            if (data.timedEmpty) {
                part("recordingTypeSelect").selectItemByText("Timed")
                setText("timeRecordingInput", "")
            }
            if (data.bypass)
                part("allowRecordingWithoutHpiCheckbox").checked = true
            systemBackend.hpiValid = data.valid === true
            systemBackend.localizationActive = data.localizing === true
            systemBackend.hpiActive = data.hpiActive === true
            systemBackend.recordingActive = data.recording === true
            const button = part("recordButton")
            compare(button.enabled, data.enabled, w.tag)
            compare(button.displayText, data.recording ? "Stop" : "Record")
            systemBackend.recordingActive = false
            systemBackend.hpiActive = false
            shell.recorderWindow.destroy()
            shell.recorderWindow = null
            wait(0)
        }
    }

    function test_uncheckingTheBypassDuringARecordingKeepsStop_data() { return windows }
    function test_uncheckingTheBypassDuringARecordingKeepsStop(data) {
        systemBackend.numSensorsLocalized = 3
        open(data.file)
        setText("fileDropdown", "rest")
        mouseClick(part("bypassLabel"))
        systemBackend.recordingActive = true
        mouseClick(part("bypassLabel"))
        verify(!part("allowRecordingWithoutHpiCheckbox").checked)
        verify(part("recordButton").enabled)
        systemBackend.clearCalls()
        mouseClick(part("recordButton"))
        compare(systemBackend.callNames(), ["stopRecording"])
    }

    function test_recordRoad_data() {
        return [
            { tag: "classic, untimed", file: "RecorderClassic.qml", type: "Untimed", len: 0, epochs: 0 },
            { tag: "classic, timed", file: "RecorderClassic.qml", type: "Timed", len: 120, epochs: 0 },
            { tag: "studies, untimed", file: "Recorder.qml", type: "Untimed", len: 0, epochs: 0 },
            { tag: "studies, epoch", file: "Recorder.qml", type: "Epoch", len: 0, epochs: 120 },
            { tag: "studies, localisation missing, OK", file: "Recorder.qml", type: "Timed", len: 120, epochs: 0, missing: "ok" },
            { tag: "studies, localisation missing, Cancel", file: "Recorder.qml", type: "Timed", missing: "cancel" },
            { tag: "classic, localisation missing, OK", file: "RecorderClassic.qml", type: "Untimed", len: 0, epochs: 0, missing: "ok" },
        ]
    }
    function test_recordRoad(data) {
        ready()
        systemBackend.triggerConfig.triggerNameList = ["STI1"]
        open(data.file)
        setText("projectNameDropdown", "P1")
        setText("subjectIDDropdown", "S01")
        setText("operatorDropdown", "Ann Lee")
        setText("fileDropdown", "rest")
        part("recordingTypeSelect").selectItemByText(data.type)
        systemBackend.localizationReady = data.missing === undefined
        systemBackend.clearCalls()
        mouseClick(part("recordButton"))
        if (data.missing) {
            const box = lastDialog()
            compare(box.boxTitle, "Sensor Locations Missing")
            compare(box.boxMessage, "No sensor locations available, continue with recording?")
            verify(box.asks)
            compare(systemBackend.callsTo("startRecording").length, 0, "nothing before the answer")
            if (data.missing === "ok")
                box.accept()
            else
                box.cancel()
        }
        const starts = systemBackend.callsTo("startRecording")
        if (data.missing === "cancel") {
            compare(starts.length, 0)
            return
        }
        compare(starts.length, 1)
        const a = starts[0]
        compare([a[0], a[1], a[3], a[4], a[5], a[6]], ["/tmp/recordings", "P1/sub-S01", data.len, data.epochs, "P1", "Ann Lee"])
        const checks = systemBackend.callsTo("existingRecordingParts")
        compare(checks, [[a[0], a[1], a[2]]], "the name checked is the name recorded")
        if (data.file === "RecorderClassic.qml")
            verify(/^\d{8}_\d{6}_sub-S01_file-rest$/.test(a[2]), a[2])
        else
            compare(a[2], "rest")
    }

    // An existing file asks first; the one name is used throughout. Any part of
    // the recording counts, and the question names what is there (`parts`, with
    // N for the name; the first part only when not given).
    function test_fileExists_data() {
        return [
            { tag: "classic, OK", file: "RecorderClassic.qml", fileText: "rest", answer: "ok" },
            { tag: "classic, Cancel", file: "RecorderClassic.qml", fileText: "rest", answer: "cancel" },
            { tag: "studies, OK", file: "Recorder.qml", fileText: "run_%d_%t_%s", answer: "ok" },
            { tag: "studies, Cancel", file: "Recorder.qml", fileText: "run_%d_%t_%s", answer: "cancel" },
            { tag: "a continuation part only", file: "RecorderClassic.qml", fileText: "rest", answer: "ok",
              parts: ["N_raw-2.fif"], message: "\u201CN_raw-2.fif\u201D already exists in the recording folder. Overwrite it?" },
            { tag: "two parts", file: "Recorder.qml", fileText: "run", answer: "cancel",
              parts: ["N_raw.fif", "N_raw-3.fif"],
              message: "\u201CN_raw.fif\u201D and \u201CN_raw-3.fif\u201D already exist in the recording folder. Overwrite both?" },
            { tag: "a typed %2 is not filled in", file: "Recorder.qml", fileText: "r%2", answer: "cancel",
              parts: ["N_raw.fif", "N_raw-1.fif", "N_raw-4.fif"],
              message: "\u201CN_raw.fif\u201D and 2 more parts of that recording already exist in the recording folder. Overwrite them all?" },
            { tag: "many parts", file: "Recorder.qml", fileText: "run", answer: "ok",
              parts: ["N_raw-1.fif", "N_raw-2.fif", "N_raw-7.fif"],
              message: "\u201CN_raw-1.fif\u201D and 2 more parts of that recording already exist in the recording folder. Overwrite them all?" },
        ]
    }
    function test_fileExists(data) {
        ready()
        open(data.file)
        setText("projectNameDropdown", "P1")
        setText("subjectIDDropdown", "S01")
        setText("fileDropdown", data.fileText)
        let name = ""
        let dir = ""
        systemBackend.callHook = function (n, args) {
            if (n === "existingRecordingParts") {
                dir = args[1]
                name = args[2]
                const key = args[0] + "|" + args[1] + "|" + args[2]
                systemBackend.existingRecordings = [key]
                if (data.parts) {
                    const names = {}
                    names[key] = data.parts.map(p => p.replace("N", name))
                    systemBackend.existingPartNames = names
                }
            }
        }
        mouseClick(part("recordButton"))
        const box = lastDialog()
        compare(box.boxTitle, "File Exists")
        compare(systemBackend.callsTo("existingRecordingParts").length, 1, "the folder is looked at once")
        compare(systemBackend.callsTo("recordingFileExists").length, 0)
        // The question names the sub-folder too, not only the file.
        compare(dir, "P1/sub-S01")
        const message = data.message || "\u201CN_raw.fif\u201D already exists in the recording folder. Overwrite it?"
        compare(box.boxMessage, message.split("\u201CN_raw").join("\u201C" + dir + "/" + name + "_raw"))
        compare(systemBackend.callsTo("startRecording").length, 0)
        wait(1100)   // the clock moves on; the name does not
        if (data.answer === "ok")
            box.accept()
        else
            box.cancel()
        const starts = systemBackend.callsTo("startRecording")
        compare(starts.length, data.answer === "ok" ? 1 : 0)
        if (data.answer === "ok")
            compare(starts[0][2], name)
    }

    function test_freeformNaming_data() {
        return [
            { tag: "empty project and subject", project: "", subject: "", file: "x", dir: "none/sub-none", name: "x" },
            { tag: "project and subject", project: "P1", subject: "S01", file: "rest", dir: "P1/sub-S01", name: "rest" },
            { tag: "slash makes levels", project: "P1/a", subject: "S01", file: "rest", dir: "P1/a/sub-S01", name: "rest" },
            { tag: "date and subject", project: "P1", subject: "S01", file: "run_%d_%s", dir: "P1/sub-S01", name: "run_<d>_S01" },
            { tag: "inserted text not expanded", project: "", subject: "%d", file: "%s_%s", dir: "none/sub-%d", name: "%d_%d" },
            { tag: "double percent", project: "", subject: "", file: "%%d", dir: "none/sub-none", name: "%<d>" },
            { tag: "unknown kept", project: "", subject: "", file: "%x", dir: "none/sub-none", name: "%x" },
            { tag: "project, none", project: "", subject: "", file: "%p", dir: "none/sub-none", name: "none" },
            { tag: "operator", project: "", subject: "", file: "%o-%o", operator: "Ann Lee", dir: "none/sub-none", name: "Ann Lee-Ann Lee" },
            { tag: "empty operator", project: "", subject: "", file: "a%ob", operator: "", dir: "none/sub-none", name: "ab" },
            { tag: "date and time", project: "", subject: "", file: "%d%t", dir: "none/sub-none", name: "<d><t>" },
        ]
    }
    function test_freeformNaming(data) {
        open("Recorder.qml")
        setText("projectNameDropdown", data.project)
        setText("subjectIDDropdown", data.subject)
        setText("operatorDropdown", data.operator || "")
        setText("fileDropdown", data.file)
        compare(win.entriesValid, true, "any File text is valid")
        compare(win.getDir(), data.dir)
        // One clock reading: retry across a second boundary.
        let name, expected
        for (let attempt = 0; attempt < 3; ++attempt) {
            const before = new Date()
            name = win.getFile()
            const after = new Date()
            expected = data.name.replace("<d>", Qt.formatDateTime(before, "yyyyMMdd"))
                                .replace("<t>", Qt.formatDateTime(before, "hhmmss"))
            if (Qt.formatDateTime(before, "hhmmss") === Qt.formatDateTime(after, "hhmmss"))
                break
        }
        compare(name, expected)
    }

    function test_freeformValidity_data() { return windows }
    function test_freeformValidity(data) {
        open(data.file)
        compare(win.entriesValid, false)
        setText("fileDropdown", "%x")
        compare(win.entriesValid, true)
        setText("fileDropdown", "")
        compare(win.entriesValid, false)
    }

    function test_classicName() {
        open("RecorderClassic.qml")
        compare(win.getDir(), "none/sub-none")
        verify(/^\d{8}_\d{6}_sub-none_file-na$/.test(win.getFile()), win.getFile())
        setText("projectNameDropdown", "P1")
        setText("subjectIDDropdown", "S.01")
        setText("fileDropdown", "rest.a")
        compare(win.getDir(), "P1/sub-S.01")
        const before = Qt.formatDateTime(new Date(), "yyyyMMdd_hhmm")
        const name = win.getFile()
        verify(name.startsWith(before) || name.slice(0, 8) === before.slice(0, 8), name)
        verify(/^\d{8}_\d{6}_sub-S\.01_file-rest\.a$/.test(name), name)
        verify(!part("placeholderHint").visible, "no placeholders here")
    }

    // The classic stamp is taken after the localisation question is answered.
    function test_classicStampAfterTheQuestion() {
        ready()
        systemBackend.localizationReady = false
        open("RecorderClassic.qml")
        setText("fileDropdown", "rest")
        mouseClick(part("recordButton"))
        const asked = new Date()
        wait(1200)
        lastDialog().accept()
        const name = systemBackend.callsTo("startRecording")[0][2]
        verify(name.slice(0, 15) !== Qt.formatDateTime(asked, "yyyyMMdd_hhmmss"), name)
    }

    function test_typedCharacters_data() {
        return [
            { tag: "classic project", file: "RecorderClassic.qml", field: "projectNameDropdown", typed: "a b_c-d.e/1", text: "abcd.e1" },
            { tag: "classic subject", file: "RecorderClassic.qml", field: "subjectIDDropdown", typed: "a b_c-d.e/1", text: "abcd.e1" },
            { tag: "classic file", file: "RecorderClassic.qml", field: "fileDropdown", typed: "a b_c-d.e/1", text: "abcd.e1" },
            { tag: "classic operator", file: "RecorderClassic.qml", field: "operatorDropdown", typed: "a b_c-d.e/1", text: "a b_c-d.e/1" },
            { tag: "free-form project", file: "Recorder.qml", field: "projectNameDropdown", typed: "a b_c-d.e/1", text: "a b_c-d.e/1" },
            { tag: "free-form subject", file: "Recorder.qml", field: "subjectIDDropdown", typed: "a b_c-d.e/1", text: "a b_c-d.e/1" },
            { tag: "free-form file", file: "Recorder.qml", field: "fileDropdown", typed: "a%d_x-y.z", text: "a%d_x-y.z" },
            { tag: "free-form operator", file: "Recorder.qml", field: "operatorDropdown", typed: "A b", text: "A b" },
        ]
    }
    function test_typedCharacters(data) {
        open(data.file)
        typeInto(part(data.field), data.typed)
        compare(part(data.field).displayText, data.text)
    }

    function test_folderButton_data() {
        return [
            { tag: "classic, chosen", file: "RecorderClassic.qml", answer: "/data/new", text: "/data/new", stored: true },
            { tag: "classic, cancelled", file: "RecorderClassic.qml", answer: "", text: "/tmp/recordings", stored: false },
            { tag: "studies, chosen", file: "Recorder.qml", answer: "/data/new", text: "/data/new", stored: true },
            { tag: "studies, cancelled", file: "Recorder.qml", answer: "", text: "/tmp/recordings", stored: false },
            // A folder named to turn its path around on the screen shows escaped and is recorded into as named.
            { tag: "classic, crafted", file: "RecorderClassic.qml", answer: "/data/\u202Eevil\nx", text: "/data/\\u202Eevil\\nx", stored: true },
            { tag: "studies, crafted", file: "Recorder.qml", answer: "/data/\u202Eevil\nx", text: "/data/\\u202Eevil\\nx", stored: true },
        ]
    }
    function test_folderButton(data) {
        open(data.file)
        compare(part("folderInput").displayText, "/tmp/recordings")
        vantrelSaveDialog.nextDirectory = data.answer
        vantrelSaveDialog.calls = []
        mouseClick(part("folderButton"))
        compare(vantrelSaveDialog.calls[0], { name: "getDirectory", args: ["/tmp/recordings"] })
        compare(part("folderInput").displayText, data.text)
        compare(vantrelSaveDialog.calls.length, data.stored ? 2 : 1)
        if (data.stored)
            compare(vantrelSaveDialog.calls[1], { name: "updateRecordingDirectory", args: [data.answer] })
        if (data.stored)
            compare(win.recordingFolder, data.answer)
        systemBackend.recordingActive = true
        vantrelSaveDialog.calls = []
        mouseClick(part("folderButton"))
        compare(vantrelSaveDialog.calls.length, 0, "locked while recording")
        compare(part("folderIcon").state, "disabled")
    }

    // ---- time grid -------------------------------------------------------------

    function blockText(name) {
        const block = part(name)
        return [part("minutesLabel", block).text, part("secondsLabel", block).text]
    }

    function test_timeGrid_data() {
        return [
            { tag: "idle", type: "Timed", elapsed: 65, remaining: 30, rec: false, e: ["--", "--"], r: ["--", "--"], header: "Remaining" },
            { tag: "65 s", type: "Timed", elapsed: 65, remaining: 55, rec: true, e: ["01", "05"], r: ["00", "55"], header: "Remaining" },
            { tag: "negative remaining", type: "Timed", elapsed: 3, remaining: -1, rec: true, e: ["00", "03"], r: ["--", "--"], header: "Remaining" },
            { tag: "125 minutes", type: "Timed", elapsed: 7500, remaining: 7500, rec: true, e: ["125", "00"], r: ["125", "00"], header: "Remaining" },
            { tag: "untimed", type: "Untimed", elapsed: 10, rec: true, e: ["00", "10"], header: "" },
            { tag: "untimed, scan", type: "Untimed", elapsed: 2, remaining: 8, hpi: true, e: ["00", "02"], r: ["00", "08"], header: "Remaining" },
            { tag: "epoch", type: "Epoch", elapsed: 4, epochs: 7, rec: true, e: ["00", "04"], epoch: "7", header: "Remaining" },
            { tag: "epoch, idle", type: "Epoch", elapsed: 4, epochs: 7, rec: false, e: ["--", "--"], epoch: "--", header: "Remaining" },
            { tag: "epoch, none left", type: "Epoch", elapsed: 4, epochs: 0, rec: true, e: ["00", "04"], epoch: "--", header: "Remaining" },
            { tag: "epoch, scan", type: "Epoch", elapsed: 1, remaining: 9, hpi: true, e: ["00", "01"], r: ["00", "09"], epoch: "--", header: "Remaining" },
        ]
    }
    function test_timeGrid(data) {
        systemBackend.triggerConfig.triggerNameList = ["STI1"]
        open("RecorderClassic.qml")
        part("recordingTypeSelect").selectItemByText(data.type)
        systemBackend.recordingActive = data.rec === true
        systemBackend.hpiActive = data.hpi === true
        systemBackend.recordingTimeElapsedSig(data.elapsed)
        if (data.remaining !== undefined)
            systemBackend.recordingTimeRemainingSig(data.remaining)
        if (data.epochs !== undefined)
            systemBackend.recordingEpochRemainingSig(data.epochs)
        compare(blockText("timeBlockElapsed"), data.e)
        compare(part("remainingHeader").text, data.header)
        compare(part("elapsedHeader").text, "Elapsed")
        compare(part("timeBlockRemaining").visible, data.r !== undefined)
        if (data.r)
            compare(blockText("timeBlockRemaining"), data.r)
        compare(part("epochRemainingLabel").visible, data.epoch !== undefined)
        if (data.epoch)
            compare(part("epochRemainingLabel").text, data.epoch)
    }

    // ---- the backend's dialogs -------------------------------------------------

    function test_diskDialogs() {
        open("RecorderClassic.qml")
        systemBackend.notEnoughDiskSpaceForRecordingSig()
        let box = lastDialog()
        compare([box.boxTitle, box.boxMessage, box.asks], ["Warning", "Not enough disk space to start recording.", false])
        shell.clearDialogs()

        // Above the threshold: the don't-show-again flag reaches the backend.
        systemBackend.diskUsagePercent = 91
        systemBackend.diskThreshPercent = 85
        systemBackend.showRecordingDiskUsageError()
        box = lastDialog()
        compare(box.boxMessage, "Recording started with disk utilization 91%. It is recommended to stay below 85%.")
        verify(box.showDontShowAgain)
        compare(win.lowSpaceDialog, box)
        box.accept(true)
        compare(systemBackend.callsTo("acceptRecordingDiskUsageDialog"), [[true]])
        compare(win.lowSpaceDialog, null)

        // Closed by the frame: logged and forgotten, the backend not told.
        systemBackend.clearCalls()
        systemBackend.showRecordingDiskUsageError()
        box = lastDialog()
        box.closeByFrame()
        compare(win.lowSpaceDialog, null)
        compare(systemBackend.callsTo("acceptRecordingDiskUsageDialog").length, 0)

        // The disk filled up: the utilisation dialog goes first.
        systemBackend.showRecordingDiskUsageError()
        const usage = lastDialog()
        systemBackend.notEnoughDiskSpaceForRecordingToCompleteSig()
        tryVerify(() => !usage || !usage.open, 1000, "the utilisation dialog was closed")
        compare(win.lowSpaceDialog, null)
        box = lastDialog()
        compare(box.boxMessage, "Recording ended due to being out of disk space.")
        compare(dialogs().length, 1)
    }

    // A recording ended by a write error: both windows are idle again and say
    // so, the low-space dialog making way as for a full disk.
    function test_recordingEndedWithError_data() {
        return windows
    }
    function test_recordingEndedWithError(data) {
        ready()
        open(data.file)
        setText("fileDropdown", "rest")
        systemBackend.recordingActive = true
        compare(part("recordButton").displayText, "Stop")
        verify(!part("fileDropdown").enabled)
        systemBackend.showRecordingDiskUsageError()
        const usage = lastDialog()
        // The backend's order: idle first, then the message.
        systemBackend.recordingActive = false
        systemBackend.recordingEndedWithErrorSig("Recording ended due to a write error")
        tryVerify(() => !usage || !usage.open, 1000, "the utilisation dialog was closed")
        const box = lastDialog()
        compare([box.boxTitle, box.boxMessage, box.asks],
                ["Warning", "Recording ended due to a write error. The event log gives the reason.", false])
        compare(dialogs().length, 1)
        compare(part("recordButton").displayText, "Record")
        verify(part("recordButton").enabled)
        verify(part("fileDropdown").enabled)
    }

    // While the library makes a start's files or finishes a stop's, Record
    // says so and takes no press; the clock shows nothing before the start runs.
    // A start whose files cannot be made ends idle, its reason on the refusal line.
    function test_recordWaitsOnFiles_data() {
        const rows = []
        for (const w of windows) {
            rows.push({ tag: w.tag + ", starting", file: w.file, phase: "recordingStarting", text: "Starting…" })
            rows.push({ tag: w.tag + ", stopping", file: w.file, phase: "recordingStopping", text: "Stopping…" })
        }
        return rows
    }
    function test_recordWaitsOnFiles(data) {
        ready()
        open(data.file)
        setText("fileDropdown", "rest")
        const button = part("recordButton")
        systemBackend.recordingActive = true
        systemBackend[data.phase] = true
        compare(button.displayText, data.text)
        verify(!button.enabled)
        compare(part("timeBlockElapsed").getTimeString(0), data.phase === "recordingStarting" ? "--" : "00")
        systemBackend.clearCalls()
        mouseClick(button)
        compare(systemBackend.callNames(), [])
        verify(!part("fileDropdown").enabled, "the entries stay locked meanwhile")
        systemBackend[data.phase] = false
        if (data.phase === "recordingStarting") {
            compare(button.displayText, "Stop")
            verify(button.enabled)
            // The files could not be made: idle, with the library's reason.
            systemBackend.recordingActive = false
            systemBackend.recordingStartRefusedSig("Failed to start recording: Cannot write /data/bids/P1/participants.tsv: Permission denied")
            const line = part("startRefusedLabel")
            verify(line.visible)
            compare(line.text, "Failed to start recording: Cannot write /data/bids/P1/participants.tsv: Permission denied")
        } else {
            systemBackend.recordingActive = false
        }
        compare(button.displayText, "Record")
        verify(button.enabled)
    }

    // A refused start: the window says why in a warning line (the backend's
    // generic refusal first, then with the library's reason), without a dialog,
    // on a line of its own above the controls, whole however long the path.
    function test_startRefused_data() {
        return windows
    }
    function test_startRefused(data) {
        ready()
        open(data.file)
        setText("fileDropdown", "w1")
        const line = part("startRefusedLabel")
        verify(!line.visible)
        const controls = ["recorderSeparator", "recordButton", "timerGrid", "warningLabel"]
        const before = controls.map(n => geometry(part(n)))
        systemBackend.recordingStartRefusedSig("Failed to start recording")
        verify(line.visible)
        compare(line.text, "Failed to start recording")
        const folder = "/data/" + "recordings-of-the-morning-session/".repeat(4) + "P1/sub-S01"
        const reason = "Failed to start recording: Cannot replace " + folder + "/w1_raw-1.fif: Is a directory"
        systemBackend.recordingStartRefusedSig(reason)
        compare(line.text, reason)
        compare(line.color, Colors.or_yellow_console)
        compare(dialogs().length, 0)
        // The whole width of the fields, on a row of its own below the controls
        // and the localisation warning, the window grown by it; the controls
        // keep their places and the reason is shown whole.
        verify(line.lineCount > 1, "wrapped")
        verify(!line.truncated, "whole")
        verify(line.contentWidth <= line.width)
        tryCompare(win.contentItem, "height", win.height)
        const shown = geometry(line)
        compare([shown[0], shown[2]], [20, 840])
        compare(win.height, 850 + shown[3] + 10)
        compare([win.minimumHeight, win.maximumHeight], [win.height, win.height])
        compare(shown[1] + shown[3], win.height - 10)
        compare(controls.map(n => geometry(part(n))), before)
        const warning = geometry(part("warningLabel"))
        verify(shown[1] >= warning[1] + warning[3], "below the warning line: " + shown + " / " + warning)

        // Longer than its lines: cut at its end, whole where the pointer rests.
        const longer = "Failed to start recording: Cannot replace " + folder.repeat(8) + "/w1_raw-1.fif: Is a directory"
        systemBackend.recordingStartRefusedSig(longer)
        verify(line.truncated)
        tryCompare(win.contentItem, "height", win.height)
        const tip = part("startRefusedTooltip")
        mouseMove(line, 20, 5)
        tryVerify(() => tip.opened, 3000, "tooltip on hover")
        compare(tip.tooltipText, longer)
        verify(tip.width <= line.width + 1, "the tooltip wraps within the window: " + tip.width)
        mouseMove(win.contentItem, 5, 5)
        tryVerify(() => !tip.visible, 3000)

        mouseClick(part("recordButton"))
        compare(systemBackend.callsTo("startRecording").length, 1)
        verify(!line.visible)
        compare(line.text, "")
        compare(win.height, 850)
        tryCompare(win.contentItem, "height", 850)
        compare(controls.map(n => geometry(part(n))), before)
    }

    // A refusal goes once what it was about changes, or a start succeeds; the
    // clock ticking beside it does not take it.
    function test_startRefusalClears_data() {
        const changes = [
            { change: "folder", act: () => setText("folderInput", "/data/other") },
            { change: "project", act: () => setText("projectNameDropdown", "P2") },
            { change: "subject", act: () => setText("subjectIDDropdown", "S02") },
            { change: "operator", act: () => setText("operatorDropdown", "Bo") },
            { change: "file", act: () => setText("fileDropdown", "w2") },
            { change: "a start elsewhere", act: () => { systemBackend.recordingActive = true; systemBackend.recordingActive = false } },
            { change: "nothing", act: () => wait(1100), stays: true },
        ]
        const rows = []
        for (const w of windows)
            for (const c of changes)
                rows.push({ tag: w.tag + ", " + c.change, file: w.file, act: c.act, stays: c.stays === true })
        return rows
    }
    function test_startRefusalClears(data) {
        ready()
        open(data.file)
        setText("fileDropdown", "w1")
        const line = part("startRefusedLabel")
        systemBackend.recordingStartRefusedSig("Failed to start recording: /data/rec is not a folder")
        verify(line.visible)
        data.act()
        compare(line.visible, data.stays)
        compare(line.text, data.stays ? "Failed to start recording: /data/rec is not a folder" : "")
    }

    function test_hpiFailure_data() {
        return [
            { tag: "failed, OK", success: false, answer: "ok", accepted: 1 },
            { tag: "failed, Cancel", success: false, answer: "cancel", accepted: 0 },
            { tag: "success", success: true, accepted: 0 },
        ]
    }
    function test_hpiFailure(data) {
        for (const w of windows) {
            open(w.file)
            systemBackend.hpiResultsCompleteSig(data.success, "coil 3 not found")
            if (data.success) {
                compare(dialogs().length, 0)
            } else {
                const box = lastDialog()
                compare(box.boxTitle, "HPI Scan Failed")
                compare(box.boxMessage, "HPI failure: coil 3 not found\n\nAccept the results and continue with them?")
                verify(box.asks)
                if (data.answer === "ok")
                    box.accept()
                else
                    box.cancel()
            }
            compare(systemBackend.callsTo("acceptHpiResults").length, data.accepted, w.tag)
            shell.clearDialogs()
            shell.recorderWindow.destroy()
            shell.recorderWindow = null
            wait(0)
        }
    }

    // ---- locks while a recording or a scan runs --------------------------------

    function test_entriesLocked_data() {
        return [
            { tag: "classic, recording", file: "RecorderClassic.qml", rec: true },
            { tag: "classic, scan", file: "RecorderClassic.qml", hpi: true },
            { tag: "studies, recording", file: "Recorder.qml", rec: true },
            { tag: "studies, scan", file: "Recorder.qml", hpi: true },
        ]
    }
    function test_entriesLocked(data) {
        open(data.file)
        let names = ["projectNameDropdown", "subjectIDDropdown", "operatorDropdown", "folderRow", "folderButton",
                     "fileDropdown", "recordingTypeSelect", "timeRecordingInput"]
        if (data.file === "Recorder.qml")
            names = names.concat(["bidsModeSwitch", "studyPicker", "bidsOperatorInput", "subjectBidsInput",
                                  "taskText", "taskCombo", "sessionInput", "participantLockSwitch",
                                  "ageInput", "sexInput", "firstNameInput", "lastNameInput", "birthdayInput",
                                  "accessionInput"])
        for (const n of names)
            verify(part(n).enabled, n + " idle")
        systemBackend.recordingActive = data.rec === true
        systemBackend.hpiActive = data.hpi === true
        for (const n of names)
            verify(!part(n).enabled, n + " locked")
        verify(part("allowRecordingWithoutHpiCheckbox").enabled, "the bypass stays usable")
        verify(!part("timeRecording").enabled)
        verify(part("dateTimeText").displayText.length === 19)
    }

    function test_dateTimeTicks() {
        open("RecorderClassic.qml")
        const field = part("dateTimeText")
        verify(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(field.displayText), field.displayText)
        const first = field.displayText
        tryVerify(() => field.displayText !== first, 2000)
        verify(field.readonly)
    }

    // ---- layout ----------------------------------------------------------------

    function geometry(item) {
        const p = item.mapToItem(win.contentItem, 0, 0)
        return [Math.round(p.x), Math.round(p.y), Math.round(item.width), Math.round(item.height)]
    }

    function test_layout_data() { return windows }
    function test_layout(data) {
        systemBackend.hpiConfig.hasHpi = true
        systemBackend.hpiValid = true
        systemBackend.numSensorsLocalized = 0
        open(data.file)
        setText("fileDropdown", "rest")
        const entry = part("entryFieldColumn")
        compare(geometry(entry).slice(0, 3), [20, 100, 840])
        compare(geometry(part("recorderSeparator")), [0, 669, 880, 1])
        compare(geometry(part("localizeHeadButton")), [365, 690, 150, 50])
        compare(geometry(part("recordButton")), [710, 690, 150, 50])
        compare(geometry(part("timerGrid")), [710, 760, 150, 50])
        compare(geometry(part("timeRecording")).slice(0, 2), [20, 700])
        const warning = geometry(part("warningLabel"))
        compare(warning[0] + warning[2], 860)
        compare(warning[1] + warning[3], 840)
        verify(geometry(part("hpiBypassItem"))[1] === 750)

        const image = grabImage(win.contentItem)
        verify(Qt.colorEqual(image.pixel(5, 300), Colors.or_gray1), "background below the header")
        verify(Qt.colorEqual(image.pixel(5, 669), "white"), "separator")
        // Localize Head "active" is green; Record uses the orange set.
        verify(Qt.colorEqual(image.pixel(372, 700), Colors.or_green), "green Localize Head")
        const rec = image.pixel(716, 698)
        verify(rec.r > rec.b + 0.2, "orange Record " + rec)
        // The warning line is drawn in its yellow.
        let yellow = false
        for (let x = warning[0]; x < warning[0] + warning[2] && !yellow; ++x)
            for (let y = warning[1]; y < warning[1] + warning[3] && !yellow; ++y)
                yellow = Qt.colorEqual(image.pixel(x, y), Colors.or_yellow_console)
        verify(yellow, "warning text in or_yellow_console")
        if (typeof testArtifactsDir !== "undefined" && testArtifactsDir !== "")
            image.save(testArtifactsDir + "/recorder_" + data.tag.replace(" ", "_") + ".png")
    }
}
