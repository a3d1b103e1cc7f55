import QtQuick
import Backend

// Test stand-in of the live host as the sensor views use it. Declare it with the
// id systemBackend to be taken for the live system. Every call is recorded in
// `calls` as [name, arguments...]; `throwOn` names calls that throw.
QtObject {
    id: host

    property var calls: []
    property var throwOn: []

    // Axis modes.
    property var sensorModeList: ["Rad", "Rad/Tang", "Rad/Tang+1"]
    property int sensorModeIndex: 0
    property bool sensorModeChangeInProgress: false
    property int systemSensorStatus: SystemSensorStatusClass.SystemSensorStatusReady
    property bool recordingActive: false
    property bool hpiActive: false
    property bool lslEnabled: false

    // Sensors: the layout rows, and per-sensor sets the stand-in answers from.
    property ListModel twoDViewModel: ListModel {}
    property var selected: []
    property var disabled: []
    property var regions: []
    property bool ctrlHeld: false
    property var sensorInfoSelectedModel: ListModel {
        function updateSort(role, ascending) {
            host.record("updateSort", [role, ascending])
        }
    }
    property QtObject badSensors: QtObject {
        property var bad: []
        signal sensorBadChanged(int sensorNum, bool markedAsBad)
        function isSensorMarkedAsBad(n) { return bad.indexOf(n) >= 0 }
        function setBad(n, markedAsBad) {
            const list = bad.filter(x => x !== n)
            if (markedAsBad)
                list.push(n)
            bad = list
            sensorBadChanged(n, markedAsBad)
        }
    }

    signal sensorSelected(int sensorNum, bool selected)
    signal performSensorBlink(int sensorNum, string color, int s)
    signal sensorDisabled(int sensorNum, bool disabled)

    function record(name, args) {
        const list = calls.slice()
        list.push([name].concat(args || []))
        calls = list
        if (throwOn.indexOf(name) >= 0)
            throw new Error(name + " failed")
    }
    function callsOf(name) {
        return calls.filter(c => c[0] === name)
    }

    function updateSensorMode(mode) { record("updateSensorMode", [mode]) }
    function getSensorModeDescription(mode) {
        const table = { "Rad": "Radial [Single Axis]", "Rad/Tang": "Radial + Tangential [Dual Axis]",
                        "Rad/Tang+1": "Radial + Tangential [2 + 1 Axis]" }
        return table[mode] || ""
    }

    function isSensorSelected(n) { return selected.indexOf(n) >= 0 }
    function isSensorDisabled(n) { return disabled.indexOf(n) >= 0 }
    function sensorSelectToggle(n) { record("sensorSelectToggle", [n]) }
    function selectSensorOnly(n) { record("selectSensorOnly", [n]) }
    function getSelectedSensors() { return selected.slice().sort((a, b) => a - b) }
    function anySelectedSensorsDisabled() { return selected.some(n => disabled.indexOf(n) >= 0) }
    function allSelectedSensorsDisabled() {
        return selected.length > 0 && selected.every(n => disabled.indexOf(n) >= 0)
    }
    function setDisableSelectedSensors(disable) { record("setDisableSelectedSensors", [disable]) }
    function anySelectedSensorsMarkedAsBad() { return selected.some(n => badSensors.isSensorMarkedAsBad(n)) }
    function allSelectedSensorsMarkedAsBad() {
        return selected.length > 0 && selected.every(n => badSensors.isSensorMarkedAsBad(n))
    }
    function setSelectedSensorsMarkedAsBad(markedAsBad) { record("setSelectedSensorsMarkedAsBad", [markedAsBad]) }
    function exportSensorProperties() { record("exportSensorProperties", []) }

    function stopSensors() { record("stopSensors", []) }
    function selectAllSensors() { record("selectAllSensors", []) }
    function deselectAllSensors() { record("deselectAllSensors", []) }
    function selectAllOffSensors() { record("selectAllOffSensors", []) }
    function selectAllRestartedSensors() { record("selectAllRestartedSensors", []) }
    function selectAllInitializedSensors() { record("selectAllInitializedSensors", []) }
    function selectAllErrorSensors() { record("selectAllErrorSensors", []) }
    function smartDeviceRegions() { return regions }
    function selectSmartDeviceRegion(region, add) { record("selectSmartDeviceRegion", [region, add]) }
    function controlKeyHeld() { return ctrlHeld }
    function highlightSensors(region, highlight) { record("highlightSensors", [region, highlight]) }
    function clearSelectedSensorsWithoutLocations() { record("clearSelectedSensorsWithoutLocations", []) }
    function loadChassisState(source) { record("loadChassisState", [source]) }
}
