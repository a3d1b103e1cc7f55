import QtQuick
import QtTest
import Backend

TestCase {
    name: "EpochGraph"
    when: windowShown

    EpochGraph {
        id: graph
        width: 200
        height: 120
    }

    function test_defaults() {
        compare(graph.minTimeMs, 0)
        compare(graph.maxTimeMs, 0)
        compare(graph.minVertVal, -1)
        compare(graph.maxVertVal, 1)
        compare(graph.channelCount, 0)
        compare(graph.hasData, false)
    }

    function test_writersAndClear() {
        var spy = Qt.createQmlObject('import QtTest; SignalSpy {}', graph)
        spy.target = graph
        spy.signalName = "maxVertValChanged"
        graph.maxVertVal = 4.5
        graph.maxVertVal = 4.5
        compare(spy.count, 1)
        compare(graph.maxVertVal, 4.5)
        graph.clear()
        compare(graph.channelCount, 0)
        graph.maxVertVal = 1
        // Let the renderer draw an empty graph once.
        wait(50)
    }
}
