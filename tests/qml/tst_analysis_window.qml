import QtQuick
import QtTest
import QtCharts
import Backend
import CustomStyles
import VantrelTest
import "pixels.js" as Pixels

// The analysis window on the system backend's own analysis backend, loaded with
// small recordings: frame, time-series pane, time window and event markers.
Item {
    id: applicationRoot

    property var analysisWindow: null
    property int windowCount: 0

    width: 200
    height: 100

    QtObject {
        id: vantrelTheme
        property font size12Font: Qt.font({ family: "Montserrat", pixelSize: 12 })
        property font size14Font: Qt.font({ family: "Montserrat", pixelSize: 14 })
        property font size16Label: Qt.font({ family: "Montserrat", pixelSize: 16 })
        property font size12Label: Qt.font({ family: "Montserrat", pixelSize: 12 })
    }

    Timer {
        id: recordTimer
        signal blink(bool on)
    }

    function showAnalysisWindow() {}
    function addDataVisWindow(list) {}
    function showRecorder() {}
    function showSettings() {}

    SignalSpy { id: updateSpy }

    TestCase {
        id: tc
        name: "AnalysisWindow"
        when: windowShown

        readonly property var backend: systemBackend.analysisBackend
        property var win: null

        function find(name, root) {
            return findChild(root || win.contentItem, name)
        }

        function openWindow() {
            const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/AnalysisWindow.qml")
            compare(component.status, Component.Ready, component.errorString())
            win = component.createObject(applicationRoot)
            verify(win)
            applicationRoot.analysisWindow = win
            win.show()
            tryVerify(() => win.active || win.visible)
            verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
            return win
        }

        function closeWindow() {
            if (win) {
                win.close()
                tryVerify(() => applicationRoot.analysisWindow === null)
                win = null
                wait(0)
            }
        }

        function load(seconds) {
            verify(analysisFixture.loadSystemRecording(seconds).length > 0)
            backend.clearEvents()
            backend.badSensors.setSensorBad(12, false)
        }

        function graphArea() { return find("graphArea") }

        // Counts the trace requests through the first series' point replacements.
        function watchRequests() {
            updateSpy.target = graphArea().series[0]
            updateSpy.signalName = "pointsReplaced"
            updateSpy.clear()
        }
        function slider() { return find("horzRange") }
        function windowRange() { return [slider().first.value, slider().second.value] }

        function init() {
            load(25)
        }

        function cleanup() {
            closeWindow()
        }

        function test_frame() {
            openWindow()
            compare(win.width, 1920)
            compare(win.height, 1080)
            compare(win.minimumWidth, 1276)
            compare(win.minimumHeight, 600)
            compare(win.title, "Analysis")
            compare(win.visible, true)

            const body = find("body")
            const tool = find("toolToolbar")
            const view = find("viewToolbar")
            const column = find("paneColumn")
            compare(body.y, 80)
            compare(tool.y - body.y, 10)
            compare(view.x, tool.x + tool.width + 10)
            compare(view.y + view.height, tool.y + tool.height)
            compare(column.x, 10)
            compare(column.y, view.y + view.height + 10)
            compare(column.width, win.width - 20)
            compare(column.y + column.height, win.height - 10)
            compare(tool.x, column.x)

            // Each toolbar is its icons with 3 px padding and 5 px spacing, nothing more.
            const toolbars = [[tool, "channelSelectIcon", "denoiseIcon", 3], [view, "timeSeriesIcon", "averageIcon", 4]]
            for (const [bar, first, last, count] of toolbars) {
                const firstIcon = find(first, bar)
                const lastIcon = find(last, bar)
                compare(firstIcon.mapToItem(bar, 0, 0), Qt.point(3, 3))
                compare(lastIcon.mapToItem(bar, lastIcon.width, lastIcon.height), Qt.point(bar.width - 3, bar.height - 3))
                compare(bar.width, count * firstIcon.width + (count - 1) * 5 + 2 * 3)
                compare(bar.height, firstIcon.height + 2 * 3)
            }

            // Initial state.
            compare(find("timeSeriesPane").visible, true)
            compare(find("fftLoader").visible, false)
            compare(find("epochLoader").item, null)
            compare(find("averageLoader").item, null)
            compare(win.fftVertMin, 1e-15)
            compare(win.fftVertMax, 1e-11)
        }

        function test_viewIconsFollowEventsAndEpochs() {
            openWindow()
            const epochIcon = find("epochIcon")
            const averageIcon = find("averageIcon")
            compare(backend.numEventsDetected, 0)
            compare(epochIcon.enabled, false)
            compare(averageIcon.enabled, false)
            mouseClick(epochIcon)
            compare(win.epochShown, false)

            const base = backend.eventModelBase
            base.addEvent(EventTypeWrapper.EventTypeTrigger)
            base.updateChannelName(0, "trig1")
            base.updateEventEnabled(0, true)
            tryVerify(() => backend.numEventsDetected > 0)
            compare(epochIcon.enabled, true)
            mouseClick(epochIcon)
            compare(win.epochShown, true)
            tryVerify(() => find("epochLoader").item !== null)

            backend.performEpoching(-100, 400, false, -100, -50)
            verify(backend.epochCount > 0)
            compare(averageIcon.enabled, true)
            mouseClick(averageIcon)
            tryVerify(() => find("averageLoader").item !== null)

            // Off destroys the pane; the time-series pane is only hidden.
            const pane = find("epochLoader").item
            mouseClick(epochIcon)
            compare(find("epochLoader").item, null)
            mouseClick(averageIcon)
            compare(find("averageLoader").item, null)
            const ts = find("timeSeriesPane")
            const seriesBefore = graphArea().series
            slider().second.value = 15
            slider().first.value = 5
            mouseClick(find("timeSeriesIcon"))
            compare(ts.visible, false)
            compare(find("paneColumn").visible, true)
            // Every pane off: the toolbars still work.
            mouseClick(find("timeSeriesIcon"))
            compare(ts.visible, true)
            compare(graphArea().series, seriesBefore)
            compare(windowRange(), [5, 15])
        }

        function test_fftRangeKeptByWindow() {
            openWindow()
            win.fftVertMin = 1e-14
            win.fftVertMax = 1e-12
            closeWindow()
            openWindow()
            compare(win.fftVertMin, 1e-15)
            compare(win.fftVertMax, 1e-11)
        }

        function test_dialogBlocksPanesAndToolbars() {
            openWindow()
            const loader = find("eventManagerLoader")
            const icon = find("eventManagerIcon")
            mouseClick(icon)
            tryVerify(() => loader.status === Loader.Ready)
            compare(loader.item.backend, backend)
            const tsIcon = find("timeSeriesIcon")
            mouseClick(tsIcon)
            compare(win.timeSeriesShown, true, "the toolbar below the dialog takes no click")
            mouseClick(find("channelSelectIcon"))
            compare(find("channelSelectLoader").active, false)
            // Closed from its own title bar.
            loader.active = false
            mouseClick(tsIcon)
            compare(win.timeSeriesShown, false)
        }

        function test_splitHandleGrip() {
            openWindow()
            const base = backend.eventModelBase
            base.addEvent(EventTypeWrapper.EventTypeTrigger)
            base.updateChannelName(0, "trig1")
            base.updateEventEnabled(0, true)
            win.epochShown = true
            // The handle between the two shown panes; a hidden pane's handle is hidden.
            const shownHandle = () => {
                const kids = find("paneColumn").children
                for (let i = 0; i < kids.length; ++i)
                    if (kids[i].objectName === "splitHandle" && kids[i].visible)
                        return kids[i]
                return null
            }
            tryVerify(() => shownHandle() !== null)
            const grip = shownHandle().children[0]
            compare(grip.width, 60)
            compare(grip.height, 4)
            compare(grip.radius, 3)
            compare(grip.color, Colors.or_gray3)
            compare(grip.opacity, 0.5)
            const handle = grip.parent
            const at = handle.mapToItem(win.contentItem, handle.width / 2, handle.height / 2)
            mousePress(win.contentItem, at.x, at.y)
            tryCompare(grip, "opacity", 0.9)
            mouseRelease(win.contentItem, at.x, at.y)
            mouseMove(win.contentItem, 5, 5)
            tryCompare(grip, "opacity", 0.5)
        }

        // ---- time series --------------------------------------------------

        function test_seriesFollowChannels() {
            openWindow()
            const area = graphArea()
            compare(area.series.length, backend.numChannels)
            compare(find("chart").count, backend.numChannels)
            const channels = backend.availableChannels
            channels.clearSelection()
            channels.moveChannelToSelected("bz", ["s1_bz", "s2_bz", "s3_bz"])
            channels.completeMoveChannelToSelected()
            channels.activateSelections()
            tryVerify(() => backend.numSelectedChannels === 3)
            compare(area.series.length, 3)
            compare(find("chart").count, 3)
            verify(area.series[0].count > 0, "the new series are filled")
        }

        // Charts resets the axes when series are attached: after every rebuild they
        // still show the pane's window and rows, so traces stay on their labels.
        function test_axesFollowThePaneAfterRebuilds() {
            openWindow()
            const area = graphArea()
            const chart = find("chart")
            const check = (when) => {
                compare(area.timeAxis.min, area.windowStart, when + ": time axis start")
                compare(area.timeAxis.max, area.windowEnd, when + ": time axis end")
                fuzzyCompare(area.valueAxis.max, -area.scrollY / area.majorGridHeight, 1e-9, when + ": value axis top")
                fuzzyCompare(area.valueAxis.min, -(area.scrollY + area.viewHeight) / area.majorGridHeight, 1e-9,
                             when + ": value axis bottom")
                verify(area.series.length > 0, when)
                for (let i = 0; i < area.series.length; ++i) {
                    verify(chart.axisX(area.series[i]) === area.timeAxis, when + ": series " + i)
                    verify(chart.axisY(area.series[i]) === area.valueAxis, when + ": series " + i)
                }
            }
            check("opened")
            const channels = backend.availableChannels
            channels.clearSelection()
            channels.moveChannelToSelected("bz", ["s1_bz", "s2_bz", "s3_bz"])
            channels.completeMoveChannelToSelected()
            channels.activateSelections()
            tryVerify(() => area.series.length === 3)
            check("three channels shown")
            load(6.3)
            tryVerify(() => area.windowEnd === 6.3)
            check("a new recording")
            analysisFixture.resetSystemBackend()
            load(25)
            // A series for each row in view.
            tryVerify(() => area.series.length === Math.min(backend.numChannels, area.rowsInView))
            check("loaded after a reset")
        }

        function test_spacing() {
            openWindow()
            const area = graphArea()
            const stack = find("spacingStack")
            backend.setGraphSpacing(1)
            compare(area.graphSpacing, 1)
            compare(stack.decreaseEnabled, false)
            compare(stack.increaseEnabled, true)
            watchRequests()
            stack.increase()
            compare(area.graphSpacing, 2)
            compare(backend.graphSpacing, 2)
            compare(updateSpy.count, 1)
            area.graphSpacing = 8
            compare(backend.graphSpacing, 8)
            compare(updateSpy.count, 2)
            compare(stack.increaseEnabled, false)
            // Grid height needs no new data.
            area.majorGridHeight = 40
            compare(updateSpy.count, 2)
            area.majorGridHeight = 20
            backend.setGraphSpacing(1)
        }

        function test_noChannels() {
            openWindow()
            verify(graphArea().series.length > 0)
            analysisFixture.resetSystemBackend()
            compare(backend.numChannels, 0)
            compare(graphArea().series.length, 0)
            compare(find("chart").count, 0)
            compare(find("timeSeriesPane").toolbarEnabled, false)
            mouseClick(find("graph"), 100, 20, Qt.RightButton)
            wait(50)
            compare(graphArea().addEventMenu.opened, false)
        }

        function test_tickInterval_data() {
            return [
                { tag: "10 s", range: 10, ti: 1 },
                { tag: "3 s", range: 3, ti: 0.2 },
                { tag: "60 s", range: 60, ti: 5 },
                { tag: "0", range: 0, ti: 1 },
            ]
        }
        function test_tickInterval(data) {
            openWindow()
            fuzzyCompare(graphArea().tickIntervalFor(data.range), data.ti, 1e-12)
        }

        // The items made under the label column: the labels of the rows.
        function labelsMade() {
            let count = 0
            const walk = item => {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.objectName.startsWith("channelLabel_"))
                        ++count
                    walk(child)
                }
            }
            walk(find("labelColumn"))
            return count
        }

        // Scrolls the pane so that row `index` stands in the middle of the view.
        function scrollToRow(index) {
            const area = graphArea()
            area.scroller.contentY = Math.max(0, Math.min((index + 1) * area.rowHeight - area.viewHeight / 2,
                                                          area.graphHeight - area.viewHeight))
            wait(0)
        }

        // A file may name many thousands of channels, with names that hold
        // controls: labels and series are made for the rows in view only, the
        // labels reused as the view scrolls, and a name shows its controls.
        function test_manyChannelsMakeItemsOnlyForTheRowsInView() {
            // A line break and a bell in a name; listed by name, this one half
            // way down the list.
            const odd = "x10000\u0007\nab"
            verify(analysisFixture.loadSystemRecordingWithManyChannels(20000, odd).length > 0)
            compare(backend.numSelectedChannels, 20020)
            openWindow()
            const area = graphArea()
            const names = backend.channelNames
            const bound = area.rowsInView + 8
            verify(area.rowsInView > 10 && area.rowsInView < 100, "rows in view: " + area.rowsInView)
            verify(labelsMade() <= bound, labelsMade() + " labels made for " + area.rowsInView + " rows in view")
            verify(area.series.length <= area.rowsInView, area.series.length + " series")

            const oddRow = names.indexOf(odd)
            verify(oddRow > 10000, "row " + oddRow)
            scrollToRow(oddRow)
            const label = find("channelLabel_" + oddRow)
            verify(label, "the odd name's row has its label")
            compare(label.text, "x10000\\u0007\\nab")
            compare(label.lineCount, 1)
            verify(label.width <= find("labelColumn").width)
            verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
            grabImage(win.contentItem).save(testArtifactsDir + "/analysis-many-channels.png")
            // The labels' one rule, as it meets a bidirectional override and a long name.
            compare(OutsideText.shown("a\u202Eb\nc", 64), "a\\u202Eb\\nc")
            compare(OutsideText.shown("x".repeat(5000), 64), "x".repeat(64) + "\u2026[4936 more characters]")

            // The last rows: their labels on their baselines and their traces drawn.
            const last = names.length - 1
            scrollToRow(last)
            tryVerify(() => find("channelLabel_" + last) !== null)
            const lastLabel = find("channelLabel_" + last)
            compare(lastLabel.text, names[last])
            const labelY = lastLabel.mapToItem(find("labelColumn"), 0, lastLabel.height / 2).y
            fuzzyCompare(labelY, (last + 1) * area.rowHeight, 0.5)
            verify(labelsMade() <= bound, labelsMade() + " labels made after scrolling")
            verify(area.series.length <= area.rowsInView)
            compare(area.firstRow + area.series.length, names.length, "the series reach the last row")
            verify(area.series[area.series.length - 1].count > 0, "the last row's trace is drawn")
            verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
            grabImage(win.contentItem).save(testArtifactsDir + "/analysis-many-channels-end.png")
        }

        function test_geometryAndScroll() {
            openWindow()
            const area = graphArea()
            backend.setGraphSpacing(2)
            area.majorGridHeight = 20
            // 20 shown channels of the fixture: (20 + 1) * 2 * 20 = 840 px.
            compare(backend.numSelectedChannels, 20)
            compare(area.graphHeight, Math.max(find("timeSeriesPane").contentHeight, 840))
            const chart = find("chart")
            // The plot area is the graph: Charts' own inset lies outside it.
            const graph = find("graph")
            tryCompare(chart, "x", -chart.plotArea.x)
            compare(chart.x + chart.plotArea.x, 0)
            compare(chart.y + chart.plotArea.y, area.scrollY)
            compare(chart.plotArea.width, graph.width)
            compare(chart.plotArea.height, area.viewHeight)
            // Labels on their baselines.
            for (let i = 0; i < 3; ++i) {
                const label = find("channelLabel_" + i)
                compare(label.mapToItem(find("labelColumn"), 0, label.height / 2).y, (i + 1) * 2 * 20)
            }
            backend.setGraphSpacing(1)
        }

        function test_tallGraphScrolls() {
            openWindow()
            const area = graphArea()
            win.height = 700
            backend.setGraphSpacing(4)
            area.majorGridHeight = 40
            // 21 * 4 * 40 = 3360 px, far more than is visible.
            compare(area.graphHeight, 3360)
            compare(area.verticalSpan, 84)
            const chart = find("chart")
            verify(chart.height < area.graphHeight)
            area.scroller.contentY = 1300
            compare(area.scrollY, 1300)
            tryCompare(chart, "y", 1300 - chart.plotArea.y)
            fuzzyCompare(area.valueAxis.max, -1300 / 40, 1e-9)
            // Channel 9's baseline: 10 * 4 * 40 = 1600 px, 300 px below the view's top.
            verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
            const label = find("channelLabel_9")
            const mid = label.mapToItem(win.contentItem, 0, label.height / 2).y
            const graph = find("graph")
            const image = grabImage(win.contentItem)
            const gx = graph.mapToItem(win.contentItem, 0, 0).x
            let found = false
            for (let x = gx + 5; x < gx + graph.width - 5 && !found; x += 3)
                for (let dy = -40; dy <= 40 && !found; ++dy)
                    if (Pixels.near(image.pixel(x, mid + dy), "#27637a", 12))
                        found = true
            verify(found, "channel 9's trace lies on its label's row")
            backend.setGraphSpacing(1)
            area.majorGridHeight = 20
        }

        function test_filteringReloadsTracesThenSpectra() {
            openWindow()
            const area = graphArea()
            watchRequests()
            backend.filteringChanged()
            compare(updateSpy.count, 1)
            backend.denoiseChanged()
            compare(updateSpy.count, 2)
            backend.scalingChanged()
            compare(updateSpy.count, 3)
            backend.eventTimesChanged()
            compare(updateSpy.count, 3, "events need no new traces")
        }

        function test_labelMenu() {
            openWindow()
            const names = backend.channelNames
            let index = -1
            for (let i = 0; i < names.length; ++i)
                if (backend.getSensorNumber(names[i]) === 12 || names[i] === "s8_bz")
                    index = i
            // The fixture's sensors are 1 to 8: use the last one's bz channel.
            index = names.indexOf("s8_bz")
            verify(index >= 0)
            const label = find("channelLabel_" + index)
            const menu = graphArea().channelMenu
            mouseClick(label, 5, 5, Qt.LeftButton)
            compare(menu.opened, false, "left clicks are ignored")
            mouseClick(label, 5, 5, Qt.RightButton)
            tryVerify(() => menu.opened)
            const item = menu.itemAt(0)
            compare(item.text, "Mark as Bad [s8]")
            item.triggered()
            menu.close()
            compare(backend.badSensors.isSensorMarkedAsBad(8), true)
            compare(graphArea().series[index].color, Qt.color("#b3151b"))
            mouseClick(label, 5, 5, Qt.RightButton)
            tryVerify(() => menu.opened)
            compare(menu.itemAt(0).text, "Clear Bad [s8]")
            menu.itemAt(0).triggered()
            menu.close()
            compare(backend.badSensors.isSensorMarkedAsBad(8), false)
            compare(graphArea().series[index].color, Qt.color("#27637a"))

            // A stimulus channel has no sensor: no menu.
            const stim = find("channelLabel_" + names.indexOf("trig1"))
            mouseClick(stim, 5, 5, Qt.RightButton)
            wait(50)
            compare(menu.opened, false)
        }

        function test_axisSettingsScale() {
            openWindow()
            const area = graphArea()
            area.majorGridHeight = 160
            area.scaleGrid(true)
            compare(area.majorGridHeight, 320)
            compare(area.increaseMajorGridEnabled, false)
            area.majorGridHeight = 30
            area.scaleGrid(false)
            compare(area.majorGridHeight, 15)
            compare(area.decreaseMajorGridEnabled, false)
            compare(backend.majorGridHeight, 15)
            area.majorGridHeight = 20
        }

        function test_gridSwitches() {
            openWindow()
            const area = graphArea()
            const x = area.timeAxis, y = area.valueAxis
            compare([x.gridVisible, x.minorGridVisible, y.gridVisible, y.minorGridVisible], [true, true, true, true])
            area.horizontalMajorGridEnable = false
            area.verticalMinorGridEnable = false
            compare([x.gridVisible, x.minorGridVisible, y.gridVisible, y.minorGridVisible], [false, true, true, false])
        }

        // ---- time window and markers ------------------------------------

        function test_shortRecording() {
            load(6.3)
            openWindow()
            compare(windowRange(), [0, 6.3])
            compare(find("windowWidthLabel").text, "6.3\nsec")
            const arrows = find("stepArrows")
            compare(arrows.leftEnabled, false)
            compare(arrows.rightEnabled, false)
        }

        function test_stepArrows() {
            openWindow()
            const arrows = find("stepArrows")
            compare(windowRange(), [0, 10])
            slider().second.value = 20
            slider().first.value = 10
            arrows.rightPress()
            compare(windowRange(), [15, 25])
            compare(arrows.rightEnabled, false)
            arrows.leftPress()
            compare(windowRange(), [5, 15])
            arrows.leftPress()
            compare(windowRange(), [0, 10])
            compare(arrows.leftEnabled, false)
        }

        function test_spanDrag() {
            load(100)
            openWindow()
            const s = slider()
            const grip = find("spanGrip")
            compare(windowRange(), [0, 10])
            watchRequests()
            const cx = grip.width / 2, cy = grip.height / 2
            mousePress(grip, cx, cy)
            mouseMove(grip, cx + s.width * 0.3, cy)
            compare(windowRange(), [30, 40])
            compare(updateSpy.count, 1, "a span drag requests on every move")
            mouseMove(grip, cx + s.width * 2, cy)
            compare(windowRange(), [90, 100])
            mouseMove(grip, cx - s.width * 3, cy)
            compare(windowRange(), [0, 10])
            mouseRelease(grip, cx - s.width * 3, cy)
            compare(updateSpy.count, 3)
        }

        function test_handleDragRequestsOnRelease() {
            load(100)
            openWindow()
            const s = slider()
            const handle = s.second.handle
            watchRequests()
            const hy = handle.height / 2
            mousePress(handle, 4, hy)
            mouseMove(handle, 4 + s.availableWidth * 0.073, hy)
            mouseMove(handle, 4 + s.availableWidth * 0.131, hy)
            compare(updateSpy.count, 0, "nothing while the handle is held")
            mouseRelease(handle, 4 + s.availableWidth * 0.131, hy)
            compare(updateSpy.count, 1)
            const end = s.second.value
            verify(end > 10)
            compare(end % 0.5, 0, "lands on a multiple of 0.5")
        }

        function test_ruler_data() {
            return [
                { tag: "0-10", start: 0, end: 10, first: "0", last: "9", count: 11 },
                { tag: "1.3-4.3", start: 1.3, end: 4.3, first: "1.4", last: "4.2", count: 15 },
            ]
        }
        function test_ruler(data) {
            openWindow()
            slider().first.value = 0
            slider().second.value = data.end
            slider().first.value = data.start
            const ruler = find("ruler")
            compare(ruler.values.length, data.count)
            const labels = []
            for (let i = 0; i < ruler.children.length; ++i) {
                const c = ruler.children[i]
                if (c.objectName === "rulerLabel")
                    labels.push(c)
            }
            labels.sort((a, b) => a.x - b.x)
            const shown = labels.filter(l => l.visible).map(l => l.text)
            compare(shown[0], data.first)
            compare(shown[shown.length - 1], data.last)
        }

        function test_zeroWidthWindow() {
            openWindow()
            backend.addEventAtTime(5.0)
            slider().second.value = 5
            slider().first.value = 5
            compare(find("ruler").values.length, 0)
            compare(graphArea().markerTimes.length, 0)
            mouseClick(find("graph"), 100, 20, Qt.RightButton)
            wait(50)
            compare(graphArea().addEventMenu.opened, false)
        }

        function test_markers() {
            openWindow()
            backend.addEventAtTime(0.0)
            backend.addEventAtTime(2.5)
            backend.addEventAtTime(10.0)
            backend.addEventAtTime(12.0)
            const area = graphArea()
            compare(area.markerTimes, [0, 2.5, 10])
            const graph = find("graph")
            verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
            const image = grabImage(win.contentItem)
            const origin = graph.mapToItem(win.contentItem, 0, 0)
            const row = origin.y + 10
            const reddish = c => { const p = Pixels.rgb(c); return p.r - p.g > 40 && p.r - p.b > 40 }
            for (const t of [0, 2.5, 10]) {
                const col = Math.floor(origin.x + t / 10 * graph.width)
                let hit = false
                for (let x = col - 2; x <= col + 1; ++x)
                    hit = hit || reddish(image.pixel(x, row))
                verify(hit, "marker at " + t + " is drawn")
            }
            // The line itself is opaque.
            const mid = Math.floor(origin.x + 0.25 * graph.width)
            Pixels.checkAny(tc, image, [[mid - 1, row], [mid, row], [mid + 1, row]], Colors.or_red_console,
                            "marker line", 12)

            // Right click near a marker removes it; elsewhere adds one.
            const markerX = 2.5 / 10 * graph.width
            mouseClick(graph, markerX + 6, 30, Qt.RightButton)
            const removeMenu = area.removeEventMenu
            tryVerify(() => removeMenu.opened)
            compare(removeMenu.eventTime, 2.5)
            removeMenu.itemAt(0).triggered()
            removeMenu.close()
            compare(backend.eventTimes.indexOf(2.5), -1)

            mouseClick(graph, graph.width * 0.7, 30, Qt.RightButton)
            const addMenu = area.addEventMenu
            tryVerify(() => addMenu.opened)
            fuzzyCompare(addMenu.eventTime, 7.0, 0.02)
            addMenu.itemAt(0).triggered()
            addMenu.close()
            verify(backend.eventTimes.some(t => Math.abs(t - 7.0) < 0.02))
        }

        // A file's trigger on every other sample: 100 000 events in the window.
        // Markers closer than a pixel share one item, so the items stay within the
        // graph's columns; each column holding events is drawn, a right click on one
        // removes its event, and a narrow window shows every event on its own.
        function test_denseEventsShareMarkers() {
            verify(analysisFixture.loadSystemRecordingWithDenseTrigger(200).length > 0)
            backend.clearEvents()
            openWindow()
            const base = backend.eventModelBase
            base.addEvent(EventTypeWrapper.EventTypeTrigger)
            base.updateChannelName(0, "trig1")
            base.updateEventEnabled(0, true)
            tryCompare(backend, "numEventsDetected", 100000, 30000)
            slider().second.value = 200
            slider().first.value = 0
            const area = graphArea()
            const graph = find("graph")
            const columns = Math.floor(graph.width)
            tryVerify(() => area.markerTimes.length > columns / 2)
            verify(area.markerTimes.length <= columns, area.markerTimes.length + " markers, " + columns + " columns")
            verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
            const markers = []
            for (let i = 0; i < graph.children.length; ++i)
                if (graph.children[i].objectName === "eventMarker")
                    markers.push(graph.children[i])
            compare(markers.length, area.markerTimes.length)

            // Events fill the window: the red lines run across the whole graph.
            const image = grabImage(win.contentItem)
            const origin = graph.mapToItem(win.contentItem, 0, 0)
            const reddish = c => { const p = Pixels.rgb(c); return p.r - p.g > 40 && p.r - p.b > 40 }
            for (const at of [0.1, 0.5, 0.9]) {
                const x = Math.floor(origin.x + at * graph.width)
                verify(reddish(image.pixel(x, origin.y + 10)), "marker drawn at " + at)
            }

            // A right click on a marker offers its event, which goes.
            const markerX = (area.markerTimes[100] - area.windowStart) / (area.windowEnd - area.windowStart) * graph.width
            mouseClick(graph, markerX, 30, Qt.RightButton)
            const removeMenu = area.removeEventMenu
            tryVerify(() => removeMenu.opened)
            const removed = removeMenu.eventTime
            compare(removed, area.markerTimes[100])
            removeMenu.itemAt(0).triggered()
            removeMenu.close()
            compare(backend.numEventsDetected, 99999)
            compare(backend.eventTimesBetween(removed, removed), [])

            // Half a second holds 250 events a few pixels apart: each has its marker.
            slider().second.value = 10.5
            slider().first.value = 10
            compare(windowRange(), [10, 10.5])
            compare(area.markerTimes.length, 250)
            compare(area.markerTimes, backend.eventTimesBetween(10, 10.5))
        }

        function test_newRecordingResetsWindow() {
            openWindow()
            slider().second.value = 20
            slider().first.value = 10
            load(6.3)
            compare(windowRange(), [0, 6.3])
            load(25)
            compare(windowRange(), [0, 10])
        }

        // Every pane and the event manager, saved for a look.
        function test_snapshot() {
            openWindow()
            const base = backend.eventModelBase
            base.addEvent(EventTypeWrapper.EventTypeTrigger)
            base.updateChannelName(0, "trig1")
            base.updateEventEnabled(0, true)
            backend.addEventByLabel("Digital Input")
            backend.addEventByLabel("Analog Input")
            backend.performEpoching(-100, 400, true, -100, -50)
            win.epochShown = true
            win.averageShown = true
            tryVerify(() => find("averageLoader").item !== null)
            verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
            wait(200)
            const a = graphArea()
            grabImage(win.contentItem).save(testArtifactsDir + "/analysis-window.png")
            mouseClick(find("eventManagerIcon"))
            tryVerify(() => find("eventManagerLoader").status === Loader.Ready)
            verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
            wait(200)
            grabImage(win.contentItem).save(testArtifactsDir + "/analysis-event-manager.png")
        }

        function test_channelNamesArePlain() {
            openWindow()
            const label = find("channelLabel_0")
            compare(label.textFormat, Text.PlainText)
        }
    }
}
