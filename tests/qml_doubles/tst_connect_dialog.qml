import QtQuick
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "ShellFixture.js" as Fixture
import "PixelProbe.js" as Pixels

// The connect dialog and its rows, in the main window over the backend double.
TestCase {
    id: testCase
    name: "ConnectDialog"
    when: windowShown

    property var app: null

    readonly property int starting: SystemStatusClass.StatusStarting
    readonly property int ok: SystemStatusClass.StatusOk
    readonly property int readOnly: SystemStatusClass.StatusReadOnly
    readonly property int warning: SystemStatusClass.StatusWarning
    readonly property int error: SystemStatusClass.StatusError

    function row(name, status, ip, serial, chassis) {
        return { devicename: name, deviceip: ip || "10.0.0." + (status + 1), deviceserial: serial || "1a2b",
                 devicenumchassis: chassis === undefined ? 1 : chassis, devicestatus: status }
    }

    function fill(rows) {
        systemBackend.discoveredChassisModel.clear()
        for (const r of rows)
            systemBackend.discoveredChassisModel.append(r)
    }

    function openApp(rows) {
        systemBackend.reset()
        systemBackend.resetChassis()
        vantrelSaveDialog.reset()
        fill(rows || [])
        const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/App.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        verify(app)
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
    }

    function cleanup() {
        if (app)
            app.destroy()
        app = null
        wait(0)
    }

    function dialog() {
        return Fixture.find(app, "startupModal")
    }
    function part(name) {
        return Fixture.find(dialog(), name)
    }
    function list() {
        return part("listview")
    }
    function rowItem(i) {
        list().positionViewAtIndex(i, ListView.Contain)
        return list().itemAtIndex(i)
    }
    function clickRow(i) {
        const r = rowItem(i)
        mouseClick(r, r.width / 2, r.height / 2)
    }
    function connectCalls() {
        return systemBackend.callsTo("performConnect")
    }

    // The backend's line about a lost chassis: in the empty list, above the
    // captions when rows are listed, whole within the dialog; none when empty.
    function test_connectNotice() {
        openApp([])
        const notice = part("connectNotice")
        verify(!notice.visible)
        const text = "Lost connection to LabA. Check it is powered and on the network, then press Refresh."
        systemBackend.connectNotice = text
        verify(notice.visible)
        compare(notice.text, text)
        const inList = notice.mapToItem(list(), 0, 0)
        verify(inList.y >= 0 && inList.y + notice.height <= list().height, "inside the empty list")
        compare(notice.lineCount, 1)
        fill([row("LabB", ok)])
        const header = part("listViewHeader")
        tryVerify(() => notice.y + notice.height <= header.y, 1000, "above the captions: " + notice.y + " " + notice.height + " " + header.y + " " + list().count)
        verify(notice.y >= part("vantrelLogo36").y + part("vantrelLogo36").height, "below the logo")
        compare(notice.lineCount, 1)
        systemBackend.connectNotice = ""
        verify(!notice.visible)
    }

    // The enable rule of "Connect": selection, the selected row's state, an
    // attempt under way, a refresh and a refused attempt.
    function test_connectEnableRule_data() {
        return [
            { tag: "no selection", select: -1, steps: [], enabled: false },
            { tag: "ready row", select: 0, steps: [], enabled: true },
            { tag: "starting row", select: 1, steps: [], enabled: false },
            { tag: "unnamed starting row", select: 2, steps: [], enabled: true },
            { tag: "attempt under way", select: 0, steps: ["connect"], enabled: false },
            { tag: "attempt, another row picked", select: 0, steps: ["connect", "select3"], enabled: false },
            { tag: "refresh during an attempt", select: 0, steps: ["connect", "refresh", "select0"], enabled: false },
            { tag: "attempt refused", select: 0, steps: ["refuse", "connect"], enabled: true },
            { tag: "attempt given up by the backend", select: 0, steps: ["connect", "enableConnect"], enabled: true },
        ]
    }

    function test_connectEnableRule(data) {
        const rows = [row("Alpha", ok), row("Booting", starting), row("", starting), row("Ro", readOnly)]
        openApp(rows)
        systemBackend.refreshHook = function() { fill(rows) }
        const connect = part("connectButton")
        verify(!connect.enabled, "nothing is selected when the dialog opens over a filled list")
        if (data.select >= 0)
            clickRow(data.select)
        for (const step of data.steps) {
            if (step === "connect")
                mouseClick(connect)
            else if (step === "refuse")
                systemBackend.connectResult = false
            else if (step === "refresh")
                mouseClick(part("refreshButton"))
            else if (step === "enableConnect")
                systemBackend.enableConnect()
            else if (step.startsWith("select"))
                clickRow(Number(step.substring(6)))
        }
        compare(connect.enabled, data.enabled)
        if (data.enabled) {
            mouseClick(connect)
            const calls = connectCalls()
            compare(calls[calls.length - 1], [rows[list().currentIndex].devicename, rows[list().currentIndex].deviceip])
        }
    }

    // A double-click connects with the row's own name and address, also from a
    // starting row and while an attempt is under way.
    function test_doubleClickConnects() {
        const rows = [row("Alpha", ok), row("Booting", starting)]
        openApp(rows)
        const booting = rowItem(1)
        mouseDoubleClickSequence(booting, booting.width / 2, booting.height / 2)
        compare(connectCalls(), [["Booting", rows[1].deviceip]])
        verify(!part("connectButton").enabled)

        const alpha = rowItem(0)
        mouseDoubleClickSequence(alpha, alpha.width / 2, alpha.height / 2)
        compare(connectCalls().length, 2)
        compare(connectCalls()[1], ["Alpha", rows[0].deviceip])
    }

    // Any change of the row count clears the selection.
    function test_rowCountChangeClearsSelection_data() {
        return [
            { tag: "append", change: () => systemBackend.discoveredChassisModel.append(row("New", ok)) },
            { tag: "remove", change: () => systemBackend.discoveredChassisModel.remove(1) },
            { tag: "refresh", change: () => mouseClick(part("refreshButton")) },
        ]
    }

    function test_rowCountChangeClearsSelection(data) {
        openApp([row("Alpha", ok), row("Beta", ok)])
        clickRow(1)
        compare(list().currentIndex, 1)
        verify(part("connectButton").enabled)
        data.change()
        tryCompare(list(), "currentIndex", -1)
        verify(!part("connectButton").enabled)
    }

    function test_refreshRefills() {
        openApp([row("Alpha", ok)])
        systemBackend.refreshHook = function() { fill([row("Beta", ok), row("Gamma", warning)]) }
        clickRow(0)
        mouseClick(part("refreshButton"))
        compare(systemBackend.callsTo("refreshChassisList").length, 1)
        tryCompare(list(), "count", 2)
        tryCompare(list(), "currentIndex", -1)
        compare(rowItem(0).devicename, "Beta")
    }

    // Status and name give the state, its icon, its colour and allowConnect.
    function test_rowStates_data() {
        return [
            { tag: "ok", name: "A", status: ok, state: "ok", icon: "CheckIcon", color: Colors.or_green, allow: true },
            { tag: "read-only", name: "A", status: readOnly, state: "readonly", icon: "LockIcon", color: Colors.or_green, allow: true },
            { tag: "warning", name: "A", status: warning, state: "warn", icon: "AlertIcon", color: Colors.or_orange, allow: true },
            { tag: "error", name: "A", status: error, state: "warn", icon: "AlertIcon", color: Colors.or_orange, allow: true },
            { tag: "starting", name: "A", status: starting, state: "starting", icon: "LoadingIndicatorIcon", color: Colors.or_orange, allow: false },
            { tag: "unnamed ok", name: "", status: ok, state: "warn", icon: "AlertIcon", color: Colors.or_orange, allow: true },
            { tag: "unnamed starting", name: "", status: starting, state: "warn", icon: "AlertIcon", color: Colors.or_orange, allow: true },
            { tag: "status 7", name: "A", status: 7, state: "ok", icon: "CheckIcon", color: Colors.or_green, allow: true },
        ]
    }

    function test_rowStates(data) {
        openApp([row(data.name, data.status, "192.168.1.20", "1a2b", 3)])
        const r = rowItem(0)
        compare(r.state, data.state)
        compare(r.allowConnect, data.allow)
        const icon = Fixture.find(r, "itemStatusIcon")
        verify(String(icon.source).endsWith("icons/" + data.icon + ".svg"), String(icon.source))
        tryCompare(icon, "status", Image.Ready)
        verify(Qt.colorEqual(Fixture.find(r, "itemStatusIconOverlay").color, data.color))
        compare(Fixture.find(r, "itemName").visible, data.name !== "")
        compare(Fixture.find(r, "nameInput").visible, data.name === "")
        compare(Fixture.find(r, "itemSerialNumber").text, "1a2b")
        compare(Fixture.find(r, "itemNumChassis").text, "3")

        // The icon's shape is drawn in the state's colour at the status cell's centre.
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
        const img = grabImage(app.contentItem)
        const centre = icon.mapToItem(app.contentItem, icon.width / 2, icon.height / 2)
        const found = Pixels.anyNear(img, centre.x, centre.y, 6, data.color, 40)
        verify(found, "status icon drawn in " + data.color)
    }

    // A name from the network is shown as it is, never interpreted.
    function test_rowTextsArePlain() {
        openApp([row("<b>Lab</b>", ok, "<i>10.0.0.9</i>", "<u>ff</u>", 1)])
        const r = rowItem(0)
        for (const name of ["itemName", "itemIp", "itemSerialNumber", "itemNumChassis"])
            compare(Fixture.find(r, name).textFormat, Text.PlainText, name)
        compare(Fixture.find(r, "itemName").text, "<b>Lab</b>")
    }

    // A name runs on to 20 px before the address's text, which is centred in its wide
    // column, and is cut with an ellipsis there: the gap stays the row's colour, with no
    // text in it. Where the pointer rests on a cut name, a tooltip shows it whole.
    function test_longNameUsesItsColumn_data() {
        return [
            { tag: "short", name: "Lab 2", ip: "192.168.100.200", cut: false },
            { tag: "50 characters", name: "Department of Neuroscience Imaging Lab System 0042", ip: "192.168.100.200", cut: true },
            { tag: "50 characters, short address", name: "Department of Neuroscience Imaging Lab System 0042", ip: "10.0.0.7", cut: true },
        ]
    }

    function test_longNameUsesItsColumn(data) {
        openApp([row(data.name, ok, data.ip)])
        const r = rowItem(0)
        const name = Fixture.find(r, "itemName")
        const ip = Fixture.find(r, "itemIp")
        const nameRight = name.mapToItem(r, name.contentWidth, 0).x
        const cellRight = name.mapToItem(r, name.width, 0).x
        const ipPaintedLeft = ip.mapToItem(r, (ip.width - ip.contentWidth) / 2, 0).x
        verify(nameRight <= cellRight + 0.5, "name painted up to " + nameRight + " in a cell up to " + cellRight)
        compare(Math.round(ipPaintedLeft - cellRight), 20)
        compare(name.truncated, data.cut)
        // A cut name fills its cell but for the last letter's room.
        if (data.cut)
            verify(nameRight > cellRight - 14, "name painted up to " + nameRight + " of " + cellRight)

        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
        const img = grabImage(app.contentItem)
        const origin = r.mapToItem(app.contentItem, 0, 0)
        let textInGap = 0
        for (let x = Math.ceil(cellRight) + 1; x < ipPaintedLeft - 1; ++x)
            for (let y = 8; y < r.height - 8; ++y)
                if (Pixels.at(img, origin.x + x, origin.y + y, "#ffffff", 90))
                    ++textInGap
        compare(textInGap, 0, "text drawn between the name and the address")

        const cell = Fixture.find(r, "systemname")
        const tip = Fixture.find(r, "nameTooltip")
        mouseMove(name, 10, name.height / 2)
        tryVerify(() => cell.pointerOnName, 2000, "the pointer rests on the name")
        if (data.cut) {
            tryVerify(() => tip.opened, 3000, "the whole name shown")
            compare(tip.tooltipText, data.name)
        } else {
            verify(!tip.visible, "an uncut name needs no tooltip")
        }
        mouseMove(ip, ip.width / 2, ip.height / 2)
        tryVerify(() => !tip.visible, 2000, "the tooltip goes with the pointer")
    }

    function test_rowColours() {
        openApp([row("Alpha", ok), row("Beta", ok)])
        const first = Fixture.find(rowItem(0), "rowRectangle")
        const second = Fixture.find(rowItem(1), "rowRectangle")
        verify(Qt.colorEqual(first.color, Colors.or_darkblue))
        clickRow(0)
        verify(Qt.colorEqual(first.color, Colors.or_blue_darker))
        // Hover over the current row keeps the selected colour; another row lights up.
        mouseMove(rowItem(0), 20, 10)
        verify(Qt.colorEqual(first.color, Colors.or_blue_darker))
        mouseMove(rowItem(1), 20, 10)
        tryVerify(() => Qt.colorEqual(second.color, Colors.or_blue))
        mouseMove(part("listViewHeader"), 5, 5)
        tryVerify(() => Qt.colorEqual(second.color, Colors.or_darkblue))
    }

    // A click into a name field selects its row; leaving the field discards its text.
    function test_nameFieldsOfTwoUnnamedRows() {
        openApp([row("", ok), row("", warning)])
        const firstField = Fixture.find(rowItem(0), "nameInput")
        const secondField = Fixture.find(rowItem(1), "nameInput")
        compare(firstField.placeholderText, "Name Your System")
        mouseClick(firstField)
        compare(list().currentIndex, 0)
        // Typed text (key events go to the test's own window).
        firstField.insert(0, "La")
        compare(firstField.text, "La")
        mouseClick(secondField)
        compare(list().currentIndex, 1)
        compare(firstField.text, "")
        compare(systemBackend.callNames().filter(n => n === "setSystemName").length, 0)
    }

    function test_layout_data() {
        return [{ tag: "analysis shown", analysis: true }, { tag: "analysis hidden", analysis: false }]
    }

    function test_layout(data) {
        systemBackend.analysisFeatureEnabled = data.analysis
        openApp([row("Alpha", ok)])
        systemBackend.analysisFeatureEnabled = data.analysis
        const d = dialog()
        compare(d.width, 850)
        compare(d.height, 450)
        const at = (name) => Fixture.find(d, name).mapToItem(d, 0, 0)
        const header = part("listViewHeader")
        compare(at("listViewHeader").x, 85)
        compare(at("listViewHeader").y, 169)
        compare(header.width, 680)
        compare(header.height, 31)
        const l = list()
        compare(at("listview").x, 85)
        compare(at("listview").y, 200)
        compare(l.width, 680)
        compare(l.height, 140)
        compare(rowItem(0).height, 36)
        compare(rowItem(0).width, 680)
        compare(at("connectButton").y, 370)
        compare(at("connectButton").x, 85)
        const refresh = part("refreshButton")
        compare(at("refreshButton").x, 85 + part("connectButton").width + 10)
        const quit = part("quitButton")
        compare(at("quitButton").x + quit.width, 765)
        const offline = part("offlineButton")
        compare(offline.visible, data.analysis)
        if (data.analysis)
            compare(at("offlineButton").x + offline.width, at("quitButton").x - 10)
        const logo = part("vantrelLogo36")
        compare(at("vantrelLogo36").x, 275)
        compare(at("vantrelLogo36").y, 65)
        compare(logo.width, 300)
        compare(logo.height, 54)
        // Captions: x within the header.
        const captions = { infoLabel: [0, 68], nameLabel: [88, 340], ipAddressLabel: [340, 476],
                           serialNumberLabel: [476, 612], chassisLabel: [612, 680] }
        for (const name in captions) {
            const c = Fixture.find(d, name)
            const x = c.mapToItem(header, 0, 0).x
            compare(Math.round(x), captions[name][0], name)
            compare(Math.round(x + c.width), captions[name][1], name)
            compare(c.font.pixelSize, 16)
            verify(c.font.bold)
        }
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
        const img = grabImage(app.contentItem)
        img.save(testArtifactsDir + "/connect-dialog-" + (data.analysis ? "analysis" : "plain") + ".png")
    }

    function test_analysisAndQuit() {
        openApp([])
        systemBackend.analysisFeatureEnabled = true
        verify(!part("connectButton").enabled)
        mouseClick(part("offlineButton"))
        compare(systemBackend.callsTo("enableAnalysisMode"), [[true]])
    }
}
