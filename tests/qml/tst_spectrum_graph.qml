import QtQuick
import QtTest
import Backend

TestCase {
    name: "SpectrumGraph"
    when: windowShown
    width: 400
    height: 300

    FFTGraph {
        id: fresh
        width: 100
        height: 100
    }

    Component {
        id: graphComponent
        FFTGraph {
            width: 400
            height: 300
            paused: false
            logLabel: "QmlTest"
        }
    }

    function test_defaults() {
        compare(fresh.lineColor, Qt.color("red"))
        compare(fresh.maxFrequency, 500)
        compare(fresh.channelNames.length, 0)
        compare(fresh.freqResolutions.length, 13)
        compare(fresh.freqResolutions[0], "3.906")
        compare(fresh.spectrumOptions, ["AmpSD", "PowSD", "AmpSpec", "PowSpec"])
        compare(fresh.windowingOptions.length, 6)
        fuzzyCompare(fresh.minVertVal, 1e-15, 1e-20)
        fuzzyCompare(fresh.maxVertVal, 1e-12, 1e-17)
        compare(fresh.fftAvailable, false)
        compare(fresh.minRange, 0)
        compare(fresh.maxRange, 1)
        compare(fresh.firstBinFreq, 0)
        compare(fresh.horzLog, false)
        compare(fresh.vertLog, false)
        compare(fresh.highlightIndex, -1)
        compare(fresh.spectrumSelected, 0)
        compare(fresh.rms, 1)
        compare(fresh.showMedian, false)
        compare(fresh.holdHighlight, false)
        compare(fresh.paused, true)
        compare(fresh.logLabel, "NA")
        compare(fresh.getWindowSize(2), 1024)
    }

    function test_commandHolder() {
        compare(FFTGraphCommandClass.FFT_UPDATE_CHANNEL_NAMES, 0)
        compare(FFTGraphCommandClass.FFT_SET_CHANNELS, 1)
        compare(FFTGraphCommandClass.FFT_SET_SAMPLING_FREQUENCY, 2)
        compare(FFTGraphCommandClass.FFT_SET_DENSITY_SCALING, 3)
    }

    // A channel list from a host travels through postCommand unchanged, and
    // the hover answers with the channel under the pointer.
    function test_channelsAndHover() {
        var graph = createTemporaryObject(graphComponent, this)
        graph.minVertVal = 0
        graph.maxVertVal = 4
        graph.spectrumSelected = 2
        graph.rms = 0
        graph.postCommand(FFTGraphCommandClass.FFT_SET_CHANNELS, [spectrumHost.channelList(3)])
        tryCompare(graph, "channelNames", ["s0", "s1", "s2"])
        spectrumHost.feedFlat(graph, 0, 1.0)
        spectrumHost.feedFlat(graph, 1, 3.0)
        spectrumHost.feedFlat(graph, 2, 2.0)
        compare(graph.fftAvailable, true)

        var hit = graph.setHoverPosition(Qt.point(200, 152))
        compare(hit.found, true)
        compare(hit.channel, "s2")
        compare(hit.sensorNum, 12)
        fuzzyCompare(hit.amp, 2.0, 1e-5)
        verify(hit.freq > 240 && hit.freq < 260, hit.freq)
        compare(Object.keys(hit).sort(), ["amp", "channel", "found", "freq", "sensorNum"])
        compare(graph.highlightIndex, 2)

        var miss = graph.setHoverPosition(Qt.point(200, 10))
        compare(Object.keys(miss), ["found"])
        compare(miss.found, false)
        compare(graph.highlightIndex, -1)

        graph.postCommand(FFTGraphCommandClass.FFT_UPDATE_CHANNEL_NAMES, [["a", "b", "c"]])
        tryCompare(graph, "channelNames", ["a", "b", "c"])
        graph.shutdown()
    }
}
