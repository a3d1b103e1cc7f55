import QtQuick
import QtTest
import CustomStyles
import Backend
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import "pixels.js" as Pixels

// The sensor context menu over stand-in live and offline hosts.
TestCase {
    id: testCase
    name: "SensorIndicatorMenu"
    visible: true
    when: windowShown
    width: 600
    height: 600

    SensorAppStandIn { id: applicationRoot }
    StandInTheme { id: vantrelTheme }
    SensorHostStandIn { id: systemBackend }
    OfflineHostStandIn { id: offlineHost }

    QtObject {
        id: sensorPropertiesLoader
        property bool active: false
        property var sources: []
        function setSource(source, properties) {
            sources = sources.concat([[source, properties]])
        }
    }

    Component {
        id: windowComponent
        QtObject {
            property string title
            property var received: []
            property bool fail: false
            function addSensorsToWindow(list) {
                if (fail)
                    throw new Error("window gone")
                received = received.concat([list])
            }
        }
    }

    Component {
        id: liveMenuComponent
        SensorIndicatorMenu { backend: systemBackend }
    }
    Component {
        id: offlineMenuComponent
        SensorIndicatorMenu { backend: offlineHost }
    }

    function init() {
        systemBackend.calls = []
        systemBackend.throwOn = []
        systemBackend.selected = [3, 5]
        systemBackend.disabled = []
        systemBackend.badSensors.bad = []
        offlineHost.calls = []
        offlineHost.selected = [2]
        offlineHost.badSensors.bad = []
        applicationRoot.dataVisWindows = []
        applicationRoot.openedWith = []
        sensorPropertiesLoader.active = false
        sensorPropertiesLoader.sources = []
    }

    function texts(menu) {
        const list = []
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            list.push(item.text !== undefined ? item.text : "|")
        }
        return list
    }

    function openWindows(titles) {
        const list = []
        for (const t of titles)
            list.push(createTemporaryObject(windowComponent, testCase, { title: t }))
        applicationRoot.dataVisWindows = list
        return list
    }

    function test_entries_live_and_offline() {
        const live = createTemporaryObject(liveMenuComponent, testCase)
        verify(live.isLiveBackend)
        compare(live.width, 180)
        compare(texts(live), ["Selected to DataVis", "|", "Marked as Bad", "Exclude", "|", "Properties"])
        verify(live.itemAt(0).subMenu === live.dataVisMenu)
        compare(live.dataVisMenu.width, 150)

        const offline = createTemporaryObject(offlineMenuComponent, testCase)
        verify(!offline.isLiveBackend)
        compare(texts(offline), ["Marked as Bad", "|", "Properties"])
        offline.rebuild()
        compare(texts(offline), ["Marked as Bad", "|", "Properties"])
        compare(offline.offlineSensorPropertiesColumns.map(c => c.headerStr),
                ["Num", "Serial", "Pos", "Bad", "Bx", "By", "Bz"])
        compare(offline.liveSensorPropertiesColumns.map(c => c.headerStr),
                ["Num", "Serial", "Pos", "Ex", "Bad", "Bx", "By", "Bz", "Error"])
    }

    // Window entries in opening order, never duplicated; the divider takes no
    // height without windows; a title that looks like markup stays text.
    function test_rebuild_window_entries() {
        const menu = createTemporaryObject(liveMenuComponent, testCase)
        menu.rebuild()
        compare(texts(menu.dataVisMenu), ["New", "|"])
        compare(menu.dataVisMenu.itemAt(1).height, 0)

        const windows = openWindows(["DataVis 2", "<b>DataVis 5</b>"])
        menu.rebuild()
        menu.rebuild()
        compare(texts(menu.dataVisMenu), ["New", "|", "DataVis 2", "<b>DataVis 5</b>"])
        verify(menu.dataVisMenu.itemAt(1).height > 0)
        const entryText = findChild(menu.dataVisMenu.itemAt(3), "itemText")
        compare(entryText.textFormat, Text.PlainText)

        menu.dataVisMenu.itemAt(3).triggered()
        compare(windows[1].received, [[3, 5]])
        compare(windows[0].received, [])

        applicationRoot.dataVisWindows = []
        menu.rebuild()
        compare(texts(menu.dataVisMenu), ["New", "|"])
        compare(menu.dataVisMenu.itemAt(1).height, 0)
    }

    function test_new_window_and_limit() {
        const menu = createTemporaryObject(liveMenuComponent, testCase)
        menu.rebuild()
        verify(menu.newWindowItem.enabled)
        menu.newWindowItem.triggered()
        compare(applicationRoot.openedWith, [[3, 5]])

        const windows = openWindows(["DataVis 1", "DataVis 2", "DataVis 3", "DataVis 4",
                                     "DataVis 5", "DataVis 6", "DataVis 7", "DataVis 8"])
        menu.rebuild()
        verify(!menu.newWindowItem.enabled)
        compare(findChild(menu.newWindowItem, "itemText").opacity, 0.3)
        // Clicking the disabled entry opens nothing; window entries still work.
        menu.popup(testCase, 10, 10)
        menu.dataVisMenu.popup(testCase, 200, 10)
        tryCompare(menu.dataVisMenu, "opened", true)
        mouseClick(menu.newWindowItem)
        compare(applicationRoot.openedWith.length, 1)
        menu.dataVisMenu.itemAt(9).triggered()
        compare(windows[7].received, [[3, 5]])
        menu.dataVisMenu.close()
        menu.close()
    }

    function test_failing_window() {
        const menu = createTemporaryObject(liveMenuComponent, testCase)
        const windows = openWindows(["DataVis 1"])
        windows[0].fail = true
        menu.rebuild()
        ignoreWarning("Failed to addSensorsToWindow")
        menu.dataVisMenu.itemAt(2).triggered()
        compare(windows[0].received, [])
    }

    // Three check looks from the selection; a trigger marks all unless all are marked.
    function test_check_looks_data() {
        return [
            { tag: "bad none", item: "markedAsBadItem", bad: [], disabled: [], checked: false,
              call: "setSelectedSensorsMarkedAsBad", arg: true },
            { tag: "bad some", item: "markedAsBadItem", bad: [3], disabled: [], checked: true,
              color: Colors.or_gray3, call: "setSelectedSensorsMarkedAsBad", arg: true },
            { tag: "bad all", item: "markedAsBadItem", bad: [3, 5], disabled: [], checked: true,
              color: Colors.or_darkblue, call: "setSelectedSensorsMarkedAsBad", arg: false },
            { tag: "excluded none", item: "excludeItem", bad: [], disabled: [], checked: false,
              call: "setDisableSelectedSensors", arg: true },
            { tag: "excluded some", item: "excludeItem", bad: [], disabled: [5], checked: true,
              color: Colors.or_gray3, call: "setDisableSelectedSensors", arg: true },
            { tag: "excluded all", item: "excludeItem", bad: [], disabled: [3, 5], checked: true,
              color: Colors.or_darkblue, call: "setDisableSelectedSensors", arg: false },
        ]
    }

    function test_check_looks(data) {
        systemBackend.badSensors.bad = data.bad
        systemBackend.disabled = data.disabled
        const menu = createTemporaryObject(liveMenuComponent, testCase)
        const item = data.item === "excludeItem" ? menu.excludeMenuItem : menu.markedAsBadItem
        menu.rebuild()
        compare(item.checked, data.checked)
        const square = findChild(item, "checkSquare")
        if (data.checked)
            verify(Qt.colorEqual(square.color, data.color), square.color)

        // Drawn as specified: white 26-px box, dark border, inner square in its look.
        menu.popup(testCase, 10, 10)
        tryCompare(menu, "opened", true)
        verify(FrameProbe.waitForFrame(menu.contentItem), "no frame drawn")
        compare(square.visible, data.checked)
        const image = grabImage(testCase)
        const box = findChild(item, "checkBox")
        const boxPos = box.mapToItem(testCase, 0, 0)
        compare(box.width, 26)
        Pixels.check(testCase, image, boxPos.x + 4, boxPos.y + 4, "#ffffff", "check box inside")
        if (data.checked)
            Pixels.check(testCase, image, boxPos.x + 13, boxPos.y + 13, data.color, "check square")
        else
            Pixels.check(testCase, image, boxPos.x + 13, boxPos.y + 13, "#ffffff", "empty box")
        menu.close()

        item.triggered()
        compare(systemBackend.callsOf(data.call), [[data.call, data.arg]])
        // The entry's own toggle is overwritten at the next opening.
        menu.rebuild()
        compare(item.checked, data.checked)
    }

    function test_offline_marks() {
        offlineHost.badSensors.bad = [2]
        const menu = createTemporaryObject(offlineMenuComponent, testCase)
        menu.rebuild()
        verify(menu.markedAsBadItem.checked)
        verify(menu.allCheckedSensorsMarkedAsBad)
        menu.markedAsBadItem.triggered()
        compare(offlineHost.calls, [["setSelectedSensorsMarkedAsBad", false]])
    }

    function test_properties_entry_data() {
        return [
            { tag: "live", component: liveMenuComponent, host: systemBackend, columns: 9, showExport: true },
            { tag: "offline", component: offlineMenuComponent, host: offlineHost, columns: 7, showExport: false },
        ]
    }

    function test_properties_entry(data) {
        const menu = createTemporaryObject(data.component, testCase)
        menu.rebuild()
        menu.propertiesMenuItem.triggered()
        compare(sensorPropertiesLoader.sources.length, 1)
        const [source, props] = sensorPropertiesLoader.sources[0]
        compare(source, "SensorProperties.qml")
        verify(props.dataModel === data.host.sensorInfoSelectedModel)
        compare(props.columns.length, data.columns)
        compare(props.showExport, data.showExport)
        verify(sensorPropertiesLoader.active)
    }
}
