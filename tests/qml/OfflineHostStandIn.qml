import QtQuick

// Test stand-in of the analysis host as the sensor views and the file page use
// it: no exclusion and no status colours. Calls are recorded in `calls`.
QtObject {
    id: host

    property var calls: []
    property ListModel twoDViewModel: ListModel {}
    property var selected: []
    property var sensorInfoSelectedModel: ListModel {
        function updateSort(role, ascending) {
            host.record("updateSort", [role, ascending])
        }
    }
    property QtObject badSensors: QtObject {
        property var bad: []
        signal sensorBadChanged(int sensorNum, bool markedAsBad)
        function isSensorMarkedAsBad(n) { return bad.indexOf(n) >= 0 }
    }

    // The epoch average.
    property bool topoReady: false
    property int topoSampleCount: 0
    property real topoPreStimSec: -0.1
    property real topoPostStimSec: 0.4
    property real topoColorRange: 0
    property var topoPositions: []
    property real topoMarkerSec: 0
    property real samplingFrequency: 1000
    // Counted without a notifying property: the map's binding calls the getter.
    property var fetchCounter: ({ n: 0 })
    // Values of column c: position i gets (i % 2 ? -1 : 1) * topoColorRange * c / (count - 1).
    function getTopoValuesAtSample(column) {
        fetchCounter.n += 1
        if (column < 0 || column >= topoSampleCount)
            return []
        const scale = topoSampleCount > 1 ? column / (topoSampleCount - 1) : 1
        return topoPositions.map((p, i) => (i % 2 ? -1 : 1) * topoColorRange * scale)
    }
    function getSamplingFrequency() { return samplingFrequency }

    signal sensorSelected(int sensorNum, bool selected)

    function record(name, args) {
        const list = calls.slice()
        list.push([name].concat(args || []))
        calls = list
    }
    function isSensorSelected(n) { return selected.indexOf(n) >= 0 }
    function isSensorDisabled(n) { return false }
    function sensorSelectToggle(n) { record("sensorSelectToggle", [n]) }
    function selectSensorOnly(n) { record("selectSensorOnly", [n]) }
    function getSelectedSensors() { return selected.slice() }
    function anySelectedSensorsMarkedAsBad() { return selected.some(n => badSensors.isSensorMarkedAsBad(n)) }
    function allSelectedSensorsMarkedAsBad() {
        return selected.length > 0 && selected.every(n => badSensors.isSensorMarkedAsBad(n))
    }
    function setSelectedSensorsMarkedAsBad(markedAsBad) { record("setSelectedSensorsMarkedAsBad", [markedAsBad]) }
}
