import QtQuick

// The main window as the sensor views reach it: a hand-driven blink clock and the
// data-visualiser window registry. Declare it with the id applicationRoot.
StandInHost {
    property var dataVisWindows: []
    // Sensor lists handed to addDataVisWindow, in call order.
    property var openedWith: []

    function maxDataVisReached() {
        return dataVisWindows.length >= 8
    }
    function addDataVisWindow(sensorList) {
        openedWith = openedWith.concat([sensorList])
    }
}
