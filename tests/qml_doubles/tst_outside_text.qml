import QtQuick
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "ShellFixture.js" as Fixture

// Outside text crafted to mislead, through every road by which the windows
// show it themselves: a participant's id in the Subject list and its field, a
// task named in a study's settings, the study's folder, the reason Record is
// grey, an entry of a drop-down list. Each shows what would act as an escape,
// is bounded before it is laid out, is drawn as plain text, and a value picked
// stays the value itself.
TestCase {
    id: testCase
    name: "OutsideText"
    when: windowShown

    property var shell: null
    property var win: null

    function crafted_data() {
        return [
            { tag: "right-to-left override", text: "C\u202E10", acting: "\u202E", escape: "\\u202E" },
            { tag: "isolates", text: "a\u2066b\u2069c", acting: "\u2066", escape: "\\u2066" },
            { tag: "zero-width joiner", text: "03\u200Dx", acting: "\u200D", escape: "\\u200D" },
            { tag: "zero-width space", text: "03\u200Bx", acting: "\u200B", escape: "\\u200B" },
            { tag: "newline", text: "C01\nRecording started", acting: "\n", escape: "\\n" },
            { tag: "NUL", text: "C0\u00001", acting: "\u0000", escape: "\\u0000" },
            { tag: "markup", text: "<b>bold</b><img src=x>", escape: "<b>bold</b><img src=x>" },
            { tag: "straight quotes", text: "x\" is ready. Nothing to do \"y", quote: "\"", escape: "\"" },
            { tag: "typographic quotes", text: "x\u201D is ready. Nothing to do \u201Cy", quote: "\u201D",
              escape: "\u201D" },
            { tag: "1 MB", text: "n".repeat(1 << 20), escape: "\u2026[" },
        ]
    }

    function init() {
        systemBackend.reset()
        systemBackend.resetRecorder()
        vantrelSaveDialog.reset()
        vantrelSaveDialog.resetRecorder()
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

    function part(name) {
        const found = Fixture.find(win, name)
        verify(found, name)
        return found
    }

    // A study whose participants table, task list and folder all carry `text`.
    function openStudyOf(text) {
        const participants = {}
        participants[text] = {}
        systemBackend.studyManager.studies = {
            "Alpha": {
                dir: "/bids/" + text,
                profile: { sessionMode: "none", tasks: [text], taskDefinitions: [{ name: text, recordingMode: "untimed" }] },
                participants: participants
            }
        }
        systemBackend.recorderBidsMode = true
        win = shell.openRecorder("Recorder.qml")
        verify(win)
        verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
        part("studyPicker").choose("Alpha")
        tryCompare(win, "studyParticipants", [text])
    }

    // A text as the rule must show it: nothing acting left, the escape there,
    // bounded, and drawn as plain text where the item has a format.
    function verifyShown(item, data, where) {
        const shown = String(item.text)
        if (data.acting !== undefined)
            verify(shown.indexOf(data.acting) < 0, where + ": a raw acting character in " + JSON.stringify(shown))
        verify(shown.indexOf(data.escape) >= 0, where + ": " + data.escape + " missing in " + JSON.stringify(shown.slice(0, 80)))
        verify(shown.length < 700, where + ": " + shown.length + " characters")
        if (item.textFormat !== undefined)
            compare(item.textFormat, Text.PlainText, where + " draws plain text")
    }

    // The rows the open list of a combo box shows, by their text items.
    function rowTexts(combo) {
        const view = Fixture.find(combo, "suggestionRows")
        verify(view, "the list's rows")
        const texts = []
        const rows = view.contentItem.children
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].visible && rows[i].rowText !== undefined)
                texts.push(rows[i].children[1])
        return texts
    }

    function test_subjectFolderAndTask(data) {
        openStudyOf(data.text)
        const subject = part("subjectBidsInput")

        // The Subject list's row shows the id by the rule; picking it keeps the id itself.
        subject.openAll()
        tryVerify(() => rowTexts(subject).length === 1, 3000, "one row shown")
        verifyShown(rowTexts(subject)[0], data, "Subject row")
        mouseClick(rowTexts(subject)[0])
        tryCompare(subject, "displayText", data.text)
        verifyShown(subject.textBox, data, "Subject field")

        // Record follows the id recorded with: one that is no label greys it and says why.
        const isLabel = /^[a-zA-Z0-9]*$/.test(data.text)
        const reason = part("labelProblemLabel")
        compare(reason.visible, !isLabel)
        if (!isLabel) {
            verify(!win.entriesValid, "Record stays grey")
            verify(reason.text.startsWith("The subject \u201C"), reason.text.slice(0, 80))
            compare(reason.textFormat, Text.PlainText)
            verify(reason.text.length < 700, reason.text.length + " characters")
            if (data.acting !== undefined)
                verify(reason.text.indexOf(data.acting) < 0)
            // A quote mark inside cannot close the quotes around the id.
            const quoted = reason.text.slice(reason.text.indexOf("\u201C") + 1, reason.text.indexOf("\u201D"))
            verify(quoted.indexOf("\"") < 0 && quoted.indexOf("\u201C") < 0, JSON.stringify(quoted))
            verify(reason.text.indexOf("\u201D is not a BIDS label") > 0, reason.text.slice(0, 120))
        }

        // The folder and the task are shown by the rule too; the task kept is the name itself.
        verifyShown(part("bidsFolderInput").textBox, data, "Folder")
        const task = part("taskCombo")
        compare(task.displayText, data.text)
        let taskText = null
        const pending = [task]
        while (pending.length > 0 && !taskText) {
            const item = pending.shift()
            if (item.text !== undefined && item.textFormat !== undefined && item !== task)
                taskText = item
            for (let i = 0; i < item.children.length; ++i)
                pending.push(item.children[i])
        }
        verify(taskText, "the task's field")
        verifyShown(taskText, data, "Task")
    }
    function test_subjectFolderAndTask_data() {
        return crafted_data()
    }

    Item {
        id: host
        width: 1200
        height: 900
    }

    function created(file, properties) {
        const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/" + file)
        compare(component.status, Component.Ready, component.errorString())
        const item = component.createObject(host, properties || {})
        verify(item, file)
        return item
    }

    // What the chassis announces (its name, its cards' properties) and the
    // folder the operator picks are shown by the rule wherever they stand, and
    // what goes on from a field is the value itself.
    function test_chassisTextAndThePickedFolder(data) {
        systemBackend.connectedSystemName = data.text
        const header = created("Header.qml")
        verifyShown(Fixture.find(header, "systemName"), data, "header")
        header.destroy()

        const dialog = created("SettingsDialog.qml")
        verifyShown(Fixture.find(dialog, "settingsSystemName"), data, "Settings title")
        dialog.destroy()

        const system = created("settingframes/SettingsFrameSystem.qml")
        const nameField = Fixture.find(system, "systemNameInput")
        verifyShown(nameField.textBox, data, "System Name field")
        compare(nameField.value, data.text)
        system.destroy()

        systemBackend.cardPropertyTable = { "0,3": [{ key: data.text, value: data.text }] }
        const card = created("CardProperties.qml", { chassisNum: 0, slotNum: 3 })
        const list = Fixture.find(card, "propertiesList")
        tryVerify(() => Fixture.find(list, "propertyValue") !== null)
        verifyShown(Fixture.find(list, "propertyKey"), data, "card property's name")
        verifyShown(Fixture.find(list, "propertyValue"), data, "card property's value")
        card.destroy()

        vantrelSaveDialog.nextDirectory = "/data/" + data.text
        win = shell.openRecorder("RecorderClassic.qml")
        verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
        mouseClick(part("folderButton"))
        verifyShown(part("folderInput").textBox, data, "Folder field")
        compare(win.recordingFolder, "/data/" + data.text)
    }
    function test_chassisTextAndThePickedFolder_data() {
        return crafted_data()
    }
}
