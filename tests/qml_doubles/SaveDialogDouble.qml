import QtQuick

// Test double of the file chooser: loadFile answers `nextLoadPath` ("" is a
// cancelled chooser) and every call is recorded.
QtObject {
    property string nextLoadPath: ""
    property var calls: []

    function loadFile(filter) {
        const list = calls
        list.push({ name: "loadFile", args: [filter] })
        calls = list
        return nextLoadPath
    }

    function reset() {
        nextLoadPath = ""
        calls = []
    }

    // ---- settings window -------------------------------------------------
    // getDirectory answers `nextDirectory` ("" is a cancelled chooser).
    property string nextDirectory: ""
    function getDirectory(dir) {
        const list = calls
        list.push({ name: "getDirectory", args: [dir] })
        calls = list
        return nextDirectory
    }
    // ---- end settings window ---------------------------------------------
    // ---- recorder windows: the recording folder and the directory chooser ----
    property string recordingDirectory: "/tmp/recordings"
    // The directory chooser (getDirectory, nextDirectory) is the settings window's above.

    function getRecordingDirectory() { return recordingDirectory }
    function updateRecordingDirectory(path) {
        const list = calls
        list.push({ name: "updateRecordingDirectory", args: [path] })
        calls = list
        recordingDirectory = path
    }
    function resetRecorder() {
        recordingDirectory = "/tmp/recordings"
        nextDirectory = ""
        calls = []
    }
    // ---- end of recorder windows ----
}
