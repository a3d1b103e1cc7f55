import QtQuick
import Backend

// Test double of the system backend as the windows see it: every property is
// writable from a test, every call is recorded in `calls` (name and arguments, in
// order) and handed to `callHook` when a test sets it. reset() restores the state
// of a freshly started, disconnected application.
QtObject {
    id: backend

    property var calls: []
    property var callHook: null

    property int guiMode: GuiModeClass.GUI_MODE_DISCONNECTED
    property bool showReleaseNotes: false
    property bool showReconnect: false
    property string connectNotice: ""
    property string connectedSystemName: ""
    property int systemSensorStatus: SystemSensorStatusClass.SystemSensorStatusNoSensors
    property int numSensorsAvailable: 0
    property int numSensorsStarted: 0
    property int numSensorsInitialized: 0
    property int numSensorsLocalized: 0
    property int numSensorsError: 0
    property bool sensorModeChangeInProgress: false
    property int sensorModeIndex: 0
    property bool hasHelmet: false
    property var availableHelmetList: []
    property bool initializationActive: false
    property bool localizationActive: false
    property bool recordingActive: false
    property bool recordingStarting: false
    property bool recordingStopping: false
    property bool hpiActive: false
    property int colorblindMode: 0
    property bool bidsFeatureEnabled: false
    property bool analysisFeatureEnabled: false
    property bool consoleEnabled: true
    property bool showStartupDiskUsageError: false
    property int diskUsagePercent: 0
    property int diskThreshPercent: 80
    property bool connectResult: true
    property string releaseNotes: "Release notes"
    property var sensorInfoSelectedModel: null

    property ListModel eventLog: ListModel {}
    property ListModel discoveredChassisModel: ListModel {}

    property QtObject analysisBackend: QtObject {
        property bool fileLoaded: false
        property bool fileLoading: false
        // Paths whose session sidecar exists.
        property var sidecars: []
        // The file page's field map: no average yet.
        property bool topoReady: false
        property int topoSampleCount: 0
        property double topoPreStimSec: 0
        property double topoPostStimSec: 0
        property double topoColorRange: 0
        property double topoMarkerSec: 0
        property var topoPositions: []
        property QtObject scalingModel: QtObject {
            property var displayNameList: []
            property string activeScaling: ""
            function resetScaling(name) {}
            function increaseScale(name) {}
            function decreaseScale(name) {}
            function setScaling(name, value) {}
        }
        function getSamplingFrequency() { return 1000 }
        function getTopoValuesAtSample(i) { return [] }

        function hasSessionSidecar(path) {
            backend.record("hasSessionSidecar", [path])
            return sidecars.indexOf(path) >= 0
        }
        function loadAnalysisFile(path, applySession) {
            backend.record("loadAnalysisFile", [path, applySession === undefined ? true : applySession])
        }
        function deleteSessionSidecar(path) {
            backend.record("deleteSessionSidecar", [path])
        }
    }

    signal closeWindows()
    signal enableConnect()
    signal notEnoughDiskSpaceForLocalizationSig()
    signal upgradeAvailableSig()
    signal upgradeErrorSig()
    signal operationRefused(string message)
    signal recordingTimeElapsedSig(int t)

    function record(name, args) {
        const list = calls
        list.push({ name: name, args: args })
        calls = list
        if (callHook)
            callHook(name, args)
    }

    // The argument lists of every call of one name, oldest first.
    function callsTo(name) {
        return calls.filter(c => c.name === name).map(c => c.args)
    }

    function callNames() {
        return calls.map(c => c.name)
    }

    function clearCalls() {
        calls = []
    }

    function addEvent(severity, message) {
        eventLog.append({ timestamp: "2026-01-01 00:00:00", severity: severity, message: message })
    }

    function reset() {
        callHook = null
        guiMode = GuiModeClass.GUI_MODE_DISCONNECTED
        showReleaseNotes = false
        showReconnect = false
        connectNotice = ""
        connectedSystemName = ""
        systemSensorStatus = SystemSensorStatusClass.SystemSensorStatusNoSensors
        numSensorsAvailable = 0
        numSensorsStarted = 0
        numSensorsInitialized = 0
        numSensorsLocalized = 0
        numSensorsError = 0
        sensorModeChangeInProgress = false
        sensorModeIndex = 0
        hasHelmet = false
        availableHelmetList = []
        initializationActive = false
        localizationActive = false
        recordingActive = false
        recordingStarting = false
        recordingStopping = false
        hpiActive = false
        colorblindMode = 0
        bidsFeatureEnabled = false
        analysisFeatureEnabled = false
        consoleEnabled = true
        showStartupDiskUsageError = false
        diskUsagePercent = 0
        diskThreshPercent = 80
        connectResult = true
        analysisBackend.fileLoaded = false
        analysisBackend.fileLoading = false
        analysisBackend.sidecars = []
        eventLog.clear()
        discoveredChassisModel.clear()
        calls = []
    }

    function getApplicationVersionSemantic() { return "0.12.18" }
    function getReleaseNotes() { return releaseNotes }
    function okReleaseNotes() { record("okReleaseNotes", []) }
    function checkStartupDiskUsage() { record("checkStartupDiskUsage", []) }
    function getDiskUsageInt() { return diskUsagePercent }
    function getDiskThreshInt() { return diskThreshPercent }
    function acceptStartupDiskUsageDialog(dontShowAgain) { record("acceptStartupDiskUsageDialog", [dontShowAgain]) }
    function performConnect(name, ip) { record("performConnect", [name, ip]); return connectResult }
    function enableAnalysisMode(enable) { record("enableAnalysisMode", [enable]) }
    function disconnectFromChassis() { record("disconnectFromChassis", []) }
    function disconnectAnalysisBackend() { record("disconnectAnalysisBackend", []) }
    function performReboot(poweroff) { record("performReboot", [poweroff]) }
    function startSensors() { record("startSensors", []) }
    function initalizeSensors() { record("initalizeSensors", []) }
    function localizeSensors() { record("localizeSensors", []) }
    function selectHelmet(s) { record("selectHelmet", [s]) }
    function resetHpi() { record("resetHpi", []) }
    function stopRecording() { record("stopRecording", []) }
    // As the backend: the "cmd" row, then the echo of a line no command knows.
    function handleConsoleCommand(cmdline) {
        record("handleConsoleCommand", [cmdline])
        addEvent("cmd", cmdline)
        addEvent("error", "cmd: " + cmdline)
    }

    // ---- settings window -------------------------------------------------
    property bool lslEnabled: false
    // A switch-on that fails, as the real backend's does without liblsl: streaming stays off.
    property bool lslStartFails: false
    property bool diagnosticsActive: false
    property bool installParamsActive: false
    property bool firmwareUpdateRequired: false
    // A disk check answers diskUsagePercent at once, as the backend does, unless switched off.
    property bool diskCheckAnswers: true
    signal settingsDiskUsage(int usage)
    signal triggerValueChanged(int trig, bool val)
    function checkSettingsDiskUsage() {
        record("checkSettingsDiskUsage", [])
        if (diskCheckAnswers)
            settingsDiskUsage(diskUsagePercent)
    }
    function setSystemName(name) { record("setSystemName", [name]) }
    function pullDiagnostics() { record("pullDiagnostics", []) }
    function resetWarnings() { record("resetWarnings", []) }
    function clearCache() { record("clearCache", []) }
    function toggleLsl() {
        record("toggleLsl", [])
        if (lslEnabled || !lslStartFails)
            lslEnabled = !lslEnabled
    }
    function performUpdate(uri) { record("performUpdate", [uri]) }
    function performFirmwareUpdate() { record("performFirmwareUpdate", []) }
    function installParameterFile(path) { record("installParameterFile", [path]) }
    function launchUserManual() { record("launchUserManual", []) }
    function launchReleaseNotes() { record("launchReleaseNotes", []) }
    function launchLicenses() { record("launchLicenses", []) }
    // ---- end settings window ---------------------------------------------
    // ---- sensor views: the axis-mode selector and the "2D" page ----
    property var sensorModeList: ["Rad"]
    property ListModel twoDViewModel: ListModel {}
    function updateSensorMode(mode) { record("updateSensorMode", [mode]) }
    function getSensorModeDescription(mode) { return "" }
    function clearSelectedSensorsWithoutLocations() { record("clearSelectedSensorsWithoutLocations", []) }
    function smartDeviceRegions() { return [] }
    function isSensorSelected(n) { return false }
    // ---- end of sensor views ----
    // ==== connection dialogs, chassis page and cards (begin) ====
    // Lookup tables the chassis tests fill; keys are "chassis,socket". A missing
    // key answers -1 as the device does for a socket it does not know.
    property var sensorNumbers: ({})
    property var analogInNumbers: ({})
    property var analogOutNumbers: ({})
    property var digitalInNumbers: ({})
    property var digitalOutNumbers: ({})
    property var hpiNumbers: ({})
    property var disabledSensorList: []
    // Rows of getCardProperties, keyed by "chassis,slot".
    property var cardPropertyTable: ({})
    property string updateStepLabel: ""
    property string remainingTime: ""
    // Called by refreshChassisList, to refill discoveredChassisModel as discovery does.
    property var refreshHook: null
    // Tests that show chassis set the real model of systemModelFixture here.
    property QtObject systemModel: ListModel {}
    property QtObject badSensors: QtObject {
        property var bad: []
        signal sensorBadChanged(int sensorNum, bool markedAsBad)
        function isSensorMarkedAsBad(n) {
            backend.record("isSensorMarkedAsBad", [n])
            return bad.indexOf(n) >= 0
        }
    }

    signal performSensorBlink(int sensorNum, string color, int s)
    signal sensorSelected(int sensorNum, bool selected)
    signal sensorDisabled(int sensorNum, bool disabled)
    signal performBlinkAnalog(int chassisNum, int socketNum, string color, int s)
    signal performBlinkDigital(int chassisNum, int socketNum, string color, int s)
    signal performBlinkHPI(int chassisNum, int socketNum, string color, int s)
    signal performBlinkHelmet(int chassisNum, int socketNum, string color, int s)

    function resetChassis() {
        sensorNumbers = {}
        analogInNumbers = {}
        analogOutNumbers = {}
        digitalInNumbers = {}
        digitalOutNumbers = {}
        hpiNumbers = {}
        disabledSensorList = []
        cardPropertyTable = {}
        updateStepLabel = ""
        remainingTime = ""
        refreshHook = null
        badSensors.bad = []
    }

    function __lookup(table, name, ch, sock) {
        record(name, [ch, sock])
        const n = table[ch + "," + sock]
        return n === undefined ? -1 : n
    }
    function sensorIndicatorToSensorNum(ch, sl, po) {
        record("sensorIndicatorToSensorNum", [ch, sl, po])
        const n = sensorNumbers[ch + "," + (sl * 4 + po)]
        return n === undefined ? -1 : n
    }
    function analogIndicatorToSocket(sl, po) { return sl * 4 + po }
    function hpiIndicatorToSocket(sl, po) { return sl * 6 + po }
    function analogInIndicatorToNum(ch, sock) { return __lookup(analogInNumbers, "analogInIndicatorToNum", ch, sock) }
    function analogOutIndicatorToNum(ch, sock) { return __lookup(analogOutNumbers, "analogOutIndicatorToNum", ch, sock) }
    function digitalInIndicatorToNum(ch, sock) { return __lookup(digitalInNumbers, "digitalInIndicatorToNum", ch, sock) }
    function digitalOutIndicatorToNum(ch, sock) { return __lookup(digitalOutNumbers, "digitalOutIndicatorToNum", ch, sock) }
    function hpiIndicatorToNum(ch, sock) { return __lookup(hpiNumbers, "hpiIndicatorToNum", ch, sock) }
    function isSensorDisabled(n) {
        record("isSensorDisabled", [n])
        return disabledSensorList.indexOf(n) >= 0
    }
    function getCardProperties(c, s) {
        record("getCardProperties", [c, s])
        const rows = cardPropertyTable[c + "," + s]
        return rows === undefined ? [] : rows
    }
    function refreshChassisList() {
        record("refreshChassisList", [])
        discoveredChassisModel.clear()
        if (refreshHook)
            refreshHook()
    }
    function loadChassisState(source) { record("loadChassisState", [source]) }
    function stopSensors() { record("stopSensors", []) }
    function selectAllSensors() { record("selectAllSensors", []) }
    function deselectAllSensors() { record("deselectAllSensors", []) }
    function selectAllOffSensors() { record("selectAllOffSensors", []) }
    function selectAllRestartedSensors() { record("selectAllRestartedSensors", []) }
    function selectAllInitializedSensors() { record("selectAllInitializedSensors", []) }
    function selectAllErrorSensors() { record("selectAllErrorSensors", []) }
    function selectSensorOnly(n) { record("selectSensorOnly", [n]) }
    function sensorSelectToggle(n) { record("sensorSelectToggle", [n]) }
    function toggleAnalogInput(c, sock) { record("toggleAnalogInput", [c, sock]) }
    function toggleAnalogOutput(c, sock) { record("toggleAnalogOutput", [c, sock]) }
    function toggleDigitalInput(c, sock) { record("toggleDigitalInput", [c, sock]) }
    function toggleHpi(c, sock) { record("toggleHpi", [c, sock]) }
    function clearUpgradeError() { record("clearUpgradeError", []) }
    // ==== connection dialogs, chassis page and cards (end) ====
    // ---- recorder windows: state, signals and calls of the two recorder windows ----
    // Call resetRecorder() besides reset() in a recorder test's init().
    property bool recorderBidsMode: false
    property bool hpiValid: false
    property bool hpiConfigured: false
    property bool localizationReady: true
    // "folder|dir|file" of the recordings that exist.
    property var existingRecordings: []
    // "folder|dir|file" -> the names of its parts there; without an entry an
    // existing recording has its first part only.
    property var existingPartNames: ({})
    property QtObject hpiConfig: QtObject {
        property bool hasHpi: true
    }
    property QtObject triggerConfig: QtObject {
        property var triggerNameList: []
        // Numbers by name; a name missing here counts from its place in the list.
        property var numbers: ({})
        // The settings window's trigger page: no channels.
        property var analogChannelList: []
        property var digitalChannelList: []
        function clearUnconfigured() {}
        function getTriggerNumberForName(name) {
            if (numbers[name] !== undefined)
                return numbers[name]
            const i = triggerNameList.indexOf(name)
            return i >= 0 ? i + 1 : -1
        }
    }
    // Studies by name: { dir, profile, participants: { subject: info }, sessions: { subject: label } }.
    property QtObject studyManager: QtObject {
        property var studies: ({})
        property var studyNames: []
        // Each entry's folder, in the same order.
        readonly property var studyFolders: studyNames.map(n => studies[n] ? studies[n].dir : "")
        // The line on the studies left out as links, set by a test.
        property string linkedStudiesNotice: ""
        // A read of the list tells studiesChanged, whether or not it changed,
        // as the real manager's scan does (the same signal tells a test's new `studies`).
        function refresh() {
            backend.record("studyManager.refresh", [])
            studyNames = Object.keys(studies)
            studiesChanged()
        }
        function studyDir(name) {
            const s = studies[name]
            return s ? s.dir : ""
        }
        // The Name in the description: the entry itself unless the fixture says.
        function studyName(name) {
            const s = studies[name]
            return s ? (s.name !== undefined ? s.name : name) : ""
        }
        // Why a study not listed is not: { name: line } set by a test.
        property var problems: ({})
        function studyProblem(name) {
            return studies[name] || problems[name] === undefined ? "" : problems[name]
        }
        function studyProfile(name) {
            const s = studies[name]
            return s && s.profile ? s.profile : {}
        }
        function studySettings(name) {
            const settings = Object.assign({}, studyProfile(name))
            delete settings.taskDefinitions
            return settings
        }
        function studyTaskDefinition(name, task) {
            const definitions = studyProfile(name).taskDefinitions || []
            return definitions.find(d => d.name === task) || {}
        }
        // The answers come later, through the event loop, as the real manager's
        // reads on the pool do.
        signal studyParticipantsRead(string name, var participants)
        signal studyParticipantsProblem(string name, string problem)
        signal participantInfoRead(string name, string subject, bool listed, var info)
        signal studyDescriptionRead(string name, var description)
        signal nextSessionNumberRead(string name, string subject, string session)
        function studyParticipants(name) {
            backend.record("studyManager.studyParticipants", [name])
            const s = studies[name]
            const participants = s && s.participants ? Object.keys(s.participants) : []
            const problem = s && s.participantsProblem ? s.participantsProblem : ""
            Qt.callLater(() => {
                studyParticipantsProblem(name, problem)
                studyParticipantsRead(name, participants)
            })
        }
        function participantInfo(name, subject) {
            backend.record("studyManager.participantInfo", [name, subject])
            const s = studies[name]
            const listed = !!(s && s.participants && s.participants[subject])
            const info = listed ? s.participants[subject] : {}
            Qt.callLater(() => participantInfoRead(name, subject, listed, info))
        }
        // Known at once for a study not listed; else "" until the answer is in.
        function nextSessionNumber(name, subject) {
            backend.record("studyManager.nextSessionNumber", [name, subject])
            const s = studies[name]
            const session = s && s.sessions && s.sessions[subject] ? s.sessions[subject] : "01"
            Qt.callLater(() => nextSessionNumberRead(name, subject, session))
            return s && String(subject).trim() !== "" ? "" : "01"
        }
    }

    signal recordingTimeRemainingSig(int t)
    signal recordingEpochRemainingSig(int t)
    signal notEnoughDiskSpaceForRecordingSig()
    signal notEnoughDiskSpaceForRecordingToCompleteSig()
    signal showRecordingDiskUsageError()
    signal hpiResultsCompleteSig(bool success, string errorMsg)
    signal recordingEndedWithErrorSig(string message)
    signal recordingStartRefusedSig(string message)

    function startRecording(folder, dir, file, lengthSec, epochs, project, experimenter) {
        record("startRecording", [folder, dir, file, lengthSec, epochs, project, experimenter])
    }
    function startBidsRecording(params) { record("startBidsRecording", [params]) }
    function recordingFileExists(folder, dir, file) {
        record("recordingFileExists", [folder, dir, file])
        return existingRecordings.indexOf(folder + "|" + dir + "|" + file) >= 0
    }
    function existingRecordingParts(folder, dir, file) {
        record("existingRecordingParts", [folder, dir, file])
        const key = folder + "|" + dir + "|" + file
        if (existingPartNames[key] !== undefined)
            return existingPartNames[key]
        return existingRecordings.indexOf(key) >= 0 ? [file + "_raw.fif"] : []
    }
    function localizationReadyForRecording() {
        record("localizationReadyForRecording", [])
        return localizationReady
    }
    function performHpiScan(folder, dir, project) { record("performHpiScan", [folder, dir, project]) }
    function performBidsHpiScan(args) { record("performBidsHpiScan", [args]) }
    function acceptHpiResults() { record("acceptHpiResults", []) }
    function acceptRecordingDiskUsageDialog(dontShowAgain) { record("acceptRecordingDiskUsageDialog", [dontShowAgain]) }
    function enableTriggerRecorder(trig) { record("enableTriggerRecorder", [trig]) }
    function disableTriggerRecorder() { record("disableTriggerRecorder", []) }
    function applyTaskChannelFilter(channels, taskDefined) { record("applyTaskChannelFilter", [channels, taskDefined]) }

    function resetRecorder() {
        recorderBidsMode = false
        hpiValid = false
        hpiConfigured = false
        localizationReady = true
        existingRecordings = []
        existingPartNames = ({})
        hpiConfig.hasHpi = true
        triggerConfig.triggerNameList = []
        triggerConfig.numbers = {}
        studyManager.studies = {}
        studyManager.studyNames = []
        studyManager.problems = {}
        studyManager.linkedStudiesNotice = ""
        calls = []
    }
    // ---- end of recorder windows ----
}
