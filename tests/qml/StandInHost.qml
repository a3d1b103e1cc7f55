import QtQuick

// Test stand-in of the main window, for controls that reach it by the id
// applicationRoot: declare it with that id. Its blink clock is stopped; a test
// ticks it by hand with tickBlink() (blink(isOn), then isOn flips, as the real one).
Window {
    width: 640
    height: 480

    readonly property Timer blinkTimer: blinkTimerObject

    function tickBlink() {
        blinkTimerObject.tick()
    }

    Timer {
        id: blinkTimerObject
        property bool isOn: false
        signal blink(bool on)
        interval: 500
        repeat: true
        running: false
        onTriggered: tick()
        function tick() {
            blink(isOn)
            isOn = !isOn
        }
    }
}
