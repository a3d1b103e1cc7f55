import QtQuick
import QtQuick.Controls
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "../qml"
import "../qml/pixels.js" as Pixels
import "qrc:/orlentaworks/Backend/ui/content"

// The live window and its dialogs on the simulated system's real channels.
Item {
    id: root
    width: 400
    height: 300

    StandInTheme { id: vantrelTheme }

    // The header's recording clock, found by name as in the main window.
    Timer {
        id: recordTimer
        signal blink(bool on)
        running: false
    }

    // What the window and its header use of the main window.
    StandInHost {
        id: applicationRoot
        property int windowCount: 0
        property var dataVisWindows: []
        property int closeCalls: 0
        function closeDataVisWindow(dv) {
            ++closeCalls
            dv.destroy()
        }
        function addDataVisWindow(list) {}
        function showAnalysisWindow() {}
        function showRecorder() {}
        function showSettings() {}
    }

    Component {
        id: windowComponent
        DataVisualizerBody {}
    }

    TestCase {
        id: testCase
        name: "DataVisWindow"
        when: windowShown

        property var win: null

        function initTestCase() {
            tryVerify(() => systemBackend.numSensorsAvailable > 0, 30000, "the simulated system announced its sensors")
        }

        function makeWindow(sensors) {
            win = createTemporaryObject(windowComponent, applicationRoot, { sensorList: sensors || [] })
            verify(win)
            win.show()
            tryVerify(() => win.graphView.channelListModel.rowCount() > 0, 10000)
            return win
        }
        function child(name, from) {
            const found = findChild(from || win.contentItem, name)
            verify(found, name)
            return found
        }

        function test_titleAndChannels() {
            makeWindow()
            compare(win.title, "DataVis " + win.graphView.windowNum)
            verify(win.graphView.windowNum > 0)
            // Traces move: the labels' DC offsets are filled from live samples.
            tryVerify(() => {
                const m = win.graphView.channelListModel
                return m.rowCount() > 0 && String(m.data(m.index(0, 0), Qt.UserRole + 3)).length > 0
            }, 10000)
            win.contentItem.grabToImage(function (result) {
                result.saveToFile(testArtifactsDir + "/datavis-window.png")
            })
            wait(200)
        }

        // Dialog slots stack above the panes: the first open one at 11, a closed one at 9.
        function test_dialogStacking() {
            makeWindow()
            const channel = win.channelSelectSlot
            const filter = win.filterSelectSlot
            const denoise = win.denoiseSlot
            mouseClick(child("channelIcon"))
            tryCompare(channel, "status", Loader.Ready)
            compare(channel.z, 11)
            compare(child("channelIcon").iconColor, Qt.color(Colors.or_teal))
            filter.active = true
            tryCompare(filter, "status", Loader.Ready)
            compare(filter.z, 12)
            // Pressing the lower dialog's title bar raises it.
            channel.item.titleBarPressed()
            compare(channel.z, 13)
            channel.active = false
            compare(channel.z, 9)
            compare(child("channelIcon").iconColor, Qt.color("white"))
            compare(win.loaderList.length, 1)
            filter.active = false
            compare(win.loaderList.length, 0)
            compare(win.maxZ, 10)
            denoise.active = true
            tryCompare(denoise, "status", Loader.Ready)
            compare(denoise.z, 11)
            denoise.active = false
        }

        function test_panesToggle() {
            makeWindow()
            const ts = win.timeSeriesPane
            const count = win.graphView.channelListModel.rowCount()
            mouseClick(child("timeSeriesIcon"))
            compare(ts.visible, false)
            compare(child("timeSeriesIcon").iconColor, Qt.color("white"))
            mouseClick(child("timeSeriesIcon"))
            compare(ts.visible, true)
            compare(win.graphView.channelListModel.rowCount(), count)
            compare(child("fftIcon").iconColor, Qt.color("white"))
            mouseClick(child("fftIcon"))
            tryCompare(win.fftSlot, "status", Loader.Ready)
            compare(child("fftIcon").iconColor, Qt.color(Colors.or_teal))
        }

        // The window keeps the spectrum pane's vertical range across re-creation.
        function test_fftRangeSurvivesThePane() {
            makeWindow()
            fuzzyCompare(win.fftVertMin, 1e-15, 1e-20)
            fuzzyCompare(win.fftVertMax, 1e-11, 1e-16)
            win.fftSlot.active = true
            tryCompare(win.fftSlot, "status", Loader.Ready)
            win.fftSlot.item.vertRangeEdited(1e-14, 1e-9)
            win.fftSlot.active = false
            win.fftSlot.active = true
            tryCompare(win.fftSlot, "status", Loader.Ready)
            fuzzyCompare(win.fftSlot.item.initialVertMin, 1e-14, 1e-19)
            fuzzyCompare(win.fftSlot.item.initialVertMax, 1e-9, 1e-14)
        }

        function test_timeScaleArrows_data() {
            return [
                { tag: "2.5", start: 2.5, left: 2, right: 3 },
                { tag: "2", start: 2, left: 1, right: 3 },
                { tag: "29.5", start: 29.5, left: 29, right: 30 },
                { tag: "0.5", start: 0.5, left: null, right: 1 },
                { tag: "1", start: 1, left: null, right: 2 },
                { tag: "30", start: 30, left: 29, right: null },
            ]
        }
        function test_timeScaleArrows(data) {
            makeWindow()
            const view = win.graphView
            const arrows = child("timeScaleArrows")
            for (const side of ["left", "right"]) {
                view.setTimeSpan(data.start)
                fuzzyCompare(view.timeSpan, data.start, 1e-6)
                const expected = data[side]
                compare(side === "left" ? arrows.leftEnabled : arrows.rightEnabled, expected !== null, side)
                if (expected === null)
                    continue
                if (side === "left")
                    arrows.leftPress()
                else
                    arrows.rightPress()
                fuzzyCompare(view.timeSpan, expected, 1e-6)
            }
        }

        function test_timeSpanField_data() {
            return [
                { tag: "0.1", text: "0.1", applied: 0.1 },
                { tag: "30", text: "30", applied: 30 },
                { tag: "0.3", text: "0.3", applied: 0.3 },
                { tag: "0.05", text: "0.05", applied: null },
                { tag: "30.1", text: "30.1", applied: null },
                { tag: "2,5", text: "2,5", applied: null },
            ]
        }
        function test_timeSpanField(data) {
            makeWindow()
            const view = win.graphView
            view.setTimeSpan(1)
            const field = child("timeScalingInput")
            // Keys go to the test's own window: the text is set as typed, and the
            // edit finishes as the field finishes it, only for acceptable text.
            field.textBox.text = data.text
            compare(field.acceptableInput, data.applied !== null)
            if (field.acceptableInput)
                field.textBox.editingFinished()
            if (data.applied === null) {
                fuzzyCompare(view.timeSpan, 1, 1e-6)
            } else {
                fuzzyCompare(view.timeSpan, data.applied, 1e-6)
                compare(field.displayText, data.text)
            }
            if (data.applied !== null) {
                view.setTimeSpan(1)
                compare(field.displayText, "1")
            }
        }

        function test_wheelScrollsFifteenPercentOfTheView() {
            makeWindow()
            const view = win.graphView
            const bar = child("vbar")
            // Every channel of the default system does not fit at the default spacing.
            tryVerify(() => view.contentHeight > view.height + 1, 5000)
            bar.position = 0
            const size = bar.size
            mouseWheel(view, view.width / 2, view.height / 2, 0, -120)
            // The size follows the live content height by a fraction of a percent.
            fuzzyCompare(bar.position, 0.15 * size, 0.15 * size * 0.02)
            mouseWheel(view, view.width / 2, view.height / 2, 0, 120)
            fuzzyCompare(bar.position, 0, 1e-6)
        }

        function test_labelMenuMarksAndClears() {
            makeWindow()
            const holder = child("channelLabels")
            let label = null
            tryVerify(() => {
                for (let i = 0; i < holder.children.length; ++i) {
                    const c = holder.children[i]
                    if (c.sensorNum !== undefined && c.sensorNum > 0 && c.y > 0) {
                        label = c
                        return true
                    }
                }
                return false
            }, 5000)
            const sensor = label.sensorNum
            const menu = win.channelMenu
            const entry = menu.itemAt(0)
            verify(menu && entry)
            mouseClick(label, 2, 2, Qt.LeftButton)
            compare(menu.opened, false)
            mouseClick(label, 2, 2, Qt.RightButton)
            tryCompare(menu, "opened", true)
            compare(entry.text, "Mark as Bad [s" + sensor + "]")
            entry.triggered()
            menu.close()
            verify(systemBackend.badSensors.isSensorMarkedAsBad(sensor))
            mouseClick(label, 2, 2, Qt.RightButton)
            tryCompare(menu, "opened", true)
            compare(entry.text, "Clear Bad [s" + sensor + "]")
            entry.triggered()
            menu.close()
            verify(!systemBackend.badSensors.isSensorMarkedAsBad(sensor))
        }

        function test_dcOffsetsFollowTheView() {
            makeWindow()
            const holder = child("channelLabels")
            const view = win.graphView
            const dcTexts = () => {
                const out = []
                for (let i = 0; i < holder.children.length; ++i) {
                    const t = findChild(holder.children[i], "dcOffsetText")
                    if (t)
                        out.push(t)
                }
                return out
            }
            tryVerify(() => dcTexts().length > 0)
            compare(view.showDcOffsets, true)
            verify(dcTexts().every(t => t.visible))
            view.changeVertMajorGridSpacing(false) // 0.25: below 0.5
            tryCompare(view, "showDcOffsets", false)
            verify(dcTexts().every(t => !t.visible))
            view.changeVertMajorGridSpacing(true)
            tryCompare(view, "showDcOffsets", true)
        }

        function test_addSensorsKeepsShownChannels() {
            const sensors = systemBackend.numSensorsAvailable
            makeWindow([1])
            const before = win.graphView.channelListModel.rowCount()
            verify(before > 0)
            win.addSensorsToWindow([2])
            tryVerify(() => win.graphView.channelListModel.rowCount() > before, 5000)
            const after = win.graphView.channelListModel.rowCount()
            win.addSensorsToWindow([2])
            wait(100)
            compare(win.graphView.channelListModel.rowCount(), after)
        }

        // The axis dialog follows the view's scale limits while it is open.
        function test_axisSettings() {
            makeWindow()
            const view = win.graphView
            // From the default graph scale of 0.5.
            for (let k = 0; k < 5 && !view.vertMajorGridSpacingAtMax; ++k)
                view.changeVertMajorGridSpacing(true)
            view.changeVertMajorGridSpacing(false)
            compare(view.vertMajorGridSpacingAtMax, false)
            mouseClick(child("axisIcon"))
            const slot = win.scalingSlot
            tryCompare(slot, "status", Loader.Ready)
            const dialog = slot.item
            const stack = findChild(dialog, "graphScaleStack")
            compare(stack.increaseEnabled, true)
            dialog.updateGraphScale(true)
            tryCompare(stack, "increaseEnabled", false)
            dialog.updateGraphScale(false) // back to 0.5
            for (let k = 0; k < 3; ++k) {
                compare(stack.decreaseEnabled, true, "step " + k)
                dialog.updateGraphScale(false)
            }
            tryCompare(stack, "decreaseEnabled", false)
            // Back to 0.5 for the other tests.
            for (let k = 0; k < 3; ++k)
                view.changeVertMajorGridSpacing(true)
            compare(view.showDcOffsets, true)

            // Unticking the vertical major grid reaches the view; reopened, it shows unticked.
            const box = findChild(dialog, "vertMajorGridEnableCheck")
            compare(box.checked, true)
            // The operator's toggle, as the box reports it.
            box.checked = false
            box.toggled(false)
            compare(view.vertMajorGridEnabled, false)
            slot.active = false
            mouseClick(child("axisIcon"))
            tryCompare(slot, "status", Loader.Ready)
            compare(findChild(slot.item, "vertMajorGridEnableCheck").checked, false)
            view.setVertMajorGridEnable(true)
            slot.active = false
        }

        // Before any localisation only "Off" can be chosen.
        function test_denoiseBeforeLocalisation() {
            makeWindow()
            win.denoiseSlot.active = true
            tryCompare(win.denoiseSlot, "status", Loader.Ready)
            const dialog = win.denoiseSlot.item
            compare(win.graphView.hfcMaxOrder, 0)
            compare(findChild(dialog, "optionCheckbox0").enabled, true)
            compare(findChild(dialog, "optionCheckbox0").checked, true)
            compare(findChild(dialog, "optionCheckbox1").enabled, false)
            compare(findChild(dialog, "optionCheckbox2").enabled, false)
            compare(findChild(dialog, "tooFewSensorsLabel").visible, true)
        }

        // An empty cut-off keeps "Apply Filters" off and names the problem; 40 Hz clears it.
        function test_unbuildableFilterKeepsTheChainOff() {
            makeWindow()
            win.filterSelectSlot.active = true
            tryCompare(win.filterSelectSlot, "status", Loader.Ready)
            const dialog = win.filterSelectSlot.item
            const view = win.graphView
            view.addFilter(0) // Low Pass, cut-off not set
            const master = findChild(dialog, "masterEnableSwitch")
            const problem = findChild(dialog, "filterProblemLabel")
            tryVerify(() => findChild(dialog, "filterRow0") !== null)
            compare(master.enabled, false)
            // Named as missing, not as the marker value a new record holds.
            compare(problem.text, "Filter 1: frequency missing")
            const field = findChild(findChild(dialog, "filterRow0"), "cutoffFreqInput")
            compare(field.markInvalid, true)
            for (const text of ["4", "40"]) {
                field.textBox.text = text
                field.textBox.textEdited()
            }
            compare(view.filterModel.data(view.filterModel.index(0, 0), Qt.UserRole + 2), 40)
            tryCompare(master, "enabled", true)
            compare(problem.text, "")
            compare(field.markInvalid, false)
            // Emptied again: missing once more.
            field.textBox.text = ""
            field.textBox.textEdited()
            tryCompare(problem, "text", "Filter 1: frequency missing")
            compare(master.enabled, false)
            view.resetFilters()
        }

        // A notch that cannot be built marks the field at fault and no other: an empty
        // one; with both entered, the centre when it lies above Nyquist, else the width
        // that carries the band past 0 or Nyquist. A marked empty field shows it by its border.
        function test_notchMarksTheFieldAtFault_data() {
            return [
                { tag: "width empty", freq: () => 30, delta: NaN, marked: [false, true] },
                { tag: "centre empty", freq: () => NaN, delta: 2, marked: [true, false] },
                { tag: "both empty", freq: () => NaN, delta: NaN, marked: [true, true] },
                { tag: "band past 0 Hz", freq: () => 30, delta: 60, marked: [false, true] },
                { tag: "centre above Nyquist", freq: (nyquist) => nyquist + 20, delta: 2, marked: [true, false] },
                { tag: "buildable", freq: () => 30, delta: 2, marked: [false, false] },
            ]
        }

        function test_notchMarksTheFieldAtFault(data) {
            makeWindow()
            win.filterSelectSlot.active = true
            tryCompare(win.filterSelectSlot, "status", Loader.Ready)
            const dialog = win.filterSelectSlot.item
            const view = win.graphView
            const nyquist = view.getSamplingFrequency() / 2
            verify(nyquist > 0, "sampling frequency known")
            view.addFilter(3) // Notch, centre and width not set
            tryVerify(() => findChild(dialog, "filterRow0") !== null)
            view.updateFilterFreq(0, data.freq(nyquist))
            view.updateNotchDelta(0, data.delta)
            const row = findChild(dialog, "filterRow0")
            const fields = [findChild(row, "notchFreqInput"), findChild(row, "notchFreqDeltaInput")]
            const problem = findChild(dialog, "filterProblemLabel")
            tryCompare(problem, "visible", data.marked.indexOf(true) >= 0)
            compare(fields.map(f => f.markInvalid), data.marked)

            for (const f of fields)
                waitForItemPolished(f)
            verify(FrameProbe.waitForFrame(row), "no frame drawn")
            const image = grabImage(win.contentItem)
            for (let i = 0; i < 2; ++i) {
                const f = fields[i]
                const top = f.mapToItem(win.contentItem, f.width / 2, 0)
                Pixels.check(testCase, image, top.x, top.y, data.marked[i] ? Colors.or_orange : "white",
                             f.objectName + " border", 40)
                if (f.displayText !== "")
                    verify(Qt.colorEqual(f.textBox.color, data.marked[i] ? Colors.or_orange : "white"),
                           f.objectName + " text " + f.textBox.color)
            }
            view.resetFilters()
        }

        function test_channelDialogClearAndApply() {
            makeWindow()
            win.channelSelectSlot.active = true
            tryCompare(win.channelSelectSlot, "status", Loader.Ready)
            const dialog = win.channelSelectSlot.item
            const apply = findChild(dialog, "doneButton")
            const clear = findChild(dialog, "clearButton")
            const selected = findChild(dialog, "selectedChannelsContainer")
            tryVerify(() => selected.count > 0)
            compare(apply.enabled, false)
            mouseClick(clear)
            compare(selected.count, 0)
            compare(apply.enabled, false)
            // The first group, ticked and moved right, can be applied.
            const available = findChild(dialog, "channelSelectContainer")
            tryVerify(() => available.count > 0)
            const group = available.itemAtIndex(0)
            mouseClick(findChild(group, "parentBox"))
            compare(group.hasSelections, true)
            const right = findChild(dialog, "rightButton")
            tryCompare(right, "enabled", true)
            mouseClick(right)
            verify(selected.count > 0)
            compare(apply.enabled, true)
            mouseClick(apply)
            tryCompare(apply, "enabled", false)
            tryVerify(() => win.graphView.channelListModel.rowCount() === selected.count, 5000)
        }

        // Sensor channels count up (s2 before s10) in the selected list, in a group's
        // rows and after a sort by name.
        function test_channelListsCountUp() {
            makeWindow()
            win.channelSelectSlot.active = true
            tryCompare(win.channelSelectSlot, "status", Loader.Ready)
            const dialog = win.channelSelectSlot.item
            const selected = findChild(dialog, "selectedChannelsContainer")
            tryVerify(() => selected.count > 0)
            const sensorNumbers = names => names.map(n => /^s(\d+)_/.exec(n)).filter(m => m).map(m => Number(m[1]))
            const countsUp = names => {
                const numbers = sensorNumbers(names)
                return numbers.length > 10 && Math.max(...numbers) >= 10
                       && numbers.every((v, i) => i === 0 || numbers[i - 1] <= v)
            }
            const shown = () => win.graphView.availableChannels.channelsSelected
            verify(countsUp(shown()), shown().slice(0, 30).join(" "))

            mouseClick(findChild(dialog, "clearButton"))
            const available = findChild(dialog, "channelSelectContainer")
            tryVerify(() => available.count > 0)
            // A group of sensor channels (the analog and digital ones group apart).
            let group = null
            for (let i = 0; i < available.count && !group; ++i) {
                available.positionViewAtIndex(i, ListView.Contain)
                const row = available.itemAtIndex(i)
                if (row && sensorNumbers(row.subItems).length > 0)
                    group = row
            }
            verify(group, "no group of sensor channels")
            verify(countsUp(group.subItems), group.subItems.slice(0, 30).join(" "))

            mouseClick(findChild(group, "parentBox"))
            const right = findChild(dialog, "rightButton")
            tryCompare(right, "enabled", true)
            mouseClick(right)
            const sort = findChild(dialog, "sortSelect")
            sort.index = 4 // "Name Desc"
            const descending = shown().slice()
            verify(countsUp(descending.slice().reverse()), descending.slice(0, 30).join(" "))
            sort.index = 3 // "Name Asc"
            verify(countsUp(shown()), shown().slice(0, 30).join(" "))
        }

        // The selected list's highlight, anchor and move buttons, by clicks on its rows.
        function test_selectedListOperations() {
            makeWindow()
            win.channelSelectSlot.active = true
            tryCompare(win.channelSelectSlot, "status", Loader.Ready)
            const dialog = win.channelSelectSlot.item
            const list = findChild(dialog, "selectedChannelsContainer")
            const holder = findChild(dialog, "selectedChannelsHolder")
            const sort = findChild(dialog, "sortSelect")
            tryVerify(() => list.count > 5)
            const names = () => win.graphView.availableChannels.channelsSelected
            const click = (i, mods) => {
                list.positionViewAtIndex(i, ListView.Contain)
                tryVerify(() => list.itemAtIndex(i) !== null)
                wait(20)
                mouseClick(list.itemAtIndex(i), 5, 3, Qt.LeftButton, mods || Qt.NoModifier)
            }
            const buttons = () => ["leftButton", "upButton", "downButton", "upDoubleButton", "downDoubleButton"]
                .map(n => findChild(dialog, n).enabled)

            // The first shift-click has no anchor: one row, which becomes the anchor.
            click(2, Qt.ShiftModifier)
            compare(list.selectedChannelIndices, [2])
            compare(holder.lastSelected, 2)
            click(4, Qt.ShiftModifier)
            compare(list.selectedChannelIndices, [2, 3, 4])
            compare(holder.lastSelected, 2)
            compare(buttons(), [true, true, true, true, true])
            // Control-click on a highlighted row drops it and anchors there.
            click(3, Qt.ControlModifier)
            compare(list.selectedChannelIndices, [2, 4])
            compare(holder.lastSelected, 3)
            compare(buttons(), [true, false, false, true, true])

            // A non-consecutive highlight moved to the top: single steps stay off.
            const before = names().slice()
            findChild(dialog, "upDoubleButton").clicked()
            compare(list.selectedChannelIndices, [0, 1])
            compare(names().slice(0, 2), [before[2], before[4]])
            compare(holder.consecutiveSelected, false)
            verify(findChild(dialog, "doneButton").enabled)

            // Up with row 0 highlighted: nothing moves, the sort entry goes blank.
            sort.index = 3 // "Name Asc"
            click(0)
            const now = names().slice()
            findChild(dialog, "upButton").clicked()
            compare(names(), now)
            compare(list.selectedChannelIndices, [0])
            compare(sort.index, 0)
            // Down with the last row highlighted: the same.
            click(list.count - 1)
            findChild(dialog, "downButton").clicked()
            compare(names(), now)
            compare(list.selectedChannelIndices, [list.count - 1])

            // A sort keeps the highlight's positions.
            click(1)
            sort.index = 4 // "Name Desc"
            compare(list.selectedChannelIndices, [1])
            const desc = names().slice()
            const asc = desc.slice().reverse()
            sort.index = 3
            compare(names(), asc)
            compare(list.selectedChannelIndices, [1])

            // Removing every row still leaves "Apply" enabled.
            click(0)
            click(list.count - 1, Qt.ShiftModifier)
            findChild(dialog, "leftButton").clicked()
            compare(list.count, 0)
            compare(findChild(dialog, "doneButton").enabled, true)
            compare(findChild(dialog, "clearButton").enabled, false)
        }

        function openFilterDialog() {
            win.filterSelectSlot.active = true
            tryCompare(win.filterSelectSlot, "status", Loader.Ready)
            return win.filterSelectSlot.item
        }
        function storedFreq(view, row) {
            return view.filterModel.data(view.filterModel.index(row, 0), Qt.UserRole + 2)
        }

        // Save under a new name, refuse an existing one until "Overwrite" is ticked,
        // replace the set, and follow the loaded set's name in the load drop-down
        // through saves, loads, edits and a reopening.
        function test_filterSaveOverwriteAndLoadList() {
            makeWindow()
            const view = win.graphView
            view.resetFilters()
            let dialog = openFilterDialog()
            const name = findChild(dialog, "saveNameInput")
            const overwrite = findChild(dialog, "overwriteSelect")
            const save = findChild(dialog, "saveFiltersButton")
            let load = findChild(dialog, "loadFilterSelect")
            const setName = "dvSaved" + Date.now()

            compare(save.enabled, false, "no rows, nothing to save")
            view.addFilter(0)
            view.updateFilterFreq(0, 40)
            name.displayText = setName
            compare(name.acceptableInput, true)
            compare(overwrite.enabled, false)
            const addRow = findChild(dialog, "filterAddRow")
            tryVerify(() => save.enabled, 3000,
                      "save enabled; rows " + findChild(dialog, "filterList").count + ", locked " + addRow.fieldsLocked)
            mouseClick(save)
            compare(name.displayText, "", "the name field is emptied after a save")
            verify(view.availableFilters.indexOf(setName) > 0, view.availableFilters)
            compare(view.availableFilters[0], "", "the blank entry comes first")
            tryCompare(load, "displayText", setName)

            // The same name again: held back until "Overwrite" is ticked.
            name.displayText = setName
            compare(name.acceptableInput, false)
            compare(overwrite.enabled, true)
            compare(overwrite.checked, false)
            compare(save.enabled, false)
            view.updateFilterFreq(0, 45)
            tryCompare(load, "displayText", "", 2000, "an edit leaves the saved set")
            overwrite.checked = true
            compare(save.enabled, true)
            mouseClick(save)
            compare(overwrite.enabled, false, "an emptied name disables Overwrite")
            compare(overwrite.checked, false)
            tryCompare(load, "displayText", setName)

            // An emptied name disables both.
            name.displayText = "x"
            name.displayText = ""
            compare(save.enabled, false)
            compare(overwrite.enabled, false)

            // Loading the set brings the replaced values back after an edit.
            view.updateFilterFreq(0, 80)
            tryCompare(load, "displayText", "")
            load.index = view.availableFilters.indexOf(setName)
            tryVerify(() => view.filterModel.rowCount() === 1)
            compare(storedFreq(view, 0), 45)
            tryCompare(load, "displayText", setName)

            // Reopening shows the set the chain still equals; after an edit, the blank entry.
            win.filterSelectSlot.active = false
            dialog = openFilterDialog()
            load = findChild(dialog, "loadFilterSelect")
            tryCompare(load, "displayText", setName)
            view.addFilter(2)
            tryCompare(load, "displayText", "")
            win.filterSelectSlot.active = false
            dialog = openFilterDialog()
            load = findChild(dialog, "loadFilterSelect")
            compare(load.displayText, "")
            view.resetFilters()
        }

        // Under a comma locale, the fields still take the point and refuse the comma:
        // values are read with a decimal point, so "2,5" would otherwise become 2.
        function test_commaLocaleFields() {
            analysisFixture.setDefaultLocale("de_DE")
            try {
                makeWindow()
                const view = win.graphView
                view.setTimeSpan(1)
                const span = child("timeScalingInput")
                span.textBox.text = "2,5"
                compare(span.acceptableInput, false)
                span.textBox.text = "2.5"
                compare(span.acceptableInput, true)
                span.textBox.editingFinished()
                fuzzyCompare(view.timeSpan, 2.5, 1e-6)

                view.resetFilters()
                const dialog = openFilterDialog()
                view.addFilter(0)
                tryVerify(() => findChild(dialog, "filterRow0") !== null)
                const field = findChild(findChild(dialog, "filterRow0"), "cutoffFreqInput")
                field.textBox.text = "12,5"
                compare(field.acceptableInput, false)
                field.textBox.text = "12.5"
                compare(field.acceptableInput, true)
                field.textBox.textEdited()
                fuzzyCompare(storedFreq(view, 0), 12.5, 1e-9)
                view.resetFilters()
            } finally {
                analysisFixture.setDefaultLocale("C")
            }
        }

        // Closing by the operator unloads the spectrum pane before the window goes.
        function test_closeUnloadsThePane() {
            makeWindow()
            win.fftSlot.active = true
            tryCompare(win.fftSlot, "status", Loader.Ready)
            const calls = applicationRoot.closeCalls
            win.close()
            compare(applicationRoot.closeCalls, calls + 1)
        }
    }
}
