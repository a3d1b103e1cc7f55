.pragma library
.import VantrelTest 1.0 as VantrelTest

// Every component type of the module that the running interface does not
// instantiate, with the two types their documents need.
var names = [
    "ThreeDView", "CCThreeDView", "ThreeD", "TwoDContainer", "SensorIndicator2D",
    "DataVisAnimatedBackgroundHor", "DataVisAnimatedBackground",
    "ToolbarBackground", "Toolbar", "ToolbarSpacer", "Overlap",
    "SplitButton", "DropdownButton", "ComboBoxWithEntry",
    "HighPassFilter", "LowPassFilter", "LinePassFilter", "NotchFilter", "OrderDropdown", "IconButton2",
    "ChassisScrollContainer2", "RightClickChassisMenu", "ExtCard", "ExtIndicator",
    "UpButton", "DownButton", "LeftButton", "RightButton", "InfoIcon", "TooltipWindow",
    "RecorderIndicator", "PausePlayButton", "Preload",
    "FileDropdown", "ParadigmDropdown", "ProjectNameDropdown", "SubjectIDDropdown", "Operator"
]

function source(name) {
    var body = name === "ThreeDView" ? "{ backend: fakeBackend }" : "{}"
    // The module's documents as its own files see them: the content folder.
    return "import \"qrc:/orlentaworks/Backend/ui/content\"\n" + name + " " + body + "\n"
}

// Destroys an object the test made, and waits until it is gone, render thread
// included, before the next one is made. A 3D view's render objects are freed on
// the GUI thread while the render thread may still be drawing its last frame, so
// a 3D view goes off screen, and a frame is drawn without it, first.
function release(testCase, object, name, host) {
    if (/ThreeD/.test(name)) {
        object.visible = false
        VantrelTest.FrameProbe.waitForFrame(host)
    }
    object.destroy()
    testCase.wait(100)
}
