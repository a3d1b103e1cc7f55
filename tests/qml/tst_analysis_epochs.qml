import QtQuick
import QtTest
import Backend
import CustomStyles

// The epoch view and the epoch average on the system backend's analysis backend,
// loaded with an 11 s recording whose trigger channel carries ten pulses, 1 s apart.
Item {
    id: host
    width: 1400
    height: 700

    Item {
        id: viewHost
        width: 1400
        height: 340
    }
    Item {
        id: averageHost
        y: 350
        width: 1400
        height: 340
    }

    SignalSpy { id: spy }

    TestCase {
        id: tc
        name: "AnalysisEpochs"
        when: windowShown

        readonly property var backend: systemBackend.analysisBackend
        property var view: null
        property var average: null

        function initTestCase() {
            verify(analysisFixture.loadSystemRecording(11, "epochs_raw.fif").length > 0)
        }

        function find(root, name) { return findChild(root, name) }

        // Detector on trig1 (ten events) or trig2 (five), and epochs unless told not to.
        function events(channel, epoch) {
            const base = backend.eventModelBase
            backend.clearEvents()
            if (channel) {
                base.addEvent(EventTypeWrapper.EventTypeTrigger)
                base.updateChannelName(0, channel)
                base.updateEventEnabled(0, true)
            }
            if (epoch)
                backend.performEpoching(-100, 400, false, -100, -50)
        }

        function createView() {
            const c = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/EpochViewWidget.qml")
            compare(c.status, Component.Ready, c.errorString())
            view = c.createObject(viewHost, { backend: backend, height: 340 })
            verify(view)
            return view
        }

        function createAverage() {
            const c = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/EpochAverageWidget.qml")
            compare(c.status, Component.Ready, c.errorString())
            average = c.createObject(averageHost, { backend: backend, height: 340 })
            verify(average)
            return average
        }

        function position() { return find(view, "positionLabel").text }
        function stepper() { return find(view, "stepper") }

        function cleanup() {
            if (view)
                view.destroy()
            if (average)
                average.destroy()
            view = null
            average = null
            wait(0)
        }

        function test_noEpochs() {
            events(null, false)
            backend.performEpoching(-100, 400, false, -100, -50)
            compare(backend.epochCount, 0)
            createView()
            compare(position(), "0 / 0")
            compare(stepper().leftEnabled, false)
            compare(stepper().rightEnabled, false)
            const exc = find(view, "excludeCheckbox")
            compare(exc.enabled, false)
            compare(exc.checked, false)
            compare(find(view, "epochGraph").hasData, false)
            compare(find(view, "enabledEpochsLabel").visible, false)
            compare(find(view, "eventsDetectedLabel").visible, false)
            // Events but no epochs: only the detected count.
            events("trig1", false)
            compare(find(view, "eventsDetectedLabel").visible, true)
            compare(find(view, "eventsDetectedLabel").text, "10 Events Detected")
        }

        function test_stepper_data() {
            return [
                { tag: "one epoch", manual: [5.0], positions: [["1 / 1", false, false]] },
                { tag: "three epochs", manual: [2.0, 5.0, 8.0],
                  positions: [["1 / 3", false, true], ["2 / 3", true, true], ["3 / 3", true, false]] },
            ]
        }
        function test_stepper(data) {
            events(null, false)
            for (const t of data.manual)
                backend.addEventAtTime(t)
            backend.performEpoching(-100, 400, false, -100, -50)
            compare(backend.epochCount, data.manual.length)
            createView()
            for (let i = 0; i < data.positions.length; ++i) {
                const p = data.positions[i]
                compare(position(), p[0])
                compare(stepper().leftEnabled, p[1], p[0] + " left")
                compare(stepper().rightEnabled, p[2], p[0] + " right")
                verify(find(view, "epochGraph").hasData)
                if (p[2])
                    stepper().rightPress()
            }
            for (let i = data.positions.length - 1; i > 0; --i)
                stepper().leftPress()
            compare(position(), data.positions[0][0])
        }

        function test_excludeAndAverage() {
            events(null, false)
            for (const t of [2.0, 5.0, 8.0])
                backend.addEventAtTime(t)
            backend.performEpoching(-100, 400, false, -100, -50)
            createView()
            createAverage()
            const countLabel = find(average, "averageCountLabel")
            compare(countLabel.text, "N<sub>ave</sub>=3")
            compare(countLabel.textFormat, Text.RichText)
            compare(find(average, "channelCountLabel").text, backend.averageChannelCount + " Channels")
            verify(find(average, "epochGraph").hasData)

            stepper().rightPress()
            compare(position(), "2 / 3")
            const exc = find(view, "excludeCheckbox")
            spy.signalName = ""
            spy.target = find(average, "epochGraph")
            spy.signalName = "channelCountChanged"
            spy.clear()
            mouseClick(exc)
            compare(exc.checked, true)
            compare(backend.isEpochExcluded(1), true)
            compare(find(view, "enabledEpochsLabel").text, "2 Epochs Enabled")
            compare(countLabel.text, "N<sub>ave</sub>=2")
            verify(spy.count > 0, "the average was reloaded")
            stepper().rightPress()
            compare(exc.checked, false)
            stepper().leftPress()
            compare(exc.checked, true)
            mouseClick(exc)
            compare(backend.isEpochExcluded(1), false)
            compare(countLabel.text, "N<sub>ave</sub>=3")
        }

        function test_runControl_data() {
            return [
                { tag: "valid", pre: "-200", post: "500", base: true, bmin: "-150", bmax: "-50", enabled: true },
                { tag: "baseline start = end reversed", pre: "-100", post: "400", base: true, bmin: "-50", bmax: "-100", enabled: false },
                { tag: "baseline equal", pre: "-100", post: "400", base: true, bmin: "-50", bmax: "-50", enabled: false },
                { tag: "unchecked ignores baseline", pre: "-100", post: "400", base: false, bmin: "-50", bmax: "-100", enabled: true },
                { tag: "baseline end 5 passes", pre: "-100", post: "400", base: true, bmin: "-100", bmax: "5", enabled: true },
                { tag: "pre 0", pre: "0", post: "400", base: false, bmin: "-100", bmax: "-50", enabled: false },
                { tag: "post 1001", pre: "-100", post: "1001", base: false, bmin: "-100", bmax: "-50", enabled: false },
                { tag: "pre lone minus", pre: "-", post: "400", base: false, bmin: "-100", bmax: "-50", enabled: false },
                { tag: "baseline without digits", pre: "-100", post: "400", base: true, bmin: "", bmax: "-50", enabled: false },
            ]
        }
        function test_runControl(data) {
            events("trig1", false)
            createView()
            find(view, "preStimInput").displayText = data.pre
            find(view, "postStimInput").displayText = data.post
            find(view, "baselineCorrectionCheckbox").checked = data.base
            find(view, "baselineCorrectionMin").displayText = data.bmin
            find(view, "baselineCorrectionMax").displayText = data.bmax
            const run = find(view, "runControl")
            compare(run.enabled, data.enabled)
            if (!data.enabled)
                return
            spy.signalName = ""
            spy.target = backend
            spy.signalName = "epochParamsChanged"
            spy.clear()
            run.clicked()
            compare(spy.count, 1)
            compare(backend.epochPreStimMs, parseInt(data.pre))
            compare(backend.epochPostStimMs, parseInt(data.post))
            compare(backend.epochBaselineCorrection, data.base)
            compare(backend.epochBaselineMin, parseInt(data.bmin))
            compare(backend.epochBaselineMax, parseInt(data.bmax))
            // The fields come back from the backend.
            compare(find(view, "preStimInput").displayText, data.pre)
            compare(find(view, "baselineCorrectionMax").displayText, data.bmax)
            compare(position(), "1 / " + backend.epochCount)
        }

        function test_newWidgetTakesBackendParams() {
            events("trig1", false)
            backend.performEpoching(-250, 300, true, -200, -100)
            createView()
            compare(find(view, "preStimInput").displayText, "-250")
            compare(find(view, "postStimInput").displayText, "300")
            compare(find(view, "baselineCorrectionCheckbox").checked, true)
            compare(find(view, "baselineCorrectionMin").displayText, "-200")
            compare(find(view, "baselineCorrectionMax").displayText, "-100")
            compare(position(), "1 / 10")
        }

        function test_epochsDroppingToZeroClearGraph() {
            events("trig1", true)
            createView()
            createAverage()
            stepper().rightPress()
            compare(position(), "2 / 10")
            const graph = find(view, "epochGraph")
            verify(graph.hasData)
            // No events any more: the next epoching yields none.
            events(null, false)
            backend.performEpoching(-100, 400, false, -100, -50)
            compare(backend.epochCount, 0)
            compare(position(), "0 / 0")
            compare(graph.hasData, false)
            compare(find(average, "epochGraph").hasData, false)
        }

        function test_markerHiddenWithoutTopography() {
            events(null, false)
            backend.performEpoching(-100, 400, false, -100, -50)
            createAverage()
            compare(find(average, "timeMarker").visible, false)
            compare(find(average, "averageCountLabel").text, "N<sub>ave</sub>=0")
            const before = backend.topoMarkerSec
            mouseClick(find(average, "graphClickArea"), 50, 20)
            compare(backend.topoMarkerSec, before)
        }

        function test_markerMapping() {
            events("trig1", true)
            createAverage()
            const graph = find(average, "epochGraph")
            verify(backend.topoReady)
            compare(graph.minTimeMs, -100)
            compare(graph.maxTimeMs, 400)
            // A 500 px graph: 1 ms per pixel.
            averageHost.width = 532
            compare(graph.width, 500)
            const clickArea = find(average, "graphClickArea")
            mouseClick(clickArea, 100, 20)
            fuzzyCompare(backend.topoMarkerSec, 0.0, 1e-9)

            backend.topoMarkerSec = -0.2
            const marker = find(average, "timeMarker")
            verify(marker.visible)
            compare(marker.x + marker.width / 2, graph.x - 100)

            backend.topoMarkerSec = 0.1
            const area = find(average, "markerDragArea")
            const cx = area.width / 2, cy = area.height / 2
            mousePress(area, cx, cy)
            mouseMove(area, cx + 10, cy)
            mouseMove(area, cx + 450, cy)
            mouseRelease(area, cx + 450, cy)
            fuzzyCompare(backend.topoMarkerSec, 0.4, 1e-9)
            averageHost.width = 1400
        }
    }
}
