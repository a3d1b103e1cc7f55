import QtQuick
import QtTest
import CustomStyles
import "qrc:/orlentaworks/Backend/ui/content/components"

Item {
    id: scene
    width: 800
    height: 200

    // Stand-in of the epoch graph: its range in single precision.
    Component {
        id: graphComponent
        QtObject {
            property real minTimeMs: 0
            property real maxTimeMs: 0
            signal rangeChanged()
            function setRange(lo, hi) {
                minTimeMs = Math.fround(lo)
                maxTimeMs = Math.fround(hi)
                rangeChanged()
            }
        }
    }

    Component {
        id: stripComponent
        EpochTimeAxisLabels {
            x: 100
            y: 50
            width: 500
            height: 16
        }
    }

    TestCase {
        name: "EpochTimeAxisLabels"
        when: windowShown

        function labels(strip, pixelSize) {
            var result = []
            for (var i = 0; i < strip.children.length; ++i) {
                var c = strip.children[i]
                if (c.text !== undefined && c.font.pixelSize === pixelSize)
                    result.push(c)
            }
            result.sort(function (a, b) { return a.x - b.x })
            return result
        }

        function texts(items) {
            return items.map(function (l) { return l.text })
        }

        function makeStrip(lo, hi, props) {
            var graph = createTemporaryObject(graphComponent, scene)
            graph.setRange(lo, hi)
            var strip = createTemporaryObject(stripComponent, scene, props || {})
            strip.epochGraph = graph
            return strip
        }

        function test_ranges_data() {
            return [
                { tag: "-200..800", lo: -200, hi: 800, step: 100,
                  majors: ["-200", "-100", "0", "100", "200", "300", "400", "500", "600", "700", "800"] },
                { tag: "-100..500", lo: -100, hi: 500, step: 100,
                  majors: ["-100", "0", "100", "200", "300", "400", "500"] },
                { tag: "0..2", lo: 0, hi: 2, step: 0.2,
                  majors: ["0.0", "0.2", "0.4", "0.6", "0.8", "1.0", "1.2", "1.4", "1.6", "1.8", "2.0"] },
                { tag: "0..fround(0.9)", lo: 0, hi: 0.9, step: 0.1,
                  majors: ["0.0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9"] },
                // No "-0.0": the sixth accumulated tick is a tiny negative value.
                { tag: "-1..1", lo: -1, hi: 1, step: 0.2,
                  majors: ["-1.0", "-0.8", "-0.6", "-0.4", "-0.2", "0.0", "0.2", "0.4", "0.6", "0.8", "1.0"] },
            ]
        }

        function test_ranges(data) {
            var strip = makeStrip(data.lo, data.hi)
            fuzzyCompare(strip.majorStep, data.step, 1e-12)
            verify(!strip.labelMinors)
            compare(strip.minorTicks, [])
            var majors = labels(strip, 12)
            compare(texts(majors), data.majors)
            // The first label is centred on the strip's left edge, the last on its right edge.
            fuzzyCompare(majors[0].x + majors[0].width / 2, 0, 0.01)
            fuzzyCompare(majors[majors.length - 1].x + majors[majors.length - 1].width / 2,
                         (majors.length - 1) * data.step / (strip.timeRange) * 500, 0.01)
            verify(Qt.colorEqual(majors[0].color, Colors.or_darkblue))
            compare(majors[0].opacity, 1)
        }

        function test_minorLabels() {
            var strip = makeStrip(0, 28, { minMajorCountForBareAxis: 6 })
            compare(strip.majorStep, 5)
            verify(strip.labelMinors)
            compare(texts(labels(strip, 12)), ["0", "5", "10", "15", "20", "25"])
            var minors = labels(strip, 10)
            var expected = []
            for (var v = 1; v <= 28; ++v) {
                if (v % 5 !== 0)
                    expected.push(String(v))
            }
            compare(texts(minors), expected)
            fuzzyCompare(minors[0].opacity, 0.7, 1e-6)
            // Same strip with the default threshold: no minor labels.
            strip.minMajorCountForBareAxis = 5
            verify(!strip.labelMinors)
            compare(labels(strip, 10).length, 0)
        }

        function test_noLabels_data() {
            return [
                { tag: "no graph", graph: false, lo: 0, hi: 0 },
                { tag: "reversed", graph: true, lo: 10, hi: -10 },
                { tag: "empty", graph: true, lo: 5, hi: 5 },
            ]
        }

        function test_noLabels(data) {
            var strip = data.graph ? makeStrip(data.lo, data.hi) : createTemporaryObject(stripComponent, scene)
            compare(strip.majorStep, 1)
            compare(strip.majorTicks, [])
            compare(strip.minorTicks, [])
            compare(labels(strip, 12).length, 0)
            if (!data.graph) {
                compare(strip.timeRange, 0)
                fuzzyCompare(strip.minorStep, 0.2, 1e-12)
            }
        }

        function test_formatTick() {
            var strip = makeStrip(-200, 800)
            compare(strip.formatTick(2.5), "3")
            compare(strip.formatTick(-2.5), "-2")
            compare(strip.formatTick(-0.3), "0")
            compare(strip.niceStep(100, 8), 10)   // n = 1.25
            compare(strip.niceStep(12, 8), 2)     // n = 1.5 exactly
            compare(strip.niceStep(28, 8), 5)     // n = 3.5 exactly
            compare(strip.niceStep(600, 8), 100)  // n = 7.5 exactly
        }

        function test_followsRangeAndWidth() {
            var strip = makeStrip(-200, 800)
            var majors = labels(strip, 12)
            var centre = majors[5].x + majors[5].width / 2   // "300"
            fuzzyCompare(centre, 250, 0.01)
            strip.width = 250
            fuzzyCompare(majors[5].x + majors[5].width / 2, 125, 0.01)
            verify(majors[10].visible)
            strip.epochGraph.setRange(-200, 300)
            var after = labels(strip, 12)
            compare(texts(after)[0], "-200")
            compare(texts(after)[after.length - 1], "300")
            // Labels wholly outside the strip are hidden.
            strip.epochGraph.setRange(0, 1000)
            var outside = labels(strip, 12)
            strip.width = 100
            for (var i = 0; i < outside.length; ++i)
                compare(outside[i].visible, outside[i].x + outside[i].width >= 0 && outside[i].x <= 100)
        }
    }
}
