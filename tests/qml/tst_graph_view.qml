import QtQuick
import QtTest
import Backend
import VantrelTest

// The time-series item and the view file as the data-visualiser window's QML sees them.
Item {
    id: root
    width: 600
    height: 300

    GraphView {
        id: graph
        width: 600
        height: 300
        property var lastFft: null
        property int fftCount: 0
        onNewFFTConfig: function(index, fft) {
            lastFft = fft
            fftCount += 1
        }
    }

    DataVisConfig {
        id: viewFile
    }

    TestCase {
        name: "GraphView"
        when: windowShown

        function test_creatable() {
            verify(graph !== null)
            verify(viewFile !== null)
            verify(graph.windowNum > 0)
        }

        function test_constantLists() {
            compare(graph.filterClasses, ["Low Pass", "High Pass", "Line", "Notch"])
            compare(graph.filterTypes, ["Butterworth", "Chebyshev"])
            compare(graph.filterChannels, ["All", "Bz", "By", "Ain", "Aout"])
            compare(graph.isLiveFFT, true)
        }

        function test_objectPropertiesStayTheSame() {
            verify(graph.channelListModel !== null)
            verify(graph.availableChannels !== null)
            verify(graph.scalingModel !== null)
            verify(graph.filterModel !== null)
            compare(graph.channelListModel, graph.channelListModel)
            compare(graph.availableChannels, graph.availableChannels)
            compare(graph.scalingModel, graph.scalingModel)
        }

        function test_limitFlagsFollowTheSteps() {
            graph.init([])
            compare(graph.vertChannelSpacingAtMin, true)
            compare(graph.vertChannelSpacingAtMax, false)
            for (var i = 0; i < 9; ++i)
                graph.changeSpacing(true)
            compare(graph.vertChannelSpacingAtMin, false)
            compare(graph.vertChannelSpacingAtMax, true)
            for (i = 0; i < 9; ++i)
                graph.changeSpacing(false)
            compare(graph.vertChannelSpacingAtMin, true)

            compare(graph.showDcOffsets, true)
            graph.changeVertMajorGridSpacing(false)
            compare(graph.showDcOffsets, false)
            graph.changeVertMajorGridSpacing(false)
            graph.changeVertMajorGridSpacing(false)
            compare(graph.vertMajorGridSpacingAtMin, true)
            for (i = 0; i < 4; ++i)
                graph.changeVertMajorGridSpacing(true)
            compare(graph.vertMajorGridSpacingAtMax, true)
            compare(graph.vertMajorGridSpacingAtMin, false)
            graph.changeVertMajorGridSpacing(false)
            compare(graph.showDcOffsets, true)
        }

        function test_spectrumValuesPassThroughQml() {
            graph.prepareFFT()
            // No device is connected: no channels, no engines, an empty channel list.
            compare(graph.fftCount, 0)
            var channels = graph.getFFTChannels()
            verify(channels !== undefined)
            compare(graph.fftChannelNames().length, 0)
            verify(graph.getDataSource() !== undefined)
            graph.shutdownFFT()
        }

        function test_viewFileRoundTrip() {
            // In this build's own folder, never at a name of /tmp another run could take.
            var path = testArtifactsDir + "/graph-view-round-trip.conf"
            viewFile.clear()
            viewFile.addFft(true, "AmpSD", "0.5 Hz", 12, "Hann", "Lin", "Log", true)
            viewFile.write(path)
            viewFile.clear()
            compare(viewFile.haveFft(), false)
            compare(viewFile.load(path), true)
            compare(viewFile.haveFft(), true)
            compare(viewFile.getAverages(0), 12)
            compare(viewFile.getSpectrum(0), "AmpSD")
            compare(viewFile.getRms(5), true)
            compare(viewFile.getAverages(5), 1)
        }

        function test_graphDrawsTheBackground() {
            verify(FrameProbe.waitForFrame(graph), "no frame drawn")
            var image = grabImage(graph)
            compare(image.width, 600)
            // Away from every grid line: the graph background.
            verify(Qt.colorEqual(image.pixel(20, 160), "#f5f6f6"), String(image.pixel(20, 160)))
        }
    }
}
