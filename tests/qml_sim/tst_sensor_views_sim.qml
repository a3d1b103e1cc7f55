import QtQuick
import QtTest
import Backend
import "qrc:/orlentaworks/Backend/ui/content"
import "../qml"

// The sensor views against the real backend, connected to the simulated system of
// sensor_views_system.json (multi-axis allowed, eight sensors on an H64 helmet).
TestCase {
    id: testCase
    name: "SensorViewsSimulated"
    visible: true
    when: windowShown
    width: 1200
    height: 1000

    SensorAppStandIn { id: applicationRoot }
    StandInTheme { id: vantrelTheme }

    Loader {
        id: sensorPropertiesLoader
        width: 700
        height: 560
        active: false
    }

    Item {
        id: body
        width: 1200
        height: 1000
    }

    Component {
        id: pageComponent
        CCTwoDView {}
    }

    function initTestCase() {
        simSession.start()
        const model = systemBackend.discoveredChassisModel
        tryVerify(() => model.rowCount() > 0, 10000, "no chassis discovered")
        verify(systemBackend.performConnect("SensorViews", "127.0.0.19"))
        tryVerify(() => systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED, 15000, "not connected")
        tryVerify(() => systemBackend.availableHelmetList.length > 0, 15000, "no helmet")
        if (systemBackend.twoDViewModel.rowCount() === 0)
            systemBackend.selectHelmet(systemBackend.availableHelmetList[0])
        tryVerify(() => systemBackend.twoDViewModel.rowCount() > 0, 15000, "no helmet layout")
    }

    function placed(page) {
        const list = []
        const repeater = page.helmetView.indicatorRepeater
        for (let i = 0; i < repeater.count; ++i) {
            const ind = repeater.itemAt(i)
            if (ind.snumber >= 0)
                list.push(ind)
        }
        return list
    }

    function test_1_layout_and_selection() {
        const page = createTemporaryObject(pageComponent, body)
        const view = page.helmetView
        const model = systemBackend.twoDViewModel
        compare(view.indicatorRepeater.count, model.rowCount())
        const sensors = placed(page)
        compare(sensors.map(s => s.snumber).sort((a, b) => a - b), [1, 2, 3, 4, 5, 6, 7, 8])
        // Each square sits at its row's offsets.
        for (const ind of sensors) {
            verify(Math.abs(ind.x + 15 - ind.offsetX / 100 * 850) < 0.01, ind.name)
            verify(Math.abs(ind.y + 15 - ind.offsetY / 100 * 850) < 0.01, ind.name)
        }
        // The page re-sent the colours: the sensors are selectable.
        tryVerify(() => sensors.every(s => s.colorState !== "initial"), 10000, "no status colours")
        mouseClick(sensors[0], 15, 15)
        compare(systemBackend.getSelectedSensors(), [sensors[0].snumber])
        tryVerify(() => sensors[0].sselected)
        mouseClick(sensors[1], 15, 15, Qt.LeftButton, Qt.ControlModifier)
        compare(systemBackend.getSelectedSensors().length, 2)
        tryVerify(() => sensors[1].sselected && sensors[0].sselected)
    }

    function test_2_marks_and_properties() {
        const page = createTemporaryObject(pageComponent, body)
        const sensors = placed(page)
        tryVerify(() => sensors.every(s => s.colorState !== "initial"), 10000)
        mouseClick(sensors[2], 15, 15)
        const n = sensors[2].snumber
        const menu = page.helmetView.sensorMenu
        menu.rebuild()
        verify(!menu.markedAsBadItem.checked)
        menu.markedAsBadItem.triggered()
        tryVerify(() => systemBackend.badSensors.isSensorMarkedAsBad(n))
        tryVerify(() => sensors[2].sensorMarkedAsBad)
        menu.excludeMenuItem.triggered()
        tryVerify(() => systemBackend.isSensorDisabled(n), 10000)
        tryVerify(() => sensors[2].sensorDisabled)
        menu.rebuild()
        verify(menu.allCheckedSensorsMarkedAsBad && menu.allCheckedSensorsDisabled)

        // The panel lists exactly the selection, with six-character serials.
        mouseClick(sensors[3], 15, 15, Qt.LeftButton, Qt.ControlModifier)
        menu.propertiesMenuItem.triggered()
        tryVerify(() => sensorPropertiesLoader.status === Loader.Ready)
        const list = findChild(sensorPropertiesLoader.item, "sensorList")
        tryCompare(list, "count", 2)
        const numbers = []
        for (let row = 0; row < list.count; ++row) {
            const cells = []
            const item = list.itemAtIndex(row)
            for (let i = 0; i < item.children.length; ++i) {
                const cell = item.children[i]
                if (cell.children.length > 0 && cell.children[0].objectName === "cellText")
                    cells.push(cell.children[0].text)
            }
            numbers.push(cells[0])
            verify(/^[0-9A-Z]{6}$/.test(cells[1]), cells[1])
        }
        compare(numbers.sort(), ["S" + n, "S" + sensors[3].snumber].sort())
        sensorPropertiesLoader.active = false
        // Back to normal for the next test.
        systemBackend.setSelectedSensorsMarkedAsBad(false)
        systemBackend.setDisableSelectedSensors(false)
    }

    function test_3_axis_mode_pick() {
        const page = createTemporaryObject(pageComponent, body)
        const selector = findChild(page, "sensorModeSelect")
        compare(selector.model.length, 3)
        tryVerify(() => selector.selectorEnabled, 10000, "selector never enabled")
        const target = selector.displayText === "Rad/Tang+1" ? 1 : 2
        const name = selector.model[target]
        mouseClick(selector, 50, 19)
        tryCompare(selector, "isExpanded", true)
        wait(50)
        mouseClick(selector, 50, 37 + 1 + 1 + 30 * target + 15)
        tryCompare(selector, "isExpanded", false)
        compare(selector.displayText, name)
        verify(!selector.selectorEnabled)
        tryVerify(() => selector.selectorEnabled, 15000, "the change never settled")
        compare(selector.displayText, name)
    }
}
