import QtQuick
import CustomStyles
import Backend
import "components"

// The recorder that records free-form or into a study: subject, session and task
// of the study, and the participant details the study asks for.
RecorderFrame {
    id: window

    readonly property QtObject studyManager: systemBackend.studyManager
    // The chosen study's settings as the form follows them: when the study or
    // the mode changes, and when the list read again changes them. The list is
    // read again often (a refused start, the mode switched on, a save): a read
    // that changes nothing changes nothing here, and one that no longer lists
    // the study keeps what the form shows, while the Folder empties and the
    // line under it tells why.
    property var studyProfile: ({})
    property string __studyProfileText: "{}"
    // The study chosen: its folder while the Study box names a listed study,
    // else the text. A read of the list keeps it: the box follows the study
    // to the entry it is listed under now, and a study no longer listed stays
    // the one chosen.
    property string chosenStudy: ""
    property bool __relabelling: false
    // Set while a read of the list replaces the task list: the task chosen is
    // kept where it is still offered, its settings applied once at most.
    property bool __holdingTask: false
    // The folder whose participants were last asked for: a read of the list
    // keeps what was told of that table until its answer comes.
    property string __participantsFolder: ""
    property int participantsRev: 0
    // The Subject list, read off the GUI thread: asked for when the study it is
    // for changes, after a recording and when the study list is read again.
    property var studyParticipants: []
    // Why the chosen study's participants table lists nobody: "" when it was read.
    property string participantsProblem: ""
    readonly property string participantsStudy: bidsMode ? studyPicker.displayText : ""
    noticeRoom: (participantsProblemLabel.visible ? Math.ceil(participantsProblemLabel.height) + bidsFields.spacing : 0)
                + (studyProblemLabel.visible ? Math.ceil(studyProblemLabel.height) + bidsFields.spacing : 0)
                + (labelProblemLabel.visible ? Math.ceil(labelProblemLabel.height) + bidsFields.spacing : 0)
    // A label picked from the study's own lists (its participants table, its
    // tasks) may hold what typing refuses, and the study would refuse to record
    // with it: Record stays grey and this says why. The values checked are the
    // ones recorded with, not their shown forms.
    readonly property string labelProblem: {
        if (!bidsMode)
            return ""
        const labels = [[qsTr("subject"), subjectBidsInput.displayText], [qsTr("task"), taskInput.displayText],
                        [qsTr("session"), sessionInput.displayText]]
        for (let i = 0; i < labels.length; ++i) {
            if (!/^[a-zA-Z0-9]*$/.test(labels[i][1]))
                return qsTr("The %1 %2 is not a BIDS label: it may hold only letters and digits. Pick or type another to record.")
                    .arg(labels[i][0]).arg(OutsideText.quoted(labels[i][1]))
        }
        return ""
    }
    // A study whose profile cannot be read: what it requires is unknown, so
    // nothing is recorded into it.
    readonly property bool studyProfileUnreadable: studyProfile.unreadable === true
    property bool participantLocked: false
    readonly property string sessionMode: studyProfile.sessionMode ? studyProfile.sessionMode : "datetime"

    // The profile as the study manager has it now: handlers may run before the
    // bindings above have followed a change of the study or the mode.
    function __currentProfile() {
        return bidsMode && studyPicker.displayText !== ""
                ? studyManager.studySettings(studyPicker.displayText) : {}
    }

    // The study or the mode changed: the form starts from the study's settings.
    function followProfile() {
        const profile = bidsMode && studyPicker.displayText !== ""
                ? studyManager.studySettings(studyPicker.displayText) : {}
        __studyProfileText = JSON.stringify(profile)
        studyProfile = profile
        refreshSession()
    }

    // The list was read again, nothing in the form changed: only what the read
    // changed in the study's settings is followed, and the session, the task
    // and the participant details the operator gave stay.
    function followProfileReRead() {
        const study = studyPicker.displayText
        if (bidsMode && study !== "" && studyManager.studyDir(study) === "")
            return
        const profile = bidsMode && study !== "" ? studyManager.studySettings(study) : {}
        const text = JSON.stringify(profile)
        if (text === __studyProfileText)
            return
        const modeBefore = sessionMode
        const taskBefore = taskInput.displayText
        __holdingTask = true
        __studyProfileText = text
        studyProfile = profile
        if (taskInput.hasTasks && taskInput.tasks.indexOf(taskBefore) >= 0)
            taskCombo.selectItemByText(taskBefore)
        __holdingTask = false
        if (taskInput.displayText !== taskBefore)
            applyTaskSettings()
        else
            applyTaskTriggers() // the task's channels may have changed
        if (sessionMode !== modeBefore)
            refreshSession()
    }

    function followStudyText() {
        if (__relabelling)
            return
        const folder = studyManager.studyDir(studyPicker.displayText)
        chosenStudy = folder !== "" ? folder : studyPicker.displayText
        followProfile()
    }

    function followStudyList() {
        const at = studyManager.studyFolders.indexOf(chosenStudy)
        if (at >= 0 && studyManager.studyNames[at] !== studyPicker.displayText) {
            // The same study, listed under another entry (a copy of it came beside it, say).
            __relabelling = true
            studyPicker.displayText = studyManager.studyNames[at]
            __relabelling = false
        }
        // A study typed before it was listed is chosen now.
        const folder = studyManager.studyDir(studyPicker.displayText)
        if (folder !== "" && chosenStudy === studyPicker.displayText)
            chosenStudy = folder
        followProfileReRead()
    }

    function __runPadWidth() {
        const width = window.studyProfile.runPadWidth
        return width ? width : 2
    }

    function refreshSession() {
        const profile = __currentProfile()
        const mode = profile.sessionMode ? profile.sessionMode : "datetime"
        if (mode === "none")
            sessionInput.displayText = ""
        else if (mode === "numbered")
            // What is known now; the subject's sessions, listed off the GUI
            // thread, follow in applySessionNumber().
            sessionInput.displayText = studyManager.nextSessionNumber(studyPicker.displayText,
                                                                      subjectBidsInput.displayText)
        else if (mode === "date")
            sessionInput.displayText = Qt.formatDateTime(new Date(), "yyyyMMdd")
        else
            sessionInput.displayText = Qt.formatDateTime(new Date(), "yyyyMMddHHmmss")
    }

    function currentTaskDefinition() {
        if (!bidsMode || taskInput.displayText === "" || studyPicker.displayText === "")
            return null
        const definition = studyManager.studyTaskDefinition(studyPicker.displayText, taskInput.displayText)
        return definition.name !== undefined ? definition : null
    }

    function applyTaskTriggers() {
        const definition = currentTaskDefinition()
        if (definition)
            systemBackend.applyTaskChannelFilter(definition.channels ? definition.channels : [], true)
        else
            systemBackend.applyTaskChannelFilter([], false)
    }

    function applyTaskSettings() {
        applyTaskTriggers()
        const definition = currentTaskDefinition()
        if (!definition)
            return
        recordingTypeControl.applyTaskMode(definition.recordingMode ? definition.recordingMode : "untimed",
                                           definition.lengthSec ? definition.lengthSec : 0,
                                           definition.epochTrigger ? definition.epochTrigger : "",
                                           definition.epochCount ? definition.epochCount : 0)
    }

    function lookUpParticipants() {
        const folder = participantsStudy === "" ? "" : studyManager.studyDir(participantsStudy)
        if (folder === "" || folder !== __participantsFolder)
            participantsProblem = ""
        __participantsFolder = folder
        if (participantsStudy === "")
            studyParticipants = []
        else
            studyManager.studyParticipants(participantsStudy)
    }

    // The participant's row is read off the GUI thread; applyParticipantInfo()
    // follows its answer.
    function syncSubject() {
        if (!bidsMode)
            return
        const profile = __currentProfile()
        if (profile.sessionMode === "numbered")
            refreshSession()
        // Emptied now as for a new subject, so that what the operator types while
        // the row is read stays; a listed subject's row fills them when it comes.
        resetParticipantFields()
        const subject = subjectBidsInput.displayText
        if (subject !== "")
            studyManager.participantInfo(studyPicker.displayText, subject)
    }

    function applySessionNumber(study, subject, session) {
        // An answer for a study, subject or mode the fields no longer show is stale.
        if (!bidsMode || study !== studyPicker.displayText || subject !== subjectBidsInput.displayText
                || __currentProfile().sessionMode !== "numbered")
            return
        sessionInput.displayText = session
    }

    function applyParticipantInfo(study, subject, listed, info) {
        // An answer for a study or subject the fields no longer show is stale.
        if (!bidsMode || !listed || study !== studyPicker.displayText || subject !== subjectBidsInput.displayText)
            return
        const value = function (key) {
            const v = info[key]
            return v === undefined || v === null || v === "n/a" ? "" : String(v)
        }
        ageInput.displayText = value("age")
        sexInput.displayText = value("sex")
        firstNameInput.displayText = value("first_name")
        lastNameInput.displayText = value("last_name")
        birthdayInput.displayText = value("birthday")
        accessionInput.displayText = value("accession_number")
        participantLocked = true
    }

    function resetParticipantFields() {
        ageInput.displayText = ""
        sexInput.displayText = ""
        firstNameInput.displayText = ""
        lastNameInput.displayText = ""
        birthdayInput.displayText = ""
        accessionInput.displayText = ""
        participantLocked = false
    }

    classic: false
    bidsMode: bidsModeSwitch.checked
    startFields: [chosenStudy, subjectBidsInput.displayText, sessionInput.displayText, taskInput.displayText]
    entriesValid: {
        if (!bidsMode)
            return freeformValid
        // Read so that a refreshed study list re-evaluates the study check.
        studyManager.studyNames
        if (studyManager.studyDir(studyPicker.displayText) === "")
            return false
        if (studyProfileUnreadable)
            return false
        if (labelProblem !== "")
            return false
        if (subjectBidsInput.displayText === "" || taskInput.displayText === "")
            return false
        if (sessionMode !== "none" && sessionInput.displayText === "")
            return false
        const p = studyProfile
        if ((p.requireParticipantAge === true && ageInput.displayText === "")
                || (p.requireParticipantSex === true && sexInput.displayText === "")
                || (p.requireFirstName === true && firstNameInput.displayText === "")
                || (p.requireLastName === true && lastNameInput.displayText === "")
                || (p.requireAccession === true && accessionInput.displayText === ""))
            return false
        if (p.requireBirthday === true && !birthdayInput.acceptableInput)
            return false
        return true
    }

    onBidsModeChanged: {
        followProfile()
        applyTaskSettings()
    }
    onRecordingActiveChanged: {
        if (!recordingActive)
            participantsRev += 1
    }
    onParticipantsStudyChanged: lookUpParticipants()
    onParticipantsRevChanged: lookUpParticipants()
    onClosingIdle: systemBackend.applyTaskChannelFilter([], false)

    onBidsHpiScanRequested: {
        systemBackend.performBidsHpiScan({
            "datasetRoot": studyManager.studyDir(studyPicker.displayText),
            "study": studyManager.studyName(studyPicker.displayText),
            "subject": subjectBidsInput.displayText,
            "session": sessionInput.displayText,
            "runPadWidth": __runPadWidth()
        })
    }

    onBidsRecordingRequested: (recordingLengthSec, epochs) => {
        const definition = currentTaskDefinition()
        systemBackend.startBidsRecording({
            "datasetRoot": studyManager.studyDir(studyPicker.displayText),
            "study": studyManager.studyName(studyPicker.displayText),
            "subject": subjectBidsInput.displayText,
            "session": sessionInput.displayText,
            "task": taskInput.displayText,
            "taskDescription": definition && definition.description ? definition.description : "",
            "runPadWidth": __runPadWidth(),
            "operator": bidsOperatorInput.displayText,
            "participantAge": ageInput.displayText,
            "participantSex": sexInput.displayText,
            "firstName": firstNameInput.displayText,
            "lastName": lastNameInput.displayText,
            "birthday": birthdayInput.acceptableInput ? birthdayInput.displayText : "",
            "accessionNumber": accessionInput.displayText,
            "recordingLengthSec": recordingLengthSec,
            "epochs": epochs
        })
        // The participant exists now; its fields stay locked after the recording.
        participantLocked = true
    }

    Component.onCompleted: {
        followStudyText()
        lookUpParticipants()
        studyManager.refresh()
    }

    Connections {
        target: window.studyManager
        function onStudiesChanged() {
            window.followStudyList()
            window.lookUpParticipants()
        }
        function onStudyParticipantsProblem(name, problem) {
            if (name === window.participantsStudy)
                window.participantsProblem = problem
        }
        function onStudyParticipantsRead(name, participants) {
            if (name === window.participantsStudy)
                window.studyParticipants = participants
        }
        function onParticipantInfoRead(name, subject, listed, info) {
            window.applyParticipantInfo(name, subject, listed, info)
        }
        function onNextSessionNumberRead(name, subject, session) {
            window.applySessionNumber(name, subject, session)
        }
    }

    modeContent: [
        Row {
            spacing: 10

            VantrelLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("BIDS mode")
                color: "white"
            }

            VantrelSwitch {
                id: bidsModeSwitch
                objectName: "bidsModeSwitch"
                anchors.verticalCenter: parent.verticalCenter
                checked: systemBackend.recorderBidsMode
                enabled: !window.recordingActive
                onCheckedChanged: {
                    systemBackend.recorderBidsMode = checked
                    if (checked)
                        window.studyManager.refresh()
                }
            }
        }
    ]

    bidsContent: [
        Column {
            id: bidsFields
            objectName: "bidsFields"

            readonly property RegularExpressionValidator bidsValidator: RegularExpressionValidator {
                regularExpression: /^[a-zA-Z0-9]*$/
            }
            // The study is typed as a label, or is one of the listed entries,
            // which may show a Name with blanks and its folder beside it.
            readonly property StudyEntryValidator studyValidator: StudyEntryValidator {
                entries: window.studyManager.studyNames
            }
            readonly property real halfWidth: (width - 10) / 2

            width: parent ? parent.width : 0
            spacing: 10
            visible: window.bidsMode

            Row {
                width: parent.width
                spacing: 10
                z: 2

                SectionColumn {
                    width: bidsFields.halfWidth
                    sectionLabel: qsTr("Study")

                    VantrelComboBox {
                        id: studyPicker
                        objectName: "studyPicker"
                        width: parent.width
                        model: window.studyManager.studyNames
                        modelIsShownText: true
                        inputValidator: bidsFields.studyValidator
                        enabled: !window.recordingActive
                        onActivated: window.resetParticipantFields()
                        onEditingFinished: window.resetParticipantFields()
                        onDisplayTextChanged: window.followStudyText()
                    }
                }

                SectionColumn {
                    width: bidsFields.halfWidth
                    sectionLabel: qsTr("Operator")

                    VantrelTextInput {
                        id: bidsOperatorInput
                        objectName: "bidsOperatorInput"
                        width: parent.width
                        tabFocus: true
                        enabled: !window.recordingActive
                    }
                }
            }

            Row {
                width: parent.width
                spacing: 10
                z: 1

                SectionColumn {
                    width: bidsFields.halfWidth
                    sectionLabel: qsTr("Subject")

                    VantrelComboBox {
                        id: subjectBidsInput
                        objectName: "subjectBidsInput"
                        width: parent.width
                        model: window.studyParticipants
                        inputValidator: bidsFields.bidsValidator
                        enabled: !window.recordingActive
                        onActivated: window.syncSubject()
                        onEditingFinished: window.syncSubject()
                        onTextEdited: {
                            if (window.participantLocked)
                                window.resetParticipantFields()
                        }
                    }
                }

                SectionColumn {
                    id: taskInput
                    objectName: "taskInput"

                    readonly property var tasks: window.studyProfile.tasks ? window.studyProfile.tasks : []
                    readonly property bool hasTasks: tasks.length > 0
                    readonly property string displayText: hasTasks ? taskCombo.displayText : taskText.displayText

                    width: bidsFields.halfWidth
                    sectionLabel: qsTr("Task")
                    onDisplayTextChanged: {
                        if (!window.__holdingTask)
                            window.applyTaskSettings()
                    }

                    // As high as the text field it replaces, so the panel and the rows below
                    // keep their places; the drop-down's field is 1 px shorter than the
                    // drop-down, so it hangs 1 px into the panel's padding to match the fields beside it.
                    Item {
                        width: parent.width
                        height: taskText.height
                        visible: taskInput.hasTasks

                        DropdownMenuSelect {
                            id: taskCombo
                            objectName: "taskCombo"
                            width: parent.width
                            height: parent.height + 1
                            fontPixelSize: 16
                            model: taskInput.hasTasks ? taskInput.tasks : []
                            enabled: !window.recordingActive
                        }
                    }

                    VantrelTextInput {
                        id: taskText
                        objectName: "taskText"
                        width: parent.width
                        visible: !taskInput.hasTasks
                        tabFocus: true
                        inputValidator: bidsFields.bidsValidator
                        enabled: !window.recordingActive
                    }
                }
            }

            SectionColumn {
                objectName: "sessionSection"
                width: bidsFields.halfWidth
                sectionLabel: qsTr("Session")
                visible: window.sessionMode !== "none"

                VantrelTextInput {
                    id: sessionInput
                    objectName: "sessionInput"
                    width: parent.width
                    tabFocus: true
                    inputValidator: bidsFields.bidsValidator
                    enabled: !window.recordingActive
                    Component.onCompleted: window.refreshSession()
                }
            }

            SectionColumn {
                sectionLabel: qsTr("Folder")

                VantrelTextInput {
                    objectName: "bidsFolderInput"
                    width: parent.width
                    readonly: true
                    enabled: false
                    displayText: {
                        window.studyManager.studyNames
                        return window.bidsMode && studyPicker.displayText !== ""
                                ? OutsideText.shown(window.studyManager.studyDir(studyPicker.displayText),
                                                    OutsideText.pathLimit) : ""
                    }
                }
            }

            // Why the study chosen is not listed (its folder is a link, say):
            // told here, where the empty Folder and the grey Record are seen.
            // While no listed study is chosen, the studies left out of the list
            // as links are told instead, where the operator looks for them.
            VantrelLabel {
                id: studyProblemLabel
                objectName: "studyProblemLabel"
                width: parent.width
                text: {
                    window.studyManager.studyNames
                    if (!window.bidsMode)
                        return ""
                    const problem = window.studyManager.studyProblem(studyPicker.displayText)
                    if (problem !== "" || window.studyManager.studyDir(studyPicker.displayText) !== "")
                        return problem
                    return window.studyManager.linkedStudiesNotice
                }
                visible: text !== ""
                // As the refusal line: a few lines, cut at the end, whole where the pointer rests.
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                maximumLineCount: 4
                elide: Text.ElideRight
                textFormat: Text.PlainText
                color: Colors.or_yellow_console

                MouseArea {
                    id: studyProblemHover
                    objectName: "studyProblemHover"
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.NoButton
                    onContainsMouseChanged: {
                        if (containsMouse && studyProblemLabel.truncated)
                            studyProblemTooltip.open()
                        else
                            studyProblemTooltip.close()
                    }

                    VantrelTooltip {
                        id: studyProblemTooltip
                        objectName: "studyProblemTooltip"
                        reference: studyProblemHover
                        timeoutInSec: -1
                        maximumTextWidth: studyProblemLabel.width
                        tooltipText: studyProblemLabel.text
                    }
                }
            }

            // Why the Subject list is empty although the study has a table.
            VantrelLabel {
                id: participantsProblemLabel
                objectName: "participantsProblemLabel"
                width: parent.width
                text: window.bidsMode ? window.participantsProblem : ""
                visible: text !== ""
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                maximumLineCount: 4
                elide: Text.ElideRight
                textFormat: Text.PlainText
                color: Colors.or_yellow_console

                MouseArea {
                    id: participantsProblemHover
                    objectName: "participantsProblemHover"
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.NoButton
                    onContainsMouseChanged: {
                        if (containsMouse && participantsProblemLabel.truncated)
                            participantsProblemTooltip.open()
                        else
                            participantsProblemTooltip.close()
                    }

                    VantrelTooltip {
                        id: participantsProblemTooltip
                        objectName: "participantsProblemTooltip"
                        reference: participantsProblemHover
                        timeoutInSec: -1
                        maximumTextWidth: participantsProblemLabel.width
                        tooltipText: participantsProblemLabel.text
                    }
                }
            }

            VantrelLabel {
                id: labelProblemLabel
                objectName: "labelProblemLabel"
                width: parent.width
                text: window.labelProblem
                visible: text !== ""
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                textFormat: Text.PlainText
                color: Colors.or_yellow_console
            }

            VantrelLabel {
                objectName: "studyProfileProblemLabel"
                width: parent.width
                visible: window.bidsMode && window.studyProfileUnreadable
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                color: Colors.or_yellow_console
                text: qsTr("Recording into this study is refused: its settings file cannot be read, so the participant details it requires are unknown. Save the study again in the study editor or mend the file.")
            }

            Column {
                id: additionalFields
                objectName: "additionalFields"

                readonly property var profile: window.studyProfile
                readonly property real panelWidth: (optionalCol.width - 10) / 2

                width: parent.width
                spacing: 5
                visible: profile.requireParticipantAge === true || profile.requireParticipantSex === true
                         || profile.requireFirstName === true || profile.requireLastName === true
                         || profile.requireBirthday === true || profile.requireAccession === true

                Item {
                    width: parent.width
                    height: participantLockSwitch.height

                    VantrelLabel {
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Additional Fields")
                        font.pixelSize: 14
                        font.bold: true
                    }

                    Row {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8

                        VantrelLabel {
                            objectName: "lockLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            color: "white"
                            text: window.participantLocked ? qsTr("Locked") : qsTr("Unlocked")
                        }

                        VantrelSwitch {
                            id: participantLockSwitch
                            objectName: "participantLockSwitch"
                            anchors.verticalCenter: parent.verticalCenter
                            checked: window.participantLocked
                            enabled: !window.recordingActive
                            onClicked: {
                                window.participantLocked = checked
                                checked = Qt.binding(function () { return window.participantLocked })
                            }
                        }
                    }
                }

                Rectangle {
                    width: parent.width
                    height: 150
                    color: "transparent"
                    radius: 6
                    border.width: 1
                    border.color: Colors.or_gray3

                    Flickable {
                        id: optionalFieldsFlick
                        objectName: "optionalFieldsFlick"
                        anchors.fill: parent
                        anchors.margins: 8
                        clip: true
                        contentWidth: width
                        contentHeight: optionalCol.height
                        boundsBehavior: Flickable.StopAtBounds

                        Flow {
                            id: optionalCol
                            objectName: "optionalCol"
                            width: optionalFieldsFlick.width
                            spacing: 10

                            SectionColumn {
                                objectName: "agePanel"
                                width: additionalFields.panelWidth
                                sectionLabel: qsTr("Participant Age")
                                visible: additionalFields.profile.requireParticipantAge === true

                                VantrelTextInput {
                                    id: ageInput
                                    objectName: "ageInput"
                                    width: parent.width
                                    tabFocus: true
                                    inputValidator: RegularExpressionValidator { regularExpression: /^[0-9]*$/ }
                                    enabled: !window.recordingActive && !window.participantLocked
                                }
                            }

                            SectionColumn {
                                objectName: "sexPanel"
                                width: additionalFields.panelWidth
                                sectionLabel: qsTr("Participant Sex")
                                visible: additionalFields.profile.requireParticipantSex === true

                                VantrelTextInput {
                                    id: sexInput
                                    objectName: "sexInput"
                                    width: parent.width
                                    tabFocus: true
                                    enabled: !window.recordingActive && !window.participantLocked
                                }
                            }

                            SectionColumn {
                                objectName: "firstNamePanel"
                                width: additionalFields.panelWidth
                                sectionLabel: qsTr("First Name")
                                visible: additionalFields.profile.requireFirstName === true

                                VantrelTextInput {
                                    id: firstNameInput
                                    objectName: "firstNameInput"
                                    width: parent.width
                                    tabFocus: true
                                    enabled: !window.recordingActive && !window.participantLocked
                                }
                            }

                            SectionColumn {
                                objectName: "lastNamePanel"
                                width: additionalFields.panelWidth
                                sectionLabel: qsTr("Last Name")
                                visible: additionalFields.profile.requireLastName === true

                                VantrelTextInput {
                                    id: lastNameInput
                                    objectName: "lastNameInput"
                                    width: parent.width
                                    tabFocus: true
                                    enabled: !window.recordingActive && !window.participantLocked
                                }
                            }

                            SectionColumn {
                                objectName: "birthdayPanel"
                                width: additionalFields.panelWidth
                                sectionLabel: qsTr("Birthday")
                                visible: additionalFields.profile.requireBirthday === true

                                VantrelTextInput {
                                    id: birthdayInput
                                    objectName: "birthdayInput"
                                    width: parent.width
                                    tabFocus: true
                                    placeholderText: "YYYY/MM/DD"
                                    // Noon, so that no time zone moves the day.
                                    inputValidator: DateValidator {
                                        minDate: new Date(1900, 0, 1, 12)
                                        maxDate: {
                                            const today = new Date()
                                            return new Date(today.getFullYear(), today.getMonth(), today.getDate(), 12)
                                        }
                                    }
                                    enabled: !window.recordingActive && !window.participantLocked
                                }
                            }

                            SectionColumn {
                                objectName: "accessionPanel"
                                width: additionalFields.panelWidth
                                sectionLabel: qsTr("Accession Number")
                                visible: additionalFields.profile.requireAccession === true

                                VantrelTextInput {
                                    id: accessionInput
                                    objectName: "accessionInput"
                                    width: parent.width
                                    tabFocus: true
                                    inputValidator: RegularExpressionValidator { regularExpression: /^[a-zA-Z0-9]*$/ }
                                    enabled: !window.recordingActive && !window.participantLocked
                                }
                            }
                        }
                    }
                }
            }
        }
    ]
}
