import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend
import "../components"
import ".."

// Study builder: the BIDS root, its studies, and an editor for one study's
// description, data-entry rules and task definitions, written on "Save Study".
Item {
    id: frameRoot

    readonly property var studyManager: systemBackend.studyManager
    readonly property int fieldLabelWidth: 150
    readonly property var sessionModes: ["none", "numbered", "date", "datetime"]
    property bool editorOpen: false
    // The study whose description is being read for the editor ("" for none):
    // the editor opens on it once its description is in.
    property string loadingStudy: ""
    // The folder of the listed study the editor shows ("" for a new study): a
    // save writes there, whatever name the study is given.
    property string editingStudy: ""
    // The study whose save from this form is being written off the GUI thread
    // ("" for none): the form closes, or shows the failure, once it is done.
    property string savingStudy: ""
    // One row per task; the channels as one comma-joined text, since a list role would become a nested model.
    readonly property ListModel taskDefsModel: ListModel {}

    // Task builder state.
    property int editingIndex: -1
    property var duplicateTaskNamesLower: []
    readonly property var additionalChannelValues: {
        const config = systemBackend.triggerConfig
        return [].concat(config.triggerNameList, config.analogChannelList,
                         config.analogOutChannelList, config.digitalChannelList)
    }

    readonly property var requirements: [
        { label: "Require participant age", key: "requireParticipantAge" },
        { label: "Require participant sex", key: "requireParticipantSex" },
        { label: "Require first name", key: "requireFirstName" },
        { label: "Require last name", key: "requireLastName" },
        { label: "Require birthday", key: "requireBirthday" },
        { label: "Require accession number", key: "requireAccession" }
    ]

    function splitCsv(text) {
        return String(text || "").split(",").map(function (s) { return s.trim() })
                                  .filter(function (s) { return s !== "" })
    }

    // The chips that can count epochs: raw channel names only when a trigger has that name.
    function triggerChips(text) {
        const names = systemBackend.triggerConfig.triggerNameList
        return splitCsv(text).filter(function (chip) {
            return !/^(AI|AO|DI)[0-9]+$/.test(chip) || names.indexOf(chip) >= 0
        })
    }

    // Sorted, then neighbours compared: a study's file may define any number of
    // tasks, and the engine's Set looks its members up one by one.
    // Lower-cased task name -> how many rows carry it. A keystroke in a name moves
    // one row from one count to another: recounting every row at each key held
    // the window for a large part of a second in a study of many tasks.
    property var taskNameCounts: ({})

    function taskNameKey(name) {
        return String(name).trim().toLowerCase()
    }

    function refreshDefinedTaskNames() {
        const counts = {}
        for (let i = 0; i < taskDefsModel.count; ++i) {
            const key = taskNameKey(taskDefsModel.get(i).name)
            if (key !== "")
                counts[key] = (counts[key] || 0) + 1
        }
        taskNameCounts = counts
        duplicateTaskNamesLower = Object.keys(counts).filter(key => counts[key] > 1).sort()
    }

    // One row more (+1) or less (-1) named `key`; the duplicates change only
    // where its count passes 2.
    function countTaskName(key, step) {
        if (key === "")
            return
        const counts = taskNameCounts
        const was = counts[key] || 0
        const now = was + step
        if (now > 0)
            counts[key] = now
        else
            delete counts[key]
        if (was > 1 && now < 2)
            duplicateTaskNamesLower = duplicateTaskNamesLower.filter(name => name !== key)
        else if (was < 2 && now > 1)
            duplicateTaskNamesLower = duplicateTaskNamesLower.concat([key]).sort()
    }

    function renameTask(i, name) {
        const before = taskNameKey(taskDefsModel.get(i).name)
        taskDefsModel.setProperty(i, "name", name)
        const after = taskNameKey(name)
        if (after === before)
            return
        countTaskName(before, -1)
        countTaskName(after, +1)
    }

    function clearTasks() {
        taskDefsModel.clear()
        refreshDefinedTaskNames()
        editingIndex = -1
    }

    function addTask() {
        taskDefsModel.append({ name: "", taskEnabled: true, description: "", channelsCsv: "",
                               recordingMode: "untimed", lengthSec: "120", epochTrigger: "",
                               epochCount: "100" })
        editingIndex = taskDefsModel.count - 1
        // What is typed at once belongs to the new row, which must be in sight:
        // in the task list first, then the list's part of the page.
        taskList.forceLayout()
        taskList.positionViewAtIndex(editingIndex, ListView.Contain)
        const row = taskList.itemAtIndex(editingIndex)
        if (!row)
            return
        bringIntoView(row, taskList)
        row.focusName()
    }

    // Scrolls the nearest Flickable holding `item` (above `within` when given)
    // until `item` is shown whole (its top when it is taller than the view).
    function bringIntoView(item, within) {
        let view = (within || item).parent
        while (view && !(view instanceof Flickable))
            view = view.parent
        if (!view)
            return
        // The columns place a new row at their next polish: place it now.
        for (let p = item.parent; p && p !== view; p = p.parent)
            if (p instanceof Column)
                p.forceLayout()
        const top = item.mapToItem(view.contentItem, 0, 0).y
        let contentY = view.contentY
        if (top + item.height > contentY + view.height)
            contentY = top + item.height - view.height
        if (top < contentY)
            contentY = top
        view.contentY = Math.max(0, Math.min(contentY, view.contentHeight - view.height))
    }

    // Runs here, not in the row: removing the row destroys its delegate.
    function removeTask(i) {
        if (editingIndex === i)
            editingIndex = -1
        else if (i < editingIndex)
            editingIndex = editingIndex - 1
        countTaskName(taskNameKey(taskDefsModel.get(i).name), -1)
        taskDefsModel.remove(i)
    }

    function numberText(value, fallback) {
        if (value === undefined || value === null || Number(value) === 0 || String(value) === "")
            return fallback
        return String(value)
    }

    function loadTasks(profile) {
        clearTasks()
        const defs = profile && profile.taskDefinitions ? profile.taskDefinitions : []
        // Appended in one step: one change of the model, not one per task.
        const rows = []
        for (let i = 0; i < defs.length; ++i) {
            const d = defs[i]
            rows.push({
                name: d.name !== undefined ? String(d.name) : "",
                taskEnabled: d.enabled !== false,
                description: d.description !== undefined ? String(d.description) : "",
                channelsCsv: d.channels ? Array.prototype.join.call(d.channels, ",") : "",
                recordingMode: d.recordingMode ? String(d.recordingMode) : "untimed",
                lengthSec: numberText(d.lengthSec, "120"),
                epochTrigger: d.epochTrigger ? String(d.epochTrigger) : "",
                epochCount: numberText(d.epochCount, "100")
            })
        }
        if (rows.length > 0)
            taskDefsModel.append(rows)
        // The rows in sight are there once the form is filled, as before the list
        // made them lazily: laid out twice, as the list's height follows its rows.
        taskList.forceLayout()
        taskList.forceLayout()
        refreshDefinedTaskNames()
        editingIndex = -1
    }

    function harvestTaskDefinitions() {
        const defs = []
        for (let i = 0; i < taskDefsModel.count; ++i) {
            const row = taskDefsModel.get(i)
            const name = String(row.name).trim()
            if (name === "")
                continue
            const mode = String(row.recordingMode)
            const length = parseInt(row.lengthSec, 10)
            const count = parseInt(row.epochCount, 10)
            defs.push({
                name: name,
                enabled: row.taskEnabled === true,
                description: String(row.description).trim(),
                channels: splitCsv(row.channelsCsv),
                recordingMode: mode,
                lengthSec: mode === "timed" && !isNaN(length) ? length : 0,
                epochTrigger: mode === "epoched" ? String(row.epochTrigger) : "",
                epochCount: mode === "epoched" && !isNaN(count) ? count : 0
            })
        }
        return defs
    }

    function clearForm() {
        studyNameInput.showOutside("")
        authorsInput.setTags([])
        licenseInput.showOutside("")
        keywordsInput.setTags([])
        showReadme("")
        clearTasks()
        runDigitsInput.displayText = "2"
        sessionSelect.index = 3
        for (let i = 0; i < requireRepeater.count; ++i)
            requireRepeater.itemAt(i).checked = false
        statusLabel.text = ""
        editingStudy = ""
        savingStudy = "" // a save still running answers a form no longer shown
    }

    // The study is its folder. Its description is read off the GUI thread;
    // fillStudy() follows its answer.
    // The README as the study's file holds it, shown a line at a time by the
    // one rule. A README too long to show whole is kept as it is by a save.
    property string readmeAsRead: ""
    property string readmeShown: ""
    readonly property bool readmeCut: readmeAsRead !== "" && OutsideText.typed(readmeShown) !== readmeAsRead.replace(/\r\n/g, "\n")

    function showReadme(text) {
        readmeAsRead = text
        readmeShown = OutsideText.shownLines(text)
        readmeArea.text = readmeShown
    }

    function readmeToSave() {
        if (readmeArea.text === readmeShown || readmeCut)
            return readmeAsRead
        const typed = OutsideText.typed(readmeArea.text)
        // Line breaks as the README wrote them.
        return readmeAsRead.indexOf("\r\n") >= 0 ? typed.replace(/\r?\n/g, "\r\n") : typed
    }

    function loadStudy(folder) {
        loadingStudy = folder
        studyManager.studyDescription(folder)
    }

    function fillStudy(folder, d) {
        savingStudy = ""
        editingStudy = folder
        const p = studyManager.studyProfile(folder)
        // The Name as the description holds it now, else the list's.
        studyNameInput.showOutside(d.name !== undefined ? String(d.name) : studyManager.studyName(folder))
        authorsInput.setTags(d.authors ? d.authors : [])
        licenseInput.showOutside(d.license ? String(d.license) : "")
        keywordsInput.setTags(d.keywords ? d.keywords : [])
        showReadme(d.readme ? String(d.readme) : "")
        loadTasks(p)
        runDigitsInput.displayText = numberText(p.runPadWidth, "2")
        const mode = p.sessionMode === undefined ? "datetime" : String(p.sessionMode)
        sessionSelect.index = Math.max(0, sessionModes.indexOf(mode))
        for (let i = 0; i < requireRepeater.count; ++i) {
            const item = requireRepeater.itemAt(i)
            item.checked = p[item.key] === true
        }
        // What could not be read is not in the form: the operator hears what a save does with it.
        const problems = []
        if (d.problem)
            problems.push(String(d.problem))
        if (p.unreadable === true)
            problems.push(p.kept === true
                          ? qsTr("The study's settings file cannot be read; saving the study leaves it as it is.")
                          : qsTr("The study's settings file cannot be read; saving writes it anew from this form."))
        if (problems.length > 0)
            statusLabel.text = problems.join(" ")
        editorOpen = true
    }

    Connections {
        target: frameRoot.studyManager
        function onStudyDescriptionRead(name, description) {
            if (name !== frameRoot.loadingStudy)
                return
            frameRoot.loadingStudy = ""
            frameRoot.fillStudy(name, description)
        }
        function onStudySaved(name, saved, message) {
            if (name !== frameRoot.savingStudy)
                return
            frameRoot.savingStudy = ""
            statusLabel.text = message
            if (saved)
                frameRoot.editorOpen = false
        }
    }

    function saveStudy() {
        const description = {
            authors: authorsInput.currentTags().slice(),
            license: licenseInput.value.trim(),
            keywords: keywordsInput.currentTags().slice(),
            readme: readmeToSave()
        }
        const runPad = parseInt(runDigitsInput.displayText, 10)
        const profile = {
            runPadWidth: isNaN(runPad) || runPad < 1 ? 2 : runPad,
            sessionMode: sessionModes[Math.max(0, sessionSelect.index)],
            taskDefinitions: harvestTaskDefinitions()
        }
        for (let i = 0; i < requireRepeater.count; ++i) {
            const item = requireRepeater.itemAt(i)
            profile[item.key] = item.checked
        }
        const name = studyNameInput.value
        if (studyManager.createStudy(name, description, profile, editingStudy)) {
            savingStudy = name
            statusLabel.text = "Saving study %1...".arg(OutsideText.quoted(name))
        } else {
            statusLabel.text = "Failed to save study"
        }
    }

    width: parent ? parent.width : 100
    height: content.implicitHeight

    Component.onCompleted: studyManager.refresh()

    component SettingsText: VantrelText {
        width: 420
        wrapMode: Text.WordWrap
        color: "white"
    }

    component FieldLabel: VantrelLabel {
        width: frameRoot.fieldLabelWidth
        horizontalAlignment: Text.AlignRight
        color: "white"
    }

    component RequireSwitch: Row {
        id: requireRow
        required property var modelData
        readonly property string key: modelData.key
        property alias checked: requireToggle.checked
        spacing: 10
        VantrelLabel {
            width: 220
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
            text: requireRow.modelData.label
        }
        VantrelSwitch {
            id: requireToggle
            objectName: "require_" + requireRow.modelData.key
        }
    }

    component TaskRow: Column {
        id: taskRow

        required property int index
        required property string name
        required property bool taskEnabled
        required property string description
        required property string channelsCsv
        required property string recordingMode
        required property string lengthSec
        required property string epochTrigger
        required property string epochCount

        readonly property int rowIndex: index
        readonly property string rowChannelsCsv: channelsCsv
        readonly property string rowMode: recordingMode
        readonly property string rowEpochTrigger: epochTrigger
        readonly property string rowDescription: description
        readonly property int rowWidth: 420
        readonly property bool rowEditing: frameRoot.editingIndex === rowIndex
        readonly property bool rowNameValid: {
            const trimmed = nameInput.value.trim()
            return trimmed !== "" && frameRoot.duplicateTaskNamesLower.indexOf(trimmed.toLowerCase()) < 0
        }
        readonly property bool rowEpochValid: rowMode !== "epoched" || rowEpochTrigger !== ""
        property var triggerItems: []
        // Write-backs wait until the controls hold the stored values.
        property bool ready: false

        function write(role, value) {
            if (ready)
                taskDefsModel.setProperty(rowIndex, role, value)
        }

        function focusName() {
            nameInput.textBox.forceActiveFocus()
        }

        spacing: 6
        width: rowWidth

        onRowChannelsCsvChanged: {
            const items = frameRoot.triggerChips(rowChannelsCsv)
            if (JSON.stringify(items) !== JSON.stringify(triggerItems))
                triggerItems = items
        }

        Component.onCompleted: {
            enabledCheck.checked = taskEnabled
            nameInput.showOutside(name)
            descriptionArea.text = OutsideText.shownLines(description)
            chipsInput.setTags(frameRoot.splitCsv(channelsCsv))
            modeSelect.index = recordingMode === "timed" ? 1 : recordingMode === "epoched" ? 2 : 0
            lengthInput.displayText = lengthSec
            epochsInput.displayText = epochCount
            triggerItems = frameRoot.triggerChips(channelsCsv)
            if (epochTrigger !== "")
                epochTriggerSelect.selectItemByText(epochTrigger)
            ready = true
            write("epochTrigger", epochTriggerSelect.displayText)
        }

        Item {
            width: taskRow.rowWidth
            height: 40

            VantrelCheckbox {
                id: enabledCheck
                objectName: "taskEnabledCheck"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                onToggled: taskRow.write("taskEnabled", checked)
            }
            VantrelTextInput {
                id: nameInput
                objectName: "taskNameInput"
                anchors.left: enabledCheck.right
                anchors.leftMargin: 10
                anchors.right: editIcon.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: "Task name"
                enabled: taskRow.rowEditing
                markInvalid: frameRoot.duplicateTaskNamesLower.indexOf(value.trim().toLowerCase()) >= 0
                inputValidator: RegularExpressionValidator { regularExpression: /^[a-zA-Z0-9]*$/ }
                onEdited: function (text) {
                    if (taskRow.ready)
                        frameRoot.renameTask(taskRow.rowIndex, nameInput.valueOf(text).trim())
                }
            }
            VantrelIcon {
                id: editIcon
                objectName: "taskEditIcon"
                anchors.right: deleteIcon.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                iconName: taskRow.rowEditing ? "SaveIcon" : "EditIcon"
                enabled: taskRow.rowEditing ? taskRow.rowNameValid && taskRow.rowEpochValid
                                            : frameRoot.editingIndex === -1
                onClicked: frameRoot.editingIndex = taskRow.rowEditing ? -1 : taskRow.rowIndex
            }
            VantrelIcon {
                id: deleteIcon
                objectName: "taskDeleteIcon"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: "TrashIcon"
                enabled: taskRow.rowEditing || frameRoot.editingIndex === -1
                onClicked: frameRoot.removeTask(taskRow.rowIndex)
            }
        }

        Rectangle {
            width: taskRow.rowWidth
            height: 64
            radius: 6
            color: Colors.or_darkblue
            border.width: 1
            border.color: taskRow.rowEditing ? "white" : Colors.or_gray3

            ScrollView {
                anchors.fill: parent
                anchors.margins: 6
                clip: true
                TextArea {
                    id: descriptionArea
                    objectName: "taskDescription"
                    enabled: taskRow.rowEditing
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    padding: 0
                    background: null
                    font.family: "Montserrat"
                    font.pixelSize: 14
                    color: taskRow.rowEditing ? "white" : Colors.or_gray2
                    placeholderText: "Task description (optional)"
                    placeholderTextColor: Colors.or_gray2
                    onTextChanged: taskRow.write("description", OutsideText.typed(text))
                }
            }
        }

        VantrelTagInput {
            id: chipsInput
            objectName: "taskChannels"
            width: taskRow.rowWidth
            placeholderText: "Additional channels"
            allowedValues: frameRoot.additionalChannelValues
            enabled: taskRow.rowEditing
            onTagsChanged: taskRow.write("channelsCsv", tags.join(","))
        }

        Row {
            spacing: 10
            height: 40

            DropdownMenuSelect {
                id: modeSelect
                objectName: "taskModeSelect"
                width: 120
                height: 40
                model: ["Untimed", "Timed", "Epoched"]
                enabled: taskRow.rowEditing
                onCurrentTextChanged: taskRow.write("recordingMode", index === 1 ? "timed"
                                                                     : index === 2 ? "epoched" : "untimed")
            }
            VantrelLabel {
                anchors.verticalCenter: parent.verticalCenter
                visible: modeSelect.index === 1
                color: "white"
                text: "Length [sec]"
            }
            VantrelTextInput {
                id: lengthInput
                objectName: "taskLengthInput"
                width: 60
                height: 40
                visible: modeSelect.index === 1
                enabled: taskRow.rowEditing
                // Whole numbers only; below 1 is shown, not refused.
                markInvalid: !(parseInt(displayText, 10) >= 1)
                inputValidator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                onEdited: function (text) { taskRow.write("lengthSec", text) }
            }
            VantrelLabel {
                anchors.verticalCenter: parent.verticalCenter
                visible: modeSelect.index === 2
                color: "white"
                text: "Trigger"
            }
            DropdownMenuSelect {
                id: epochTriggerSelect
                objectName: "taskEpochTrigger"
                width: 110
                height: 40
                visible: modeSelect.index === 2
                enabled: taskRow.rowEditing
                model: taskRow.triggerItems
                onCurrentTextChanged: taskRow.write("epochTrigger", displayText ? displayText : "")
            }
            VantrelLabel {
                anchors.verticalCenter: parent.verticalCenter
                visible: modeSelect.index === 2
                color: "white"
                text: "Epochs"
            }
            VantrelTextInput {
                id: epochsInput
                objectName: "taskEpochsInput"
                width: 50
                height: 40
                visible: modeSelect.index === 2
                enabled: taskRow.rowEditing
                markInvalid: !(parseInt(displayText, 10) >= 1)
                inputValidator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                onEdited: function (text) { taskRow.write("epochCount", text) }
            }
        }

        Item {
            width: 1
            height: 10
        }
    }


    Column {
        id: content
        width: parent.width
        spacing: 15

        SectionColumn {
            sectionLabel: "BIDS Dataset Location"

            SettingsText {
                text: "Where studies (BIDS datasets) are stored. Defaults to the Recorder's folder until you choose another location."
            }
            Row {
                spacing: 10
                VantrelTextInput {
                    objectName: "bidsRootInput"
                    width: 320
                    readonly: true
                    enabled: false
                    displayText: OutsideText.shown(frameRoot.studyManager.bidsRoot, OutsideText.pathLimit)
                }
                ModalButton {
                    objectName: "browseButton"
                    displayText: "Browse"
                    onClicked: {
                        const dir = vantrelSaveDialog.getDirectory(frameRoot.studyManager.bidsRoot)
                        if (dir !== "")
                            frameRoot.studyManager.setBidsRoot(dir)
                    }
                }
            }
        }

        SectionColumn {
            sectionLabel: "Studies"

            SettingsText {
                text: "Create a new study or edit an existing one; the editor opens below."
            }
            Row {
                id: studiesRow
                width: parent.width
                spacing: 15
                ModalButton {
                    id: newStudyButton
                    objectName: "newStudyButton"
                    displayText: "New Study"
                    enabled: !frameRoot.editorOpen
                    onClicked: {
                        frameRoot.clearForm()
                        frameRoot.editorOpen = true
                    }
                }
                // A message may name a long path: it wraps within the panel.
                VantrelLabel {
                    id: statusLabel
                    objectName: "studyStatusLabel"
                    width: studiesRow.width - newStudyButton.width - studiesRow.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    color: "white"
                    textFormat: Text.PlainText
                }
            }
            // A root may hold any number of studies: the list shows a few rows and
            // scrolls the rest, making items only for the rows in sight.
            ListView {
                id: studyList
                objectName: "studyList"
                readonly property int rowHeight: 30
                readonly property int shownRows: 10
                width: parent.width
                height: Math.min(count, shownRows) * (rowHeight + spacing) - (count > 0 ? spacing : 0)
                visible: count > 0
                spacing: 6
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                model: frameRoot.studyManager.studyNames
                ScrollBar.vertical: ScrollBar { policy: studyList.count > studyList.shownRows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
                delegate: Row {
                    id: studyRow
                    required property string modelData
                    required property int index
                    readonly property string folder: frameRoot.studyManager.studyFolders[index] || ""
                    height: studyList.rowHeight
                    spacing: 10
                    VantrelLabel {
                        objectName: "studyNameLabel"
                        width: 240
                        anchors.verticalCenter: parent.verticalCenter
                        color: "white"
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: studyRow.modelData
                    }
                    ModalButton {
                        objectName: "editStudy_" + studyRow.modelData
                        displayText: "Edit"
                        enabled: !frameRoot.editorOpen
                        onClicked: frameRoot.loadStudy(studyRow.folder)
                    }
                }
            }
            VantrelText {
                objectName: "noStudiesText"
                visible: frameRoot.studyManager.studyNames.length === 0
                color: "white"
                wrapMode: Text.WordWrap
                text: "No studies yet. Create one with New Study."
            }
        }

        SectionColumn {
            objectName: "taskBuilderSection"
            sectionLabel: "Task Builder"
            visible: frameRoot.editorOpen

            SettingsText {
                text: "Define the tasks of the study edited below and the additional channels each task uses: configured triggers plus analog input, analog output, and digital input channels. When a task is selected in the Recorder, only its channels are enabled; a task with none disables all of them. The checkbox enables a task in the Recorder's task list; with no tasks enabled the operator types a task label freely. Saved with Save Study."
            }
            // A study's file may define any number of tasks: the list shows a few
            // rows and scrolls the rest, making rows only for those in sight. A row
            // keeps nothing of its own (every edit goes to taskDefsModel at once), so
            // a row scrolled away and made again shows the same; rows are not reused,
            // as a row sets its controls from the model once, when it is made.
            ListView {
                id: taskList
                objectName: "taskList"
                readonly property int maxHeight: 800
                readonly property int scrollBarSpace: 14
                width: 420 + scrollBarSpace
                height: count > 0 ? Math.min(contentHeight, maxHeight) : 0
                visible: count > 0
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: taskDefsModel
                delegate: TaskRow {}
                ScrollBar.vertical: ScrollBar {
                    policy: taskList.contentHeight > taskList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
            }
            ModalButton {
                objectName: "addTaskButton"
                displayText: "Add Task"
                enabled: frameRoot.editingIndex === -1
                onClicked: frameRoot.addTask()
            }
        }

        SectionColumn {
            sectionLabel: "Create / Edit Study"
            visible: frameRoot.editorOpen

            SettingsText {
                text: "A study is a BIDS dataset on disk. These fields populate dataset_description.json."
            }
            Grid {
                columns: 2
                columnSpacing: 12
                rowSpacing: 10
                verticalItemAlignment: Grid.AlignVCenter

                FieldLabel { text: "Study name" }
                VantrelTextInput {
                    id: studyNameInput
                    objectName: "studyNameInput"
                    width: 320
                    inputValidator: RegularExpressionValidator { regularExpression: /^[a-zA-Z0-9]*$/ }
                }
                FieldLabel { text: "Authors" }
                VantrelTagInput {
                    id: authorsInput
                    objectName: "authorsInput"
                    width: 320
                    placeholderText: "Add author, press Enter"
                }
                FieldLabel { text: "License" }
                VantrelTextInput {
                    id: licenseInput
                    objectName: "licenseInput"
                    width: 200
                }
                FieldLabel { text: "Keywords" }
                VantrelTagInput {
                    id: keywordsInput
                    objectName: "keywordsInput"
                    width: 320
                    placeholderText: "Add keyword, press Enter"
                }
            }
            SettingsText {
                text: "Press Enter after each author or keyword to add it. License uses an SPDX abbreviation (for example CC0)."
            }
        }

        SectionColumn {
            sectionLabel: "README"
            visible: frameRoot.editorOpen

            Rectangle {
                width: 420
                height: 120
                radius: 6
                color: Colors.or_darkblue
                border.width: 1
                border.color: "white"

                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 6
                    clip: true
                    TextArea {
                        id: readmeArea
                        objectName: "readmeArea"
                        readOnly: frameRoot.readmeCut
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        padding: 0
                        background: null
                        color: "white"
                        font.family: "Montserrat"
                        font.pixelSize: 14
                    }
                }
            }
            SettingsText {
                objectName: "readmeCutNote"
                visible: frameRoot.readmeCut
                text: "The README is too long to show whole: the start of it is shown, and saving the study keeps it as it is."
            }
        }

        SectionColumn {
            sectionLabel: "Data Entry Requirements"
            visible: frameRoot.editorOpen

            Row {
                spacing: 10
                VantrelLabel {
                    width: 220
                    anchors.verticalCenter: parent.verticalCenter
                    color: "white"
                    text: "Sessions"
                }
                DropdownMenuSelect {
                    id: sessionSelect
                    objectName: "sessionSelect"
                    width: 140
                    height: 40
                    model: ["No session", "Numbered", "Date", "DateTime"]
                    index: 3
                }
            }
            SettingsText {
                text: "How the Recorder fills the session: DateTime prefills a full timestamp, Date the day only, Numbered continues the subject's session numbering, and No session records without a session level."
            }
            Row {
                spacing: 10
                VantrelLabel {
                    width: 220
                    anchors.verticalCenter: parent.verticalCenter
                    color: "white"
                    text: "Run number digits"
                }
                VantrelTextInput {
                    id: runDigitsInput
                    objectName: "runDigitsInput"
                    width: 40
                    displayText: "2"
                    inputValidator: RegularExpressionValidator { regularExpression: /^[1-9]$/ }
                }
            }
            SettingsText {
                text: "Recordings are auto-numbered per subject/session/task, zero-padded to this many digits (for example 2 gives run-01)."
            }
            Repeater {
                id: requireRepeater
                model: frameRoot.requirements
                delegate: RequireSwitch {}
            }
        }

        SectionColumn {
            sectionLabel: "Finish"
            visible: frameRoot.editorOpen

            Row {
                spacing: 15
                ModalButton {
                    objectName: "saveStudyButton"
                    displayText: "Save Study"
                    enabled: frameRoot.editorOpen && studyNameInput.displayText.trim() !== ""
                             && runDigitsInput.displayText !== "" && frameRoot.editingIndex === -1
                             && frameRoot.savingStudy === ""
                    onClicked: frameRoot.saveStudy()
                }
                ModalButton {
                    objectName: "abortButton"
                    displayText: "Abort"
                    onClicked: {
                        statusLabel.text = ""
                        frameRoot.editorOpen = false
                    }
                }
            }
        }
    }
}
