import QtQuick
import QtQuick.Controls
import QtTest
import Backend
import CustomStyles
import "../qml"
import "qrc:/orlentaworks/Backend/ui/content"

// Screenshots of the live window with its spectrum pane and each dialog, kept in
// the test artifacts for review; each also checks that the pane draws spectra.
Item {
    id: root
    width: 400
    height: 300

    StandInTheme { id: vantrelTheme }
    Timer {
        id: recordTimer
        signal blink(bool on)
        running: false
    }
    StandInHost {
        id: applicationRoot
        property int windowCount: 0
        property var dataVisWindows: []
        function closeDataVisWindow(dv) { dv.destroy() }
        function addDataVisWindow(list) {}
        function showAnalysisWindow() {}
        function showRecorder() {}
        function showSettings() {}
    }

    Component {
        id: windowComponent
        DataVisualizerBody {}
    }

    TestCase {
        name: "DataVisLooks"
        when: windowShown

        function grab(win, name) {
            let done = false
            win.contentItem.grabToImage(function (result) {
                result.saveToFile(testArtifactsDir + "/" + name + ".png")
                done = true
            })
            tryVerify(() => done, 5000)
        }

        function test_windowWithSpectraAndDialogs() {
            tryVerify(() => systemBackend.numSensorsAvailable > 0, 30000)
            const win = createTemporaryObject(windowComponent, applicationRoot, { sensorList: [] })
            win.show()
            tryVerify(() => win.graphView.channelListModel.rowCount() > 0, 10000)
            win.fftSlot.active = true
            tryCompare(win.fftSlot, "status", Loader.Ready)
            const pane = win.fftSlot.item
            const graph = findChild(pane, "fftGraph")
            findChild(pane, "fftToolbarAveragesInput").displayText = "2"
            win.graphView.setFFTNumAverages(2)
            graph.paused = false
            tryVerify(() => graph.fftAvailable, 20000)
            wait(1500)
            grab(win, "datavis-spectra")
            for (const s of [win.channelSelectSlot, win.filterSelectSlot, win.denoiseSlot]) {
                s.active = true
                tryCompare(s, "status", Loader.Ready)
                if (s === win.filterSelectSlot)
                    win.graphView.addFilter(2)
                wait(300)
                grab(win, "datavis-" + s.objectName)
                s.active = false
            }
            win.graphView.resetFilters()
            mouseClick(findChild(win.contentItem, "axisIcon"))
            tryCompare(win.scalingSlot, "status", Loader.Ready)
            wait(300)
            grab(win, "datavis-axis")
        }
    }
}
