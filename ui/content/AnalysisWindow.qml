import QtQuick
import QtQuick.Controls
import QtCharts
import CustomStyles
import "components"

// Workspace over the recording the analysis backend holds: toolbars, a column of
// resizable panes and a layer of dialogs. All state lives in the backend, so the
// window can be closed and built again without loss.
Window {
    id: analysisRoot

    readonly property var backend: systemBackend.analysisBackend
    // Kept here, not in the spectrum pane, so the range survives switching it off.
    property real fftVertMin: FFTDefaults.vertMin
    property real fftVertMax: FFTDefaults.vertMax

    property bool timeSeriesShown: true
    property bool fftShown: false
    property bool epochShown: false
    property bool averageShown: false

    width: 1920
    height: 1080
    minimumWidth: 1276
    minimumHeight: 600
    visible: false
    title: qsTr("Analysis")

    onClosing: {
        analysisRoot.destroy()
        applicationRoot.analysisWindow = null
    }

    component AnalysisToolbar: Rectangle {
        property alias toolbarContent: toolbarRow.data

        // A row's implicit size already holds its padding.
        width: toolbarRow.implicitWidth
        height: toolbarRow.implicitHeight
        radius: 6
        color: Colors.or_darkblue
        border.width: 1
        border.color: "#ffffff"

        Row {
            id: toolbarRow
            padding: 3
            spacing: 5
        }
    }

    component EventMenuItem: VantrelMenuItemBase {
        id: eventMenuItem
        implicitWidth: 60
        implicitHeight: 30
        contentItem: Text {
            text: eventMenuItem.text
            font.family: "Montserrat"
            font.pixelSize: 14
            opacity: eventMenuItem.enabled ? 1.0 : 0.3
            color: eventMenuItem.highlighted ? Colors.or_gray3 : Colors.or_darkblue
            verticalAlignment: Text.AlignVCenter
        }
    }

    component ChannelMenuItem: VantrelMenuItemBase {
        id: channelMenuItem
        implicitWidth: 60
        implicitHeight: 30
        contentItem: Text {
            text: channelMenuItem.text
            font.family: "Montserrat"
            font.pixelSize: 14
            opacity: channelMenuItem.enabled ? 1.0 : 0.3
            color: channelMenuItem.highlighted ? Colors.or_gray3 : Colors.or_darkblue
            verticalAlignment: Text.AlignVCenter
        }
    }

    Header {
        id: headercontainer
        windowType: "Analysis"
    }

    BodyBackground {
        id: bodyBackground
        objectName: "body"
        anchors.top: headercontainer.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    AnalysisToolbar {
        id: toolToolbar
        objectName: "toolToolbar"
        anchors.top: bodyBackground.top
        anchors.topMargin: 10
        anchors.left: paneColumn.left

        toolbarContent: [
            ToolbarIcon {
                objectName: "channelSelectIcon"
                iconSource: "icons/ChannelIcon.svg"
                iconColor: channelSelectLoader.active ? Colors.or_teal : "white"
                onClicked: channelSelectLoader.active = true
            },
            ToolbarIcon {
                objectName: "filterIcon"
                iconSource: "icons/FilterIcon.svg"
                iconPadding: 2
                iconColor: filterLoader.active ? Colors.or_teal : "white"
                onClicked: filterLoader.active = true
            },
            ToolbarIcon {
                objectName: "denoiseIcon"
                iconSource: "icons/Waveform.svg"
                iconPadding: 2
                iconColor: denoiseLoader.active ? Colors.or_teal : "white"
                onClicked: denoiseLoader.active = true
            }
        ]
    }

    AnalysisToolbar {
        id: viewToolbar
        objectName: "viewToolbar"
        anchors.left: toolToolbar.right
        anchors.leftMargin: 10
        anchors.bottom: toolToolbar.bottom

        toolbarContent: [
            ToolbarIcon {
                objectName: "timeSeriesIcon"
                iconSource: "icons/GraphIconTS.svg"
                iconColor: analysisRoot.timeSeriesShown ? Colors.or_teal : "white"
                onClicked: analysisRoot.timeSeriesShown = !analysisRoot.timeSeriesShown
            },
            ToolbarIcon {
                objectName: "fftIcon"
                iconSource: "icons/GraphIconFFT.svg"
                iconColor: analysisRoot.fftShown ? Colors.or_teal : "white"
                onClicked: analysisRoot.fftShown = !analysisRoot.fftShown
            },
            ToolbarIcon {
                objectName: "epochIcon"
                iconSource: "icons/GraphIconEP.svg"
                iconColor: analysisRoot.epochShown ? Colors.or_teal : "white"
                enabled: analysisRoot.backend && analysisRoot.backend.numEventsDetected > 0
                onClicked: analysisRoot.epochShown = !analysisRoot.epochShown
            },
            ToolbarIcon {
                objectName: "averageIcon"
                iconSource: "icons/GraphIconGA.svg"
                iconColor: analysisRoot.averageShown ? Colors.or_teal : "white"
                enabled: analysisRoot.backend && analysisRoot.backend.epochCount > 0
                onClicked: analysisRoot.averageShown = !analysisRoot.averageShown
            }
        ]
    }

    SplitView {
        id: paneColumn
        objectName: "paneColumn"
        orientation: Qt.Vertical
        // The grip lights up under the pointer on every platform.
        hoverEnabled: true
        anchors.top: viewToolbar.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10

        handle: Item {
            id: splitHandle
            objectName: "splitHandle"
            // The attached state belongs to the delegate's root.
            readonly property bool pressed: SplitHandle.pressed
            readonly property bool hovered: SplitHandle.hovered
            implicitHeight: 15

            Rectangle {
                objectName: "splitGrip"
                anchors.centerIn: parent
                width: 60
                height: 4
                radius: 3
                color: Colors.or_gray3
                opacity: splitHandle.pressed ? 0.9 : (splitHandle.hovered ? 0.7 : 0.5)
            }
            HoverHandler {
                cursorShape: Qt.SplitVCursor
            }
        }

        Loader {
            id: fftLoader
            objectName: "fftLoader"
            visible: analysisRoot.fftShown
            SplitView.preferredHeight: 300
            SplitView.minimumHeight: 200
            active: false
            // The pane's properties are required, so they go in with the source.
            function sync() {
                if (analysisRoot.fftShown && !active) {
                    setSource("FFTWidget.qml", {
                        fftSource: analysisRoot.backend,
                        badSensors: analysisRoot.backend.badSensors,
                        logLabel: "Analysis",
                        initialVertMin: analysisRoot.fftVertMin,
                        initialVertMax: analysisRoot.fftVertMax
                    })
                    active = true
                } else if (!analysisRoot.fftShown && active) {
                    active = false
                    source = ""
                }
            }
            Connections {
                target: analysisRoot
                function onFftShownChanged() { fftLoader.sync() }
            }
            Connections {
                target: fftLoader.item
                ignoreUnknownSignals: true
                function onVertRangeEdited(vertMin, vertMax) {
                    analysisRoot.fftVertMin = vertMin
                    analysisRoot.fftVertMax = vertMax
                }
            }
        }

        VantrelWidgetHolder {
            id: timeSeriesPane
            objectName: "timeSeriesPane"
            anchors.left: undefined
            anchors.right: undefined
            visible: analysisRoot.timeSeriesShown
            SplitView.fillHeight: true
            SplitView.minimumHeight: 200
            widgetLabel: qsTr("Time\nSeries")
            toolbarEnabled: analysisRoot.backend && analysisRoot.backend.numChannels > 0

            toolbarContent: [
                VantrelLabel {
                    text: qsTr("Spacing")
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                },
                IncDecStack {
                    objectName: "spacingStack"
                    height: 40
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    increaseEnabled: graphArea.graphSpacing < 8
                    decreaseEnabled: graphArea.graphSpacing > 1
                    onIncrease: graphArea.graphSpacing = graphArea.graphSpacing + 1
                    onDecrease: graphArea.graphSpacing = graphArea.graphSpacing - 1
                },
                DividerSingle {},
                ScalingControl {
                    objectName: "scalingControl"
                    scalingModel: analysisRoot.backend ? analysisRoot.backend.scalingModel : null
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                },
                DividerDouble {},
                VantrelLabel {
                    text: qsTr("Step")
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                },
                VantrelLabel {
                    objectName: "windowWidthLabel"
                    width: 30
                    horizontalAlignment: Text.AlignHCenter
                    text: (horzRange.second.value - horzRange.first.value).toFixed(1) + "\nsec"
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                },
                ArrowLeftRightStack {
                    objectName: "stepArrows"
                    height: 20
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    leftEnabled: horzRange.first.value !== 0
                    rightEnabled: analysisRoot.backend && horzRange.second.value !== analysisRoot.backend.recordingLength
                    onLeftPress: {
                        graphArea.shiftRange(-(horzRange.second.value - horzRange.first.value))
                        graphArea.loadSeries()
                    }
                    onRightPress: {
                        graphArea.shiftRange(horzRange.second.value - horzRange.first.value)
                        graphArea.loadSeries()
                    }
                },
                DividerSingle {},
                ToolbarIcon {
                    objectName: "axisSettingsIcon"
                    iconSource: "icons/ScalingIcon.svg"
                    iconColor: axisSettingsLoader.active ? Colors.or_teal : "white"
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    onClicked: graphArea.openAxisSettings()
                },
                DividerSingle {},
                ToolbarIcon {
                    objectName: "eventManagerIcon"
                    iconSource: "icons/Ticket.svg"
                    iconColor: eventManagerLoader.active ? Colors.or_teal : "white"
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    onClicked: eventManagerLoader.active = true
                }
            ]

            Item {
                id: graphArea
                objectName: "graphArea"

                readonly property int minMajorGridHeight: 20
                readonly property int maxMajorGridHeight: 200
                property real majorGridHeight: (analysisRoot.backend && analysisRoot.backend.majorGridHeight) || 20
                property int graphSpacing: (analysisRoot.backend && analysisRoot.backend.graphSpacing) || 1
                property bool verticalMajorGridEnable: true
                property bool verticalMinorGridEnable: true
                property bool horizontalMajorGridEnable: true
                property bool horizontalMinorGridEnable: true
                readonly property bool increaseMajorGridEnabled: majorGridHeight < maxMajorGridHeight
                readonly property bool decreaseMajorGridEnabled: majorGridHeight > minMajorGridHeight

                readonly property int numSelected: analysisRoot.backend && analysisRoot.backend.numSelectedChannels
                                                   ? analysisRoot.backend.numSelectedChannels : 0
                readonly property real graphWidth: Math.max(0, width - labelColumn.width)
                readonly property real graphHeight: Math.max(timeSeriesPane.contentHeight,
                                                             (numSelected + 1) * graphSpacing * majorGridHeight)
                readonly property real verticalSpan: majorGridHeight > 0 ? graphHeight / majorGridHeight : 0
                readonly property real windowStart: horzRange.first.value
                readonly property real windowEnd: horzRange.second.value
                // The value axis in grid units, 0 at the top of the graph.
                readonly property real valueTop: majorGridHeight > 0 ? -scrollY / majorGridHeight : 0
                readonly property real valueBottom: majorGridHeight > 0 ? -(scrollY + viewHeight) / majorGridHeight : -1
                readonly property real tickInterval: tickIntervalFor(windowEnd - windowStart)

                // The holder's flickable: only the visible part of the graph is drawn.
                property Item scroller: null
                readonly property real scrollY: scroller ? Math.max(0, Math.min(scroller.contentY, graphHeight - viewHeight)) : 0
                readonly property real viewHeight: Math.min(timeSeriesPane.contentHeight, graphHeight)

                // A file may hold any number of channels: only the rows in view have
                // a series, series[k] drawing row firstRow + k, moved on as the view scrolls.
                property var series: []
                property int seriesWanted: 0
                readonly property real rowHeight: graphSpacing * majorGridHeight
                readonly property int rowsInView: rowHeight > 0 ? Math.max(0, Math.ceil(viewHeight / rowHeight) + 2) : 0
                readonly property int firstRow: rowHeight > 0
                                                ? Math.max(0, Math.min(Math.floor(scrollY / rowHeight) - 1,
                                                                       seriesWanted - series.length))
                                                : 0
                // The shown channels' names, taken from the backend once per change.
                readonly property var channelNames: analysisRoot.backend && analysisRoot.backend.channelNames
                                                    ? analysisRoot.backend.channelNames : []
                readonly property int labelFirstRow: rowHeight > 0
                                                     ? Math.max(0, Math.min(Math.floor(scrollY / rowHeight) - 1,
                                                                            channelNames.length - rowsInView))
                                                     : 0
                property var markerTimes: []
                readonly property var timeAxis: axisX
                readonly property var valueAxis: axisY
                readonly property var channelMenu: channelMenu
                readonly property var addEventMenu: addEventMenu
                readonly property var removeEventMenu: removeEventMenu

                width: timeSeriesPane.contentWidth
                height: graphHeight

                function tickIntervalFor(range) {
                    if (!(range > 0))
                        return 1
                    const rough = range / 10
                    const mag = Math.pow(10, Math.floor(Math.log10(rough)))
                    const n = rough / mag
                    if (n < 1.5)
                        return mag
                    if (n < 3.5)
                        return 2 * mag
                    if (n < 7.5)
                        return 5 * mag
                    return 10 * mag
                }

                function addNumSeries(num) {
                    for (let i = series.length - 1; i >= 0; --i)
                        chart.removeSeries(series[i])
                    chart.removeAllSeries()
                    const created = []
                    for (let k = 0; k < num; ++k) {
                        const s = chart.createSeries(ChartView.SeriesTypeLine, "Dynamic Series", axisX, axisY)
                        s.width = 2.0
                        s.color = Colors.or_blue
                        // Drawn through OpenGL: the painter takes several times as
                        // long to redraw tens of long series on every span step.
                        s.useOpenGL = true
                        created.push(s)
                    }
                    series = created
                    bindAxes()
                }

                // Charts sets the axes' ranges itself when series are attached, and an
                // unchanged binding is never written again: bind anew after every rebuild.
                function bindAxes() {
                    axisX.min = Qt.binding(() => graphArea.windowStart)
                    axisX.max = Qt.binding(() => graphArea.windowEnd)
                    axisY.min = Qt.binding(() => graphArea.valueBottom)
                    axisY.max = Qt.binding(() => graphArea.valueTop)
                }

                function loadSeries(reloadFFT) {
                    const b = analysisRoot.backend
                    if (!b || !b.updateSeries)
                        return
                    const w = Math.floor(graphWidth)
                    for (let i = 0; i < series.length; ++i)
                        b.updateSeries(series[i], firstRow + i, axisX.min, axisX.max, w)
                    if (reloadFFT === true)
                        b.reloadFFT()
                }

                function checkSeries() {
                    const b = analysisRoot.backend
                    if (!b || !b.checkSeries)
                        return
                    for (let i = 0; i < series.length; ++i)
                        b.checkSeries(series[i], firstRow + i)
                }

                function rebuild(num) {
                    seriesWanted = num
                    addNumSeries(Math.min(num, rowsInView))
                    loadSeries(false)
                }

                function snapValue(val) {
                    return Math.round(val / 0.5) * 0.5
                }

                function shiftRange(delta) {
                    const length = analysisRoot.backend.recordingLength
                    const span = horzRange.second.value - horzRange.first.value
                    let start = horzRange.first.value + delta
                    if (start < 0)
                        start = 0
                    else if (start + span > length)
                        start = length - span
                    if (delta >= 0) {
                        horzRange.second.value = start + span
                        horzRange.first.value = start
                    } else {
                        horzRange.first.value = start
                        horzRange.second.value = start + span
                    }
                }

                function setWindow(start, end) {
                    if (start >= horzRange.first.value) {
                        horzRange.second.value = end
                        horzRange.first.value = start
                    } else {
                        horzRange.first.value = start
                        horzRange.second.value = end
                    }
                }

                function resetWindow() {
                    const length = analysisRoot.backend && analysisRoot.backend.recordingLength
                                   ? analysisRoot.backend.recordingLength : 0
                    horzRange.first.value = 0
                    horzRange.second.value = Math.min(length, 10)
                }

                // A file may put any number of events in the window: markers closer
                // than a pixel share one item, so the items never outnumber the columns.
                function updateMarkers() {
                    const b = analysisRoot.backend
                    const columns = Math.max(1, Math.floor(graphWidth))
                    markerTimes = b && b.eventMarkerTimes ? b.eventMarkerTimes(windowStart, windowEnd, columns) : []
                }

                // The marker within reach of x on the graph (the nearest), else -1.
                readonly property real markerReach: 8
                function markerNear(x) {
                    const range = windowEnd - windowStart
                    if (!(range > 0) || graphItem.width <= 0 || markerTimes.length === 0)
                        return -1
                    const t = windowStart + x / graphItem.width * range
                    let lo = 0, hi = markerTimes.length
                    while (lo < hi) {
                        const mid = (lo + hi) >> 1
                        if (markerTimes[mid] < t)
                            lo = mid + 1
                        else
                            hi = mid
                    }
                    let best = -1, bestDistance = markerReach
                    for (const i of [lo - 1, lo]) {
                        if (i < 0 || i >= markerTimes.length)
                            continue
                        const distance = Math.abs((markerTimes[i] - windowStart) / range * graphItem.width - x)
                        if (distance <= bestDistance) {
                            best = i
                            bestDistance = distance
                        }
                    }
                    return best
                }

                function openAxisSettings() {
                    axisSettingsLoader.setSource("AxisSettingsDialog.qml", {
                        verticalMajorGridEnable: verticalMajorGridEnable,
                        verticalMinorGridEnable: verticalMinorGridEnable,
                        horizontalMajorGridEnable: horizontalMajorGridEnable,
                        horizontalMinorGridEnable: horizontalMinorGridEnable,
                        allowIncreaseScale: increaseMajorGridEnabled,
                        allowDecreaseScale: decreaseMajorGridEnabled
                    })
                    axisSettingsLoader.active = true
                }

                function scaleGrid(increase) {
                    majorGridHeight = increase ? majorGridHeight * 2 : majorGridHeight / 2
                }

                onGraphSpacingChanged: {
                    if (analysisRoot.backend && analysisRoot.backend.setGraphSpacing)
                        analysisRoot.backend.setGraphSpacing(graphSpacing)
                }
                onMajorGridHeightChanged: {
                    if (analysisRoot.backend && analysisRoot.backend.setMajorGridHeight)
                        analysisRoot.backend.setMajorGridHeight(majorGridHeight)
                }
                onGraphWidthChanged: {
                    if (ready) {
                        loadSeries(false)
                        updateMarkers()
                    }
                }
                onFirstRowChanged: {
                    if (ready)
                        loadSeries(false)
                }
                onRowsInViewChanged: {
                    if (ready && Math.min(seriesWanted, rowsInView) !== series.length)
                        rebuild(seriesWanted)
                }
                onWindowStartChanged: updateMarkers()
                onWindowEndChanged: updateMarkers()

                property bool ready: false
                Component.onCompleted: {
                    for (let p = parent; p; p = p.parent) {
                        if (p.objectName === "contentFlickable") {
                            scroller = p
                            break
                        }
                    }
                    resetWindow()
                    rebuild(analysisRoot.backend && analysisRoot.backend.numChannels
                            ? analysisRoot.backend.numChannels : 0)
                    updateMarkers()
                    ready = true
                }

                Connections {
                    target: analysisRoot.backend
                    ignoreUnknownSignals: true
                    function onNumChannelsChanged() { graphArea.rebuild(analysisRoot.backend.numChannels) }
                    function onNumSelectedChannelsChanged() { graphArea.rebuild(analysisRoot.backend.numSelectedChannels) }
                    function onGraphSpacingChanged() { graphArea.loadSeries(false) }
                    function onScalingChanged() { graphArea.loadSeries(false) }
                    function onFilteringChanged() { graphArea.loadSeries(true) }
                    function onDenoiseChanged() { graphArea.loadSeries(true) }
                    function onEventTimesChanged() { graphArea.updateMarkers() }
                    function onFileLoadedChanged(loaded) {
                        if (loaded) {
                            graphArea.resetWindow()
                            graphArea.loadSeries()
                        }
                    }
                }
                Connections {
                    target: (analysisRoot.backend && analysisRoot.backend.badSensors) || null
                    ignoreUnknownSignals: true
                    function onSensorBadChanged() { graphArea.checkSeries() }
                }

                Rectangle {
                    id: labelColumn
                    objectName: "labelColumn"
                    width: 120
                    height: parent.height
                    color: Colors.or_gray3

                    // A file may name any number of channels: labels only for the
                    // rows in view, each item taking another row's name as the view
                    // scrolls, placed on its row's baseline as its trace is.
                    Repeater {
                        id: labelRows
                        objectName: "labelRows"
                        model: Math.min(graphArea.rowsInView, graphArea.channelNames.length)
                        delegate: VantrelText {
                            id: channelLabel
                            required property int index
                            readonly property int row: graphArea.labelFirstRow + index
                            readonly property string channelName: graphArea.channelNames[row] ?? ""
                            readonly property int sensorNumber: analysisRoot.backend.getSensorNumber(channelName)
                            objectName: "channelLabel_" + row
                            width: Math.min(implicitWidth, labelColumn.width - 10)
                            // A name from the file: its controls shown, its length bounded.
                            text: OutsideText.shown(channelName, 64)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 14
                            color: Colors.or_darkblue
                            anchors.right: parent.right
                            anchors.rightMargin: 5
                            y: (row + 1) * graphArea.rowHeight - height / 2

                            MouseArea {
                                anchors.fill: parent
                                acceptedButtons: Qt.RightButton
                                // Channels without a sensor have nothing to mark.
                                enabled: channelLabel.sensorNumber > 0
                                onClicked: {
                                    const bad = analysisRoot.backend.badSensors.isSensorMarkedAsBad(channelLabel.sensorNumber)
                                    channelMenu.sensorNumber = channelLabel.sensorNumber
                                    channelMenu.sensorBad = bad
                                    channelMenu.popup()
                                }
                            }
                        }
                    }
                }

                Item {
                    id: graphItem
                    objectName: "graph"
                    x: labelColumn.width
                    width: graphArea.graphWidth
                    height: graphArea.graphHeight

                    Item {
                        anchors.fill: parent
                        clip: true

                        // Charts keeps a small inset around its plot area even with no
                        // margins; the item is grown by it so the plot area is the graph.
                        ChartView {
                            id: chart
                            objectName: "chart"

                            property real insetLeft: 0
                            property real insetTop: 0
                            property real insetRight: 0
                            property real insetBottom: 0

                            x: -insetLeft
                            y: graphArea.scrollY - insetTop
                            width: parent.width + insetLeft + insetRight
                            height: graphArea.viewHeight + insetTop + insetBottom
                            // Measured after the layout has settled, not inside it.
                            function measureInsets() {
                                if (plotArea.width <= 0 || plotArea.height <= 0)
                                    return
                                const l = plotArea.x, t = plotArea.y
                                const r = width - plotArea.x - plotArea.width
                                const b = height - plotArea.y - plotArea.height
                                if (Math.abs(l - insetLeft) + Math.abs(t - insetTop) + Math.abs(r - insetRight)
                                        + Math.abs(b - insetBottom) < 0.01)
                                    return
                                insetLeft = l
                                insetTop = t
                                insetRight = r
                                insetBottom = b
                            }
                            onPlotAreaChanged: Qt.callLater(measureInsets)
                            legend.visible: false
                            margins.top: 0
                            margins.bottom: 0
                            margins.left: 0
                            margins.right: 0
                            backgroundRoundness: 0
                            dropShadowEnabled: false
                            backgroundColor: Colors.or_gray4
                            plotAreaColor: Colors.or_gray4
                            antialiasing: false

                            ValueAxis {
                                id: axisX
                                objectName: "axisX"
                                min: graphArea.windowStart
                                max: graphArea.windowEnd
                                labelsVisible: false
                                lineVisible: false
                                titleVisible: false
                                gridLineColor: "#969696"
                                minorGridLineColor: "#D2D2D2"
                                minorTickCount: 1
                                tickType: ValueAxis.TicksDynamic
                                tickInterval: graphArea.tickInterval
                                tickAnchor: 0
                                gridVisible: graphArea.horizontalMajorGridEnable
                                minorGridVisible: graphArea.horizontalMinorGridEnable
                            }
                            ValueAxis {
                                id: axisY
                                objectName: "axisY"
                                max: graphArea.valueTop
                                min: graphArea.valueBottom
                                labelsVisible: false
                                lineVisible: false
                                titleVisible: false
                                gridLineColor: "#969696"
                                minorGridLineColor: "#D2D2D2"
                                minorTickCount: 1
                                tickType: ValueAxis.TicksDynamic
                                tickInterval: 1
                                tickAnchor: 0
                                gridVisible: graphArea.verticalMajorGridEnable
                                minorGridVisible: graphArea.verticalMinorGridEnable
                            }
                        }
                    }

                    MouseArea {
                        id: graphClickArea
                        objectName: "graphClickArea"
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        enabled: analysisRoot.backend && analysisRoot.backend.numChannels > 0
                        // One area for the graph and its markers: a click near a marker
                        // offers to remove it, elsewhere to add an event.
                        hoverEnabled: true
                        cursorShape: containsMouse && graphArea.markerNear(mouseX) >= 0 ? Qt.PointingHandCursor
                                                                                        : Qt.ArrowCursor
                        onClicked: function (mouse) {
                            const range = graphArea.windowEnd - graphArea.windowStart
                            if (range <= 0 || graphItem.width <= 0)
                                return
                            const near = graphArea.markerNear(mouse.x)
                            if (near >= 0) {
                                removeEventMenu.eventTime = graphArea.markerTimes[near]
                                removeEventMenu.popup()
                                return
                            }
                            addEventMenu.eventTime = graphArea.windowStart + (mouse.x / graphItem.width) * range
                            addEventMenu.popup()
                        }
                    }

                    Repeater {
                        model: graphArea.markerTimes
                        delegate: Item {
                            id: marker
                            required property real modelData
                            readonly property real centre: (modelData - graphArea.windowStart)
                                                           / (graphArea.windowEnd - graphArea.windowStart) * graphItem.width
                            objectName: "eventMarker"
                            x: centre - 2
                            width: 5
                            height: graphItem.height

                            Rectangle {
                                anchors.fill: parent
                                color: Colors.or_red_console
                                opacity: 0.35
                                antialiasing: false
                            }
                            Rectangle {
                                x: 2
                                width: 1
                                height: parent.height
                                color: Colors.or_red_console
                                antialiasing: false
                            }
                        }
                    }
                }

                VantrelMenu {
                    id: channelMenu
                    objectName: "channelMenu"
                    property int sensorNumber: 0
                    property bool sensorBad: false
                    ChannelMenuItem {
                        objectName: "channelMenuItem"
                        text: (channelMenu.sensorBad ? "Clear Bad [s" : "Mark as Bad [s") + channelMenu.sensorNumber + "]"
                        onTriggered: {
                            analysisRoot.backend.badSensors.setSensorBad(channelMenu.sensorNumber, !channelMenu.sensorBad)
                            graphArea.checkSeries()
                        }
                    }
                }

                VantrelMenu {
                    id: addEventMenu
                    objectName: "addEventMenu"
                    property real eventTime: 0
                    EventMenuItem {
                        objectName: "addEventItem"
                        text: qsTr("Add Event")
                        onTriggered: analysisRoot.backend.addEventAtTime(addEventMenu.eventTime)
                    }
                }

                VantrelMenu {
                    id: removeEventMenu
                    objectName: "removeEventMenu"
                    property real eventTime: 0
                    EventMenuItem {
                        objectName: "removeEventItem"
                        text: qsTr("Remove Event")
                        onTriggered: analysisRoot.backend.removeEventAtTime(removeEventMenu.eventTime)
                    }
                }
            }

            footerContent: [
                Item {
                    id: ruler
                    objectName: "ruler"
                    y: 2
                    x: horzRange.x
                    width: parent ? parent.width - x : 0
                    height: 14

                    readonly property var values: {
                        const ti = graphArea.tickInterval
                        const min = graphArea.windowStart, max = graphArea.windowEnd
                        const list = []
                        if (ti <= 0 || max <= min)
                            return list
                        for (let v = Math.ceil(min / ti) * ti; v <= max + ti * 1e-6; v += ti)
                            list.push(v)
                        return list
                    }

                    Repeater {
                        model: ruler.values
                        delegate: Text {
                            required property real modelData
                            readonly property real span: graphArea.windowEnd - graphArea.windowStart
                            objectName: "rulerLabel"
                            text: graphArea.tickInterval < 1 ? modelData.toFixed(1) : Math.round(modelData).toString()
                            font.family: "Montserrat"
                            font.pixelSize: 11
                            color: "white"
                            anchors.verticalCenter: parent.verticalCenter
                            x: (modelData - graphArea.windowStart) / span * ruler.width - width / 2
                            visible: x + width <= ruler.width
                        }
                    }
                },
                RangeSlider {
                    id: horzRange
                    objectName: "horzRange"
                    property bool spanDragging: false
                    width: graphArea.graphWidth - 10
                    anchors.right: parent ? parent.right : undefined
                    anchors.rightMargin: 10
                    anchors.bottom: parent ? parent.bottom : undefined
                    anchors.bottomMargin: 4
                    from: 0
                    to: analysisRoot.backend && analysisRoot.backend.recordingLength
                        ? analysisRoot.backend.recordingLength : 0
                    stepSize: 0.5
                    snapMode: RangeSlider.SnapAlways
                    padding: 4

                    first.onPressedChanged: if (!first.pressed) graphArea.loadSeries()
                    second.onPressedChanged: if (!second.pressed) graphArea.loadSeries()

                    background: Rectangle {
                        x: horzRange.leftPadding
                        y: horzRange.topPadding + horzRange.availableHeight / 2 - height / 2
                        implicitWidth: 200
                        implicitHeight: 3
                        width: horzRange.availableWidth
                        height: 3
                        radius: 1.5
                        color: Colors.or_gray3

                        Rectangle {
                            x: horzRange.first.visualPosition * parent.width
                            width: horzRange.second.visualPosition * parent.width - x
                            height: parent.height
                            color: Colors.or_blue
                            radius: 1.5
                        }
                    }

                    first.handle: Rectangle {
                        objectName: "firstHandle"
                        x: horzRange.leftPadding + horzRange.first.visualPosition * (horzRange.availableWidth - width)
                        y: horzRange.topPadding + horzRange.availableHeight / 2 - height / 2
                        implicitWidth: 8
                        implicitHeight: 22
                        radius: 4
                        color: horzRange.first.pressed ? Colors.or_darkblue : Colors.or_gray3
                        border.color: "#bdbebf"

                        ToolTip {
                            objectName: "firstTip"
                            parent: horzRange.first.handle
                            visible: horzRange.first.pressed || horzRange.spanDragging
                            text: horzRange.first.value.toFixed(1) + " sec"
                        }
                    }

                    second.handle: Rectangle {
                        objectName: "secondHandle"
                        x: horzRange.leftPadding + horzRange.second.visualPosition * (horzRange.availableWidth - width)
                        y: horzRange.topPadding + horzRange.availableHeight / 2 - height / 2
                        implicitWidth: 8
                        implicitHeight: 22
                        radius: 4
                        color: horzRange.second.pressed ? Colors.or_darkblue : Colors.or_gray3
                        border.color: "#bdbebf"

                        ToolTip {
                            objectName: "secondTip"
                            parent: horzRange.second.handle
                            visible: horzRange.second.pressed || horzRange.spanDragging
                            text: horzRange.second.value.toFixed(1) + " sec"
                        }
                    }

                    MouseArea {
                        id: spanGrip
                        objectName: "spanGrip"
                        property real x0: 0
                        property real s0: 0
                        property real e0: 0
                        // Between the handles, from the values rather than the handles' own geometry.
                        readonly property real travel: horzRange.availableWidth - 8
                        x: horzRange.leftPadding + horzRange.first.visualPosition * travel + 8
                        width: Math.max(0, (horzRange.second.visualPosition - horzRange.first.visualPosition) * travel - 8)
                        height: 22
                        anchors.verticalCenter: parent.verticalCenter
                        preventStealing: true
                        onPressed: function (mouse) {
                            x0 = mapToItem(horzRange, mouse.x, mouse.y).x
                            s0 = horzRange.first.value
                            e0 = horzRange.second.value
                            horzRange.spanDragging = true
                        }
                        onReleased: horzRange.spanDragging = false
                        onCanceled: horzRange.spanDragging = false
                        onPositionChanged: function (mouse) {
                            const length = analysisRoot.backend.recordingLength
                            const x = mapToItem(horzRange, mouse.x, mouse.y).x
                            const delta = (x - x0) / horzRange.width * (horzRange.to - horzRange.from)
                            const start = graphArea.snapValue(s0 + delta)
                            const end = graphArea.snapValue(e0 + delta)
                            const d = end - start
                            if (start >= 0 && end <= length)
                                graphArea.setWindow(start, end)
                            else if (end > length)
                                graphArea.setWindow(length - d, length)
                            else
                                graphArea.setWindow(0, d)
                            graphArea.loadSeries()
                        }
                    }
                }
            ]
        }

        Loader {
            id: epochLoader
            objectName: "epochLoader"
            visible: analysisRoot.epochShown
            active: analysisRoot.epochShown
            SplitView.preferredHeight: 300
            SplitView.minimumHeight: 200
            sourceComponent: Component {
                EpochViewWidget {
                    backend: analysisRoot.backend
                }
            }
        }

        Loader {
            id: averageLoader
            objectName: "averageLoader"
            visible: analysisRoot.averageShown
            active: analysisRoot.averageShown
            SplitView.preferredHeight: 300
            SplitView.minimumHeight: 200
            sourceComponent: Component {
                EpochAverageWidget {
                    backend: analysisRoot.backend
                }
            }
        }
    }

    // One layer per dialog, over the whole body; a dialog closes by switching its
    // loader off. A dialog that cannot be built closes again at once.
    Loader {
        id: channelSelectLoader
        objectName: "channelSelectLoader"
        anchors.fill: bodyBackground
        active: false
        source: "ChannelSelect.qml"
        onLoaded: item.availableChannels = analysisRoot.backend.availableChannels
        onStatusChanged: if (status === Loader.Error) active = false
    }
    Loader {
        id: filterLoader
        objectName: "filterLoader"
        anchors.fill: bodyBackground
        active: false
        source: "FilterSelect.qml"
        onLoaded: item.graphView = analysisRoot.backend
        onStatusChanged: if (status === Loader.Error) active = false
    }
    Loader {
        id: denoiseLoader
        objectName: "denoiseLoader"
        anchors.fill: bodyBackground
        active: false
        source: "Denoise.qml"
        onLoaded: item.backend = analysisRoot.backend
        onStatusChanged: if (status === Loader.Error) active = false
    }
    Loader {
        id: eventManagerLoader
        objectName: "eventManagerLoader"
        anchors.fill: bodyBackground
        active: false
        source: "EventManagerDialog.qml"
        onLoaded: item.backend = analysisRoot.backend
        onStatusChanged: if (status === Loader.Error) active = false
    }
    Loader {
        id: axisSettingsLoader
        objectName: "axisSettingsLoader"
        anchors.fill: bodyBackground
        active: false
        onLoaded: {
            item.allowIncreaseScale = Qt.binding(() => graphArea.increaseMajorGridEnabled)
            item.allowDecreaseScale = Qt.binding(() => graphArea.decreaseMajorGridEnabled)
        }
        onStatusChanged: if (status === Loader.Error) active = false

        Connections {
            target: axisSettingsLoader.item
            ignoreUnknownSignals: true
            function onUpdateVerticalMajorGridEnable(enable) { graphArea.verticalMajorGridEnable = enable }
            function onUpdateVerticalMinorGridEnable(enable) { graphArea.verticalMinorGridEnable = enable }
            function onUpdateHorizontalMajorGridEnable(enable) { graphArea.horizontalMajorGridEnable = enable }
            function onUpdateHorizontalMinorGridEnable(enable) { graphArea.horizontalMinorGridEnable = enable }
            function onUpdateGraphScale(increase) { graphArea.scaleGrid(increase) }
        }
    }
}
