import QtQuick
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "pixels.js" as Pixels
import "clicks.js" as Clicks
import "suggestionRows.js" as RowItems

// The study builder with its task builder on a temporary BIDS root, and the
// appearance and about pages, all against the backend's own objects.
Item {
    id: scene
    width: 700
    height: 1000

    TestCase {
        id: testCase
        name: "SettingsStudyPages"
        when: windowShown
        // Its pages are drawn inside it.
        visible: true
        width: 700
        height: 1000

        StandInTheme { id: vantrelTheme }

        // What the main window does for every window: status colours follow the setting.
        Binding { target: Colors; property: "colorblindMode"; value: systemBackend.colorblindMode }

        Rectangle {
            id: elsewhere
            objectName: "statusIndicator"
            x: 600
            y: 10
            width: 40
            height: 40
            color: Colors.statusOrange
        }

        Flickable {
            id: host
            width: 530
            height: 1000
            contentHeight: testCase.page ? testCase.page.height : 0

            // The settings window's page area scrolls on the arrow keys its page passes on.
            property int arrowsPassedOn: 0
            Keys.onPressed: function (event) {
                if (event.key !== Qt.Key_Up && event.key !== Qt.Key_Down)
                    return
                ++arrowsPassedOn
                contentY += event.key === Qt.Key_Down ? 40 : -40
                event.accepted = true
            }
        }

        property var page: null
        readonly property var studies: systemBackend.studyManager

        function click(item) { Clicks.afterLayout(testCase, item) }

        function cleanup() {
            if (page)
                page.destroy()
            page = null
            host.y = 0
            host.height = 1000
            host.contentY = 0
            host.arrowsPassedOn = 0
            wait(0)
            settingsFixture.stopLogCapture()
        }

        function load(key) {
            const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/settingframes/SettingsFrame" + key + ".qml")
            compare(component.status, Component.Ready, component.errorString())
            page = component.createObject(host.contentItem)
            verify(page)
            return page
        }

        function all(root, name) {
            const found = []
            function walk(o) {
                if (!o)
                    return
                if (o.objectName === name)
                    found.push(o)
                for (let i = 0; o.children && i < o.children.length; ++i)
                    walk(o.children[i])
            }
            walk(root)
            return found
        }

        function find(root, name, nth) {
            const item = all(root, name)[nth === undefined ? 0 : nth]
            verify(item, name)
            return item
        }

        function typeInto(field, text) {
            field.textBox.forceActiveFocus()
            field.textBox.selectAll()
            keyClick(Qt.Key_Backspace)
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function typeTag(tagInput, text) {
            const entry = find(tagInput, "entryField")
            entry.forceActiveFocus()
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        // The study list is read off the GUI thread; studiesChanged says when it is in.
        SignalSpy {
            id: listed
            target: testCase.studies
            signalName: "studiesChanged"
        }

        // A save runs off the GUI thread; studySaved says when it is done.
        SignalSpy {
            id: saved
            target: testCase.studies
            signalName: "studySaved"
        }

        // "Save Study" clicked, and its answer in.
        function clickSave() {
            saved.clear()
            click(find(page, "saveStudyButton"))
            saved.wait(20000)
        }

        function freshRoot() {
            const root = settingsFixture.newFolder()
            studies.setBidsRoot(root)
            return root
        }

        // A page that lists studies, once the list it asked for on opening is in.
        function loadListed(key) {
            listed.clear()
            load(key)
            listed.wait(20000)
            return page
        }

        function json(path) {
            const text = settingsFixture.readFile(path)
            verify(text !== "", path)
            return JSON.parse(text)
        }

        function openNewStudy() {
            load("StudyBuilder")
            click(find(page, "newStudyButton"))
            verify(page.editorOpen)
        }

        // ---- Study builder ----

        function test_emptyRootAndNewRootRefresh() {
            const root = freshRoot()
            load("StudyBuilder")
            compare(find(page, "bidsRootInput").displayText, root)
            verify(find(page, "noStudiesText").visible)
            compare(find(page, "noStudiesText").text, "No studies yet. Create one with New Study.")
            verify(!find(page, "taskBuilderSection").visible)
            // Another root with a study in it: the list follows.
            const other = settingsFixture.newFolder()
            verify(settingsFixture.writeFile(other + "/Old/dataset_description.json",
                                             JSON.stringify({ Name: "Old", BIDSVersion: "1.9.0" })))
            studies.setBidsRoot(other)
            compare(find(page, "bidsRootInput").displayText, other)
            tryVerify(function() { return !find(page, "noStudiesText").visible }, 20000)
            compare(find(page, "studyNameLabel").text, "Old")
        }

        // A root of a thousand studies: the list shows a few rows and scrolls the
        // rest, with items only for the rows in sight; the last study is reached.
        function test_manyStudiesScrollInTheirList() {
            const root = freshRoot()
            const other = settingsFixture.newFolder()
            const count = 1000
            for (let i = 0; i < count; ++i) {
                const name = "Study" + String(i).padStart(4, "0")
                verify(settingsFixture.writeFile(other + "/" + name + "/dataset_description.json",
                                                 JSON.stringify({ Name: name, BIDSVersion: "1.9.0" })))
            }
            load("StudyBuilder")
            studies.setBidsRoot(other)
            tryCompare(studies.studyNames, "length", count, 30000)
            const list = find(page, "studyList")
            tryCompare(list, "count", count)
            waitForItemPolished(list)
            verify(list.height <= 10 * 40, "list " + list.height + " px high")
            const made = all(page, "studyNameLabel").length
            verify(made >= 10 && made <= 40, made + " rows made")

            const last = studies.studyNames[count - 1]
            list.positionViewAtEnd()
            waitForItemPolished(list)
            const label = all(page, "studyNameLabel").filter(function (l) { return l.visible && l.text === last })
            compare(label.length, 1, last)
            verify(all(page, "studyNameLabel").length <= made + 10, "items reused")
            click(find(page, "editStudy_" + last))
            tryVerify(() => page.editorOpen) // once the description, read off the GUI thread, is in
            compare(find(page, "studyNameInput").displayText, last)
        }

        // A study whose file defines 100 000 tasks: the editor opens with rows only
        // for the tasks in sight, the list scrolls to the last task, which shows its
        // own definition and takes an edit, and saving keeps every task.
        function test_manyTasksScrollInTheirList() {
            const root = freshRoot()
            const count = 100000
            const defs = []
            for (let i = 0; i < count; ++i)
                defs.push({ name: "Task" + i, recordingMode: i % 2 ? "timed" : "untimed", lengthSec: 10 + i,
                            description: "about " + i })
            verify(settingsFixture.writeFile(root + "/Crowded/dataset_description.json",
                                             JSON.stringify({ Name: "Crowded", BIDSVersion: "1.9.0" })))
            verify(settingsFixture.writeFile(root + "/Crowded/.vantrel-study.json",
                                             JSON.stringify({ taskDefinitions: defs })))
            loadListed("StudyBuilder")
            click(find(page, "editStudy_Crowded"))
            tryVerify(() => page.editorOpen, 30000)
            compare(page.taskDefsModel.count, count)
            const list = find(page, "taskList")
            waitForItemPolished(list)
            verify(list.height <= list.maxHeight, "list " + list.height + " px high")
            const made = all(page, "taskNameInput").length
            verify(made >= 1 && made <= 20, made + " rows made")
            compare(find(page, "taskNameInput", 0).displayText, "Task0")

            list.positionViewAtEnd()
            waitForItemPolished(list)
            const last = list.itemAtIndex(count - 1)
            verify(last, "the last row")
            const name = all(last, "taskNameInput")[0]
            compare(name.displayText, "Task" + (count - 1))
            compare(all(last, "taskDescription")[0].text, "about " + (count - 1))
            compare(all(last, "taskLengthInput")[0].displayText, String(10 + count - 1))
            verify(all(page, "taskNameInput").length <= made + 10, "rows made for the rows in sight only")

            click(all(last, "taskEditIcon")[0])
            compare(page.editingIndex, count - 1)
            typeInto(name, "Closing")
            click(all(last, "taskEditIcon")[0])
            compare(page.editingIndex, -1)
            compare(page.taskDefsModel.get(count - 1).name, "Closing")

            clickSave()
            const profile = json(root + "/Crowded/.vantrel-study.json")
            compare(profile.taskDefinitions.length, count)
            compare(profile.taskDefinitions[count - 1].name, "Closing")
            compare(profile.taskDefinitions[count - 1].lengthSec, 10 + count - 1)
            compare(profile.taskDefinitions[count - 2].recordingMode, "untimed")
        }

        // "Browse" through the application's directory chooser: a chosen folder
        // becomes the root and the list follows; a cancel keeps both.
        function test_browseChoosesTheRoot() {
            const root = freshRoot()
            const other = settingsFixture.newFolder()
            verify(settingsFixture.writeFile(other + "/Picked/dataset_description.json",
                                             JSON.stringify({ Name: "Picked", BIDSVersion: "1.9.0" })))
            load("StudyBuilder")
            const browse = find(page, "browseButton")

            settingsFixture.answerNextDirectoryDialog("")
            click(browse)
            compare(studies.bidsRoot, root)
            compare(find(page, "bidsRootInput").displayText, root)
            verify(find(page, "noStudiesText").visible)

            settingsFixture.answerNextDirectoryDialog(other)
            click(browse)
            compare(studies.bidsRoot, other)
            compare(find(page, "bidsRootInput").displayText, other)
            tryVerify(function() { return !find(page, "noStudiesText").visible }, 20000)
            compare(find(page, "studyNameLabel").text, "Picked")
        }

        function test_saveDisabled_data() {
            return [
                { tag: "empty name", name: "", digits: "2", editing: false, enabled: false },
                { tag: "empty digits", name: "S1", digits: "", editing: false, enabled: false },
                { tag: "row in edit mode", name: "S1", digits: "2", editing: true, enabled: false },
                { tag: "ready", name: "S1", digits: "2", editing: false, enabled: true },
            ]
        }

        function test_saveDisabled(data) {
            freshRoot()
            openNewStudy()
            typeInto(find(page, "studyNameInput"), data.name)
            typeInto(find(page, "runDigitsInput"), data.digits)
            if (data.editing)
                click(find(page, "addTaskButton"))
            compare(find(page, "saveStudyButton").enabled, data.enabled)
        }

        function test_newStudyWithDefaults() {
            const root = freshRoot()
            openNewStudy()
            compare(find(page, "runDigitsInput").displayText, "2")
            compare(find(page, "sessionSelect").displayText, "DateTime")
            typeInto(find(page, "studyNameInput"), "Study1")
            saved.clear()
            click(find(page, "saveStudyButton"))
            // Until the save's answer is in, the form stays and is not saved twice.
            compare(saved.count, 0)
            compare(find(page, "studyStatusLabel").text, "Saving study \u201CStudy1\u201D...")
            verify(page.editorOpen)
            verify(!find(page, "saveStudyButton").enabled)
            saved.wait(20000)
            compare(find(page, "studyStatusLabel").text, "Saved study \u201CStudy1\u201D")
            verify(!page.editorOpen)
            const description = json(root + "/Study1/dataset_description.json")
            compare(description.Name, "Study1")
            compare(description.BIDSVersion, "1.9.0")
            compare(description.DatasetType, "raw")
            // Never empty: the dataset's tools refuse an empty README.
            compare(settingsFixture.readFile(root + "/Study1/README"), "# Study1\n")
            const profile = json(root + "/Study1/.vantrel-study.json")
            compare(profile.runPadWidth, 2)
            compare(profile.sessionMode, "datetime")
            compare(profile.taskDefinitions.length, 0)
            compare(profile.requireBirthday, false)
            compare(find(page, "studyNameLabel").text, "Study1")
        }

        function test_authorsWithoutEnterAreSaved() {
            const root = freshRoot()
            openNewStudy()
            typeInto(find(page, "studyNameInput"), "Authored")
            const authors = find(page, "authorsInput")
            typeTag(authors, "Ada")
            keyClick(Qt.Key_Return)
            typeTag(authors, "Bob")
            find(page, "sessionSelect").index = 1
            click(find(page, "require_requireBirthday"))
            clickSave()
            compare(json(root + "/Authored/dataset_description.json").Authors, ["Ada", "Bob"])
            const profile = json(root + "/Authored/.vantrel-study.json")
            compare(profile.sessionMode, "numbered")
            compare(profile.requireBirthday, true)
        }

        function test_editFillsDefaultsForMissingKeys() {
            const root = freshRoot()
            verify(settingsFixture.writeFile(root + "/Legacy/dataset_description.json",
                                             JSON.stringify({ Name: "Legacy", BIDSVersion: "1.9.0", Authors: ["Cy"],
                                                              License: "CC0" })))
            verify(settingsFixture.writeFile(root + "/Legacy/.vantrel-study.json", JSON.stringify({
                requireAccession: true,
                taskDefinitions: [
                    { name: "Rest", recordingMode: "timed", lengthSec: 0 },
                    { name: "Go", enabled: false, recordingMode: "epoched", epochCount: 40, channels: ["AI1"] }
                ]
            })))
            loadListed("StudyBuilder")
            click(find(page, "editStudy_Legacy"))
            tryVerify(() => page.editorOpen) // once the description, read off the GUI thread, is in
            compare(find(page, "studyNameInput").displayText, "Legacy")
            compare(find(page, "licenseInput").displayText, "CC0")
            compare(find(page, "authorsInput").tags, ["Cy"])
            compare(find(page, "runDigitsInput").displayText, "2")
            compare(find(page, "sessionSelect").displayText, "DateTime")
            verify(find(page, "require_requireAccession").checked)
            verify(!find(page, "require_requireBirthday").checked)
            compare(page.editingIndex, -1)
            const model = page.taskDefsModel
            compare(model.count, 2)
            compare(model.get(0).lengthSec, "120")
            compare(model.get(1).taskEnabled, false)
            compare(model.get(1).epochCount, "40")
            compare(find(page, "taskEnabledCheck", 1).checked, false)
            // A definition with no "enabled" at all loads enabled.
            page.loadTasks({ taskDefinitions: [{ name: "Bare", lengthSec: 0, epochCount: 0 }] })
            compare(model.count, 1)
            compare(model.get(0).taskEnabled, true)
            compare(model.get(0).recordingMode, "untimed")
            compare(model.get(0).lengthSec, "120")
            compare(model.get(0).epochCount, "100")
        }

        // A study whose settings file cannot be read opens on the defaults, and
        // the editor says that saving writes the file anew.
        function test_editAStudyWhoseProfileCannotBeRead() {
            const root = freshRoot()
            verify(settingsFixture.writeFile(root + "/Odd/dataset_description.json",
                                             JSON.stringify({ Name: "Odd", License: "CC0" })))
            verify(settingsFixture.writeFile(root + "/Odd/.vantrel-study.json", "[true]"))
            loadListed("StudyBuilder")
            click(find(page, "editStudy_Odd"))
            tryVerify(() => page.editorOpen)
            compare(find(page, "licenseInput").displayText, "CC0")
            compare(find(page, "runDigitsInput").displayText, "2")
            verify(!find(page, "require_requireFirstName").checked)
            verify(find(page, "studyStatusLabel").text.indexOf("cannot be read") >= 0, find(page, "studyStatusLabel").text)
            clickSave()
            compare(json(root + "/Odd/.vantrel-study.json").runPadWidth, 2)
        }

        // A description the editor could not read fills nothing and is told on
        // the page as the answer tells it; one it read gives the Name it holds,
        // whatever the list shows.
        function test_theEditorShowsWhatItCouldNotReadAndTheNameItRead() {
            const root = freshRoot()
            verify(settingsFixture.writeFile(root + "/lab_2024/dataset_description.json",
                                             JSON.stringify({ Name: "Lab" })))
            loadListed("StudyBuilder")
            const folder = studies.studyFolders[0]
            const problem = "\u201C" + folder + "/README\u201D cannot be read: Input/output error; "
                + "it is not shown, and saving the study leaves it and the study's description as they are"
            page.fillStudy(folder, { problem: problem })
            verify(page.editorOpen)
            compare(find(page, "studyStatusLabel").text, problem)
            compare(find(page, "licenseInput").displayText, "")
            compare(find(page, "studyNameInput").displayText, "Lab")
            page.fillStudy(folder, { name: "Lab as read", license: "CC0" })
            compare(find(page, "studyNameInput").displayText, "Lab as read")
            compare(find(page, "licenseInput").displayText, "CC0")
        }

        // Copies of a study share its Name: each entry shows its folder, opens
        // its own description and saves into its own folder.
        function test_copiesOfAStudyEachOpenTheirOwnFolder() {
            const root = freshRoot()
            const folders = ["Demo", "Demo_2", "Demo_copy", "demo_old", "lab_Demo"]
            for (let i = 0; i < folders.length; ++i)
                verify(settingsFixture.writeFile(root + "/" + folders[i] + "/dataset_description.json",
                                                 JSON.stringify({ Name: "Demo", License: "L" + i })))
            loadListed("StudyBuilder")
            const labels = all(page, "studyNameLabel").map(label => label.text)
            compare(labels, folders.map(folder => "Demo (" + folder + ")"))
            for (let i = 0; i < folders.length; ++i) {
                click(find(page, "editStudy_Demo (" + folders[i] + ")"))
                tryVerify(() => page.editorOpen)
                compare(find(page, "studyNameInput").displayText, "Demo")
                compare(find(page, "licenseInput").displayText, "L" + i)
                typeInto(find(page, "licenseInput"), "Saved" + i)
                clickSave()
                verify(!page.editorOpen, find(page, "studyStatusLabel").text)
            }
            for (let i = 0; i < folders.length; ++i)
                compare(json(root + "/" + folders[i] + "/dataset_description.json").License, "Saved" + i)
            compare(settingsFixture.exists(root + "/Demo2"), false) // no new study made
        }

        function test_failedSaveKeepsEverything() {
            const root = freshRoot()
            // A file where the study's folder must go.
            verify(settingsFixture.writeFile(root + "/Blocked", "x"))
            openNewStudy()
            typeInto(find(page, "studyNameInput"), "Blocked")
            typeInto(find(page, "licenseInput"), "CC0")
            find(page, "readmeArea").text = "Notes"
            clickSave()
            // Why, as the event log tells it.
            const status = find(page, "studyStatusLabel").text
            verify(status.startsWith("Failed to save study: ") && status.indexOf(root + "/Blocked") >= 0, status)
            verify(page.editorOpen)
            verify(find(page, "saveStudyButton").enabled)
            compare(find(page, "studyNameInput").displayText, "Blocked")
            compare(find(page, "licenseInput").displayText, "CC0")
            compare(find(page, "readmeArea").text, "Notes")
        }

        // A colleague's study opened in the editor: its Name, License, README and
        // tasks show by the one rule (nothing in them turns text around, hides
        // or breaks a line), and a save keeps every character the operator did
        // not change: untouched, or beside an edit.
        function test_theEditorShowsAStudysOwnTextByTheRuleAndSavesItAsItWas() {
            const root = freshRoot()
            const name = "Demo \u202Eevil\u200D \"quoted\"\nline"
            const license = "CC0 \u2066x\u2069"
            const readme = "Data in C:\\data\\raw\r\nsee \u202Ethis\r\n"
            verify(settingsFixture.writeFile(root + "/Shared/dataset_description.json",
                                             JSON.stringify({ Name: name, License: license, BIDSVersion: "1.9.0" })))
            verify(settingsFixture.writeFile(root + "/Shared/README", readme))
            verify(settingsFixture.writeFile(root + "/Shared/.vantrel-study.json", JSON.stringify({
                taskDefinitions: [{ name: "Rest\u202E1", description: "eyes\u200B closed\nquiet", recordingMode: "untimed" }]
            })))
            loadListed("StudyBuilder")
            click(find(page, "editStudy_" + studies.studyNames[0]))
            tryVerify(() => page.editorOpen)
            compare(find(page, "studyNameInput").displayText, "Demo \\u202Eevil\\u200D \"quoted\"\\nline")
            compare(find(page, "licenseInput").displayText, "CC0 \\u2066x\\u2069")
            compare(find(page, "readmeArea").text, "Data in C:\\\\data\\\\raw\nsee \\u202Ethis\n")
            compare(find(page, "taskNameInput").displayText, "Rest\\u202E1")
            compare(find(page, "taskDescription").text, "eyes\\u200B closed\nquiet")
            verify(!find(page, "readmeCutNote").visible)

            // Saved untouched: every character as it was.
            clickSave()
            verify(!page.editorOpen, find(page, "studyStatusLabel").text)
            let d = json(root + "/Shared/dataset_description.json")
            compare(d.Name, name)
            compare(d.License, license)
            // The README under the title a save gives it.
            const title = "# " + name + "\n\n"
            compare(settingsFixture.readFile(root + "/Shared/README"), title + readme)
            let tasks = json(root + "/Shared/.vantrel-study.json").taskDefinitions
            compare(tasks[0].name, "Rest\u202E1")
            compare(tasks[0].description, "eyes\u200B closed\nquiet")

            // An edit beside outside text changes only what was typed.
            click(find(page, "editStudy_" + studies.studyNames[0]))
            tryVerify(() => page.editorOpen)
            const area = find(page, "readmeArea")
            area.forceActiveFocus()
            area.cursorPosition = area.length
            keyClick(Qt.Key_X)
            const licenseField = find(page, "licenseInput")
            licenseField.textBox.forceActiveFocus()
            licenseField.textBox.cursorPosition = licenseField.textBox.length
            keyClick(Qt.Key_Y)
            clickSave()
            verify(!page.editorOpen, find(page, "studyStatusLabel").text)
            d = json(root + "/Shared/dataset_description.json")
            compare(d.Name, name)
            compare(d.License, license + "y")
            compare(settingsFixture.readFile(root + "/Shared/README"), title + readme + "x")
        }

        // A README too long to show whole is shown cut, cannot be edited, and a
        // save keeps it whole.
        function test_aReadmeTooLongToShowIsKeptWhole() {
            const root = freshRoot()
            const readme = "a line\n".repeat(40000)
            verify(settingsFixture.writeFile(root + "/Long/dataset_description.json",
                                             JSON.stringify({ Name: "Long", BIDSVersion: "1.9.0" })))
            verify(settingsFixture.writeFile(root + "/Long/README", readme))
            loadListed("StudyBuilder")
            click(find(page, "editStudy_Long"))
            tryVerify(() => page.editorOpen)
            const area = find(page, "readmeArea")
            verify(area.text.length < readme.length)
            verify(area.readOnly)
            verify(find(page, "readmeCutNote").visible)
            clickSave()
            verify(!page.editorOpen, find(page, "studyStatusLabel").text)
            compare(settingsFixture.readFile(root + "/Long/README"), "# Long\n\n" + readme)
        }

        function test_markupInStudyNamesShownLiterally() {
            const root = freshRoot()
            saved.clear()
            verify(studies.createStudy("<b>x</b>", {}, {}))
            saved.wait(20000)
            load("StudyBuilder")
            const label = find(page, "studyNameLabel")
            compare(label.text, "<b>x</b>")
            compare(label.textFormat, Text.PlainText)
        }

        // ---- Task builder ----

        function test_newTaskStartsInEditMode() {
            freshRoot()
            openNewStudy()
            typeInto(find(page, "studyNameInput"), "S")
            click(find(page, "addTaskButton"))
            compare(page.editingIndex, 0)
            const model = page.taskDefsModel
            compare(model.get(0).recordingMode, "untimed")
            compare(model.get(0).lengthSec, "120")
            compare(model.get(0).epochCount, "100")
            verify(!find(page, "addTaskButton").enabled)
            verify(!find(page, "saveStudyButton").enabled)
            verify(!find(page, "taskEditIcon").enabled)
            typeInto(find(page, "taskNameInput"), "Rest")
            verify(find(page, "taskEditIcon").enabled)
            click(find(page, "taskEditIcon"))
            compare(page.editingIndex, -1)
            verify(find(page, "saveStudyButton").enabled)
        }

        // A status naming a long path wraps within its panel beside "New Study".
        function test_longStatusWrapsWithinThePanel() {
            freshRoot()
            load("StudyBuilder")
            const status = find(page, "studyStatusLabel")
            status.text = "Failed to save study \"Study1\": cannot write /data/bids/Study1/dataset_description.json.tmp: Permission denied"
            waitForItemPolished(status)
            const right = status.mapToItem(page, status.width, 0).x
            verify(right <= page.width, "inside the page: " + right)
            verify(status.contentWidth <= status.width + 0.5, "no line runs past its edge: " + status.contentWidth)
            verify(status.lineCount > 1, "wrapped")
            const button = find(page, "newStudyButton")
            verify(status.mapToItem(page, 0, 0).x >= button.mapToItem(page, button.width, 0).x, "beside the button")
        }

        // "Add Task" on a page scrolled short of the task rows: the new row is
        // brought into sight and what is typed at once is its name.
        function test_addTaskShowsAndFocusesTheNewRow() {
            freshRoot()
            openNewStudy()
            host.height = 300
            click(find(page, "addTaskButton"))
            typeInto(find(page, "taskNameInput"), "Rest")
            click(find(page, "taskEditIcon"))
            host.contentY = 0
            click(find(page, "addTaskButton"))
            compare(page.editingIndex, 1)
            const row = find(page, "taskNameInput", 1)
            const top = row.mapToItem(host, 0, 0).y
            verify(top >= 0 && top + row.height <= host.height, "new row in sight at " + top)
            verify(row.textBox.activeFocus, "the new row's name has the focus")
            for (const key of "Walk")
                keyClick(key)
            compare(page.taskDefsModel.get(1).name, "Walk")
            compare(row.displayText, "Walk")
            compare(page.taskDefsModel.get(0).name, "Rest")
        }

        function test_duplicateNamesIgnoreCase() {
            freshRoot()
            openNewStudy()
            click(find(page, "addTaskButton"))
            typeInto(find(page, "taskNameInput", 0), "Rest")
            click(find(page, "taskEditIcon", 0))
            click(find(page, "addTaskButton"))
            typeInto(find(page, "taskNameInput", 1), "rest")
            compare(page.duplicateTaskNamesLower, ["rest"])
            verify(find(page, "taskNameInput", 0).markInvalid)
            verify(find(page, "taskNameInput", 1).markInvalid)
            verify(!find(page, "taskEditIcon", 1).enabled)

            // Renamed away and back, and the second row removed: each row's
            // name is counted once, however often it changed.
            typeInto(find(page, "taskNameInput", 1), "Walk")
            compare(page.duplicateTaskNamesLower, [])
            verify(!find(page, "taskNameInput", 0).markInvalid)
            verify(find(page, "taskEditIcon", 1).enabled)
            typeInto(find(page, "taskNameInput", 1), "REST")
            compare(page.duplicateTaskNamesLower, ["rest"])
            click(find(page, "taskDeleteIcon", 1))
            compare(page.taskDefsModel.count, 1)
            compare(page.duplicateTaskNamesLower, [])
            verify(!find(page, "taskNameInput", 0).markInvalid)
        }

        function test_epochTriggerFromChips() {
            settingsFixture.clearTriggers()
            settingsFixture.setTriggerChannels([1], [1], [1])
            const triggers = systemBackend.triggerConfig
            triggers.addTriggerConfigDigital()
            triggers.updateTriggerConfigDigital(0, "Stim", 1, 0, 1)
            triggers.addTriggerConfigDigital()
            triggers.updateTriggerConfigDigital(1, "Cue", 1, 0, 2)
            freshRoot()
            openNewStudy()
            click(find(page, "addTaskButton"))
            typeInto(find(page, "taskNameInput"), "Task")
            find(page, "taskModeSelect").index = 2
            const model = page.taskDefsModel
            compare(model.get(0).recordingMode, "epoched")
            const chips = find(page, "taskChannels")
            // Raw channels only: no epoch trigger, no leaving edit mode.
            chips.setTags(["AI1", "DI1"])
            compare(find(page, "taskEpochTrigger").displayText, "")
            verify(!find(page, "taskEditIcon").enabled)
            chips.setTags(["AI1", "DI1", "Cue"])
            compare(model.get(0).epochTrigger, "Cue")
            verify(find(page, "taskEditIcon").enabled)
            chips.setTags(["Stim", "AI1", "DI1", "Cue"])
            compare(model.get(0).epochTrigger, "Stim")
            compare(model.get(0).channelsCsv, "Stim,AI1,DI1,Cue")
            settingsFixture.clearTriggers()
        }

        // A task's channel list opened near the bottom of the window opens upwards,
        // whole and inside the window, and a pick leaves one row lit at most.
        function test_channelListNearTheWindowBottom() {
            settingsFixture.clearTriggers()
            settingsFixture.setTriggerChannels([1, 2], [1, 2, 3], [1, 2])
            freshRoot()
            openNewStudy()
            click(find(page, "addTaskButton"))
            const chips = find(page, "taskChannels")
            waitForItemPolished(chips)
            // The page moved down until the field sits 40 px above the window's bottom.
            host.y = testCase.height - 40 - chips.mapToItem(testCase, 0, chips.height).y
            const entry = find(chips, "entryField")
            entry.forceActiveFocus()
            const popup = findChild(chips, "suggestionPopup")
            tryCompare(popup, "opened", true)
            // Seven channels, six rows of 30 px shown.
            compare(popup.height, 194)
            compare(popup.y, -5 - popup.height)
            const top = chips.mapToItem(testCase, 0, popup.y).y
            verify(top >= 0 && top + popup.height <= testCase.height, "list from " + top)

            const view = RowItems.viewOf(popup)
            waitForItemPolished(view)
            verify(FrameProbe.waitForFrame(view), "no frame drawn")
            const picked = page.additionalChannelValues[1]
            const second = RowItems.rowNamed(popup, picked)
            verify(second, picked)
            const p = second.mapToItem(testCase, 20, 15)
            mouseMove(testCase, p.x, p.y)
            mouseClick(testCase, p.x, p.y)
            compare(chips.tags, [picked])
            mouseMove(testCase, p.x, p.y + 3)
            const litRows = function () {
                return RowItems.shownRows(popup).filter(function (row) { return row.highlighted })
            }
            tryVerify(function () { return litRows().length === 1 }, 2000, "one lit row")
            const p2 = view.contentItem.mapFromItem(testCase, p.x, p.y + 3)
            compare(litRows()[0], view.itemAt(p2.x, p2.y))
            settingsFixture.clearTriggers()
        }

        // With a task's channel list open, Up and Down move its lit row and never reach
        // the page, which stays put with the list; Return takes the lit row. Closed, the
        // list leaves the arrows to the page.
        function test_arrowsGoToTheOpenChannelList() {
            settingsFixture.clearTriggers()
            settingsFixture.setTriggerChannels([1, 2], [1, 2, 3], [1, 2])
            freshRoot()
            openNewStudy()
            click(find(page, "addTaskButton"))
            const chips = find(page, "taskChannels")
            waitForItemPolished(chips)
            const entry = find(chips, "entryField")
            entry.forceActiveFocus()
            const popup = findChild(chips, "suggestionPopup")
            tryCompare(popup, "opened", true)
            for (let p = chips; p; p = p.parent)
                waitForItemPolished(p)
            const fieldY = chips.mapToItem(testCase, 0, 0).y
            const popupY = popup.contentItem.mapToItem(testCase, 0, 0).y

            const values = page.additionalChannelValues
            for (const [key, lit] of [[Qt.Key_Down, 0], [Qt.Key_Down, 1], [Qt.Key_Down, 2], [Qt.Key_Up, 1]]) {
                keyClick(key)
                compare(popup.highlightedIndex, lit)
            }
            compare(host.arrowsPassedOn, 0)
            compare(host.contentY, 0)
            compare(chips.mapToItem(testCase, 0, 0).y, fieldY)
            compare(popup.contentItem.mapToItem(testCase, 0, 0).y, popupY)
            keyClick(Qt.Key_Return)
            compare(chips.tags, [values[1]])
            verify(entry.activeFocus)

            // Escape closes the list and the field gives up the focus: the page scrolls again.
            keyClick(Qt.Key_Escape)
            tryCompare(popup, "visible", false)
            keyClick(Qt.Key_Down)
            compare(host.arrowsPassedOn, 1)
            settingsFixture.clearTriggers()
        }

        function test_removingARowAboveKeepsEditMode() {
            freshRoot()
            openNewStudy()
            for (const name of ["A", "B"]) {
                click(find(page, "addTaskButton"))
                typeInto(find(page, "taskNameInput", page.editingIndex), name)
                click(find(page, "taskEditIcon", page.editingIndex))
            }
            click(find(page, "addTaskButton"))
            compare(page.editingIndex, 2)
            // Only the page can remove a row above the one in edit mode: the others' icons wait.
            verify(!find(page, "taskDeleteIcon", 0).enabled)
            page.removeTask(0)
            compare(page.editingIndex, 1)
            compare(page.taskDefsModel.get(0).name, "B")
            // The row now second, once the list has laid its rows out again.
            const list = find(page, "taskList")
            waitForItemPolished(list)
            click(find(list.itemAtIndex(1), "taskDeleteIcon"))
            compare(page.editingIndex, -1)
        }

        function test_harvest() {
            freshRoot()
            openNewStudy()
            const model = page.taskDefsModel
            model.append({ name: " Timed ", taskEnabled: true, description: " d ", channelsCsv: "AI1, DI2",
                           recordingMode: "timed", lengthSec: "30", epochTrigger: "X", epochCount: "5" })
            model.append({ name: "Free", taskEnabled: false, description: "", channelsCsv: "",
                           recordingMode: "untimed", lengthSec: "30", epochTrigger: "X", epochCount: "5" })
            model.append({ name: "Ep", taskEnabled: true, description: "", channelsCsv: "Stim",
                           recordingMode: "epoched", lengthSec: "30", epochTrigger: "Stim", epochCount: "" })
            model.append({ name: "  ", taskEnabled: true, description: "", channelsCsv: "",
                           recordingMode: "untimed", lengthSec: "1", epochTrigger: "", epochCount: "1" })
            compare(page.harvestTaskDefinitions(), [
                { name: "Timed", enabled: true, description: "d", channels: ["AI1", "DI2"], recordingMode: "timed",
                  lengthSec: 30, epochTrigger: "", epochCount: 0 },
                { name: "Free", enabled: false, description: "", channels: [], recordingMode: "untimed",
                  lengthSec: 0, epochTrigger: "", epochCount: 0 },
                { name: "Ep", enabled: true, description: "", channels: ["Stim"], recordingMode: "epoched",
                  lengthSec: 0, epochTrigger: "Stim", epochCount: 0 },
            ])
        }

        // ---- Appearance ----

        function swatch(label) { return find(page, "swatch_" + label) }

        function test_appearancePalette() {
            systemBackend.colorblindMode = 2
            load("Appearance")
            compare(find(page, "paletteSelect").displayText, "Blue-Yellow")
            compare(swatch("Connected").color, Qt.color("#1f2937"))
            const select = find(page, "paletteSelect")
            const changed = paletteSpy
            changed.target = systemBackend
            changed.clear()
            select.activated(1)
            compare(systemBackend.colorblindMode, 1)
            compare(changed.count, 1)
            compare(select.displayText, "Red-Green")
            verify(FrameProbe.waitForFrame(page), "no frame drawn")
            const image = grabImage(testCase)
            const c = swatch("Connected").mapToItem(testCase, 22, 20)
            Pixels.check(testCase, image, c.x, c.y, "#E69F00", "Connected swatch")
            Pixels.check(testCase, image, elsewhere.x + 20, elsewhere.y + 20, "#E69F00", "status indicator elsewhere")
            // Picking the selected entry stores nothing.
            select.activated(1)
            compare(changed.count, 1)
            // The selector keeps following the setting after a pick.
            systemBackend.colorblindMode = 0
            compare(select.displayText, "None")
        }

        function test_disconnectedSwatchIsFixed_data() {
            return [0, 1, 2].map(m => ({ tag: "palette " + m, mode: m }))
        }

        function test_disconnectedSwatchIsFixed(data) {
            systemBackend.colorblindMode = data.mode
            load("Appearance")
            compare(swatch("Disconnected").color, Qt.color("#CDD2D4"))
        }

        SignalSpy {
            id: paletteSpy
            signalName: "colorblindModeChanged"
        }

        // ---- About ----

        LicenseModel { id: licenses }

        function test_aboutLists() {
            load("About")
            const lines = all(page, "licenseLine")
            compare(lines.length, licenses.rowCount())
            verify(lines.length > 2)
            for (let i = 0; i < lines.length; ++i) {
                const idx = licenses.index(i, 0)
                const expected = licenses.data(idx, 257) + " " + licenses.data(idx, 258) + " ("
                    + licenses.data(idx, 259) + ") © " + licenses.data(idx, 260)
                compare(lines[i].text, expected)
            }
            verify(lines[0].text.startsWith("Qt "))
            verify(lines[lines.length - 1].text.startsWith("liblsl "))
            const contact = find(page, "contactText")
            verify(contact.text.indexOf("<b>") > 0)
            compare(contact.textFormat, Text.StyledText)
        }

        function test_aboutLaunchers() {
            settingsFixture.startLogCapture()
            load("About")
            const buttons = ["launchManualButton", "launchReleaseNotesButton", "viewLicensesButton"]
            for (const b of buttons)
                click(find(page, b))
            const lines = settingsFixture.logLines()
            verify(lines.indexOf("Unable to locate manual") >= 0, lines.join("\n"))
            verify(lines.indexOf("Unable to locate release notes") >= 0)
            verify(lines.indexOf("Unable to locate licenses dir") >= 0)
            for (const b of buttons)
                verify(find(page, b).enabled)
        }
    }
}
