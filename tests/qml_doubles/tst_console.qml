import QtQuick
import QtTest
import Backend
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import CustomStyles
import "ShellFixture.js" as Fixture

Item {
    id: scene
    width: 1100
    height: 700

TestCase {
    id: testCase
    name: "Console"
    when: windowShown

    property var consoleItem: null

    Component {
        id: consoleComponent
        Item {
            anchors.fill: parent
            Console {
                objectName: "console"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
            }
        }
    }

    function init() {
        systemBackend.reset()
        const host = createTemporaryObject(consoleComponent, scene)
        consoleItem = Fixture.find(host, "console")
        verify(FrameProbe.waitForFrame(host), "no frame drawn")
    }

    function part(name) {
        return Fixture.find(consoleItem, name)
    }

    function openSmall() {
        mouseClick(part("consoleIcon"))
        compare(consoleItem.state, "Small")
        tryCompare(part("consoleHolder"), "opacity", 1, 2000)
    }

    function field() {
        return part("textInput")
    }

    function send(text) {
        const input = field()
        input.forceActiveFocus()
        input.text = text
        keyClick(Qt.Key_Return)
    }

    function test_statesAndSizes() {
        const holder = part("consoleHolder")
        compare(consoleItem.state, "Closed")
        compare(consoleItem.consoleIconHeight, 44)
        verify(!holder.visible)
        openSmall()
        tryCompare(holder, "width", 620)
        tryCompare(holder, "height", 246)
        compare(part("consoleResizeIcon").iconPath, "icons/ConsoleLargeIcon.svg")
        mouseClick(part("consoleResizeIcon"))
        compare(consoleItem.state, "Large")
        compare(part("consoleResizeIcon").iconPath, "icons/ConsoleSmallIcon.svg")
        tryCompare(holder, "width", 1000, 2000)
        tryCompare(holder, "height", 526)
        mouseClick(part("consoleResizeIcon"))
        compare(consoleItem.state, "Small")
        mouseClick(part("closeIcon"))
        compare(consoleItem.state, "Closed")
        verify(!holder.visible)
        mouseClick(part("consoleIcon"))
        compare(consoleItem.state, "Small")
        mouseClick(part("consoleIcon"))
        compare(consoleItem.state, "Closed")
    }

    function test_closedTakesOnlyTheToggle() {
        // A press where the open panel would lie reaches the item beneath.
        const beneath = Qt.createQmlObject('import QtQuick; MouseArea { property int presses: 0; anchors.fill: parent; z: -1; onPressed: presses++ }',
                                           consoleItem.parent)
        mouseClick(consoleItem, 300, 400)
        compare(beneath.presses, 1)
        openSmall()
        mouseClick(consoleItem, 300, 400)
        compare(beneath.presses, 1)
    }

    function test_sending() {
        openSmall()
        const input = field()
        send("")
        compare(systemBackend.callsTo("handleConsoleCommand").length, 0)
        input.forceActiveFocus()
        keyClick(Qt.Key_Enter)
        compare(systemBackend.callsTo("handleConsoleCommand").length, 0)

        send("   ")
        send("foo bar")
        send("foo bar")
        compare(systemBackend.callsTo("handleConsoleCommand"), [["   "], ["foo bar"], ["foo bar"]])
        compare(input.lastCommand, ["   ", "foo bar"])
        compare(input.text, "")
        compare(input.commandIdx, 2)
        send("a")
        send("b")
        input.text = "a"
        keyClick(Qt.Key_Enter)
        compare(input.lastCommand.slice(2), ["a", "b", "a"])
    }

    function test_historyKeepsTheLast100() {
        const input = field()
        for (let i = 0; i < 101; ++i) {
            input.text = "line " + i
            input.handleCommand()
        }
        compare(input.lastCommand.length, 100)
        compare(input.lastCommand[0], "line 1")
        compare(input.lastCommand[99], "line 100")
        compare(input.commandIdx, 100)
    }

    function test_recall() {
        openSmall()
        const input = field()
        input.forceActiveFocus()
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Down)
        compare(input.text, "")
        compare(input.commandIdx, 0)
        send("one")
        send("two")
        keyClick(Qt.Key_Down)            // right after a send: nothing
        compare(input.text, "")
        keyClick(Qt.Key_Up)
        compare(input.text, "two")
        compare(input.cursorPosition, 3)
        keyClick(Qt.Key_Up)
        compare(input.text, "one")
        keyClick(Qt.Key_Up)              // at the oldest entry
        compare(input.text, "one")
        compare(input.commandIdx, 0)
        keyClick(Qt.Key_Down)
        compare(input.text, "two")
        keyClick(Qt.Key_Down)            // past the newest entry
        compare(input.text, "")
        compare(input.commandIdx, 2)
        keyClick(Qt.Key_Down)
        compare(input.text, "")
    }

    function test_disabledWhileTheBackendRunsAScript() {
        const input = field()
        compare(input.placeholderText, "enter command...")
        systemBackend.consoleEnabled = false
        verify(!input.enabled)
        compare(input.placeholderText, "executing...")
        systemBackend.consoleEnabled = true
        verify(input.enabled)
        compare(input.placeholderText, "enter command...")
    }

    function test_severityColours_data() {
        return [
            { tag: "error", severity: "error", color: "#e7363c" },
            { tag: "warn", severity: "warn", color: "#ff9329" },
            { tag: "info", severity: "info", color: "#F9CB41" },
            { tag: "cmd", severity: "cmd", color: "#ffffff" },
            { tag: "other", severity: "debug", color: "#ffffff" },
        ]
    }

    function test_severityColours(data) {
        openSmall()
        systemBackend.addEvent(data.severity, "message")
        const view = part("logView")
        tryCompare(view, "count", 1)
        tryVerify(() => view.itemAtIndex(0) !== null)
        const row = view.itemAtIndex(0)
        const severity = Fixture.find(row, "severityText")
        verify(Qt.colorEqual(severity.color, data.color), String(severity.color))
    }

    function test_longMessagesWrapAndTheListFollowsTheEnd() {
        openSmall()
        const view = part("logView")
        for (let i = 0; i < 40; ++i)
            systemBackend.addEvent("info", "row " + i)
        systemBackend.addEvent("info", "x".repeat(400))
        tryCompare(view, "atYEnd", true)
        tryVerify(() => view.itemAtIndex(40) !== null)
        const last = view.itemAtIndex(40)
        const message = Fixture.find(last, "logMessage")
        verify(message.lineCount > 1)
        verify(last.height > 20 * 2)
        // Scrolled back, a new row moves the list to its end again.
        view.positionViewAtBeginning()
        verify(!view.atYEnd)
        systemBackend.addEvent("warn", "new row")
        tryCompare(view, "atYEnd", true)
    }

    // A long log: rows scrolled away lend their items to the rows coming into
    // sight, and a reused row takes the height of its new message.
    function test_longLogReusesItsRows() {
        openSmall()
        const view = part("logView")
        const count = 100000
        const messageOf = (i) => i % 7 === 0 ? "long " + i + " " + "x".repeat(300) : "row " + i
        for (let i = 0; i < count; ++i)
            systemBackend.addEvent("info", messageOf(i))
        tryCompare(view, "atYEnd", true)
        waitForItemPolished(view)
        const made = view.contentItem.children.length
        verify(made < 60, made + " items for " + count + " rows")
        for (const at of [0, 1, count / 2, count / 2 + 3, count - 7, count - 1]) {
            view.positionViewAtIndex(at, ListView.Beginning)
            waitForItemPolished(view)
            const row = view.itemAtIndex(at)
            verify(row, "row " + at)
            const message = Fixture.find(row, "logMessage")
            compare(message.text, messageOf(at))
            compare(message.lineCount > 1, at % 7 === 0, "row " + at + ": " + message.lineCount + " lines")
            compare(row.height, message.height)
        }
        verify(view.contentItem.children.length <= made + 10, view.contentItem.children.length + " items")
    }

    // However the rows came and however it was left, the panel opens on its newest
    // row, fully in view.
    function test_opensOnTheNewestRow_data() {
        return [
            { tag: "rows before the first opening", open: false, rowsOpen: 0, large: false, scrollBack: false, rowsClosed: 20 },
            { tag: "rows while closed", open: true, rowsOpen: 60, large: false, scrollBack: false, rowsClosed: 20 },
            { tag: "scrolled back, then closed", open: true, rowsOpen: 60, large: false, scrollBack: true, rowsClosed: 0 },
            // All rows fit the large panel, whose top stayed at the oldest row.
            { tag: "closed from the large size", open: true, rowsOpen: 20, large: true, scrollBack: false, rowsClosed: 0 },
            { tag: "closed large, rows while closed", open: true, rowsOpen: 60, large: true, scrollBack: false, rowsClosed: 1 },
        ]
    }

    function test_opensOnTheNewestRow(data) {
        const view = part("logView")
        const holder = part("consoleHolder")
        let added = 0
        const addRows = (n) => {
            for (let i = 0; i < n; ++i)
                systemBackend.addEvent("info", "row " + added++)
        }
        if (data.open) {
            openSmall()
            addRows(data.rowsOpen)
            tryCompare(view, "atYEnd", true)
            if (data.large) {
                mouseClick(part("consoleResizeIcon"))
                tryCompare(holder, "height", 526, 2000)
                tryCompare(view, "atYEnd", true)
            }
            if (data.scrollBack) {
                view.positionViewAtBeginning()
                verify(!view.atYEnd)
            }
            mouseClick(part("closeIcon"))
            tryVerify(() => !holder.visible, 2000)
        }
        addRows(data.rowsClosed)
        wait(50)
        openSmall()
        tryCompare(holder, "height", 246)
        tryVerify(() => view.atYEnd, 2000, "contentY " + view.contentY + " of " + view.contentHeight)
        const last = view.itemAtIndex(view.count - 1)
        verify(last !== null, "the newest row is not laid out")
        const top = last.mapToItem(view, 0, 0).y
        const bottom = last.mapToItem(view, 0, last.height).y
        verify(top >= 0 && bottom <= view.height + 0.5, "newest row from " + top + " to " + bottom + " in " + view.height)
    }

    // Scrolled back by the operator, the panel keeps its place while it grows; the
    // next row takes it to the newest again.
    function test_scrolledBackStaysWhileResizing() {
        openSmall()
        const view = part("logView")
        for (let i = 0; i < 60; ++i)
            systemBackend.addEvent("info", "row " + i)
        tryVerify(() => view.atYEnd && view.contentY > 0)
        mouseWheel(view, view.width / 2, view.height / 2, 0, 360)
        tryCompare(view, "moving", false)
        verify(!view.atYEnd, "contentY " + view.contentY)
        const top = view.indexAt(5, view.contentY + 5)
        mouseClick(part("consoleResizeIcon"))
        tryCompare(part("consoleHolder"), "height", 526, 2000)
        compare(view.indexAt(5, view.contentY + 5), top)
        systemBackend.addEvent("warn", "new row")
        tryCompare(view, "atYEnd", true)
    }

    // Messages carry chassis names and device errors: markup in them is shown as
    // typed, neither styled nor loaded (an image would be fetched over the network).
    function test_messagesAreShownAsTheirPlainText() {
        openSmall()
        mouseClick(part("consoleResizeIcon"))
        tryCompare(part("consoleHolder"), "width", 1000, 2000)
        const markup = "<b>Sim</b><img src=\"http://127.0.0.1:9/p.png\" width=\"300\" height=\"300\">"
        systemBackend.addEvent("error", markup)
        const view = part("logView")
        tryCompare(view, "count", 1)
        tryVerify(() => view.itemAtIndex(0) !== null)
        const message = Fixture.find(view.itemAtIndex(0), "logMessage")
        const metrics = Qt.createQmlObject("import QtQuick; TextMetrics {}", message)
        metrics.font = message.font
        metrics.text = markup
        verify(metrics.advanceWidth < message.width, metrics.advanceWidth + " fits in " + message.width)
        fuzzyCompare(message.contentWidth, metrics.advanceWidth, 1)
        compare(message.lineCount, 1)
        verify(message.height < 2 * metrics.height, String(message.height))
        metrics.destroy()
    }

    function test_closingKeepsRowsTextAndHistory() {
        openSmall()
        send("kept")
        field().text = "half typed"
        mouseClick(part("closeIcon"))
        mouseClick(part("consoleIcon"))
        compare(field().text, "half typed")
        compare(field().lastCommand, ["kept"])
        compare(part("logView").count, 2)
    }
}
}
