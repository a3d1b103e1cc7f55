import QtQuick
import QtQuick.Controls
import QtTest
import Backend
import CustomStyles
import "qrc:/orlentaworks/Backend/ui/content"

// The graph dialogs against small hosts of their own.
Item {
    id: root
    width: 900
    height: 700

    // A denoise host: the dialog only reads these and calls setHfc.
    QtObject {
        id: hfcHost
        property int hfcMode: 0
        property bool hfcActive: false
        property int hfcMaxOrder: 0
        property var calls: []
        function setHfc(m) {
            calls = calls.concat([m])
            hfcMode = m
        }
    }

    // A filter host keeping a chain of plain records in a list model.
    QtObject {
        id: filterHost
        property ListModel filterModel: ListModel {}
        readonly property var filterClasses: ["Low Pass", "High Pass", "Line", "Notch"]
        readonly property var filterTypes: ["Butterworth", "Chebyshev"]
        readonly property var filterChannels: ["All", "Bz", "By", "Ain", "Aout"]
        property bool allFiltersEnabled: false
        property var filteringActive: undefined
        property var availableFilters: [""]
        property string loaded: ""
        property var calls: []
        signal filterLoadedChanged(string filter)
        function record(c) { calls = calls.concat([c]) }
        function getFilterLoaded() { return loaded }
        function filterProblem(i) {
            const r = filterModel.get(i)
            return !r || r.freq > 0 ? "" : "no frequency"
        }
        function addFilter(c) {
            record("addFilter " + c)
            filterModel.append({ filterClass: filterClasses[c], type: "Butterworth",
                                 freq: c === 2 ? 50 : -1, order: c >= 2 ? (c === 2 ? 8 : 4) : 2,
                                 enabled: false, channel: "All", notchDelta: -1 })
        }
        function removeFilter(i) { record("removeFilter " + i); filterModel.remove(i) }
        function resetFilters() { record("resetFilters"); filterModel.clear() }
        function setAllFiltersEnabled(on) { record("setAllFiltersEnabled " + on); allFiltersEnabled = on }
        function updateFilterFreq(i, v) { record("updateFilterFreq " + i + " " + v); filterModel.setProperty(i, "freq", v) }
        function updateNotchDelta(i, v) { record("updateNotchDelta " + i + " " + v); filterModel.setProperty(i, "notchDelta", v) }
        function updateFilterType(i, t) { record("updateFilterType " + i + " " + t); filterModel.setProperty(i, "type", filterTypes[t]) }
        function updateFilterOrder(i, o) { record("updateFilterOrder " + i + " " + o); filterModel.setProperty(i, "order", o) }
        function updateFilterChannel(i, c) { record("updateFilterChannel " + i + " " + c); filterModel.setProperty(i, "channel", c) }
        function saveFilters(n) { record("saveFilters " + n) }
        function loadFilters(n) { record("loadFilters " + n) }
    }

    Loader {
        id: slot
        anchors.fill: parent
        active: false
    }

    Component {
        id: directionComponent
        DirectionButton {}
    }
    Component {
        id: groupComponent
        ChannelSelectGroup {}
    }

    TestCase {
        name: "GraphDialogs"
        when: windowShown

        function cleanup() {
            slot.active = false
            slot.source = ""
        }

        function openDialog(file, props) {
            slot.setSource(file, props || {})
            slot.active = true
            tryCompare(slot, "status", Loader.Ready)
            return slot.item
        }

        function test_denoise_data() {
            return [
                { tag: "no projector", max: 0, busy: false, enabled: [true, false, false], message: true },
                { tag: "first order", max: 1, busy: false, enabled: [true, true, false], message: false },
                { tag: "second order", max: 2, busy: false, enabled: [true, true, true], message: false },
                { tag: "busy", max: 2, busy: true, enabled: [false, false, false], message: false },
                { tag: "busy, no projector", max: 0, busy: true, enabled: [false, false, false], message: true },
            ]
        }
        function test_denoise(data) {
            hfcHost.hfcMode = 0
            hfcHost.hfcMaxOrder = data.max
            hfcHost.hfcActive = data.busy
            hfcHost.calls = []
            const dialog = openDialog("qrc:/orlentaworks/Backend/ui/content/Denoise.qml")
            dialog.backend = hfcHost
            for (let m = 0; m < 3; ++m)
                compare(findChild(dialog, "optionCheckbox" + m).enabled, data.enabled[m], "mode " + m)
            compare(findChild(dialog, "optionCheckbox0").checked, true)
            compare(findChild(dialog, "tooFewSensorsLabel").visible, data.message)
            compare(findChild(dialog, "hfcBusyIndicator").visible, data.busy)
            compare(dialog.closeEnabled, !data.busy)
            if (data.busy || data.max === 0)
                return
            // A click on the checked box calls nothing and keeps it checked.
            mouseClick(findChild(dialog, "optionCheckbox0"))
            compare(hfcHost.calls, [])
            compare(findChild(dialog, "optionCheckbox0").checked, true)
            mouseClick(findChild(dialog, "optionCheckbox1"))
            compare(hfcHost.calls, [1])
            compare(findChild(dialog, "optionCheckbox1").checked, true)
            compare(findChild(dialog, "optionCheckbox0").checked, false)
            // The host moving the mode back moves the check.
            hfcHost.hfcMode = 0
            compare(findChild(dialog, "optionCheckbox0").checked, true)
            compare(findChild(dialog, "optionCheckbox1").checked, false)
        }

        function test_directionRotation_data() {
            return [
                { tag: "right", direction: "right", rotation: 90 },
                { tag: "down", direction: "down", rotation: 180 },
                { tag: "left", direction: "left", rotation: 270 },
                { tag: "empty", direction: "", rotation: 0 },
                { tag: "up", direction: "up", rotation: 0 },
                { tag: "other word", direction: "sideways", rotation: 0 },
            ]
        }
        function test_directionRotation(data) {
            const button = createTemporaryObject(directionComponent, root, { direction: data.direction, doubleArrow: true })
            compare(findChild(button, "buttonIcon").rotation, data.rotation)
            compare(findChild(button, "buttonOverlay").rotation, data.rotation)
            verify(String(findChild(button, "buttonIcon").source).endsWith("UpDoubleIcon.svg"))
        }

        function test_directionColoursAndClicks() {
            const button = createTemporaryObject(directionComponent, root, { x: 100, y: 100, direction: "right" })
            const rect = findChild(button, "buttonRectangle")
            const spy = createTemporaryObject(spyComponent, root, { target: button, signalName: "clicked" })
            compare(rect.border.color, Qt.color("white"))
            mouseMove(button, 20, 20)
            compare(rect.border.color, Qt.color(Colors.or_gray3))
            mousePress(button, 20, 20)
            compare(rect.border.color, Qt.color(Colors.or_gray_clicked))
            compare(findChild(button, "buttonOverlay").color, Qt.color(Colors.or_gray_clicked))
            // Released outside: no click, back to white.
            mouseMove(button, 80, 80)
            mouseRelease(button, 80, 80)
            compare(spy.count, 0)
            compare(rect.border.color, Qt.color("white"))
            // A full click ends in the hover colour.
            mouseClick(button, 20, 20)
            compare(spy.count, 1)
            compare(rect.border.color, Qt.color(Colors.or_gray3))
            // Disabled: grey, and deaf.
            button.enabled = false
            compare(rect.border.color, Qt.color(Colors.or_gray3))
            compare(findChild(button, "buttonOverlay").color, Qt.color(Colors.or_gray2))
            compare(findChild(button, "buttonIcon").opacity, 0.1)
            mouseClick(button, 20, 20)
            compare(spy.count, 1)
        }

        Component {
            id: spyComponent
            SignalSpy {}
        }

        function test_groupTicks() {
            const group = createTemporaryObject(groupComponent, root, { subItems: ["c", "a", "b"], groupLabel: "Bz" })
            const parentBox = findChild(group, "parentBox")
            // The group ticked while collapsed selects the whole list in its order.
            parentBox.checkState = parentBox.nextCheckState()
            compare(group.selectedItems, ["c", "a", "b"])
            compare(group.hasSelections, true)
            group.isExpanded = true
            tryVerify(() => findChild(group, "channelCheck_a") !== null)
            for (const n of ["a", "b", "c"])
                compare(findChild(group, "channelCheck_" + n).checked, true, n)
            // Unticking one: partial, sorted selection.
            findChild(group, "channelCheck_c").checked = false
            compare(parentBox.checkState, Qt.PartiallyChecked)
            compare(group.selectedItems, ["a", "b"])
            // A click on the partial group box clears the group.
            parentBox.checkState = parentBox.nextCheckState()
            compare(parentBox.checkState, Qt.Unchecked)
            compare(group.selectedItems, [])
            compare(group.hasSelections, false)
            // Ticking each in turn checks the group.
            for (const n of ["b", "c", "a"])
                findChild(group, "channelCheck_" + n).checked = true
            compare(parentBox.checkState, Qt.Checked)
            compare(group.selectedItems.slice().sort(), ["a", "b", "c"])
            // Collapsing keeps the selection.
            group.isExpanded = false
            compare(group.hasSelections, true)
            compare(group.selectedItems.length, 3)
        }

        function test_axisDialogNeedsAllSixProperties() {
            const all = { verticalMajorGridEnable: true, verticalMinorGridEnable: true,
                          horizontalMajorGridEnable: true, horizontalMinorGridEnable: true,
                          allowIncreaseScale: true, allowDecreaseScale: true }
            const partial = Object.assign({}, all)
            delete partial.allowDecreaseScale
            ignoreWarning(new RegExp(".*Required property allowDecreaseScale was not initialized.*"))
            slot.setSource("qrc:/orlentaworks/Backend/ui/content/AxisSettingsDialog.qml", partial)
            slot.active = true
            wait(50)
            compare(slot.item, null)
            slot.active = false
            slot.source = ""
            const dialog = openDialog("qrc:/orlentaworks/Backend/ui/content/AxisSettingsDialog.qml", all)
            const spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "updateVerticalMajorGridEnable" })
            const other = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "updateGraphScale" })
            const box = findChild(dialog, "vertMajorGridEnableCheck")
            compare(box.checked, true)
            // The box's own toggle, as a click makes it.
            const control = box.children[1].children[0]
            control.toggle()
            control.toggled()
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], false)
            compare(other.count, 0)
        }

        // Unbuildable filters keep the chain off; the locking follows the host.
        function test_filterLocking() {
            filterHost.filterModel.clear()
            filterHost.allFiltersEnabled = false
            filterHost.filteringActive = undefined
            const dialog = openDialog("qrc:/orlentaworks/Backend/ui/content/FilterSelect.qml")
            dialog.graphView = filterHost
            const add = findChild(dialog, "addFilterButton")
            const clearAll = findChild(dialog, "clearAllButton")
            const master = findChild(dialog, "masterEnableSwitch")
            const save = findChild(dialog, "saveLoadButtonRow")
            const busy = findChild(dialog, "filterBusyIndicator")
            // Empty chain.
            compare([add.enabled, clearAll.enabled, master.enabled, save.enabled, busy.visible, dialog.closeEnabled],
                    [true, false, false, true, false, true])
            // A Line filter at 50 Hz can be applied.
            findChild(dialog, "filterTypeSelect").index = 2
            mouseClick(add)
            compare(filterHost.calls[filterHost.calls.length - 1], "addFilter 2")
            tryCompare(clearAll, "enabled", true)
            compare([add.enabled, master.enabled], [true, true])
            // A fresh Low Pass has no cut-off: the switch stays off, the problem is named.
            findChild(dialog, "filterTypeSelect").index = 0
            mouseClick(add)
            tryCompare(master, "enabled", false)
            compare(findChild(dialog, "filterProblemLabel").text, "Filter 2: no frequency")
            filterHost.updateFilterFreq(1, 40)
            compare(master.enabled, true)
            compare(findChild(dialog, "filterProblemLabel").text, "")
            // Ten rows disable Add; one removed enables it again.
            for (let k = 2; k < 10; ++k)
                filterHost.addFilter(2)
            tryCompare(add, "enabled", false)
            filterHost.removeFilter(9)
            tryCompare(add, "enabled", true)
            // Applied: everything but the switch locked.
            mouseClick(master)
            compare(filterHost.allFiltersEnabled, true)
            compare([add.enabled, clearAll.enabled, master.enabled, save.enabled], [false, false, true, false])
            const list = findChild(dialog, "filterList")
            const last = list.itemAtIndex(list.count - 1)
            verify(last)
            compare(last.active, true)
            // A background pass: the switch and the close button too.
            filterHost.filteringActive = true
            compare([master.enabled, busy.visible, dialog.closeEnabled], [false, true, false])
            filterHost.filteringActive = false
            filterHost.allFiltersEnabled = false
            filterHost.resetFilters()
        }

        // Rows send only what their drop-downs show: opening a set with values the
        // lists lack changes nothing.
        function test_filterRowKeepsValuesItCannotShow() {
            filterHost.filterModel.clear()
            filterHost.filterModel.append({ filterClass: "Line", type: "Butterworth", freq: 55, order: 3,
                                            enabled: false, channel: "Mag", notchDelta: 1 })
            filterHost.calls = []
            const dialog = openDialog("qrc:/orlentaworks/Backend/ui/content/FilterSelect.qml")
            dialog.graphView = filterHost
            tryVerify(() => findChild(dialog, "filterRow0") !== null)
            const row = findChild(dialog, "filterRow0")
            compare(findChild(row, "lineFreqSelect").index, -1)
            compare(findChild(row, "filterOrderSelect").index, -1)
            compare(findChild(row, "channelTypeSelect").index, -1)
            slot.active = false
            const stored = filterHost.filterModel.get(0)
            compare([stored.freq, stored.order, stored.channel, stored.type], [55, 3, "Mag", "Butterworth"])
            compare(filterHost.calls.filter(c => !c.startsWith("updateFilterType")), [])
        }

        function test_filterRowKeystrokes() {
            filterHost.filterModel.clear()
            filterHost.addFilter(0)
            const dialog = openDialog("qrc:/orlentaworks/Backend/ui/content/FilterSelect.qml")
            dialog.graphView = filterHost
            tryVerify(() => findChild(dialog, "filterRow0") !== null)
            const field = findChild(findChild(dialog, "filterRow0"), "cutoffFreqInput")
            filterHost.calls = []
            field.textBox.forceActiveFocus()
            for (const ch of "120")
                keyClick(ch)
            compare(field.displayText, "120")
            for (let k = 0; k < 3; ++k)
                keyClick(Qt.Key_Backspace)
            compare(filterHost.calls, ["updateFilterFreq 0 1", "updateFilterFreq 0 12", "updateFilterFreq 0 120",
                                       "updateFilterFreq 0 12", "updateFilterFreq 0 1", "updateFilterFreq 0 NaN"])
            compare(field.displayText, "")
            // A first "0" or "." leaves the field empty.
            keyClick("0")
            compare(field.displayText, "")
            keyClick(".")
            compare(field.displayText, "")
            // The value is read with a decimal point: the comma is never taken for one.
            field.textBox.text = "12.5"
            compare(field.acceptableInput, true)
            field.textBox.text = "12,5"
            compare(field.acceptableInput, false)
            filterHost.resetFilters()
        }
    }
}
