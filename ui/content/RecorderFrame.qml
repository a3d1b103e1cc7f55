import QtQuick
import CustomStyles
import Backend
import "components"

// What both recorder windows share: the frame, the free-form fields, head
// localisation, the recording type, Record/Stop, the time grid, the backend's
// recording and HPI dialogs and the close rule. `classic` selects the plain
// window's naming and input rules; a window that records into studies adds its
// own rows through `modeContent` and `bidsContent` and answers the two BIDS
// requests.
Window {
    id: window

    property bool classic: false
    property bool bidsMode: false
    readonly property bool freeformValid: fileDropdown.displayText !== ""
    property bool entriesValid: freeformValid
    readonly property bool recordingActive: systemBackend.recordingActive || systemBackend.hpiActive
    property var lowSpaceDialog: null

    readonly property int windowWidth: 880
    readonly property int windowHeight: 850
    readonly property int __marginSpacing: 20

    // Rows above and below the free-form fields.
    property alias modeContent: modeSlot.data
    property alias bidsContent: bidsSlot.data

    // The parts the window's own code drives.
    readonly property alias recordingTypeControl: timeRecording
    readonly property alias recordingFolder: folderRow.saveDirectory
    readonly property alias entryColumn: entryFieldColumn

    // A BIDS scan or recording: the window that owns the study fields sends it.
    signal bidsHpiScanRequested()
    signal bidsRecordingRequested(int recordingLengthSec, int epochs)
    // The close was allowed; sent before the HPI result is reset.
    signal closingIdle()

    function getDir() {
        return projectNameDropdown.val + "/" + "sub-" + subjectIDDropdown.val
    }

    function getFile() {
        const now = new Date()
        if (classic)
            return Qt.formatDateTime(now, "yyyyMMdd_hhmmss") + "_sub-" + subjectIDDropdown.val
                    + "_file-" + fileDropdown.val
        const date = Qt.formatDateTime(now, "yyyyMMdd")
        const time = Qt.formatDateTime(now, "hhmmss")
        // One pass: inserted texts are never scanned again.
        return fileDropdown.val.replace(/%[dtpso]/g, function (m) {
            switch (m) {
            case "%d": return date
            case "%t": return time
            case "%p": return projectNameDropdown.val
            case "%s": return subjectIDDropdown.val
            default: return operatorDropdown.displayText
            }
        })
    }

    // The overwrite question names what is there: the first part, or the first
    // and how many more parts of that recording. The names are filled in one
    // pass, so that a "%2" typed into a name is not filled in again.
    // `dir`: the sub-folder beneath the recording folder, so that the operator
    // sees which files would be replaced.
    function fileExistsText(file, parts, dir) {
        const fill = (text, values) => text.replace(/%([12])/g, (m, n) => String(values[n - 1]))
        // Names found on disk: quoted so that nothing in them reads as the question.
        const shown = name => OutsideText.quoted((dir.length > 0 ? dir + "/" : "") + name, OutsideText.pathLimit)
        parts = parts.map(shown)
        const first = parts.length > 0 ? parts[0] : shown(file + "_raw.fif")
        if (parts.length <= 1)
            return fill(qsTr("%1 already exists in the recording folder. Overwrite it?"), [first])
        if (parts.length === 2)
            return fill(qsTr("%1 and %2 already exist in the recording folder. Overwrite both?"),
                        [first, parts[1]])
        return fill(qsTr("%1 and %2 more parts of that recording already exist in the recording folder. Overwrite them all?"),
                    [first, parts.length - 1])
    }

    function closeLowSpaceDialog() {
        if (window.lowSpaceDialog !== null) {
            window.lowSpaceDialog.destroy()
            window.lowSpaceDialog = null
        }
    }

    function acceptRecordingDiskUsageDialog(dontShowAgain) {
        closeLowSpaceDialog()
        systemBackend.acceptRecordingDiskUsageDialog(dontShowAgain)
    }

    // A refused start's line lies below the controls: the window grows by it,
    // so that the fields and the controls keep their places and it covers none.
    readonly property int refusalRoom: startRefusedLabel.visible ? startRefusedLabel.height + 10 : 0
    // A notice among the fields above the controls: the window grows by it too,
    // so that the fields below it never reach the controls.
    property int noticeRoom: 0

    width: windowWidth
    height: windowHeight + refusalRoom + noticeRoom
    minimumWidth: windowWidth
    maximumWidth: windowWidth
    minimumHeight: windowHeight + refusalRoom + noticeRoom
    maximumHeight: windowHeight + refusalRoom + noticeRoom
    visible: true
    title: qsTr("Recorder")
    color: Colors.or_gray1

    onClosing: (close) => {
        if (systemBackend.recordingActive || systemBackend.hpiActive) {
            close.accepted = false
            return
        }
        window.closingIdle()
        systemBackend.resetHpi()
        if (applicationRoot.recorderWindow) {
            applicationRoot.recorderWindow.destroy()
            applicationRoot.recorderWindow = null
        }
    }

    Header {
        id: headercontainer
        windowType: "Recorder"
    }

    Rectangle {
        id: background
        anchors.top: headercontainer.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: Colors.or_gray1
    }

    Column {
        id: entryFieldColumn
        objectName: "entryFieldColumn"
        anchors.top: headercontainer.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: window.__marginSpacing

        Column {
            id: innerColumn
            width: parent.width
            spacing: 10

            Column {
                id: modeSlot
                width: parent.width
                spacing: 10
            }

            Column {
                id: freeformFields
                objectName: "freeformFields"
                width: parent.width
                spacing: 10
                visible: !window.bidsMode

                Row {
                    width: parent.width
                    spacing: 10

                    SectionColumn {
                        width: parent.width - dateTimeSection.width - 10
                        sectionLabel: qsTr("Project Name")

                        VantrelTextInput {
                            id: projectNameDropdown
                            objectName: "projectNameDropdown"
                            readonly property string val: displayText === "" ? "none" : displayText
                            width: parent.width
                            tabFocus: true
                            enabled: !window.recordingActive
                            inputValidator: window.classic ? classicValidator : null
                        }
                    }

                    SectionColumn {
                        id: dateTimeSection
                        width: 200 + 2 * __sidePadding
                        sectionLabel: qsTr("Date/Time")

                        VantrelTextInput {
                            id: dateTimeText
                            objectName: "dateTimeText"
                            function updateTime() {
                                displayText = Qt.formatDateTime(new Date(), "yyyy-MM-dd hh:mm:ss")
                            }
                            width: 200
                            readonly: true
                            Component.onCompleted: updateTime()
                        }

                        Timer {
                            interval: 500
                            repeat: true
                            running: true
                            onTriggered: dateTimeText.updateTime()
                        }
                    }
                }

                Row {
                    width: parent.width
                    spacing: 10

                    SectionColumn {
                        width: (parent.width - 10) / 2
                        sectionLabel: qsTr("Subject ID")

                        VantrelTextInput {
                            id: subjectIDDropdown
                            objectName: "subjectIDDropdown"
                            readonly property string val: displayText === "" ? "none" : displayText
                            width: parent.width
                            tabFocus: true
                            enabled: !window.recordingActive
                            inputValidator: window.classic ? classicValidator : null
                        }
                    }

                    SectionColumn {
                        width: (parent.width - 10) / 2
                        sectionLabel: qsTr("Operator")

                        VantrelTextInput {
                            id: operatorDropdown
                            objectName: "operatorDropdown"
                            width: parent.width
                            tabFocus: true
                            enabled: !window.recordingActive
                        }
                    }
                }

                SectionColumn {
                    id: sectionFolder
                    sectionLabel: qsTr("Folder")

                    Row {
                        id: folderRow
                        objectName: "folderRow"
                        readonly property string saveDirectory: folderInput.value
                        width: parent.width
                        spacing: 6
                        enabled: !window.recordingActive

                        VantrelTextInput {
                            id: folderInput
                            objectName: "folderInput"
                            anchors.verticalCenter: parent.verticalCenter
                            width: folderRow.width - buttonRoot.implicitWidth - 6 - 10
                            readonly: true
                            Component.onCompleted: showOutside(vantrelSaveDialog.getRecordingDirectory(), OutsideText.pathLimit)
                        }

                        RolloverHighlight {
                            id: folderButton
                            objectName: "folderButton"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 30
                            height: 30
                            enabled: folderRow.enabled
                            onClicked: {
                                const chosen = vantrelSaveDialog.getDirectory(folderInput.value)
                                if (chosen === "")
                                    return
                                folderInput.showOutside(chosen, OutsideText.pathLimit)
                                vantrelSaveDialog.updateRecordingDirectory(chosen)
                            }

                            IconButton {
                                id: buttonRoot
                                objectName: "folderIcon"
                                anchors.centerIn: parent
                                iconPath: "icons/FolderIcon.svg"
                                iconWidth: 30
                                height: 30
                                enableClickHandler: false
                                state: folderRow.enabled ? "white" : "disabled"
                            }
                        }
                    }
                }

                SectionColumn {
                    id: sectionFile
                    sectionLabel: qsTr("File")

                    VantrelTextInput {
                        id: fileDropdown
                        objectName: "fileDropdown"
                        readonly property string val: displayText === "" ? "na" : displayText
                        width: parent.width
                        tabFocus: true
                        enabled: !window.recordingActive
                        inputValidator: window.classic ? classicValidator : null
                    }

                    VantrelText {
                        objectName: "placeholderHint"
                        visible: !window.classic
                        font.pixelSize: 12
                        color: Colors.or_gray3
                        text: "Placeholders: %d date, %t time, %p project, %s subject, %o operator"
                    }
                }
            }

            Column {
                id: bidsSlot
                width: parent.width
                spacing: 10
            }
        }
    }

    RegularExpressionValidator {
        id: classicValidator
        regularExpression: /^[a-zA-Z0-9.]*$/
    }

    Rectangle {
        id: recorderSeparator
        objectName: "recorderSeparator"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: localizeHeadButton.top
        anchors.bottomMargin: window.__marginSpacing
        height: 1
    }

    StartupButton {
        id: localizeHeadButton
        objectName: "localizeHeadButton"
        width: 150
        height: 50
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 110 + window.refusalRoom
        displayText: qsTr("Localize Head")
        buttonColor: Colors.or_green
        state: {
            if (systemBackend.hpiActive)
                return "thinking"
            if (systemBackend.hpiValid)
                return "active"
            if (allowRecordingWithoutHpiCheckbox.checked || !systemBackend.hpiConfig.hasHpi)
                return "disabled"
            if (systemBackend.hpiConfigured && systemBackend.numSensorsLocalized > 0
                    && !systemBackend.recordingActive && window.entriesValid)
                return "initial"
            return "disabled"
        }
        onPressed: {
            // A second scan would restart the shared clock and overlap device requests.
            if (systemBackend.hpiActive || systemBackend.recordingActive)
                return
            if (window.bidsMode)
                window.bidsHpiScanRequested()
            else
                systemBackend.performHpiScan(folderRow.saveDirectory, window.getDir(), projectNameDropdown.displayText)
        }
    }

    Item {
        id: hpiBypassItem
        objectName: "hpiBypassItem"
        readonly property int __spacing: 10
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: localizeHeadButton.bottom
        anchors.topMargin: 10
        width: allowRecordingWithoutHpiCheckbox.width + bypassLabel.implicitWidth + __spacing
        height: Math.max(allowRecordingWithoutHpiCheckbox.height, bypassLabel.implicitHeight)
        enabled: systemBackend.hpiConfig.hasHpi

        VantrelCheckbox {
            id: allowRecordingWithoutHpiCheckbox
            objectName: "allowRecordingWithoutHpiCheckbox"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            sideDimension: 22
            checked: !systemBackend.hpiConfig.hasHpi
            onCheckedChanged: {
                if (checked)
                    systemBackend.resetHpi()
            }
            Component.onCompleted: {
                if (checked)
                    systemBackend.resetHpi()
            }
        }

        VantrelLabel {
            id: bypassLabel
            objectName: "bypassLabel"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Bypass Head\nLocalization")
            font.pixelSize: 14

            MouseArea {
                anchors.fill: parent
                onClicked: allowRecordingWithoutHpiCheckbox.toggle()
            }
        }
    }

    // Outside the bypass item, which is disabled exactly when this must see the pointer.
    MouseArea {
        id: hpiBypassItemHoverArea
        objectName: "hpiBypassItemHoverArea"
        anchors.fill: hpiBypassItem
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        enabled: !systemBackend.hpiConfig.hasHpi
        onEntered: hpiBypassTooltip.open()
        onExited: hpiBypassTooltip.close()

        VantrelTooltip {
            id: hpiBypassTooltip
            objectName: "hpiBypassTooltip"
            reference: hpiBypassItemHoverArea
            tooltipText: "HPI Card Required to Localize Head"
        }
    }

    VantrelLabel {
        id: warningLabel
        objectName: "warningLabel"
        anchors.right: recordButton.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10 + window.refusalRoom
        font.pixelSize: 16
        color: Colors.or_yellow_console
        text: {
            if (systemBackend.numSensorsLocalized <= 0)
                return "Recording without sensor localization!"
            if (systemBackend.hpiConfig.hasHpi && !systemBackend.hpiValid)
                return "Recording without head localization!"
            return ""
        }
    }

    // Why the last start was refused, until what it was about changes or a start
    // succeeds: on a line of its own at the bottom, the whole width, wrapped; a
    // reason longer still is cut at its end and shown whole where the pointer
    // rests on it.
    VantrelLabel {
        id: startRefusedLabel
        objectName: "startRefusedLabel"
        property string refusal: ""
        // The fields as they were when the start was refused.
        property string about: ""
        anchors.left: entryFieldColumn.left
        anchors.right: entryFieldColumn.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        maximumLineCount: 4
        elide: Text.ElideRight
        font.pixelSize: 16
        color: Colors.or_yellow_console
        visible: refusal !== "" && !systemBackend.recordingActive
        text: refusal

        MouseArea {
            id: startRefusedHover
            objectName: "startRefusedHover"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
            onContainsMouseChanged: {
                if (containsMouse && startRefusedLabel.truncated)
                    startRefusedTooltip.open()
                else
                    startRefusedTooltip.close()
            }

            VantrelTooltip {
                id: startRefusedTooltip
                objectName: "startRefusedTooltip"
                reference: startRefusedHover
                showBelow: false
                timeoutInSec: -1
                maximumTextWidth: startRefusedLabel.width
                tooltipText: startRefusedLabel.refusal
            }
        }
    }

    // What a refused start was about: once any of it changes, its reason no
    // longer holds. A window that records into studies names its own fields.
    // Compared by value: lists read again that leave every field as it was
    // change nothing the refusal was about.
    property var startFields: []
    readonly property var startContext: [window.bidsMode, folderRow.saveDirectory, projectNameDropdown.displayText,
                                         subjectIDDropdown.displayText, operatorDropdown.displayText,
                                         fileDropdown.displayText].concat(startFields)
    onStartContextChanged: {
        if (startRefusedLabel.refusal !== "" && JSON.stringify(startContext) !== startRefusedLabel.about)
            startRefusedLabel.refusal = ""
    }

    SingleButton {
        id: recordButton
        objectName: "recordButton"

        function startRecording() {
            startRefusedLabel.refusal = ""
            const timed = timeRecording.state === "Timed" ? timeRecording.recordingLength : 0
            const epochs = timeRecording.state === "Epoch" ? timeRecording.recordingLength : 0
            if (window.bidsMode) {
                window.bidsRecordingRequested(timed, epochs)
                return
            }
            // Expanded once, so the check, the question and the recording use one name.
            const folder = folderRow.saveDirectory
            const dir = window.getDir()
            const file = window.getFile()
            const project = projectNameDropdown.displayText
            const operatorName = operatorDropdown.displayText
            const start = function () {
                systemBackend.startRecording(folder, dir, file, timed, epochs, project, operatorName)
            }
            // Any part of that name counts: the recording replaces every one.
            // One look at the folder answers both whether and what.
            const parts = systemBackend.existingRecordingParts(folder, dir, file)
            if (parts.length > 0) {
                applicationRoot.createAcceptDialog(qsTr("File Exists"),
                    window.fileExistsText(file, parts, dir), start)
                return
            }
            start()
        }

        width: 150
        height: 50
        anchors.top: localizeHeadButton.top
        anchors.right: entryFieldColumn.right
        state: "orange"
        fontWeight: 700
        // While the library makes or finishes the files, the button says so and waits.
        readonly property bool waitingOnFiles: systemBackend.recordingStarting || systemBackend.recordingStopping
        displayText: systemBackend.recordingStarting ? qsTr("Starting…")
                     : systemBackend.recordingStopping ? qsTr("Stopping…")
                     : systemBackend.recordingActive ? qsTr("Stop") : qsTr("Record")
        // A running recording can always be stopped.
        enabled: !waitingOnFiles
                 && (systemBackend.recordingActive
                     || (window.entriesValid && timeRecording.valid && !systemBackend.localizationActive
                         && !systemBackend.hpiActive
                         && (systemBackend.hpiValid || allowRecordingWithoutHpiCheckbox.checked)))
        onClicked: {
            if (waitingOnFiles)
                return
            if (systemBackend.recordingActive) {
                systemBackend.stopRecording()
                return
            }
            if (!systemBackend.localizationReadyForRecording()) {
                applicationRoot.createAcceptDialog("Sensor Locations Missing",
                    "No sensor locations available, continue with recording?",
                    function () { recordButton.startRecording() })
                return
            }
            recordButton.startRecording()
        }
    }

    TimedRecording {
        id: timeRecording
        objectName: "timeRecording"
        height: recordButton.height
        anchors.left: entryFieldColumn.left
        anchors.top: localizeHeadButton.top
        anchors.topMargin: 10
        enabled: !window.recordingActive
    }

    component TimeBlock: Row {
        id: block
        property int minutes: 0
        property int seconds: 0
        property bool recordingActive: false

        function getTimeString(time) {
            if (!recordingActive || time < 0)
                return "--"
            const digits = String(time)
            return digits.length < 2 ? "0" + digits : digits
        }

        height: 30

        VantrelLabel {
            objectName: "minutesLabel"
            width: (block.width - colon.width) / 2
            height: block.height
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 20
            text: block.getTimeString(block.minutes)
        }
        VantrelLabel {
            id: colon
            height: block.height
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 20
            text: ":"
        }
        VantrelLabel {
            objectName: "secondsLabel"
            width: (block.width - colon.width) / 2
            height: block.height
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 20
            text: block.getTimeString(block.seconds)
        }
    }

    Grid {
        id: timerGrid
        objectName: "timerGrid"
        readonly property int timerFontSize: 20
        readonly property int cellWidth: (width - spacing) / 2
        readonly property bool showRemaining: timeRecording.state === "Epoch" || timeRecording.state === "Timed"
                                              || systemBackend.hpiActive
        width: recordButton.width
        height: recordButton.height
        anchors.left: recordButton.left
        anchors.top: recordButton.bottom
        anchors.topMargin: 20
        columns: 2
        spacing: 2

        VantrelLabel {
            objectName: "elapsedHeader"
            width: timerGrid.cellWidth
            height: timerGrid.height - 30 - timerGrid.spacing
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 12
            text: qsTr("Elapsed")
        }
        VantrelLabel {
            objectName: "remainingHeader"
            width: timerGrid.cellWidth
            height: timerGrid.height - 30 - timerGrid.spacing
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 12
            text: timerGrid.showRemaining ? qsTr("Remaining") : ""
        }
        TimeBlock {
            id: timeBlockElapsed
            objectName: "timeBlockElapsed"
            width: timerGrid.cellWidth
            // The clock runs once the recording does, not while its files are made.
            recordingActive: window.recordingActive && !systemBackend.recordingStarting
        }
        Item {
            width: timerGrid.cellWidth
            height: 30

            VantrelLabel {
                id: epochRemainingLabel
                objectName: "epochRemainingLabel"
                property int epochRemaining: -1
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 20
                visible: timeRecording.state === "Epoch"
                text: systemBackend.recordingActive && epochRemaining > 0 ? String(epochRemaining) : "--"
            }
            // A scan in epoch mode: its time covers the counter's "--".
            Rectangle {
                anchors.fill: parent
                color: Colors.or_gray1
                visible: epochRemainingLabel.visible && timeBlockRemaining.visible
            }
            TimeBlock {
                id: timeBlockRemaining
                objectName: "timeBlockRemaining"
                anchors.fill: parent
                visible: timeRecording.state === "Timed" || systemBackend.hpiActive
                recordingActive: (systemBackend.recordingActive && !systemBackend.recordingStarting
                                  && timeRecording.state !== "Untimed")
                                 || systemBackend.hpiActive
            }
        }
    }

    Connections {
        target: systemBackend

        function onRecordingTimeElapsedSig(t) {
            timeBlockElapsed.minutes = Math.floor(t / 60)
            timeBlockElapsed.seconds = t - 60 * timeBlockElapsed.minutes
        }
        function onRecordingTimeRemainingSig(t) {
            if (t < 0) {
                timeBlockRemaining.minutes = -1
                timeBlockRemaining.seconds = -1
                return
            }
            timeBlockRemaining.minutes = Math.floor(t / 60)
            timeBlockRemaining.seconds = t - 60 * timeBlockRemaining.minutes
        }
        function onRecordingEpochRemainingSig(e) {
            epochRemainingLabel.epochRemaining = e
        }
        function onNotEnoughDiskSpaceForRecordingSig() {
            applicationRoot.createWarningDialog("Not enough disk space to start recording.")
        }
        function onShowRecordingDiskUsageError() {
            window.closeLowSpaceDialog()
            const dialog = applicationRoot.createWarningDialog("Recording started with disk utilization "
                + systemBackend.getDiskUsageInt() + "%. It is recommended to stay below "
                + systemBackend.getDiskThreshInt() + "%.")
            if (!dialog)
                return
            dialog.showDontShowAgain = true
            dialog.accepted.connect(window.acceptRecordingDiskUsageDialog)
            dialog.closing.connect(function (close) {
                console.log("Closing lowSpaceDialog:", close)
                window.lowSpaceDialog = null
            })
            window.lowSpaceDialog = dialog
        }
        function onNotEnoughDiskSpaceForRecordingToCompleteSig() {
            window.closeLowSpaceDialog()
            applicationRoot.createWarningDialog("Recording ended due to being out of disk space.")
        }
        function onRecordingStartRefusedSig(message) {
            startRefusedLabel.refusal = message
            startRefusedLabel.about = JSON.stringify(window.startContext)
        }
        function onRecordingActiveChanged() {
            if (systemBackend.recordingActive)
                startRefusedLabel.refusal = ""
        }
        function onRecordingEndedWithErrorSig(message) {
            window.closeLowSpaceDialog()
            applicationRoot.createWarningDialog(message + ". The event log gives the reason.")
        }
        function onHpiResultsCompleteSig(success, errorMsg) {
            if (success)
                return
            applicationRoot.createAcceptDialog(qsTr("HPI Scan Failed"),
                "HPI failure: " + errorMsg + "\n\nAccept the results and continue with them?",
                function () { systemBackend.acceptHpiResults() })
        }
    }
}
