import QtQuick
import QtQuick.Controls
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "ShellFixture.js" as Fixture
import "../qml/pixels.js" as Pixels

// The settings window as the main window opens it: size, header, page lists by
// mode and BIDS flag, selection rules, closing, scroll bar and selector colours.
TestCase {
    id: testCase
    name: "SettingsWindow"
    when: windowShown

    property var app: null

    function init() {
        systemBackend.reset()
        systemBackend.lslEnabled = false
        systemBackend.diagnosticsActive = false
        systemBackend.installParamsActive = false
        systemBackend.firmwareUpdateRequired = false
        vantrelSaveDialog.reset()
        const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/App.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        verify(app)
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
    }

    function cleanup() {
        if (app && app.settingsWindow)
            app.settingsWindow.close()
        if (app)
            app.destroy()
        app = null
        wait(0)
    }

    function open(mode, bids) {
        systemBackend.bidsFeatureEnabled = bids === true
        systemBackend.guiMode = mode
        app.showSettings()
        const win = app.settingsWindow
        verify(win)
        tryVerify(() => win.visible)
        verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
        return win
    }

    function names(win) {
        return win.visibleSettings.map(e => e.name)
    }

    function test_frame() {
        const win = open(GuiModeClass.GUI_MODE_CONNECTED)
        compare(win.title, "Settings")
        compare([win.width, win.height], [770, 760])
        compare([win.minimumWidth, win.minimumHeight, win.maximumWidth, win.maximumHeight], [770, 760, 770, 760])
        compare([win.windowWidth, win.windowHeight], [770, 760])
        const flags = win.flags
        verify(flags & Qt.CustomizeWindowHint)
        verify(flags & Qt.WindowTitleHint)
        verify(flags & Qt.WindowCloseButtonHint)
        verify(!(flags & Qt.WindowMinimizeButtonHint))
        verify(!(flags & Qt.WindowMaximizeButtonHint))
        const header = Fixture.find(win.contentItem, "settingsHeader")
        compare(header.height, 80)
        compare(header.color, Qt.color("white"))
        compare(Fixture.find(win.contentItem, "settingsSelector").width, 210)
    }

    function test_headerShowsTheSystemNameAsPlainText() {
        systemBackend.connectedSystemName = "<b>Lab</b>"
        const win = open(GuiModeClass.GUI_MODE_CONNECTED)
        const label = Fixture.find(win.contentItem, "settingsSystemName")
        compare(label.text, "<b>Lab</b>")
        compare(label.textFormat, Text.PlainText)
        compare(label.font.pixelSize, 20)
        compare(label.color, Colors.or_darkblue)
    }

    // The name stands right-aligned against the right margin; one too long for
    // the room beside the logo is cut with an ellipsis instead of drawn over it.
    function test_headerNameStaysClearOfTheLogo_data() {
        return [
            { tag: "short", name: "Lab 2", cut: false },
            { tag: "50 characters", name: "Department of Neuroscience Imaging Lab System 0042", cut: true },
        ]
    }

    function test_headerNameStaysClearOfTheLogo(data) {
        systemBackend.connectedSystemName = data.name
        const win = open(GuiModeClass.GUI_MODE_CONNECTED)
        const header = Fixture.find(win.contentItem, "settingsHeader")
        const label = Fixture.find(win.contentItem, "settingsSystemName")
        const logo = Fixture.find(win.contentItem, "settingsLogo")
        const right = label.mapToItem(header, label.width, 0).x
        compare(right, header.width - 20)
        const paintedLeft = right - label.contentWidth
        const logoRight = logo.mapToItem(header, logo.width, 0).x
        verify(paintedLeft > logoRight, "name painted from " + paintedLeft + ", logo up to " + logoRight)
        compare(label.truncated, data.cut)
        if (!data.cut)
            fuzzyCompare(label.contentWidth, label.implicitWidth, 0.5)
    }

    function test_pageLists_data() {
        const system = ["System", "Update", "LSL", "HPI Config", "Trigger Config", "Appearance", "About"]
        const withBids = ["System", "Update", "LSL", "HPI Config", "Trigger Config", "Study Builder", "Appearance", "About"]
        const rows = []
        const modes = [
            { tag: "disconnected", mode: GuiModeClass.GUI_MODE_DISCONNECTED },
            { tag: "connected", mode: GuiModeClass.GUI_MODE_CONNECTED },
            { tag: "release notes", mode: GuiModeClass.GUI_MODE_RELEASE_NOTES },
            { tag: "analysis", mode: GuiModeClass.GUI_MODE_ANALYSIS }
        ]
        for (const m of modes) {
            for (const bids of [true, false]) {
                const analysis = m.mode === GuiModeClass.GUI_MODE_ANALYSIS
                rows.push({ tag: m.tag + (bids ? " bids" : ""), mode: m.mode, bids: bids,
                            pages: analysis ? ["Appearance", "About"] : bids ? withBids : system,
                            first: analysis ? "Appearance" : "System" })
            }
        }
        return rows
    }

    function test_pageLists(data) {
        const win = open(data.mode, data.bids)
        compare(names(win), data.pages)
        compare(win.fileSelected, data.first)
        tryVerify(() => win.pageItem !== null)
        // The selector shows one row per page, in order, 40 px high.
        for (let i = 0; i < win.visibleSettings.length; ++i) {
            const row = Fixture.find(win.contentItem, "selectorRow_" + win.visibleSettings[i].file)
            verify(row, win.visibleSettings[i].file)
            compare(row.height, 40)
        }
    }

    function test_activateSection_data() {
        return [
            { tag: "offered", mode: GuiModeClass.GUI_MODE_CONNECTED, bids: false, key: "Trigger", expect: "Trigger" },
            { tag: "hidden by mode", mode: GuiModeClass.GUI_MODE_ANALYSIS, bids: true, key: "Update", expect: "Appearance" },
            { tag: "hidden by bids", mode: GuiModeClass.GUI_MODE_CONNECTED, bids: false, key: "StudyBuilder", expect: "System" },
            { tag: "bids page shown", mode: GuiModeClass.GUI_MODE_CONNECTED, bids: true, key: "StudyBuilder", expect: "StudyBuilder" },
            { tag: "unknown", mode: GuiModeClass.GUI_MODE_CONNECTED, bids: true, key: "Nowhere", expect: "System" },
            { tag: "label not key", mode: GuiModeClass.GUI_MODE_CONNECTED, bids: false, key: "HPI Config", expect: "System" },
        ]
    }

    function test_activateSection(data) {
        const win = open(data.mode, data.bids)
        win.activateSection(data.key)
        compare(win.fileSelected, data.expect)
    }

    function test_showSettingsSwitchesAndRaises() {
        const win = open(GuiModeClass.GUI_MODE_CONNECTED)
        win.activateSection("LSL")
        app.showSettings("Update")
        compare(app.settingsWindow, win)
        compare(win.fileSelected, "Update")
        app.showSettings()
        compare(app.settingsWindow, win)
        compare(win.fileSelected, "Update")
    }

    function test_reopenStartsOnFirstPage_data() {
        return [
            { tag: "connected", mode: GuiModeClass.GUI_MODE_CONNECTED, first: "System", other: "About" },
            { tag: "analysis", mode: GuiModeClass.GUI_MODE_ANALYSIS, first: "Appearance", other: "About" },
        ]
    }

    function test_reopenStartsOnFirstPage(data) {
        const win = open(data.mode)
        win.activateSection(data.other)
        compare(win.fileSelected, data.other)
        win.close()
        compare(app.settingsWindow, null)
        wait(0)
        const again = open(data.mode)
        compare(again.fileSelected, data.first)
    }

    function test_closesWhenTheModeDrops_data() {
        return [
            { tag: "disconnect", mode: GuiModeClass.GUI_MODE_CONNECTED },
            { tag: "leaving analysis", mode: GuiModeClass.GUI_MODE_ANALYSIS },
            { tag: "release notes dismissed", mode: GuiModeClass.GUI_MODE_RELEASE_NOTES },
        ]
    }

    function test_closesWhenTheModeDrops(data) {
        const win = open(data.mode)
        let destroyed = false
        win.Component.destruction.connect(function () { destroyed = true })
        systemBackend.guiMode = GuiModeClass.GUI_MODE_DISCONNECTED
        compare(app.settingsWindow, null)
        tryVerify(() => destroyed)
    }

    function test_leavingAnalysisSwitchesPageList() {
        // A mode change that keeps the window re-checks the selection.
        const win = open(GuiModeClass.GUI_MODE_CONNECTED)
        win.activateSection("About")
        systemBackend.guiMode = GuiModeClass.GUI_MODE_ANALYSIS
        compare(names(win), ["Appearance", "About"])
        compare(win.fileSelected, "About")
        win.activateSection("LSL")
        compare(win.fileSelected, "About")
    }

    function test_clickSelectsAPage() {
        const win = open(GuiModeClass.GUI_MODE_CONNECTED)
        const row = Fixture.find(win.contentItem, "selectorRow_LSL")
        mouseClick(row)
        compare(win.fileSelected, "LSL")
        tryVerify(() => win.pageItem && Fixture.find(win.pageItem, "lslButton") !== null)
    }

    function test_scrollBarOnlyForTallPages() {
        const win = open(GuiModeClass.GUI_MODE_CONNECTED)
        const area = Fixture.find(win.contentItem, "settingsPageArea")
        win.activateSection("LSL")
        tryVerify(() => win.pageItem !== null)
        verify(win.pageItem.height < area.height)
        compare(area.ScrollBar.vertical.policy, ScrollBar.AlwaysOff)
        win.pageItem.height = area.height + 500
        compare(area.ScrollBar.vertical.policy, ScrollBar.AlwaysOn)
        compare(area.contentHeight, area.height + 500)
        // The loader is centred and 20 px narrower than the area.
        const loader = Fixture.find(win.contentItem, "settingsPageLoader")
        compare(loader.width, area.width - 20)
        compare(win.pageItem.width, loader.width)
    }

    function test_selectorColours() {
        const win = open(GuiModeClass.GUI_MODE_CONNECTED)
        const selected = Fixture.find(win.contentItem, "selectorRow_System")
        const other = Fixture.find(win.contentItem, "selectorRow_Update")
        verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
        let image = grabImage(win.contentItem)
        const pOther = other.mapToItem(win.contentItem, 3, 20)
        Pixels.check(testCase, image, pOther.x, pOther.y, Colors.or_gray1, "row at rest")
        // Labels: teal for the selected page, white for the others.
        const selLabel = Fixture.find(selected, "selectorLabel")
        const otherLabel = Fixture.find(other, "selectorLabel")
        compare(selLabel.color, Colors.or_teal)
        compare(otherLabel.color, Qt.color("white"))

        for (const row of [selected, other]) {
            mouseMove(row, 3, 20)
            verify(FrameProbe.waitForFrame(win.contentItem), "no frame drawn")
            image = grabImage(win.contentItem)
            const p = row.mapToItem(win.contentItem, 3, 20)
            Pixels.check(testCase, image, p.x, p.y, Colors.or_darkblue, "row under the mouse " + row.objectName)
        }
    }
}
