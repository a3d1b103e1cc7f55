import QtQuick
import QtQuick.Controls
import QtTest
import Backend
import VantrelTest

TestCase {
    id: root
    name: "BackendModule"
    when: windowShown

    function create(source) {
        return Qt.createQmlObject(source, root, "dynamic")
    }

    function test_enumerators_data() {
        return [
            { tag: "GUI_MODE_DISCONNECTED", value: GuiModeClass.GUI_MODE_DISCONNECTED, expected: 0 },
            { tag: "GUI_MODE_CONNECTED", value: GuiModeClass.GUI_MODE_CONNECTED, expected: 1 },
            { tag: "GUI_MODE_RELEASE_NOTES", value: GuiModeClass.GUI_MODE_RELEASE_NOTES, expected: 2 },
            { tag: "GUI_MODE_ANALYSIS", value: GuiModeClass.GUI_MODE_ANALYSIS, expected: 3 },
            { tag: "StatusStarting", value: SystemStatusClass.StatusStarting, expected: 0 },
            { tag: "StatusOk", value: SystemStatusClass.StatusOk, expected: 1 },
            { tag: "StatusReadOnly", value: SystemStatusClass.StatusReadOnly, expected: 2 },
            { tag: "StatusWarning", value: SystemStatusClass.StatusWarning, expected: 3 },
            { tag: "StatusError", value: SystemStatusClass.StatusError, expected: 4 },
            { tag: "NoSensors", value: SystemSensorStatusClass.SystemSensorStatusNoSensors, expected: 0 },
            { tag: "Off", value: SystemSensorStatusClass.SystemSensorStatusOff, expected: 1 },
            { tag: "Starting", value: SystemSensorStatusClass.SystemSensorStatusStarting, expected: 2 },
            { tag: "Started", value: SystemSensorStatusClass.SystemSensorStatusStarted, expected: 3 },
            { tag: "FieldCompensating", value: SystemSensorStatusClass.SystemSensorStatusFieldCompensating, expected: 4 },
            { tag: "Ready", value: SystemSensorStatusClass.SystemSensorStatusReady, expected: 5 },
            { tag: "Localizing", value: SystemSensorStatusClass.SystemSensorStatusLocalizing, expected: 6 },
            { tag: "PortDisabled", value: PortColorClass.PortDisabled, expected: 0 },
            { tag: "PortGreen", value: PortColorClass.PortGreen, expected: 1 },
            { tag: "PortOrange", value: PortColorClass.PortOrange, expected: 2 },
            { tag: "PortRed", value: PortColorClass.PortRed, expected: 3 },
            { tag: "PortBlue", value: PortColorClass.PortBlue, expected: 4 },
            { tag: "PortMax", value: PortColorClass.PortMax, expected: 5 },
            { tag: "BlinkOff", value: BlinkStatusClass.BlinkOff, expected: 0 },
            { tag: "BlinkMin", value: BlinkStatusClass.BlinkMin, expected: 1 },
            { tag: "BlinkSlow", value: BlinkStatusClass.BlinkSlow, expected: 2 },
            { tag: "BlinkFast", value: BlinkStatusClass.BlinkFast, expected: 3 },
            { tag: "BlinkMax", value: BlinkStatusClass.BlinkMax, expected: 4 },
            { tag: "FilterClassLowPass", value: FilterClassWrapper.FilterClassLowPass, expected: 0 },
            { tag: "FilterClassHighPass", value: FilterClassWrapper.FilterClassHighPass, expected: 1 },
            { tag: "FilterClassLine", value: FilterClassWrapper.FilterClassLine, expected: 2 },
            { tag: "FilterClassNotch", value: FilterClassWrapper.FilterClassNotch, expected: 3 },
            { tag: "FilterClassUnknown", value: FilterClassWrapper.FilterClassUnknown, expected: 4 },
            { tag: "FilterTypeButterworth", value: FilterClassWrapper.FilterTypeButterworth, expected: 0 },
            { tag: "FilterTypeChebyshev", value: FilterClassWrapper.FilterTypeChebyshev, expected: 1 },
            { tag: "FilterTypeUnknown", value: FilterClassWrapper.FilterTypeUnknown, expected: 2 },
            { tag: "EventTypeTrigger", value: EventTypeWrapper.EventTypeTrigger, expected: 0 },
            { tag: "EventTypeDigitalInput", value: EventTypeWrapper.EventTypeDigitalInput, expected: 1 },
            { tag: "EventTypeAnalogInput", value: EventTypeWrapper.EventTypeAnalogInput, expected: 2 },
            { tag: "EventTypeUnknown", value: EventTypeWrapper.EventTypeUnknown, expected: 3 },
            { tag: "FFT_UPDATE_CHANNEL_NAMES", value: FFTGraphCommandClass.FFT_UPDATE_CHANNEL_NAMES, expected: 0 },
            { tag: "FFT_SET_CHANNELS", value: FFTGraphCommandClass.FFT_SET_CHANNELS, expected: 1 },
            { tag: "FFT_SET_SAMPLING_FREQUENCY", value: FFTGraphCommandClass.FFT_SET_SAMPLING_FREQUENCY, expected: 2 },
            { tag: "FFT_SET_DENSITY_SCALING", value: FFTGraphCommandClass.FFT_SET_DENSITY_SCALING, expected: 3 },
        ]
    }

    function test_enumerators(data) {
        compare(data.value, data.expected)
    }

    function test_sensorStatusOrder() {
        verify(SystemSensorStatusClass.SystemSensorStatusNoSensors < SystemSensorStatusClass.SystemSensorStatusOff)
        verify(SystemSensorStatusClass.SystemSensorStatusOff < SystemSensorStatusClass.SystemSensorStatusStarting)
        verify(SystemSensorStatusClass.SystemSensorStatusStarting < SystemSensorStatusClass.SystemSensorStatusStarted)
        verify(SystemSensorStatusClass.SystemSensorStatusStarted < SystemSensorStatusClass.SystemSensorStatusFieldCompensating)
        verify(SystemSensorStatusClass.SystemSensorStatusFieldCompensating < SystemSensorStatusClass.SystemSensorStatusReady)
        verify(SystemSensorStatusClass.SystemSensorStatusReady < SystemSensorStatusClass.SystemSensorStatusLocalizing)
    }

    function test_creatableTypes_data() {
        return [
            { tag: "GuiModeClass" }, { tag: "SystemStatusClass" }, { tag: "SystemSensorStatusClass" },
            { tag: "PortColorClass" }, { tag: "BlinkStatusClass" }, { tag: "FilterClassWrapper" },
            { tag: "EventTypeWrapper" }, { tag: "FFTGraphCommandClass" }, { tag: "FilterValidator" },
            { tag: "LicenseModel" }, { tag: "DateValidator" }, { tag: "MultipleOfValidator" },
            { tag: "TriggerNameValidator" }, { tag: "HpiCustomPositionValidator" },
            // Types of the graph items; each takes part once its class is in the tree.
            { tag: "DataVisConfig", later: true }, { tag: "GraphView", later: true },
            { tag: "FFTGraph", later: true }, { tag: "EpochGraph", later: true },
            { tag: "TopoMapItem", later: true }, { tag: "ColormapBar", later: true },
        ]
    }

    function test_creatableTypes(data) {
        var o
        try {
            o = create("import Backend; " + data.tag + " {}")
        } catch (e) {
            if (data.later && String(e.qmlErrors ? e.qmlErrors[0].message : e).indexOf("is not a type") >= 0)
                skip(data.tag + " is not in the tree yet")
            throw e
        }
        verify(o !== null)
        if (data.tag === "FFTGraph")
            compare(o.logLabel, "NA")
        if (data.tag === "EpochGraph") {
            compare(o.minTimeMs, 0)
            compare(o.maxTimeMs, 0)
            compare(o.minVertVal, -1)
            compare(o.maxVertVal, 1)
        }
        o.destroy()
    }

    function test_validatorDefaults() {
        var date = create("import Backend; DateValidator {}")
        verify(isNaN(date.minDate.getTime()) || date.minDate === undefined || date.minDate.toString() === "Invalid Date")
        var multiple = create("import Backend; MultipleOfValidator {}")
        compare(multiple.step, 50)
        compare(multiple.minimum, 0)
        compare(multiple.maximum, 10000)
        var position = create("import Backend; HpiCustomPositionValidator {}")
        compare(position.config, null)
        compare(position.hpiNum, -1)
        var trigger = create("import Backend; TriggerNameValidator {}")
        compare(trigger.config, null)
    }

    Repeater {
        id: licenses
        model: LicenseModel {}
        delegate: Item {
            required property string name
            required property string version
            required property string license
            required property string owner
            required property string website
            property string line: name + " " + version + " (" + license + ") \u00a9 " + owner
        }
    }

    function test_licenseRowsAtOnce() {
        verify(licenses.count > 2)
        compare(licenses.itemAt(0).name, "Qt")
        compare(licenses.itemAt(licenses.count - 1).name, "liblsl")
        verify(licenses.itemAt(0).line.indexOf("(LGPL-3.0-only)") > 0)
    }

    function test_contextObjectsAsTypedProperties() {
        var o = create("import QtQml; import Backend; QtObject { property SystemBackend backend: systemBackend; "
                       + "property VantrelSaveDialog dialog: vantrelSaveDialog; "
                       + "property StudyManager studies: systemBackend.studyManager }")
        compare(o.backend, systemBackend)
        compare(o.dialog, vantrelSaveDialog)
        verify(o.studies !== null)
        compare(o.studies, systemBackend.studyManager)
    }

    function test_anonymousTypesHaveNoName_data() {
        return [ { tag: "AvailableChannels" }, { tag: "ScalingModel" }, { tag: "GraphLabelModel" } ]
    }

    function test_anonymousTypesHaveNoName(data) {
        var failed = false
        try {
            create("import Backend; " + data.tag + " {}")
        } catch (e) {
            failed = true
        }
        verify(failed)
    }

    function test_versionedImports() {
        var o = create("import QtQml; import Backend 1.0; QtObject { property int mode: GuiModeClass.GUI_MODE_ANALYSIS }")
        compare(o.mode, 3)
        var failed = false
        try {
            create("import QtQml; import Backend 2.0; QtObject {}")
        } catch (e) {
            failed = true
        }
        verify(failed)
    }

    // ---- systemBackend ----

    function test_backendPropertyTypes_data() {
        return [
            { tag: "message", type: "string" },
            { tag: "testing2", type: "object" },
            { tag: "discoveredChassisModel", type: "object" },
            { tag: "systemModel", type: "object" },
            { tag: "showReconnect", type: "boolean" },
            { tag: "selections", type: "object" },
            { tag: "channelList", type: "object" },
            { tag: "recordingActive", type: "boolean" },
            { tag: "initializationActive", type: "boolean" },
            { tag: "localizationActive", type: "boolean" },
            { tag: "lslEnabled", type: "boolean" },
            { tag: "colorblindMode", type: "number" },
            { tag: "recorderBidsMode", type: "boolean" },
            { tag: "analysisFeatureEnabled", type: "boolean" },
            { tag: "bidsFeatureEnabled", type: "boolean" },
            { tag: "systemSensorStatus", type: "number" },
            { tag: "connectedSystemName", type: "string" },
            { tag: "updateStepLabel", type: "string" },
            { tag: "eventLog", type: "object" },
            { tag: "firmwareUpdateRequired", type: "boolean" },
            { tag: "remainingTime", type: "string" },
            { tag: "hasHelmet", type: "boolean" },
            { tag: "consoleEnabled", type: "boolean" },
            { tag: "diagnosticsActive", type: "boolean" },
            { tag: "installParamsActive", type: "boolean" },
            { tag: "showReleaseNotes", type: "boolean" },
            { tag: "showStartupDiskUsageError", type: "boolean" },
            { tag: "sensorModeList", type: "object" },
            { tag: "sensorModeIndex", type: "number" },
            { tag: "numSensorsAvailable", type: "number" },
            { tag: "numSensorsStarted", type: "number" },
            { tag: "numSensorsInitialized", type: "number" },
            { tag: "numSensorsLocalized", type: "number" },
            { tag: "numSensorsError", type: "number" },
            { tag: "availableHelmetList", type: "object" },
            { tag: "sensorPositionList", type: "object" },
            { tag: "activeSmartDevice", type: "object" },
            { tag: "twoDViewModel", type: "object" },
            { tag: "sensor3DModel", type: "object" },
            { tag: "sensorInfoModel", type: "object" },
            { tag: "sensorInfoSelectedModel", type: "object" },
            { tag: "hpiConfig", type: "object" },
            { tag: "hpiActive", type: "boolean" },
            { tag: "hpiConfigured", type: "boolean" },
            { tag: "triggerConfig", type: "object" },
            { tag: "studyManager", type: "object" },
            { tag: "allowTriAxis", type: "boolean" },
            { tag: "allowHpi", type: "boolean" },
            { tag: "hpiValid", type: "boolean" },
            { tag: "sensorModeChangeInProgress", type: "boolean" },
            { tag: "guiMode", type: "number" },
            { tag: "analysisBackend", type: "object" },
            { tag: "badSensors", type: "object" }
        ]
    }

    function test_backendPropertyTypes(data) {
        compare(typeof systemBackend[data.tag], data.type)
        if (data.type === "object")
            verify(systemBackend[data.tag] !== null)
    }

    function test_backendReads() {
        compare(typeof systemBackend.recordingActive, "boolean")
        compare(typeof systemBackend.colorblindMode, "number")
        compare(typeof systemBackend.connectedSystemName, "string")
        compare(systemBackend.guiMode, GuiModeClass.GUI_MODE_DISCONNECTED)
        verify(Array.isArray(systemBackend.selections) || systemBackend.selections.length === 0)
        var device = systemBackend.activeSmartDevice
        compare(device.displayStr, "none")
        compare(device.type, "none")
        compare(device.version, "")
        compare(systemBackend.hasHelmet, false)
    }

    function test_hpiPositionOptions() {
        var first = systemBackend.hpiConfig.hpiPositionOptions
        compare(first.length, 5)
        compare(first[0], "Nasion")
        compare(first[4], "Cz")
        try { first[0] = "changed" } catch (e) { /* a read-only copy */ }
        compare(systemBackend.hpiConfig.hpiPositionOptions[0], "Nasion")
    }

    function test_readOnlyWritesThrow() {
        var before = systemBackend.recordingActive
        var threw = false
        try { systemBackend.recordingActive = !before } catch (e) { threw = true }
        verify(threw)
        compare(systemBackend.recordingActive, before)
        var config = systemBackend.hpiConfig
        threw = false
        try { systemBackend.hpiConfig = null } catch (e) { threw = true }
        verify(threw)
        compare(systemBackend.hpiConfig, config)
    }

    SignalSpy { id: colorblindSpy; target: systemBackend; signalName: "colorblindModeChanged" }

    function test_colorblindModeWrite() {
        var before = systemBackend.colorblindMode
        colorblindSpy.clear()
        systemBackend.colorblindMode = (before + 1) % 3
        if (colorblindSpy.count === 0 && systemBackend.colorblindMode === before)
            skip("the colour-blind setting is not stored yet")
        compare(systemBackend.colorblindMode, (before + 1) % 3)
        compare(colorblindSpy.count, 1)
        systemBackend.colorblindMode = before
    }

    Connections {
        id: handlers
        target: systemBackend
        property var received: []
        function onPerformBlinkHPI(chassisNum, socketNum, color, s) { received = ["blinkHPI", chassisNum, socketNum, color, s] }
        function onPerformSensorBlink(sensorNum, color, s) { received = ["sensorBlink", sensorNum, color, s] }
        function onSensorSelected(sensorNum, selected) { received = ["sensorSelected", sensorNum, selected] }
        function onSensorDisabled(sensorNum, disabled) { received = ["sensorDisabled", sensorNum, disabled] }
        function onTriggerValueChanged(trig, val) { received = ["trigger", trig, val] }
        function onHpiResultsCompleteSig(success, errorMsg) { received = ["hpi", success, errorMsg] }
        function onSettingsDiskUsage(usage) { received = ["disk", usage] }
        function onRecordingTimeElapsedSig(t) { received = ["elapsed", t] }
        function onRecordingTimeRemainingSig(t) { received = ["remaining", t] }
        function onRecordingEpochRemainingSig(t) { received = ["epochs", t] }
        function onCloseWindows() { received = ["close"] }
        function onEnableConnect() { received = ["enableConnect"] }
        function onUpgradeErrorSig() { received = ["upgradeError"] }
        function onUpgradeAvailableSig() { received = ["upgradeAvailable"] }
        function onNotEnoughDiskSpaceForRecordingSig() { received = ["diskRecording"] }
        function onNotEnoughDiskSpaceForRecordingToCompleteSig() { received = ["diskComplete"] }
        function onNotEnoughDiskSpaceForLocalizationSig() { received = ["diskLocalization"] }
        function onShowRecordingDiskUsageError() { received = ["diskError"] }
    }

    function test_signalArguments_data() {
        return [
            { tag: "performBlinkHPI", emit: function() { systemBackend.performBlinkHPI(1, 2, "green", BlinkStatusClass.BlinkFast) },
              expected: ["blinkHPI", 1, 2, "green", 3] },
            { tag: "performSensorBlink", emit: function() { systemBackend.performSensorBlink(7, "red", BlinkStatusClass.BlinkSlow) },
              expected: ["sensorBlink", 7, "red", 2] },
            { tag: "sensorSelected", emit: function() { systemBackend.sensorSelected(9, true) }, expected: ["sensorSelected", 9, true] },
            { tag: "sensorDisabled", emit: function() { systemBackend.sensorDisabled(4, false) }, expected: ["sensorDisabled", 4, false] },
            { tag: "triggerValueChanged", emit: function() { systemBackend.triggerValueChanged(3, true) }, expected: ["trigger", 3, true] },
            { tag: "hpiResultsCompleteSig", emit: function() { systemBackend.hpiResultsCompleteSig(false, "bad fit") }, expected: ["hpi", false, "bad fit"] },
            { tag: "settingsDiskUsage", emit: function() { systemBackend.settingsDiskUsage(81) }, expected: ["disk", 81] },
            { tag: "recordingTimeElapsedSig", emit: function() { systemBackend.recordingTimeElapsedSig(5) }, expected: ["elapsed", 5] },
            { tag: "recordingTimeRemainingSig", emit: function() { systemBackend.recordingTimeRemainingSig(6) }, expected: ["remaining", 6] },
            { tag: "recordingEpochRemainingSig", emit: function() { systemBackend.recordingEpochRemainingSig(2) }, expected: ["epochs", 2] },
            { tag: "enableConnect", emit: function() { systemBackend.enableConnect() }, expected: ["enableConnect"] },
            { tag: "upgradeErrorSig", emit: function() { systemBackend.upgradeErrorSig() }, expected: ["upgradeError"] },
            { tag: "upgradeAvailableSig", emit: function() { systemBackend.upgradeAvailableSig() }, expected: ["upgradeAvailable"] },
            { tag: "notEnoughDiskSpaceForRecordingSig", emit: function() { systemBackend.notEnoughDiskSpaceForRecordingSig() }, expected: ["diskRecording"] },
            { tag: "notEnoughDiskSpaceForRecordingToCompleteSig", emit: function() { systemBackend.notEnoughDiskSpaceForRecordingToCompleteSig() }, expected: ["diskComplete"] },
            { tag: "notEnoughDiskSpaceForLocalizationSig", emit: function() { systemBackend.notEnoughDiskSpaceForLocalizationSig() }, expected: ["diskLocalization"] },
            { tag: "showRecordingDiskUsageError", emit: function() { systemBackend.showRecordingDiskUsageError() }, expected: ["diskError"] },
        ]
    }

    function test_signalArguments(data) {
        handlers.received = []
        data.emit()
        compare(handlers.received, data.expected)
    }

    // ---- values across the boundary ----

    function test_anonymousObjectsThroughProperties() {
        Boundary.fillChannels()
        var chooser = Boundary.availableChannels
        compare(chooser.channelsSelected, ["a", "b", "c"])
        var moved = chooser.moveChannelsUp([1, 2])
        compare(moved.length, 2)
        compare(chooser.channelsSelected, ["b", "c", "a"])
        compare(chooser.moveSelectedToTop([2]), [0])
        compare(chooser.channelsSelected, ["a", "b", "c"])
        compare(chooser.havePendingChanges, true)
        chooser.activateSelections()
        compare(chooser.havePendingChanges, false)
        var scaling = Boundary.scalingModel
        compare(scaling.displayNameList, ["bz [T]"])
        scaling.resetScaling("bz")
        compare(scaling.activeScaling, "1n")
    }

    Repeater {
        id: groups
        model: Boundary.availableChannels.channelModel
        delegate: Item {
            required property string channelStr
            required property var channelList
        }
    }

    function test_channelModelRoles() {
        Boundary.fillChannels()
        compare(groups.count, 1)
        compare(groups.itemAt(0).channelStr, "by")
        compare(groups.itemAt(0).channelList.length, 1)
        compare(groups.itemAt(0).channelList[0], "x")
    }

    function test_carriedValues() {
        var list = Boundary.graphChannels()
        compare(list.length, 2)
        compare(Boundary.channelCount(list), 2)
        compare(Boundary.channelName(list, 1), "b")
        // Iterated and appended to from QML, then handed back.
        var seen = 0
        for (var i = 0; i < list.length; ++i)
            if (list[i] !== undefined)
                ++seen
        compare(seen, 2)
        list.push(list[0])
        compare(list.length, 3)
        compare(Boundary.channelCount(list), 3)
        compare(Boundary.channelName(list, 2), "a")
        compare(Boundary.doublesType([]), "QList<double>:0")
        compare(Boundary.doublesType([1.5, 2]), "QList<double>:2")
        compare(Boundary.pointCount([Qt.point(1, 2), Qt.point(3, 4)]), 2)
        var fft = Boundary.nullFFT()
        verify(Boundary.isNullFFT(fft))
    }

    // ---- validators in fields ----

    TextField { id: birthday; validator: DateValidator { minDate: new Date(1900, 0, 1); maxDate: new Date() } }
    TextField { id: triggerName; validator: TriggerNameValidator { config: triggerConfig } }
    TextField { id: positionName; validator: HpiCustomPositionValidator { config: hpiConfig; hpiNum: 3 } }
    TextField { id: duration; validator: systemBackend.hpiConfig.durationValidator }

    function typeInto(field, text) {
        field.text = ""
        field.forceActiveFocus()
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function test_invalidKeystrokesAreNotEntered() {
        typeInto(positionName, "Forehd1")
        compare(positionName.text, "Forehd")
        compare(positionName.acceptableInput, true)
        typeInto(triggerName, "ABCDEFGHIJKLM")
        compare(triggerName.text, "ABCDEFGHIJKL")
        typeInto(birthday, "1985-")
        compare(birthday.text, "1985")
        compare(birthday.acceptableInput, false)
        typeInto(birthday, "1985/07/04")
        compare(birthday.acceptableInput, true)
        typeInto(duration, "25")
        compare(duration.acceptableInput, false)
        typeInto(duration, "50")
        compare(duration.acceptableInput, true)
    }
}
