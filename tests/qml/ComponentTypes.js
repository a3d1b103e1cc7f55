.pragma library
.import VantrelTest 1.0 as VantrelTest

// The module's documents that the running interface shows: the window, page and
// control tests make them where they belong. Every other document of the module,
// a new one too, is made here by name, with the two types their documents need.
var shownByTheInterface = [
    "AnalogCard", "AnalogIndicator", "AnalogInputCard", "AnalogOutputCard", "AnalysisWindow", "App",
    "ArrowButton", "ArrowLeftRightStack", "ArrowUpDownButton", "ArrowUpDownStack",
    "AxisSettingsDialog", "BodyBackground", "CardProperties", "CCBody", "CCChassis", "CCFile",
    "CCTwoDView", "ChannelSelectGroup", "ChannelSelect", "ChassisBlank", "Chassis", "ChassisSlot",
    "CheckSelect", "ConsoleContainer", "Console", "CustomCheckBox", "CustomDialog",
    "DataVisualizerBody", "Denoise", "DigitalCard", "DigitalIndicator", "DigitalInputCard",
    "DigitalOutputCard", "DirectionButton", "DiscoveredChassisRow", "DiskUsageMeter",
    "DropdownMenuSelect", "EpochAverageWidget", "EpochViewWidget", "EventManagerDialog",
    "EventManagerRow", "FFTWidget", "FilterRow", "FilterSelect", "GreyScreen", "Header",
    "HelmetCard", "HelmetIndicator", "HPICard", "HPIIndicator", "IconButton",
    "IconButtonWithBorder", "IncDecButton", "IncDecStack", "LayerConfigPanel", "LogoComp",
    "MainNavButton", "ModalButton", "Modal", "ModalTitlebar", "MovableModal", "NavigationBar",
    "PeripheralDriverCard", "PeripheralDriverHPIIndicator", "ReconnectModal", "Recorder",
    "RecorderClassic", "RecorderFrame", "ReleaseNotesDialog", "RolloverHighlight", "ScalingControl",
    "SensorCard", "SensorIndicatorMenu", "SensorIndicator", "SensorModeSelect", "SensorProperties",
    "SettingsDialog", "SingleButton", "StartupButton", "StartupModal", "TimedRecording",
    "ToolbarIcon", "ToolbarLabel", "TopomapLayerConfigContent", "TwoDView", "DividerDouble",
    "DividerSingle", "EpochTimeAxisLabels", "VantrelCheckbox", "VantrelComboBox", "VantrelIcon",
    "VantrelLabel", "VantrelMenuItemBase", "VantrelMenuItemSensorSelect", "VantrelMenu",
    "VantrelMenuSeparator", "VantrelSwitch", "VantrelTagInput", "VantrelTextInput", "VantrelText",
    "VantrelTooltip", "VantrelWidgetHolder", "SectionColumn", "WhiteBusyIndicator",
    "SettingsFrameAbout", "SettingsFrameAppearance", "SettingsFrameHPIConfig", "SettingsFrameLSL",
    "SettingsFrameStudyBuilder", "SettingsFrameSystem", "SettingsFrameTrigger",
    "SettingsFrameUpdate"
]

// Made after all others: the engine never finishes making a spin box whose
// indicators are replaced (Qt defers them), and until it has finished it holds
// back every binding error, so a type made after it could fail unseen (see
// checkErrorsStillShown).
var madeLast = ["Overlap"]

var names = VantrelTest.ModuleProbe.documentTypes().filter(function (n) {
    return shownByTheInterface.indexOf(n) < 0 && madeLast.indexOf(n) < 0
}).concat(madeLast)

function source(name) {
    var body = name === "ThreeDView" ? "{ backend: fakeBackend }" : "{}"
    // The module's documents as its own files see them: the content folder.
    return "import \"qrc:/orlentaworks/Backend/ui/content\"\n" + name + " " + body + "\n"
}

// Makes a binding fail and expects its warning: a type that the engine has not
// finished making holds every later binding error back, and the types after it
// would pass unseen. Such a type belongs in madeLast.
function checkErrorsStillShown(testCase, host, name) {
    if (madeLast.indexOf(name) >= 0)
        return
    testCase.ignoreWarning(/ReferenceError: noSuchName is not defined/)
    var probe = Qt.createQmlObject("import QtQuick\nItem { property int probed: noSuchName }", host, "errorProbe")
    probe.destroy()
}

// Destroys an object the test made, and waits until it is gone, render thread
// included, before the next one is made. A 3D view's render objects are freed on
// the GUI thread while the render thread may still be drawing its last frame, so
// a 3D view goes off screen, and a frame is drawn without it, first.
function release(testCase, object, name, host) {
    if (/ThreeD/.test(name)) {
        object.visible = false
        testCase.verify(VantrelTest.FrameProbe.waitForFrame(host), "no frame drawn")
    }
    object.destroy()
    testCase.wait(100)
}
