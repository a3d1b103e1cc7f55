import QtQuick
import QtTest
import CustomStyles
import Backend
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import "pixels.js" as Pixels

// The selected-sensor properties panel over a stand-in model.
TestCase {
    id: testCase
    name: "SensorProperties"
    visible: true
    when: windowShown
    width: 800
    height: 600

    SensorAppStandIn { id: applicationRoot }
    StandInTheme { id: vantrelTheme }
    SensorHostStandIn { id: systemBackend }
    SensorIndicatorMenu { id: columnSource; backend: systemBackend }

    ListModel {
        id: rows
        property var sorts: []
        function updateSort(role, ascending) {
            sorts = sorts.concat([[role, ascending]])
        }
    }

    Item {
        id: body
        width: 700
        height: 560
    }

    Component {
        id: panelComponent
        SensorProperties {}
    }

    function fill(count) {
        rows.clear()
        rows.sorts = []
        for (let i = 1; i <= count; ++i) {
            rows.append({ sensorNum: i, sensorSerial: "A0000" + (i % 10), sensorPosition: "<i>L" + i + "</i>",
                          sensorDisabled: i === 2, sensorMarkedAsBad: false, bxCompField: "1.5",
                          byCompField: "--", bzCompField: "-2.0", errorCode: i === 3 ? "0x0000001f" : "--" })
        }
    }

    function makePanel(props) {
        const panel = createTemporaryObject(panelComponent, body, Object.assign({ dataModel: rows }, props || {}))
        verify(panel)
        return panel
    }

    function cellTexts(panel, row) {
        const list = findChild(panel, "sensorList")
        list.currentIndex = row
        list.positionViewAtIndex(row, 0)
        const item = list.itemAtIndex(row)
        const texts = []
        for (let i = 0; i < item.children.length; ++i) {
            const cell = item.children[i]
            if (cell.children.length > 0 && cell.children[0].objectName === "cellText")
                texts.push(cell.children[0].text)
        }
        return texts
    }

    function test_layouts_data() {
        return [
            { tag: "live", columns: columnSource.liveSensorPropertiesColumns, width: 560, banner: 305,
              cells: ["S1", "A00001", "<i>L1</i>", "--", "--", "1.5", "--", "-2.0", "--"] },
            { tag: "offline", columns: columnSource.offlineSensorPropertiesColumns, width: 410, banner: 255,
              cells: ["S1", "A00001", "<i>L1</i>", "--", "1.5", "--", "-2.0"] },
            { tag: "no fields", columns: [{ headerWidth: 60, headerStr: "Num", sortStr: "sensorNum" },
                                          { headerWidth: 70, headerStr: "Pos", sortStr: "sensorPosition" }],
              width: 130, banner: -1, cells: ["S1", "<i>L1</i>"] },
            { tag: "unknown header", columns: [{ headerWidth: 60, headerStr: "Volts", sortStr: "sensorNum" }],
              width: 60, banner: -1, cells: ["ERR"] },
        ]
    }

    function test_layouts(data) {
        fill(3)
        const panel = makePanel({ columns: data.columns })
        const holder = findChild(panel, "tableHolder")
        compare(holder.width, data.width)
        compare(holder.height, 350)
        const banner = findChild(panel, "fieldsBanner")
        compare(banner.visible, data.banner >= 0)
        if (data.banner >= 0) {
            compare(banner.x, data.banner)
            compare(banner.text, "Compensated [nT]")
            compare(banner.y + banner.height, findChild(panel, "headerRow").y + 10)
        }
        compare(cellTexts(panel, 0), data.cells)
        // Cells are plain, selectable, read-only text.
        const cell = findChild(findChild(panel, "sensorList").itemAtIndex(0), "cellText")
        compare(cell.textFormat, TextEdit.PlainText)
        verify(cell.readOnly && cell.selectByMouse)
        compare(findChild(panel, "exportButton").visible, true)
    }

    function test_initial_sort_and_header_clicks() {
        fill(3)
        const panel = makePanel({ columns: columnSource.liveSensorPropertiesColumns })
        compare(rows.sorts, [["sensorNum", true]])
        const header = findChild(panel, "headerRow")
        const steps = [
            { click: "Num", sort: ["sensorNum", false], arrowOn: "Num" },
            { click: "Num", sort: ["sensorNum", true], arrowOn: "Num" },
            { click: "Serial", sort: ["sensorSerial", true], arrowOn: "Serial" },
            { click: "Serial", sort: ["sensorSerial", false], arrowOn: "Serial" },
            { click: "Error", sort: ["errorCode", true], arrowOn: "Error" },
        ]
        for (const step of steps) {
            rows.sorts = []
            mouseClick(findChild(header, "header_" + step.click))
            compare(rows.sorts, [step.sort], step.click)
            for (const c of columnSource.liveSensorPropertiesColumns) {
                const arrow = findChild(findChild(header, "header_" + c.headerStr), "sortArrow")
                compare(arrow.visible, c.headerStr === step.arrowOn, c.headerStr)
            }
        }
        // The arrow points down while ascending, up while descending.
        verify(FrameProbe.waitForFrame(header), "no frame drawn")
        const errorCell = findChild(header, "header_Error")
        const arrow = findChild(errorCell, "sortArrow")
        let image = grabImage(errorCell)
        Pixels.check(testCase, image, arrow.x + 4, arrow.y + 1, "#ffffff", "ascending base at the top")
        mouseClick(errorCell)
        verify(FrameProbe.waitForFrame(header), "no frame drawn")
        image = grabImage(errorCell)
        Pixels.check(testCase, image, arrow.x + 4, arrow.y + 9, "#ffffff", "descending base at the bottom")
    }

    // A sort key the model does not know still moves the arrow.
    function test_unknown_sort_key() {
        fill(2)
        const panel = makePanel({ columns: [{ headerWidth: 60, headerStr: "Num", sortStr: "sensorNum" },
                                            { headerWidth: 60, headerStr: "Pos", sortStr: "noSuchRole" }] })
        mouseClick(findChild(panel, "header_Pos"))
        compare(rows.sorts[rows.sorts.length - 1], ["noSuchRole", true])
        verify(findChild(findChild(panel, "header_Pos"), "sortArrow").visible)
        verify(!findChild(findChild(panel, "header_Num"), "sortArrow").visible)
    }

    function test_empty_columns() {
        fill(2)
        const panel = makePanel({ columns: [] })
        compare(rows.sorts, [])
        compare(findChild(panel, "sensorList").width, 0)
        verify(!findChild(panel, "fieldsBanner").visible)
    }

    function test_rows_scroll_and_follow_marks() {
        fill(12)
        const panel = makePanel({ columns: columnSource.liveSensorPropertiesColumns })
        const list = findChild(panel, "sensorList")
        compare(list.height, 300)
        verify(list.contentHeight > list.height)
        const header = findChild(panel, "headerRow")
        const headerY = header.mapToItem(panel, 0, 0).y
        list.contentY = list.contentHeight - list.height
        compare(header.mapToItem(panel, 0, 0).y, headerY)
        list.contentY = 0
        compare(cellTexts(panel, 3)[4], "--")
        rows.setProperty(3, "sensorMarkedAsBad", true)
        compare(cellTexts(panel, 3)[4], "X")
        compare(cellTexts(panel, 1)[3], "X")
        compare(cellTexts(panel, 2)[8], "0x0000001f")
    }

    function test_export_button() {
        fill(1)
        const live = makePanel({ columns: columnSource.liveSensorPropertiesColumns })
        const button = findChild(live, "exportButton")
        const holder = findChild(live, "tableHolder")
        compare(button.mapToItem(live, button.width, 0).x, holder.mapToItem(live, holder.width, 0).x)
        compare(button.y, holder.y + holder.height + 10)
        systemBackend.calls = []
        mouseClick(button)
        compare(systemBackend.callsOf("exportSensorProperties").length, 1)
        live.destroy()
        wait(0)
        const offline = makePanel({ columns: columnSource.offlineSensorPropertiesColumns, showExport: false })
        verify(!findChild(offline, "exportButton").visible)
    }
}
