import QtQuick
import QtTest
import QtCharts
import Backend

// The analysis backend as the analysis window calls it: enum arguments, list
// results read as arrays and points, and a chart series filled in place.
Item {
    id: root
    width: 800
    height: 600

    ChartView {
        id: chart
        anchors.fill: parent
        ValueAxis { id: axisX; min: 0; max: 10 }
        ValueAxis { id: axisY; min: -30; max: 1 }
        LineSeries { id: series; axisX: axisX; axisY: axisY }
    }

    TestCase {
        name: "AnalysisBackend"
        when: windowShown

        function initTestCase() {
            verify(analysisFixture.loadRecording())
        }

        function test_eventsFromQml() {
            const base = analysisBackend.eventModelBase
            base.clearEvents()
            base.addEvent(EventTypeWrapper.EventTypeDigitalInput)
            compare(base.eventModel.rowCount(), 1)
            compare(analysisBackend.getEventChannels(EventTypeWrapper.EventTypeDigitalInput), ["din1"])
            compare(analysisBackend.getEventChannels(EventTypeWrapper.EventTypeTrigger), ["trig1", "trig2"])
            analysisBackend.addEventAtTime(1.0)
            analysisBackend.addEventAtTime(2.5)
            const times = analysisBackend.eventTimes
            compare(times.length, 2)
            compare(times[0], 1.0)
            compare(times[1], 2.5)
        }

        function test_filtersFromQml() {
            analysisBackend.resetFilters()
            analysisBackend.addFilter(FilterClassWrapper.FilterClassLowPass)
            analysisBackend.updateFilterType(0, FilterClassWrapper.FilterTypeChebyshev)
            compare(analysisBackend.filterModel.rowCount(), 1)
            compare(analysisBackend.filterProblem(0), "frequency missing") // no frequency entered yet
        }

        function test_topographyFromQml() {
            analysisBackend.performEpoching(-100, 200, false, 0, 0)
            compare(analysisBackend.topoReady, true)
            const positions = analysisBackend.topoPositions
            compare(positions.length, 8 * 2)
            compare(positions[0].x, 10)
            compare(positions[0].y, 5)
            const values = analysisBackend.getTopoValuesAtSample(0)
            compare(values.length, 16)
            compare(typeof values[0], "number")
            compare(analysisBackend.getTopoValuesAtSample(-1).length, 0)
        }

        function test_updateSeriesFillsALineSeries() {
            // 0 .. 10.001 s at 1000 Hz: 10000 samples in steps of 10 at width 1000.
            analysisBackend.updateSeries(series, 0, 0, 10.001, 1000)
            compare(series.count, 2000)
            analysisBackend.updateSeries(series, 0, 3, 2, 1000)
            compare(series.count, 0)
        }
    }
}
