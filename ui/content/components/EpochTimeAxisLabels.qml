import QtQuick
import CustomStyles

// Time labels in ms under an epoch graph, on the same grid rule as the graph's own
// time grid (nice step for 8 intervals, minors at a fifth of a major step).
Item {
    id: rowRoot

    property var epochGraph: null
    property int minMajorCountForBareAxis: 5

    readonly property real __minTime: epochGraph ? epochGraph.minTimeMs : 0
    readonly property real __maxTime: epochGraph ? epochGraph.maxTimeMs : 0
    readonly property real timeRange: epochGraph ? __maxTime - __minTime : 0
    readonly property real majorStep: timeRange > 0 ? niceStep(timeRange, 8) : 1
    readonly property real minorStep: majorStep / 5
    readonly property bool labelMinors: timeRange > 0 && timeRange / majorStep < minMajorCountForBareAxis
    readonly property var majorTicks: buildTicks(majorStep)
    readonly property var minorTicks: labelMinors
        ? buildTicks(minorStep).filter(function (v) {
            return Math.abs(v / majorStep - Math.round(v / majorStep)) > 1e-6
        })
        : []

    function niceStep(range, targetTicks) {
        var rough = range / targetTicks
        var mag = Math.pow(10, Math.floor(Math.log10(rough)))
        var n = rough / mag
        if (n < 1.5)
            return mag
        if (n < 3.5)
            return 2 * mag
        if (n < 7.5)
            return 5 * mag
        return 10 * mag
    }

    function buildTicks(step) {
        var ticks = []
        if (!epochGraph || step <= 0 || timeRange <= 0)
            return ticks
        var end = __maxTime + step * 1e-6
        for (var v = Math.ceil(__minTime / step) * step; v <= end; v += step)
            ticks.push(v)
        return ticks
    }

    function formatTick(t) {
        var step = labelMinors ? minorStep : majorStep
        var text
        if (step >= 1) {
            text = String(Math.floor(t + 0.5))
        } else {
            var decimals = Math.max(1, Math.ceil(-Math.log10(step)))
            text = t.toFixed(decimals)
        }
        // A value that rounds to zero from below is written without its sign.
        return /^-[0.]*$/.test(text) ? text.substring(1) : text
    }

    function __labelX(v, labelWidth) {
        return timeRange > 0 ? (v - __minTime) / timeRange * width - labelWidth / 2 : 0
    }

    Repeater {
        model: rowRoot.majorTicks
        VantrelLabel {
            required property real modelData
            text: rowRoot.formatTick(modelData)
            font.pixelSize: 12
            color: Colors.or_darkblue
            opacity: 1
            x: rowRoot.__labelX(modelData, width)
            anchors.verticalCenter: parent.verticalCenter
            visible: x + width >= 0 && x <= rowRoot.width
        }
    }

    Repeater {
        model: rowRoot.minorTicks
        VantrelLabel {
            required property real modelData
            text: rowRoot.formatTick(modelData)
            font.pixelSize: 10
            color: Colors.or_darkblue
            opacity: 0.7
            x: rowRoot.__labelX(modelData, width)
            anchors.verticalCenter: parent.verticalCenter
            visible: x + width >= 0 && x <= rowRoot.width
        }
    }
}
