import QtQuick
import QtQuick.Controls
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"

// The spectrum pane against a host with real engines fed a known sine.
Item {
    id: root
    width: 1200
    height: 700

    StandInTheme { id: vantrelTheme }

    QtObject {
        id: badSensorsDouble
        property var bad: []
        property var marks: []
        function isSensorMarkedAsBad(n) { return bad.indexOf(n) >= 0 }
        function setSensorBad(n, on) {
            marks = marks.concat([[n, on]])
            if (on && bad.indexOf(n) < 0)
                bad = bad.concat([n])
        }
    }

    Component {
        id: hostComponent
        SpectrumTestHost {}
    }

    // The pane fills its parent's width, as in a window.
    Item {
        id: paneHost
        width: 962
        height: 500
    }

    Component {
        id: paneComponent
        FFTWidget {
            height: 500
            badSensors: badSensorsDouble
            logLabel: "Test"
        }
    }

    TestCase {
        id: testCase
        name: "FFTWidget"
        when: windowShown

        property var host: null
        property var pane: null

        function makePane(props, hostProps) {
            host = createTemporaryObject(hostComponent, root, hostProps || {})
            const p = Object.assign({ fftSource: host }, props || {})
            paneHost.width = p.width || 962
            delete p.width
            pane = createTemporaryObject(paneComponent, paneHost, p)
            verify(pane)
            return pane
        }
        function child(name) {
            const found = findChild(pane, name)
            verify(found, name)
            return found
        }
        function count(call) {
            return host.calls.filter(c => c === call).length
        }
        function labelTexts(holder) {
            const out = []
            for (let i = 0; i < holder.children.length; ++i) {
                const c = holder.children[i]
                if (c.text !== undefined && c.visible)
                    out.push({ x: c.x, y: c.y, text: c.text })
            }
            // Frequency labels run left to right, power-of-ten labels top to bottom.
            out.sort((a, b) => holder.objectName === "vertLabelHolder" ? a.y - b.y : a.x - b.x)
            return out.map(o => o.text)
        }
        // Waits for spectra and the legend; a live pane is started first.
        function waitForSpectra() {
            const graph = child("fftGraph")
            if (graph.paused)
                graph.paused = false
            tryVerify(() => graph.fftAvailable, 5000)
            tryVerify(() => child("legendListview").count === graph.channelNames.length && graph.channelNames.length > 0)
            return graph
        }

        function test_handOverOrder_data() {
            return [
                { tag: "live 1000 Hz", live: true, fs: 1000, sizes: 1 },
                { tag: "live 5000 Hz", live: true, fs: 5000, sizes: 2 },
                { tag: "offline", live: false, fs: 1000, sizes: 1 },
            ]
        }
        function test_handOverOrder(data) {
            makePane({}, { live: data.live, samplingFrequency: data.fs })
            const graph = child("fftGraph")
            const calls = host.calls.filter(c => !c.startsWith("setFFT"))
            compare(calls.slice(0, 9), ["getSamplingFrequency", "getFFTChannels", "prepareFFT",
                                        "newFFTConfig 0", "loadFFT 0", "newFFTConfig 1", "loadFFT 1",
                                        "newFFTConfig 2", "loadFFT 2"])
            tryCompare(graph, "maxFrequency", data.fs / 2)
            tryCompare(graph, "channelNames", ["ch0", "ch1", "ch2"])
            wait(50)
            // Only the shown entry is ever requested: one per creation, one per rebuild.
            compare(host.calls.filter(c => c.startsWith("setFFTWindowSize")),
                    Array(data.sizes).fill("setFFTWindowSize 1024"))
            compare(host.calls.filter(c => c.startsWith("setFFTWindowing")), ["setFFTWindowing 0"])
            compare(child("fftToolbarFreqResolutionSelect").index, 2)
            compare(graph.horzLog, false)
            compare(graph.vertLog, true)
        }

        function test_liveAndOfflineControls_data() {
            return [
                { tag: "live", live: true, averagesShown: true, playShown: true, lockedWhenRunning: true },
                { tag: "offline", live: false, averagesShown: false, playShown: false, lockedWhenRunning: false },
            ]
        }
        function test_liveAndOfflineControls(data) {
            makePane({}, { live: data.live })
            const graph = child("fftGraph")
            const freq = child("fftToolbarFreqResolutionSelect")
            const avg = child("fftToolbarAveragesInput")
            const windowing = child("fftToolbarWindowingSelect")
            const play = child("fftToolbarPlayPause")
            compare(graph.paused, data.live)
            compare(avg.visible, data.averagesShown)
            compare(play.parent.visible, data.playShown)
            compare(child("legendHolder").visible, false)
            verify(freq.enabled && windowing.enabled)
            if (data.live) {
                verify(String(play.iconSource).endsWith("PlayIcon.svg"))
                verify(avg.enabled)
                mouseClick(play)
                compare(graph.paused, false)
                verify(String(play.iconSource).endsWith("PauseIcon.svg"))
            }
            waitForSpectra()
            compare(freq.enabled, !data.lockedWhenRunning)
            compare(windowing.enabled, !data.lockedWhenRunning)
            compare(pane.allowSettingChanges, !data.lockedWhenRunning)
        }

        function test_averages_data() {
            return [
                { tag: "0", text: "0", sent: false },
                { tag: "1001", text: "1001", sent: false },
                { tag: "25", text: "25", sent: true },
            ]
        }
        function test_averages(data) {
            makePane()
            const avg = child("fftToolbarAveragesInput")
            avg.textBox.forceActiveFocus()
            avg.textBox.selectAll()
            keyClick(Qt.Key_Delete)
            for (const ch of data.text)
                keyClick(ch)
            keyClick(Qt.Key_Return)
            compare(host.calls.filter(c => c.startsWith("setFFTNumAverages")),
                    data.sent ? ["setFFTNumAverages " + data.text] : [])
        }

        function test_refusedSettingsRestoreControls() {
            makePane({}, { refuseSettings: true })
            const freq = child("fftToolbarFreqResolutionSelect")
            freq.index = 5
            compare(host.calls[host.calls.length - 1], "setFFTWindowSize 8192")
            tryCompare(freq, "index", 2)
            compare(host.engineWindowSize(0), 1024)
            // The drop-down shows the kept entry, not only holds its index.
            const shown = Array.from(freq.children).find(c => c.popup !== undefined && c.displayText !== undefined)
            verify(shown)
            compare(shown.displayText, freq.model[2])

            const avg = child("fftToolbarAveragesInput")
            avg.textBox.forceActiveFocus()
            avg.textBox.selectAll()
            keyClick(Qt.Key_Delete)
            keyClick("5")
            keyClick(Qt.Key_Return)
            compare(host.calls[host.calls.length - 1], "setFFTNumAverages 5")
            compare(avg.displayText, "10")

            // Accepted settings are kept.
            host.refuseSettings = false
            freq.index = 3
            compare(freq.index, 3)
            compare(host.engineWindowSize(0), 2048)
        }

        function test_channelSetChangeAndRename() {
            makePane({}, { live: false })
            const graph = waitForSpectra()
            graph.holdHighlight = true
            host.clearCalls()
            host.setChannels(["a", "b"], [3, 4])
            compare(graph.holdHighlight, false)
            compare(host.calls, ["getFFTChannels", "prepareFFT", "newFFTConfig 0", "loadFFT 0",
                                 "newFFTConfig 1", "loadFFT 1"])
            tryCompare(graph, "channelNames", ["a", "b"])

            host.clearCalls()
            host.rename(["A", "B"])
            compare(host.calls, ["fftChannelNames"])
            tryCompare(graph, "channelNames", ["A", "B"])
            // A list of another length is not a rename.
            host.rename(["x"])
            wait(50)
            compare(graph.channelNames, ["A", "B"])
        }

        function test_destructionShutsTheHostDown() {
            makePane()
            host.clearCalls()
            pane.destroy()
            tryVerify(() => host.calls.indexOf("shutdownFFT") >= 0)
            compare(host.calls, ["shutdownFFT"])
            compare(host.engineCount, 0)
        }

        // A pane whose host is already gone tears down without calling it.
        function test_destructionAfterTheHost() {
            makePane()
            host.destroy()
            wait(0)
            pane.destroy()
            wait(0)
        }

        // The pointer at whole pixels: dy from the nearest one to the curve.
        function hoverAt(graph, freq, amp, dy) {
            const x = Math.round(child("horzLabelHolder").freqToX(freq))
            const y = Math.round(child("vertLabelHolder").ampToY(amp, graph.height)) + (dy || 0)
            // From a pixel beside it, so that the move is seen even where the pointer was.
            mouseMove(child("fftHoverArea"), x + 1, y)
            mouseMove(child("fftHoverArea"), x, y)
            return { x: x, y: y }
        }

        function test_spectrumValues_data() {
            return [
                { tag: "AmpSpec", spectrum: 2, rms: false, expected: 1e-12 },
                { tag: "AmpSpec RMS", spectrum: 2, rms: true, expected: 1e-12 * Math.SQRT1_2 },
                { tag: "PowSpec", spectrum: 3, rms: false, expected: 1e-24 },
            ]
        }
        function test_spectrumValues(data) {
            makePane({ initialVertMin: data.spectrum === 3 ? 1e-27 : 1e-15,
                       initialVertMax: data.spectrum === 3 ? 1e-21 : 1e-11 }, { live: false })
            child("fftToolbarWindowingSelect").index = 4   // Flattop
            child("fftToolbarSpectrumSelect").index = data.spectrum
            const rms = child("fftToolbarRmsToggle")
            if (rms.checked !== data.rms)
                mouseClick(rms)
            const graph = waitForSpectra()
            compare(graph.rms, data.rms ? 1 : 0)
            wait(100)
            hoverAt(graph, 40, data.expected)
            const box = child("highlightLabelHolder")
            tryVerify(() => box.visible)
            const xText = child("highlightXLabel").text
            verify(/^X: \d+\.\d Hz$/.test(xText), xText)
            verify(Math.abs(parseFloat(xText.substring(3)) - 40) < 0.5, xText)
            const yText = child("highlightYLabel").text
            verify(yText.startsWith("Y: "), yText)
            const y = parseFloat(yText.substring(3))
            verify(Math.abs(y - data.expected) / data.expected < 0.01, yText)
        }

        function test_frequencyLabels_data() {
            return [
                { tag: "linear defaults", width: 962, fs: 1000, log: false, range: null,
                  labels: ["20", "40", "60", "80", "100", "120", "140"] },
                { tag: "log defaults", width: 962, fs: 1000, log: true, range: null,
                  labels: ["10<sup>0</sup>", "10<sup>1</sup>", "10<sup>2</sup>"] },
                { tag: "log 20-80", width: 962, fs: 1000, log: true, range: [4, 16], labels: ["20", "50"] },
                { tag: "5000 Hz whole axis", width: 662, fs: 5000, log: false, range: [0, 100],
                  labels: ["500", "1k", "1.5k", "2k", "2.5k"] },
            ]
        }
        function test_frequencyLabels(data) {
            makePane({ width: data.width }, { samplingFrequency: data.fs, live: false })
            const graph = waitForSpectra()
            tryCompare(graph, "maxFrequency", data.fs / 2)
            if (data.log)
                child("fftToolbarHorzAxisSelect").index = 0
            if (data.range) {
                const slider = child("fftHorzRange")
                slider.first.value = data.range[0]
                slider.second.value = data.range[1]
            }
            compare(graph.width, data.width - 162)
            waitForLabels("horzLabelHolder", data.labels)
        }
        function waitForLabels(holder, expected) {
            const same = () => JSON.stringify(labelTexts(child(holder))) === JSON.stringify(expected)
            tryVerify(same, 2000, JSON.stringify(labelTexts(child(holder))))
        }

        function test_verticalLabelsAndFields() {
            makePane({}, { live: false })
            const graph = waitForSpectra()
            waitForLabels("vertLabelHolder", ["1e-12", "1e-13", "1e-14"])
            compare(child("maxValVertEntry").text, "1.00e-11")
            compare(child("minValVertEntry").text, "1.00e-15")
        }

        SignalSpy { id: rangeSpy; signalName: "vertRangeEdited" }

        function test_boundsRejected_data() {
            return [
                { tag: "max equal to min", field: "maxValVertEntry", text: "1e-15" },
                { tag: "max not a number", field: "maxValVertEntry", text: "abc" },
                { tag: "max Infinity", field: "maxValVertEntry", text: "Infinity" },
                { tag: "max 1e999", field: "maxValVertEntry", text: "1e999" },
                { tag: "max beyond the graph's range", field: "maxValVertEntry", text: "1e39" },
                { tag: "min -1e999", field: "minValVertEntry", text: "-1e999" },
                { tag: "min -Infinity", field: "minValVertEntry", text: "-Infinity" },
                { tag: "min above max", field: "minValVertEntry", text: "1e-10" },
            ]
        }
        function test_boundsRejected(data) {
            makePane({}, { live: false })
            const graph = waitForSpectra()
            rangeSpy.target = pane
            rangeSpy.clear()
            const field = child(data.field)
            const before = field.text
            field.text = data.text
            field.editingFinished()
            compare(field.text, before)
            compare(rangeSpy.count, 0)
            fuzzyCompare(graph.minVertVal, 1e-15, 1e-20)
            fuzzyCompare(graph.maxVertVal, 1e-11, 1e-16)
            waitForLabels("vertLabelHolder", ["1e-12", "1e-13", "1e-14"])
        }

        function test_boundAccepted() {
            makePane({}, { live: false })
            const graph = waitForSpectra()
            rangeSpy.target = pane
            rangeSpy.clear()
            const field = child("maxValVertEntry")
            field.text = "1e-9"
            field.editingFinished()
            compare(rangeSpy.count, 1)
            fuzzyCompare(rangeSpy.signalArguments[0][0], 1e-15, 1e-20)
            fuzzyCompare(rangeSpy.signalArguments[0][1], 1e-9, 1e-14)
            compare(field.text, "1.00e-9")
            waitForLabels("vertLabelHolder", ["1e-10", "1e-11", "1e-12", "1e-13", "1e-14"])
        }

        function test_bandDrag_data() {
            return [
                { tag: "past the left end", dx: -2000, first: 0, second: 20 },
                { tag: "past the right end", dx: 2000, first: 80, second: 100 },
            ]
        }
        function test_bandDrag(data) {
            makePane({}, { live: false })
            const slider = child("fftHorzRange")
            slider.first.value = 10
            slider.second.value = 30
            compare(slider.handleText(slider.second.value), "150Hz")
            const band = child("rangeScroll")
            const cx = band.width / 2, cy = band.height / 2
            mousePress(band, cx, cy)
            verify(child("secondHandleTip").visible)
            for (let k = 1; k <= 10; ++k)
                mouseMove(band, cx + data.dx * k / 10, cy)
            mouseRelease(band, cx + data.dx, cy)
            fuzzyCompare(slider.first.value, data.first, 1e-6)
            fuzzyCompare(slider.second.value, data.second, 1e-6)
            fuzzyCompare(child("fftGraph").maxRange, data.second / 100, 1e-6)
        }

        function test_legendColoursAndPlainText() {
            const names = ["<b>x</b>", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"]
            makePane({}, { live: false })
            host.setChannels(names, [1, 2, 3, 4, 5, 6, 7, 8, 9])
            const graph = waitForSpectra()
            tryCompare(graph, "channelNames", names)
            const list = child("legendListview")
            tryCompare(list, "count", 9)
            const entry0 = findChild(list, "labelContainer0")
            const entry8 = findChild(list, "labelContainer8")
            verify(entry0 && entry8)
            compare(findChild(entry8, "labelText").color, Qt.color("#17BECF"))
            compare(findChild(entry0, "labelText").color, Qt.color("#17BECF"))
            const text0 = findChild(entry0, "labelText")
            compare(text0.textFormat, Text.PlainText)
            compare(text0.text, "<b>x</b>")
        }

        function test_legendHoldTable() {
            makePane({}, { live: false })
            host.setChannels(["c0", "c1", "c2", "c3", "c4", "c5"], [1, 2, 3, 4, 5, 6])
            const graph = waitForSpectra()
            const list = child("legendListview")
            tryCompare(list, "count", 6)
            const entry = i => findChild(list, "labelContainer" + i)
            const area = i => findChild(entry(i), "labelMouseArea")
            // Hover and left click: entry 2 is held.
            mouseMove(area(2), 5, 5)
            compare(graph.highlightIndex, 2)
            mouseClick(area(2), 5, 5, Qt.LeftButton)
            compare(graph.holdHighlight, true)
            // Hovering another entry keeps the held highlight, bold but not highlighted.
            mouseMove(area(5), 5, 5)
            compare(graph.highlightIndex, 2)
            verify(findChild(entry(5), "labelText").font.bold)
            compare(entry(5).color, Qt.color(Colors.or_gray3))
            compare(entry(2).color, Qt.color(Colors.or_gray4))
            // A left click on another entry does nothing.
            mouseClick(area(5), 5, 5, Qt.LeftButton)
            compare(graph.holdHighlight, true)
            compare(graph.highlightIndex, 2)
            // A right click releases the hold and highlights the clicked entry.
            mouseClick(area(5), 5, 5, Qt.RightButton)
            compare(graph.holdHighlight, false)
            compare(graph.highlightIndex, 5)
            // Left click holds 5 again; a left click on the held entry releases it.
            mouseClick(area(5), 5, 5, Qt.LeftButton)
            compare(graph.holdHighlight, true)
            mouseClick(area(5), 5, 5, Qt.LeftButton)
            compare(graph.holdHighlight, false)
        }

        function test_readoutDistanceAndBadLine_data() {
            return [
                { tag: "9 px, good sensor", dy: -9, shown: true, bad: [], lines: 3 },
                { tag: "11 px", dy: -11, shown: false, bad: [], lines: 0 },
                { tag: "9 px, bad sensor", dy: -9, shown: true, bad: [12], lines: 4 },
            ]
        }
        function test_readoutDistanceAndBadLine(data) {
            badSensorsDouble.bad = data.bad
            makePane({}, { live: false })
            host.setChannels(["ch0"], [12])
            const graph = waitForSpectra()
            // The flat top of the 40 Hz line, RMS on: the level is known to 1 %, that is
            // within half a pixel on this axis.
            child("fftToolbarWindowingSelect").index = 4
            child("fftToolbarSpectrumSelect").index = 2
            wait(300)
            hoverAt(graph, 40, 1e-12 * Math.SQRT1_2, data.dy)
            const box = child("highlightLabelHolder")
            compare(box.visible, data.shown)
            if (data.shown) {
                const column = child("highlightValues")
                let lines = 0
                for (const name of ["highlightMarkedAsBadLabel", "highlightXLabel", "highlightYLabel"])
                    if (child(name).visible)
                        ++lines
                compare(lines + 1, data.lines)
                compare(child("highlightLabel").text, "ch0")
                if (data.bad.length)
                    compare(child("highlightMarkedAsBadLabel").text, "S12 marked as bad")
            }
            badSensorsDouble.bad = []
        }

        function test_menu_data() {
            return [
                { tag: "sensor 12", sensor: 12, median: false, menu: true },
                { tag: "sensor 0", sensor: 0, median: false, menu: false },
                { tag: "median", sensor: 12, median: true, menu: false },
            ]
        }
        function test_menu(data) {
            badSensorsDouble.marks = []
            makePane({}, { live: false })
            host.setChannels(["ch0"], [data.sensor])
            const graph = waitForSpectra()
            child("fftToolbarWindowingSelect").index = 4
            child("fftToolbarSpectrumSelect").index = 2
            if (data.median)
                mouseClick(child("fftToolbarMedianToggle"))
            compare(graph.showMedian, data.median)
            wait(300)
            const at = hoverAt(graph, 40, 1e-12 * Math.SQRT1_2, 0)
            tryVerify(() => child("highlightLabelHolder").visible)
            if (data.median) {
                compare(child("highlightLabel").text, "Median")
                compare(child("highlightMarkedAsBadLabel").visible, false)
            }
            mouseClick(child("fftHoverArea"), at.x, at.y, Qt.RightButton)
            const menu = child("fftHighlightMenu")
            compare(menu.opened, data.menu)
            if (data.menu) {
                const item = child("fftMarkBadItem")
                compare(item.text, "Mark as Bad [S12]")
                item.triggered()
                compare(badSensorsDouble.marks, [[12, true]])
                menu.close()
            }
        }
    }
}
