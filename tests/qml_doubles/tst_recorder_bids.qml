import QtQuick
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "ShellFixture.js" as Fixture
import "PixelProbe.js" as Pixels

// The studies recorder in BIDS mode on fixture studies of the double's study
// manager: validity, session prefill, task presets, participants, the request
// maps and the entry form.
TestCase {
    id: testCase
    name: "RecorderBids"
    when: windowShown

    property var shell: null
    property var win: null

    readonly property var fixtureStudies: ({
        "Alpha": {
            dir: "/bids/Alpha",
            profile: {
                sessionMode: "numbered", runPadWidth: 0, requireFirstName: true, requireBirthday: true,
                tasks: ["rest", "oddball", "empty"],
                taskDefinitions: [
                    { name: "rest", description: "Eyes open", recordingMode: "timed", lengthSec: 3, channels: ["AI1", "STI1"] },
                    { name: "oddball", recordingMode: "epoched", epochTrigger: "STI2", epochCount: 3, channels: ["STI2"] },
                    { name: "empty", recordingMode: "untimed" },
                ]
            },
            participants: {
                "01": { age: "34", sex: "n/a", first_name: "Ann", last_name: "", birthday: "1985/3/7", accession_number: "AC1" },
                "bad_label": { first_name: "Bo" },
            },
            sessions: { "": "01", "01": "03", "02": "01" }
        },
        "Beta": {
            dir: "/bids/Beta",
            profile: {
                sessionMode: "none", runPadWidth: 3,
                taskDefinitions: [ { name: "hidden", recordingMode: "timed", lengthSec: 9, channels: ["AI2"], enabled: false } ]
            }
        },
        "Gamma": { dir: "/bids/Gamma", profile: { sessionMode: "date" } },
        "Delta": { dir: "/bids/Delta", profile: {} },
        "Eps": {
            dir: "/bids/Eps",
            profile: {
                sessionMode: "datetime", requireParticipantAge: true, requireParticipantSex: true, requireFirstName: true,
                requireLastName: true, requireBirthday: true, requireAccession: true, tasks: ["rest"],
                taskDefinitions: [ { name: "rest", recordingMode: "timed", lengthSec: 5 } ]
            }
        },
        "Birth": { dir: "/bids/Birth", profile: { sessionMode: "none", requireBirthday: "yes", tasks: ["t"] } },
        "OnlyBirthday": { dir: "/bids/OnlyBirthday", profile: { sessionMode: "none", requireBirthday: true, tasks: ["t"] } },
    })

    function init() {
        systemBackend.reset()
        systemBackend.resetRecorder()
        vantrelSaveDialog.reset()
        vantrelSaveDialog.resetRecorder()
        // A copy: a test may add participants behind the window's back.
        systemBackend.studyManager.studies = JSON.parse(JSON.stringify(fixtureStudies))
        systemBackend.triggerConfig.triggerNameList = ["STI1", "STI2"]
        systemBackend.numSensorsLocalized = 3
        systemBackend.hpiConfig.hasHpi = false
        const component = Qt.createComponent("RecorderShell.qml")
        compare(component.status, Component.Ready, component.errorString())
        shell = component.createObject(null)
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

    function open(bids) {
        systemBackend.recorderBidsMode = bids === undefined ? true : bids
        win = shell.openRecorder("Recorder.qml")
        verify(win)
        verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
        // The active window of a previous case is gone; make this one active.
        win.requestActivate()
        tryVerify(() => win.active, 3000)
        return win
    }

    function part(name) {
        const found = Fixture.find(win, name)
        verify(found, name)
        return found
    }

    function pickStudy(name) {
        part("studyPicker").choose(name)
    }

    SignalSpy {
        id: infoAnswers
        target: systemBackend.studyManager
        signalName: "participantInfoRead"
    }

    // Commits the subject and waits for the participant's row the commit asks for.
    function commitSubject(subject) {
        const box = part("subjectBidsInput")
        const before = infoAnswers.count
        box.displayText = subject
        box.editingFinished(subject)
        tryVerify(() => infoAnswers.count > before, 3000, "no answer for " + subject)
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

    function isoDay(offset) {
        const d = new Date()
        d.setDate(d.getDate() + offset)
        return Qt.formatDate(d, "yyyy/MM/dd")
    }

    function test_opening() {
        open(true)
        verify(systemBackend.callNames().indexOf("studyManager.refresh") >= 0)
        compare(part("studyPicker").model, Object.keys(fixtureStudies))
        verify(part("bidsFields").visible)
        verify(!part("freeformFields").visible)
        verify(win.bidsMode)
    }

    function test_modeSwitch() {
        open(false)
        verify(!win.bidsMode)
        systemBackend.clearCalls()
        mouseClick(part("bidsModeSwitch"))
        verify(systemBackend.recorderBidsMode)
        verify(win.bidsMode)
        verify(systemBackend.callNames().indexOf("studyManager.refresh") >= 0)
        systemBackend.clearCalls()
        mouseClick(part("bidsModeSwitch"))
        verify(!systemBackend.recorderBidsMode)
        compare(systemBackend.callNames().indexOf("studyManager.refresh"), -1)
        // During a recording the switch cannot move.
        systemBackend.recordingActive = true
        mouseClick(part("bidsModeSwitch"))
        verify(!systemBackend.recorderBidsMode)
    }

    function test_entriesValid_data() {
        const full = { study: "Alpha", subject: "07", session: "01", first: "Ann", birthday: "1985/3/7" }
        function with_(changes) { return Object.assign({}, full, changes) }
        return [
            { tag: "complete", e: full, valid: true },
            { tag: "unknown study", e: with_({ study: "Zeta" }), valid: false },
            { tag: "empty subject", e: with_({ subject: "" }), valid: false },
            { tag: "empty session", e: with_({ session: "" }), valid: false },
            { tag: "first name required", e: with_({ first: "" }), valid: false },
            { tag: "birthday not acceptable", e: with_({ birthday: "1899/12/31" }), valid: false },
            { tag: "birthday tomorrow", e: with_({ birthday: isoDay(1) }), valid: false },
            { tag: "birthday today", e: with_({ birthday: isoDay(0) }), valid: true },
            { tag: "session mode none, no session", e: { study: "Beta", subject: "01", session: "", task: "x" }, valid: true },
            { tag: "free-text task empty", e: { study: "Beta", subject: "01", task: "" }, valid: false },
            { tag: "not exactly true is not required", e: { study: "Birth", subject: "01", birthday: "" }, valid: true },
            { tag: "all six, one missing", e: { study: "Eps", subject: "01", session: "1", age: "3", sex: "F", first: "A", last: "", birthday: "1990/1/1", acc: "X" }, valid: false },
            { tag: "all six", e: { study: "Eps", subject: "01", session: "1", age: "3", sex: "F", first: "A", last: "L", birthday: "1990/1/1", acc: "X" }, valid: true },
        ]
    }
    function test_entriesValid(data) {
        open(true)
        const e = data.e
        pickStudy(e.study)
        part("subjectBidsInput").displayText = e.subject
        if (e.task !== undefined)
            part("taskText").displayText = e.task
        if (e.session !== undefined)
            part("sessionInput").displayText = e.session
        part("ageInput").displayText = e.age || ""
        part("sexInput").displayText = e.sex || ""
        part("firstNameInput").displayText = e.first || ""
        part("lastNameInput").displayText = e.last || ""
        part("birthdayInput").displayText = e.birthday || ""
        part("accessionInput").displayText = e.acc || ""
        compare(win.entriesValid, data.valid)
        compare(part("recordButton").enabled, data.valid)
    }

    function test_refreshSession_data() {
        const today = Qt.formatDate(new Date(), "yyyyMMdd")
        return [
            { tag: "none", study: "Beta", session: "", shown: false },
            { tag: "numbered, no subject", study: "Alpha", session: "01", shown: true },
            { tag: "numbered, existing subject", study: "Alpha", subject: "01", session: "03", shown: true },
            { tag: "numbered, new subject", study: "Alpha", subject: "02", session: "01", shown: true },
            { tag: "date", study: "Gamma", session: today, shown: true },
            { tag: "missing mode", study: "Delta", session: "datetime", shown: true },
            { tag: "datetime", study: "Eps", session: "datetime", shown: true },
        ]
    }
    function test_refreshSession(data) {
        open(true)
        pickStudy(data.study)
        if (data.subject)
            commitSubject(data.subject)
        const session = part("sessionInput").displayText
        if (data.session === "datetime") {
            verify(/^\d{14}$/.test(session), session)
            verify(session.startsWith(Qt.formatDate(new Date(), "yyyyMMdd")))
            compare(win.sessionMode, "datetime")
        } else {
            // A numbered session follows once the subject's sessions are listed.
            tryCompare(part("sessionInput"), "displayText", data.session)
        }
        compare(part("sessionSection").visible, data.shown)
    }

    // The subject's sessions are listed off the GUI thread: an answer that comes
    // after the study, the subject or the mode changed is not put in the field.
    function test_aLateSessionAnswerIsDropped_data() {
        const today = Qt.formatDate(new Date(), "yyyyMMdd")
        return [
            { tag: "for another subject", study: "Alpha", answer: ["Alpha", "01", "77"], session: "01" },
            { tag: "for another study", study: "Alpha", answer: ["Eps", "02", "77"], session: "01" },
            { tag: "a study not numbered", study: "Gamma", answer: ["Gamma", "02", "77"], session: today },
            { tag: "for the fields shown", study: "Alpha", answer: ["Alpha", "02", "77"], session: "77" },
        ]
    }
    function test_aLateSessionAnswerIsDropped(data) {
        open(true)
        pickStudy(data.study)
        commitSubject("02")
        wait(0) // the double's own answer in
        systemBackend.studyManager.nextSessionNumberRead(data.answer[0], data.answer[1], data.answer[2])
        compare(part("sessionInput").displayText, data.session)
    }

    function test_editedSessionOverwrittenByAStudyChange() {
        open(true)
        pickStudy("Alpha")
        part("sessionInput").displayText = "99"
        pickStudy("Gamma")
        compare(part("sessionInput").displayText, Qt.formatDate(new Date(), "yyyyMMdd"))
        // In other modes than numbered, a subject commit keeps the edit.
        part("sessionInput").displayText = "5"
        commitSubject("01")
        compare(part("sessionInput").displayText, "5")
    }

    function test_taskSettings_data() {
        return [
            { tag: "first task of the list", study: "Alpha", task: null, filter: [["AI1", "STI1"], true], state: "Timed", length: 3 },
            { tag: "epoched task", study: "Alpha", task: "oddball", filter: [["STI2"], true], state: "Epoch", length: 3, trigger: "STI2" },
            { tag: "no channels key", study: "Alpha", task: "empty", filter: [[], true], state: "Untimed", length: 0 },
            { tag: "free-text task", study: "Delta", typed: "walk", filter: [[], false], state: "Untimed", length: 0 },
            { tag: "disabled definition typed", study: "Beta", typed: "hidden", filter: [["AI2"], true], state: "Timed", length: 9 },
        ]
    }
    function test_taskSettings(data) {
        open(true)
        systemBackend.clearCalls()
        pickStudy(data.study)
        if (data.task)
            part("taskCombo").selectItemByText(data.task)
        if (data.typed) {
            verify(part("taskText").visible)
            verify(!part("taskCombo").visible)
            part("taskText").displayText = data.typed
        }
        const filters = systemBackend.callsTo("applyTaskChannelFilter")
        verify(filters.length > 0)
        compare(filters[filters.length - 1], data.filter)
        const control = part("timeRecording")
        compare(control.state, data.state)
        compare(control.recordingLength, data.length)
        if (data.trigger)
            compare(part("triggerSelect").displayText, data.trigger)
        if (data.task === null)
            compare(part("taskCombo").displayText, "rest")
    }

    // The task pick list stands where the free task field stood: its box as high as the
    // subject box beside it, its text as large, and the rows below stay where they were.
    function test_taskPickListKeepsTheRows() {
        open(true)
        const at = (item) => item.mapToItem(win.contentItem, 0, 0)
        pickStudy("Gamma") // no tasks: the free field
        verify(part("taskText").visible)
        const sessionY = at(part("sessionSection")).y
        const folderY = at(part("bidsFolderInput")).y
        const freeHeight = part("taskInput").height

        pickStudy("Alpha")
        const combo = part("taskCombo")
        tryVerify(() => combo.visible)
        compare(combo.displayText, "rest")
        const subject = part("subjectBidsInput")
        const box = combo.children[0] // the combo box, whose background is the box drawn
        for (let p = box; p; p = p.parent)
            waitForItemPolished(p)
        compare(at(box).y, at(subject).y)
        compare(box.height, subject.height)
        compare(box.contentItem.font.pixelSize, part("bidsOperatorInput").textBox.font.pixelSize)
        compare(box.contentItem.font.family, "Montserrat")
        compare(part("taskInput").height, freeHeight)
        compare(at(part("sessionSection")).y, sessionY)
        compare(at(part("bidsFolderInput")).y, folderY)

        // Both bottom borders on one pixel row, the panel's grey below each.
        verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
        const image = grabImage(win.contentItem)
        const bottom = at(subject).y + subject.height - 1
        for (const item of [subject, box]) {
            const x = at(item).x + item.width / 2
            verify(Pixels.at(image, x, bottom, "#ffffff", 40), "bottom border at " + bottom)
            verify(!Pixels.at(image, x, bottom + 1, "#ffffff", 40), "nothing drawn below " + bottom)
        }
    }

    function test_taskSettingsOnModeChange() {
        open(true)
        pickStudy("Alpha")
        systemBackend.clearCalls()
        mouseClick(part("bidsModeSwitch"))
        const lifted = systemBackend.callsTo("applyTaskChannelFilter")
        verify(lifted.length > 0)
        for (const c of lifted)
            compare(c, [[], false], "free-form lifts the filter")
        systemBackend.clearCalls()
        mouseClick(part("bidsModeSwitch"))
        compare(systemBackend.callsTo("applyTaskChannelFilter").slice(-1), [[["AI1", "STI1"], true]])
        compare(win.currentTaskDefinition().name, "rest")
    }

    function test_syncSubject() {
        open(true)
        pickStudy("Alpha")
        commitSubject("01")
        compare([part("ageInput").displayText, part("sexInput").displayText, part("firstNameInput").displayText,
                 part("lastNameInput").displayText, part("birthdayInput").displayText, part("accessionInput").displayText],
                ["34", "", "Ann", "", "1985/3/7", "AC1"])
        verify(win.participantLocked)
        verify(!part("firstNameInput").enabled)
        compare(part("lockLabel").text, "Locked")

        // The first keystroke in the subject box unlocks and empties.
        typeInto(part("subjectBidsInput"), "2")
        verify(!win.participantLocked)
        compare(part("firstNameInput").displayText, "")
        verify(part("firstNameInput").enabled)

        // A new subject empties and unlocks.
        commitSubject("01")
        verify(win.participantLocked)
        commitSubject("77")
        verify(!win.participantLocked)
        compare(part("ageInput").displayText, "")

        // A picked label that typing would refuse is taken and shown as not acceptable.
        part("subjectBidsInput").choose("bad_label")
        compare(part("subjectBidsInput").displayText, "bad_label")
        verify(!part("subjectBidsInput").acceptableInput)
        tryCompare(part("firstNameInput"), "displayText", "Bo")

        // Picking a study empties and unlocks.
        pickStudy("Alpha")
        verify(!win.participantLocked)
        compare(part("firstNameInput").displayText, "")

        // So does leaving the study box.
        part("bidsOperatorInput").textBox.forceActiveFocus()
        commitSubject("01")
        verify(win.participantLocked)
        mouseClick(part("studyPicker"), 20, part("studyPicker").height / 2)
        part("bidsOperatorInput").textBox.forceActiveFocus()
        verify(!win.participantLocked)
        compare(part("ageInput").displayText, "")
    }

    function test_lockSwitch() {
        open(true)
        pickStudy("Alpha")
        // Leaving the study box commits it, which empties and unlocks the participant.
        part("bidsOperatorInput").textBox.forceActiveFocus()
        commitSubject("01")
        // The block was just laid out below the other rows.
        const sw = part("participantLockSwitch")
        tryVerify(() => sw.mapToItem(null, 0, 0).y > 400, 2000)
        mouseClick(sw)
        verify(!win.participantLocked)
        compare(part("lockLabel").text, "Unlocked")
        verify(part("firstNameInput").enabled)
        commitSubject("01")
        verify(part("participantLockSwitch").checked, "bound again")
    }

    function test_participantsReRead() {
        open(true)
        pickStudy("Alpha")
        tryCompare(win, "studyParticipants", ["01", "bad_label"])
        // A recording adds the subject without the study manager telling anyone.
        systemBackend.recordingActive = true
        systemBackend.studyManager.studies.Alpha.participants["09"] = {}
        wait(0)
        compare(win.studyParticipants.length, 2)
        systemBackend.recordingActive = false
        compare(win.participantsRev, 1)
        tryCompare(win, "studyParticipants", ["01", "bad_label", "09"])
        compare(part("subjectBidsInput").model.length, 3)
    }

    // A participants table that is no table lists nobody, and the window says
    // why beside the empty Subject list; another study's list clears it.
    function test_participantsProblemIsToldInTheWindow() {
        const why = "/bids/Alpha/participants.tsv is not a participants table (a cell on line 1 is not UTF-8 text); "
                  + "nobody is listed from it until it is mended, and the next recording keeps it aside"
        systemBackend.studyManager.studies.Alpha.participants = {}
        systemBackend.studyManager.studies.Alpha.participantsProblem = why
        open(true)
        const label = part("participantsProblemLabel")
        verify(!label.visible)
        pickStudy("Alpha")
        tryVerify(() => label.visible)
        compare(label.text, why)
        compare(win.studyParticipants, [])
        const bottom = label.mapToItem(win.contentItem, 0, label.height).y
        verify(bottom <= win.height, "the line is inside the window: " + bottom + " of " + win.height)
        verify(label.width <= win.width && label.lineCount > 1, "wrapped within the window")
        // The window grows by it: the study's fields below it stay above the controls.
        const fields = part("additionalFields")
        verify(fields.visible)
        verify(FrameProbe.waitForFrame(win.contentItem), "laid out and drawn")
        const fieldsEnd = fields.mapToItem(win.contentItem, 0, fields.height).y
        const controlsStart = part("recorderSeparator").mapToItem(win.contentItem, 0, 0).y
        verify(fieldsEnd <= controlsStart, "the fields reach into the controls: " + fieldsEnd + " > " + controlsStart)
        const grown = win.height
        pickStudy("Beta")
        tryVerify(() => !label.visible)
        compare(label.text, "")
        verify(win.height < grown, "the window gives the room back")
    }

    // A notice carrying outside text far longer than a line (a table's header
    // naming a column of 20 000 characters twice, say) stays a few lines: the
    // window keeps its screen and its Record; the whole is shown on hover.
    function test_aLongNoticeIsBoundedAndWholeOnHover_data() {
        return [
            { tag: "participants table", label: "participantsProblemLabel", tip: "participantsProblemTooltip",
              set: why => { systemBackend.studyManager.studies.Alpha.participantsProblem = why; pickStudy("Alpha") } },
            { tag: "study problem", label: "studyProblemLabel", tip: "studyProblemTooltip",
              set: why => { systemBackend.studyManager.problems = { "Gone": why }; part("studyPicker").displayText = "Gone" } },
        ]
    }
    function test_aLongNoticeIsBoundedAndWholeOnHover(data) {
        const why = "/bids/Alpha/participants.tsv is not a participants table (its header row names the column "
                  + "x".repeat(20000) + " twice); nobody is listed from it until it is mended"
        systemBackend.studyManager.studies.Alpha.participants = {}
        open(true)
        data.set(why)
        const label = part(data.label)
        tryVerify(() => label.visible)
        verify(label.truncated, "cut")
        verify(label.lineCount <= 4, "a few lines: " + label.lineCount)
        verify(label.width <= win.width)
        verify(FrameProbe.waitForFrame(win.contentItem), "laid out and drawn")
        verify(win.height <= 1200, "the window stays within the screen: " + win.height)
        const record = part("recordButton")
        verify(record.mapToItem(win.contentItem, 0, record.height).y <= win.height, "Record inside the window")
        const tip = part(data.tip)
        mouseMove(label, 20, 5)
        tryVerify(() => tip.opened, 3000, "tooltip on hover")
        compare(tip.tooltipText, why)
        verify(tip.width <= label.width + 1, "the tooltip wraps within the window: " + tip.width)
        mouseMove(win.contentItem, 5, 5)
        tryVerify(() => !tip.visible, 3000)
    }

    // The answers come later: a row answered for a subject since replaced
    // neither fills nor locks the fields, a list answered for another study is
    // not taken, and the answer for a new subject wipes nothing typed meanwhile.
    function test_staleAnswersAreDropped() {
        open(true)
        pickStudy("Alpha")
        tryCompare(win, "studyParticipants", ["01", "bad_label"])
        const box = part("subjectBidsInput")
        const before = infoAnswers.count
        box.displayText = "01"
        box.editingFinished("01")
        box.displayText = "77" // replaced before the row came
        tryVerify(() => infoAnswers.count > before)
        compare(part("firstNameInput").displayText, "")
        verify(!win.participantLocked)
        systemBackend.studyManager.studyParticipantsRead("Beta", ["other"])
        compare(win.studyParticipants, ["01", "bad_label"])

        // What the operator types for a new subject while its row is looked up stays.
        const again = infoAnswers.count
        box.editingFinished("77")
        part("firstNameInput").displayText = "Zed"
        tryVerify(() => infoAnswers.count > again)
        compare(part("firstNameInput").displayText, "Zed")
        verify(!win.participantLocked)
    }

    // A study whose profile cannot be read requires what nobody knows: it is
    // not recorded into, and the window says why.
    function test_unreadableProfileRefusesRecording() {
        systemBackend.studyManager.studies.Broken = {
            dir: "/bids/Broken", profile: { unreadable: true, problem: "/bids/Broken/.vantrel-study.json cannot be read" }
        }
        open(true)
        pickStudy("Broken")
        part("subjectBidsInput").displayText = "01"
        part("taskText").displayText = "rest"
        part("bidsOperatorInput").displayText = "Op"
        verify(part("studyProfileProblemLabel").visible)
        verify(!win.entriesValid)
        systemBackend.clearCalls()
        mouseClick(part("recordButton"))
        compare(systemBackend.callsTo("startBidsRecording").length, 0)
        // Mended and the list read again: the same entries are recorded.
        systemBackend.studyManager.studies.Broken.profile = { sessionMode: "none" }
        systemBackend.studyManager.refresh()
        verify(!part("studyProfileProblemLabel").visible)
        verify(win.entriesValid)
        mouseClick(part("recordButton"))
        compare(systemBackend.callsTo("startBidsRecording").length, 1)
    }

    // A copy of a study is its own entry: recorded into its own folder, under
    // the Name its description gives.
    function test_aCopyOfAStudyRecordsIntoItsOwnFolder() {
        const copy = { sessionMode: "none", tasks: ["t"] }
        systemBackend.studyManager.studies["Demo (Demo)"] = { dir: "/bids/Demo", name: "Demo", profile: copy }
        systemBackend.studyManager.studies["Demo (Demo_2)"] = { dir: "/bids/Demo_2", name: "Demo", profile: copy }
        open(true)
        pickStudy("Demo (Demo_2)")
        verify(part("studyPicker").acceptableInput) // an entry as listed, not a typing error
        commitSubject("01")
        part("taskCombo").selectItemByText("t")
        part("bidsOperatorInput").displayText = "Op"
        compare(part("bidsFolderInput").displayText, "/bids/Demo_2")
        systemBackend.clearCalls()
        mouseClick(part("recordButton"))
        const requests = systemBackend.callsTo("startBidsRecording")
        compare(requests.length, 1)
        compare(requests[0][0].datasetRoot, "/bids/Demo_2")
        compare(requests[0][0].study, "Demo")
    }

    // A study whose folder became a link is no longer listed: the window says
    // so where the empty Folder is, not only the event log.
    function test_aStudyWhoseFolderIsALinkSaysSo() {
        const why = "/bids/Gone is a link; nothing is read or written through it"
        systemBackend.studyManager.problems = { "Gone": why }
        open(true)
        const line = part("studyProblemLabel")
        verify(!line.visible)
        part("studyPicker").displayText = "Gone"
        verify(line.visible)
        compare(line.text, why)
        compare(part("bidsFolderInput").displayText, "")
        verify(!win.entriesValid)
        pickStudy("Alpha")
        verify(!line.visible)
    }

    // ---- what a read of the study list leaves as it was ----------------------
    // The list is read again often (a refused start reads it, the BIDS mode
    // switched on, a save): a read changes only what it changed on disk.

    // Whether some pixel of `label` within its text shows `colour`: the line is
    // drawn, not only laid out.
    function drawnIn(label, colour) {
        verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
        const image = grabImage(win.contentItem)
        const at = label.mapToItem(win.contentItem, 0, 0)
        for (let y = Math.ceil(at.y); y < at.y + label.height; ++y)
            for (let x = Math.ceil(at.x); x < at.x + Math.min(label.width, label.contentWidth); x += 2)
                if (Pixels.at(image, x, y, colour, 30))
                    return true
        return false
    }

    // The next second on the clock: a date-time session made anew would differ.
    function waitForTheNextSecond() {
        const second = new Date().getSeconds()
        tryVerify(() => new Date().getSeconds() !== second, 2000)
    }

    // A refused start's reason stays on screen while the refusal reads the list
    // again, in free-form and BIDS mode: the session of either kind made anew
    // would be a change of what the start was about, and none of the fields
    // changed. A field the operator changes then takes it.
    function test_aRefusalStaysThroughAReadOfTheList_data() {
        return [
            { tag: "free-form", bids: false, change: () => { part("fileDropdown").displayText = "y" } },
            { tag: "BIDS, date-time session", bids: true, study: "Delta",
              change: () => { part("taskText").displayText = "walk" } },
            { tag: "BIDS, numbered session", bids: true, study: "Alpha", change: () => commitSubject("08") },
        ]
    }
    function test_aRefusalStaysThroughAReadOfTheList(data) {
        open(data.bids)
        if (!data.bids) {
            part("projectNameDropdown").displayText = "P9"
            part("subjectIDDropdown").displayText = "S01"
            part("fileDropdown").displayText = "x"
        } else if (data.study === "Alpha") {
            fillAlpha()
            part("taskCombo").selectItemByText("rest")
        } else {
            pickStudy(data.study)
            commitSubject("01")
            part("taskText").displayText = "rest"
        }
        const session = part("sessionInput").displayText
        verify(part("recordButton").enabled)
        mouseClick(part("recordButton"))
        compare(systemBackend.callsTo(data.bids ? "startBidsRecording" : "startRecording").length, 1)
        waitForTheNextSecond()
        const reason = "Failed to start recording: /home/op/Vantrel/recordings/P9 is a link; nothing is read or written through it"
        systemBackend.recordingStartRefusedSig(reason)
        systemBackend.studyManager.refresh() // as the refused start does
        wait(0) // the answers to what the read asks for in
        const line = part("startRefusedLabel")
        verify(line.visible, "the reason is gone")
        compare(line.text, reason)
        verify(!line.truncated)
        compare(part("sessionInput").displayText, session)
        compare(win.height, 850 + win.noticeRoom + line.height + 10)
        verify(drawnIn(line, Colors.or_yellow_console), "the reason is not drawn")
        data.change()
        verify(!line.visible, "a changed field leaves the reason")
    }

    // A chosen copy of a study swapped for a link before Record: the refused
    // start reads the list, which lists its twin alone, by its Name. The
    // reason stays, the line under Folder says why the study is not listed,
    // Record is grey, and what was filled in stays for when the folder is mended.
    function test_aStudySwappedForALinkIsToldUnderFolder() {
        const profile = {
            sessionMode: "numbered", requireFirstName: true, tasks: ["rest", "walk"],
            taskDefinitions: [ { name: "rest", recordingMode: "untimed" }, { name: "walk", recordingMode: "untimed" } ]
        }
        const m = systemBackend.studyManager
        m.studies["Demo (DemoA)"] = { dir: "/bids/DemoA", name: "Demo", profile: profile }
        m.studies["Demo (DemoB)"] = { dir: "/bids/DemoB", name: "Demo", profile: profile, sessions: { "07": "02" } }
        open(true)
        pickStudy("Demo (DemoB)")
        commitSubject("07")
        tryCompare(part("sessionInput"), "displayText", "02")
        part("taskCombo").selectItemByText("walk")
        part("firstNameInput").displayText = "Ann"
        part("bidsOperatorInput").displayText = "Op"
        verify(part("recordButton").enabled)
        mouseClick(part("recordButton"))
        compare(systemBackend.callsTo("startBidsRecording").length, 1)

        const why = "/bids/DemoB is a link; nothing is read or written through it"
        m.studies["Demo"] = m.studies["Demo (DemoA)"]
        delete m.studies["Demo (DemoA)"]
        delete m.studies["Demo (DemoB)"]
        m.problems = { "Demo (DemoB)": why }
        systemBackend.recordingStartRefusedSig("Failed to start recording: " + why)
        m.refresh()
        wait(0)

        compare(part("studyPicker").displayText, "Demo (DemoB)")
        verify(!part("studyPicker").acceptableInput, "shown as no listed study")
        compare(part("bidsFolderInput").displayText, "")
        verify(!part("recordButton").enabled)
        const notice = part("studyProblemLabel")
        verify(notice.visible, "nothing says why the study went")
        compare(notice.text, why)
        verify(!notice.truncated)
        const refusal = part("startRefusedLabel")
        verify(refusal.visible, "the reason is gone")
        compare(refusal.text, "Failed to start recording: " + why)
        compare([part("subjectBidsInput").displayText, part("sessionInput").displayText, part("taskCombo").displayText,
                 part("firstNameInput").displayText], ["07", "02", "walk", "Ann"])
        verify(part("additionalFields").visible)

        // Under the Folder, the fields below it above the controls, the reason below them.
        verify(FrameProbe.waitForFrame(win.contentItem), "laid out and drawn")
        const top = item => item.mapToItem(win.contentItem, 0, 0).y
        const bottom = item => top(item) + item.height
        verify(top(notice) >= bottom(part("bidsFolderInput")), "below the Folder")
        verify(bottom(part("additionalFields")) <= top(part("recorderSeparator")), "the fields reach into the controls")
        verify(top(refusal) >= bottom(part("timerGrid")), "below the controls")
        verify(bottom(refusal) <= win.height)
        verify(drawnIn(notice, Colors.or_yellow_console), "the notice is not drawn")
        verify(drawnIn(refusal, Colors.or_yellow_console), "the reason is not drawn")
    }

    // What the operator gave stays through a read of the list: a session typed,
    // the task chosen and the count typed for it, also where the read brings the
    // study's task list changed (a task added before it); only a task no longer
    // offered gives way.
    function test_aReadOfTheListKeepsWhatTheOperatorGave_data() {
        return [
            { tag: "session typed, date study", study: "Gamma", session: "02" },
            { tag: "session typed, numbered study", study: "Alpha", session: "05" },
            { tag: "task and count, list unchanged", study: "Alpha", task: "oddball", count: "7" },
            { tag: "task and count, a task added before it", study: "Alpha", task: "oddball", count: "7",
              tasks: ["warmup", "rest", "oddball", "empty"] },
            { tag: "task no longer offered", study: "Alpha", task: "oddball", count: "7", tasks: ["rest", "empty"],
              shown: "rest" },
        ]
    }
    function test_aReadOfTheListKeepsWhatTheOperatorGave(data) {
        open(true)
        pickStudy(data.study)
        commitSubject("02")
        wait(0) // the double's own answers in
        if (data.session)
            part("sessionInput").displayText = data.session
        if (data.task) {
            part("taskCombo").selectItemByText(data.task)
            part("timeRecordingInput").displayText = data.count
        }
        const session = part("sessionInput").displayText
        waitForTheNextSecond()
        if (data.tasks)
            systemBackend.studyManager.studies[data.study].profile.tasks = data.tasks
        systemBackend.studyManager.refresh()
        wait(0)
        compare(part("sessionInput").displayText, session)
        compare(part("studyPicker").displayText, data.study)
        compare(part("subjectBidsInput").displayText, "02")
        if (data.task) {
            compare(part("taskCombo").displayText, data.shown || data.task)
            if (!data.shown) {
                compare(part("timeRecording").state, "Epoch")
                compare(part("timeRecordingInput").displayText, data.count)
            }
        }
    }

    // The chosen study is listed under another entry once a copy of it comes
    // beside it: the box follows it to its new entry, and its Folder, its
    // session and its Record stay.
    function test_aStudyListedAnewBesideACopyStaysChosen() {
        const m = systemBackend.studyManager
        m.studies["Demo"] = { dir: "/bids/Demo", profile: { sessionMode: "date", tasks: ["t"] } }
        open(true)
        pickStudy("Demo")
        commitSubject("01")
        part("sessionInput").displayText = "5"
        part("bidsOperatorInput").displayText = "Op"
        verify(part("recordButton").enabled)
        m.studies["Demo (Demo)"] = m.studies["Demo"]
        m.studies["Demo (Demo_2)"] = { dir: "/bids/Demo_2", name: "Demo", profile: { sessionMode: "none" } }
        delete m.studies["Demo"]
        m.refresh()
        wait(0)
        compare(part("studyPicker").displayText, "Demo (Demo)")
        verify(part("studyPicker").acceptableInput)
        compare(part("bidsFolderInput").displayText, "/bids/Demo")
        compare([part("subjectBidsInput").displayText, part("sessionInput").displayText], ["01", "5"])
        verify(part("recordButton").enabled)
        systemBackend.clearCalls()
        mouseClick(part("recordButton"))
        compare(systemBackend.callsTo("startBidsRecording")[0][0].datasetRoot, "/bids/Demo")
    }

    // Why the chosen study's participants table lists nobody stays while the
    // list is read again: it is not taken away and given back.
    function test_aReadOfTheListKeepsTheParticipantsNotice() {
        const why = "/bids/Alpha/participants.tsv is not a participants table (a cell on line 1 is not UTF-8 text)"
        systemBackend.studyManager.studies.Alpha.participants = {}
        systemBackend.studyManager.studies.Alpha.participantsProblem = why
        open(true)
        pickStudy("Alpha")
        const label = part("participantsProblemLabel")
        tryVerify(() => label.visible)
        const height = win.height
        systemBackend.studyManager.refresh()
        verify(label.visible, "taken away until the table is read again")
        compare(win.height, height)
        wait(0)
        verify(label.visible)
        compare(label.text, why)
    }

    // The studies left out of the list as links are told where the operator
    // looks for them: under Folder while no listed study is chosen.
    function test_studiesLeftOutAsLinksAreTold() {
        const line = "Left out of the Study list, as its folder below the BIDS root is a link: \u201CP9\u201D"
        systemBackend.studyManager.linkedStudiesNotice = line
        open(true)
        const notice = part("studyProblemLabel")
        verify(notice.visible)
        compare(notice.text, line)
        verify(!notice.truncated)
        verify(drawnIn(notice, Colors.or_yellow_console), "the notice is not drawn")
        pickStudy("Alpha")
        verify(!notice.visible)
        part("studyPicker").displayText = "Zeta"
        compare(notice.text, line)
        mouseClick(part("bidsModeSwitch"))
        verify(!notice.visible)
    }

    // A Name far longer than a pattern may be (a colleague's description) is
    // one entry among others: the box still takes labels typed and the other
    // studies picked, and refuses what neither a label nor an entry starts with.
    function test_aLongStudyNameLeavesTheStudyBoxWorking() {
        const longName = "Long study " + "n".repeat(60000)
        systemBackend.studyManager.studies[longName] = { dir: "/bids/Long", profile: { sessionMode: "none" } }
        systemBackend.studyManager.studies["Demo (DemoA)"] = { dir: "/bids/DemoA", name: "Demo", profile: {} }
        open(true)
        const box = part("studyPicker")
        typeInto(box, "Pilot1")
        compare(box.displayText, "Pilot1")
        verify(box.acceptableInput)
        box.displayText = ""
        typeInto(box, "Demo (D")
        compare(box.displayText, "Demo (D")
        verify(!box.acceptableInput)
        keyClick(Qt.Key_End)
        for (const c of "emoA)")
            keyClick(c)
        compare(box.displayText, "Demo (DemoA)")
        verify(box.acceptableInput)
        keyClick(")")
        compare(box.displayText, "Demo (DemoA)", "a key no entry goes on with is refused")
        for (const entry of ["Alpha", "Demo (DemoA)", "Beta"]) {
            pickStudy(entry)
            verify(box.acceptableInput, entry)
            compare(part("bidsFolderInput").displayText, systemBackend.studyManager.studies[entry].dir)
        }
    }

    function fillAlpha() {
        pickStudy("Alpha")
        commitSubject("07")
        part("bidsOperatorInput").displayText = "Op"
        part("firstNameInput").displayText = "Ann"
        part("birthdayInput").displayText = "1985/3/7"
        part("ageInput").displayText = "41"
        part("accessionInput").displayText = "Z9"
    }

    function test_bidsRequest_data() {
        return [
            { tag: "timed task", task: "rest", birthday: "1985/3/7", len: 3, epochs: 0, description: "Eyes open" },
            { tag: "epoch task", task: "oddball", birthday: "1985/3/7", len: 0, epochs: 3, description: "" },
        ]
    }
    function test_bidsRequest(data) {
        open(true)
        fillAlpha()
        part("taskCombo").selectItemByText(data.task)
        systemBackend.clearCalls()
        mouseClick(part("recordButton"))
        const requests = systemBackend.callsTo("startBidsRecording")
        compare(requests.length, 1)
        const m = requests[0][0]
        compare(Object.keys(m), ["datasetRoot", "study", "subject", "session", "task", "taskDescription", "runPadWidth",
                                 "operator", "participantAge", "participantSex", "firstName", "lastName", "birthday",
                                 "accessionNumber", "recordingLengthSec", "epochs"])
        compare(m, {
            datasetRoot: "/bids/Alpha", study: "Alpha", subject: "07", session: "01", task: data.task,
            taskDescription: data.description, runPadWidth: 2, operator: "Op", participantAge: "41",
            participantSex: "", firstName: "Ann", lastName: "", birthday: data.birthday, accessionNumber: "Z9",
            recordingLengthSec: data.len, epochs: data.epochs
        })
        verify(win.participantLocked)
        compare(systemBackend.callsTo("startRecording").length, 0)
        compare(systemBackend.callsTo("existingRecordingParts").length, 0)
    }

    // A refused BIDS start shows its reason in the window as a free-form one
    // does, until the next start or until the study, the subject, the session,
    // the task or the mode it was about changes.
    function test_bidsStartRefused_data() {
        return [
            { tag: "next start", act: () => mouseClick(part("recordButton")), starts: 2 },
            { tag: "study", act: () => pickStudy("Beta") },
            { tag: "subject", act: () => commitSubject("08") },
            { tag: "session", act: () => { part("sessionInput").displayText = "02" } },
            { tag: "task", act: () => part("taskCombo").selectItemByText("oddball") },
            { tag: "mode", act: () => mouseClick(part("bidsModeSwitch")) },
            { tag: "participant details", act: () => { part("ageInput").displayText = "42" }, stays: true },
        ]
    }
    function test_bidsStartRefused(data) {
        open(true)
        fillAlpha()
        part("taskCombo").selectItemByText("rest")
        mouseClick(part("recordButton"))
        compare(systemBackend.callsTo("startBidsRecording").length, 1)
        const line = part("startRefusedLabel")
        const reason = "Failed to start recording: /bids/Alpha is a link; nothing is read or written through it"
        systemBackend.recordingStartRefusedSig(reason)
        verify(line.visible)
        compare(line.text, reason)
        verify(!line.truncated)
        // Below all of the study's fields and the controls, however many fields
        // it asks for: the window grows by the line.
        const bottom = item => item.mapToItem(win.contentItem, 0, 0).y + item.height
        const top = line.mapToItem(win.contentItem, 0, 0).y
        verify(top >= bottom(part("timerGrid")) && top >= bottom(part("warningLabel")), "below the controls at " + top)
        verify(top >= part("entryFieldColumn").y + part("entryFieldColumn").childrenRect.height, "below the fields")
        compare(win.height, 850 + line.height + 10)
        data.act()
        compare(systemBackend.callsTo("startBidsRecording").length, data.starts || 1)
        compare(line.visible, data.stays === true)
        compare(win.height, data.stays ? 850 + line.height + 10 : 850)
    }

    // Hidden fields are still sent; an unacceptable birthday is sent empty.
    function test_bidsRequestHiddenAndBirthday() {
        open(true)
        pickStudy("Beta")
        part("subjectBidsInput").displayText = "01"
        part("taskText").displayText = "walk"
        part("birthdayInput").displayText = "1899/12/31"
        part("lastNameInput").displayText = "Lee"
        mouseClick(part("recordButton"))
        const m = systemBackend.callsTo("startBidsRecording")[0][0]
        compare([m.birthday, m.lastName, m.runPadWidth, m.session, m.taskDescription], ["", "Lee", 3, "", ""])
    }

    function test_bidsHpiScan_data() {
        return [
            { tag: "numbered study, pad 0", study: "Alpha", args: { datasetRoot: "/bids/Alpha", study: "Alpha", subject: "07", session: "01", runPadWidth: 2 } },
            { tag: "pad 3, no session", study: "Beta", args: { datasetRoot: "/bids/Beta", study: "Beta", subject: "07", session: "", runPadWidth: 3 } },
        ]
    }
    function test_bidsHpiScan(data) {
        systemBackend.hpiConfig.hasHpi = true
        systemBackend.hpiConfigured = true
        open(true)
        pickStudy(data.study)
        commitSubject("07")
        if (data.study === "Alpha") {
            part("firstNameInput").displayText = "A"
            part("birthdayInput").displayText = "1985/3/7"
        } else {
            part("taskText").displayText = "walk"
        }
        compare(part("localizeHeadButton").state, "initial")
        systemBackend.clearCalls()
        mouseClick(part("localizeHeadButton"))
        compare(systemBackend.callsTo("performBidsHpiScan"), [[data.args]])
        compare(systemBackend.callsTo("performHpiScan").length, 0)
    }

    function test_localizeHeadWaitsForTheTask() {
        systemBackend.hpiConfig.hasHpi = true
        systemBackend.hpiConfigured = true
        open(true)
        pickStudy("Delta")
        part("subjectBidsInput").displayText = "01"
        compare(part("localizeHeadButton").state, "disabled")
        part("taskText").displayText = "walk"
        compare(part("localizeHeadButton").state, "initial")
    }

    function test_typedCharacters_data() {
        return [
            { tag: "study", field: "studyPicker", typed: "a b_c-d.e1", text: "abcde1" },
            { tag: "subject", field: "subjectBidsInput", typed: "a b_c-d.e1", text: "abcde1" },
            { tag: "task text", field: "taskText", typed: "a b_c-d.e1", text: "abcde1" },
            { tag: "session", field: "sessionInput", typed: "a b_c-d.e1", text: "abcde1" },
            { tag: "operator", field: "bidsOperatorInput", typed: "a b_c-d.e1", text: "a b_c-d.e1" },
            { tag: "age", field: "ageInput", typed: "3a4 ", text: "34" },
            { tag: "accession", field: "accessionInput", typed: "A-1 b", text: "A1b" },
            { tag: "sex", field: "sexInput", typed: "f m", text: "f m" },
        ]
    }
    function test_typedCharacters(data) {
        open(true)
        pickStudy("Eps")
        part("studyPicker").displayText = data.field === "studyPicker" ? "" : "Delta"
        if (data.field === "sessionInput")
            part("sessionInput").displayText = ""
        typeInto(part(data.field), data.typed)
        compare(part(data.field).displayText, data.text)
    }

    function test_birthday_data() {
        return [
            { tag: "1985/3/7", typed: "1985/3/7", text: "1985/3/7", acceptable: true },
            { tag: "2023/02/30 cannot be completed", typed: "2023/02/30", text: "2023/02/3", acceptable: true },
            { tag: "1899/12/31", typed: "1899/12/31", text: "1899/12/31", acceptable: false },
            { tag: "tomorrow", typed: isoDay(1), text: isoDay(1), acceptable: false },
            { tag: "incomplete", typed: "1985/3", text: "1985/3", acceptable: false },
        ]
    }
    function test_birthday(data) {
        open(true)
        pickStudy("OnlyBirthday")
        part("subjectBidsInput").displayText = "01"
        typeInto(part("birthdayInput"), data.typed)
        compare(part("birthdayInput").displayText, data.text)
        compare(part("birthdayInput").acceptableInput, data.acceptable)
        compare(part("recordButton").enabled, data.acceptable)
        compare(part("birthdayInput").placeholderText, "YYYY/MM/DD")
    }

    function test_additionalFields_data() {
        return [
            { tag: "none required", study: "Delta", block: false, panels: [] },
            { tag: "birthday only", study: "OnlyBirthday", block: true, panels: ["birthdayPanel"] },
            { tag: "all six", study: "Eps", block: true,
              panels: ["agePanel", "sexPanel", "firstNamePanel", "lastNamePanel", "birthdayPanel", "accessionPanel"] },
        ]
    }
    function test_additionalFields(data) {
        open(true)
        pickStudy(data.study)
        compare(part("additionalFields").visible, data.block)
        const all = ["agePanel", "sexPanel", "firstNamePanel", "lastNamePanel", "birthdayPanel", "accessionPanel"]
        for (const p of all)
            compare(part(p).visible, data.panels.indexOf(p) >= 0, p)
        if (data.panels.length === 6) {
            tryVerify(() => part("lastNamePanel").y > part("agePanel").y, 2000, "laid out")
            const flick = part("optionalFieldsFlick")
            compare(flick.height, 150 - 16)
            const rows = {}
            for (const p of all)
                rows[Math.round(part(p).y)] = (rows[Math.round(part(p).y)] || 0) + 1
            compare(Object.values(rows), [2, 2, 2], "three lines of two")
            verify(flick.contentHeight > flick.height, "it scrolls")
            flick.contentY = flick.contentHeight - flick.height
            compare(flick.contentY > 0, true)
            const bottom = part("recorderSeparator").mapToItem(null, 0, 0).y
            verify(part("additionalFields").mapToItem(null, 0, part("additionalFields").height).y <= bottom,
                   "the block ends above the separator")
            grabImage(win.contentItem).save(testArtifactsDir + "/recorder_bids_all_fields.png")
        }
    }
}
