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
}
