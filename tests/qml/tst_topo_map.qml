import QtQuick
import QtTest
import Backend
import VantrelTest

TestCase {
    name: "TopoMap"
    visible: true
    when: windowShown
    width: 300
    height: 300

    TopoMapItem {
        id: map
        width: 200
        height: 200
    }

    ColormapBar {
        id: bar
        x: 210
        width: 24
        height: 200
    }

    SignalSpy {
        id: valuesSpy
        target: map
        signalName: "valuesChanged"
    }

    function test_defaults() {
        compare(map.positions.length, 0)
        compare(map.values.length, 0)
        compare(map.minValue, -1)
        compare(map.maxValue, 1)
        compare(map.maskCenter, Qt.point(50, 50))
        compare(map.maskRadius, 40)
        compare(map.gridSize, 128)
        verify(bar !== null)
    }

    // JS arrays are taken as positions and values; the map then draws.
    function test_jsArrays() {
        map.positions = [Qt.point(20, 20), Qt.point(80, 20), Qt.point(50, 80), Qt.point(50, 40)]
        compare(map.positions.length, 4)
        compare(map.positions[2], Qt.point(50, 80))
        valuesSpy.clear()
        map.values = [1, -1, 0.5, 0]
        map.values = [1, -1, 0.5, 0]
        compare(valuesSpy.count, 1)
        compare(map.values[2], 0.5)
        map.maskRadius = 50
        verify(FrameProbe.waitForFrame(map), "no frame drawn")
        var image = grabImage(map)
        // Near the sensor at (20, 20), value 1: red. The corner, outside the
        // sensors' triangles, shows the window beneath.
        var near = image.pixel(70, 50)
        verify(near.r > near.b + 0.2, near)
        verify(Qt.colorEqual(image.pixel(2, 198), image.pixel(198, 198)))
        var top = grabImage(bar)
        verify(Qt.colorEqual(top.pixel(12, 0), "#67001f") || top.red(12, 0) > 95)
    }
}
