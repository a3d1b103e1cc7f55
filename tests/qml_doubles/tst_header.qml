import QtQuick
import QtTest
import Backend
import CustomStyles
import VantrelTest
import "ShellFixture.js" as Fixture

TestCase {
    id: testCase
    name: "Header"
    when: windowShown

    property var app: null

    function init() {
        systemBackend.reset()
        const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/App.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        verify(app)
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
    }

    function cleanup() {
        app.destroy()
        app = null
        wait(0)
    }

    function part(name, root) {
        return Fixture.find(root || app, name)
    }

    function test_badge_data() {
        return [
            { tag: "feature off, connected", feature: false, mode: GuiModeClass.GUI_MODE_CONNECTED, text: "" },
            { tag: "feature off, analysis", feature: false, mode: GuiModeClass.GUI_MODE_ANALYSIS, text: "" },
            { tag: "connected", feature: true, mode: GuiModeClass.GUI_MODE_CONNECTED, text: "Command" },
            { tag: "analysis", feature: true, mode: GuiModeClass.GUI_MODE_ANALYSIS, text: "Explore" },
            { tag: "disconnected", feature: true, mode: GuiModeClass.GUI_MODE_DISCONNECTED, text: "" },
            { tag: "release notes", feature: true, mode: GuiModeClass.GUI_MODE_RELEASE_NOTES, text: "" },
        ]
    }

    function test_badge(data) {
        systemBackend.analysisFeatureEnabled = data.feature
        systemBackend.guiMode = data.mode
        const badge = part("modeBadge")
        compare(badge.visible, data.text !== "")
        if (data.text !== "")
            compare(badge.children[0].text, data.text)
        if (data.mode === GuiModeClass.GUI_MODE_CONNECTED) {
            app.showRecorder()
            compare(part("modeBadge", app.recorderWindow).visible, false, "never in a recorder header")
        }
    }

    function test_elapsedText_data() {
        return [
            { t: 0, text: "0:00" }, { t: 59, text: "0:59" }, { t: 60, text: "1:00" },
            { t: 3599, text: "59:59" }, { t: 3600, text: "60:00" }, { t: 6000, text: "100:00" },
        ]
    }

    function test_elapsedText(data) {
        systemBackend.recordingTimeElapsedSig(data.t)
        compare(part("elapsedLabel").text, data.text)
    }

    function test_recordingIndicator() {
        const indicator = part("recordingIndicator")
        verify(!indicator.visible)
        compare(indicator.state, "Disabled")
        systemBackend.recordingTimeElapsedSig(0)
        systemBackend.recordingActive = true
        verify(indicator.visible)
        // The start: grey, then red within 500 ms, then alternating each second.
        tryCompare(indicator, "state", "Running", 200)
        tryVerify(() => Qt.colorEqual(indicator.iconColor, Colors.or_red), 700)
        tryCompare(indicator, "state", "RunningReverse", 1500)
        tryCompare(indicator, "state", "Running", 1500)

        // A header created now shows dark blue and 0:00 until its first tick and report.
        systemBackend.recordingTimeElapsedSig(75)
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        app.addDataVisWindow([])
        const late = part("recordingIndicator", app.dataVisWindows[0])
        compare(late.state, "Disabled")
        verify(Qt.colorEqual(late.iconColor, Colors.or_darkblue))
        compare(part("elapsedLabel", app.dataVisWindows[0]).text, "0:00")
        tryVerify(() => late.state !== "Disabled", 1500)
        systemBackend.recordingTimeElapsedSig(76)
        compare(part("elapsedLabel", app.dataVisWindows[0]).text, "1:16")
        compare(part("elapsedLabel").text, "1:16")

        systemBackend.recordingActive = false
        compare(indicator.state, "Disabled")
        verify(!indicator.visible)
    }

    function test_indicatorFollowsTheName() {
        const indicator = part("recordingIndicator")
        systemBackend.connectedSystemName = "A"
        const shortX = indicator.x
        systemBackend.connectedSystemName = "A much longer system name"
        verify(indicator.x > shortX)
        compare(indicator.x, part("systemName").x + part("systemName").width)
    }

    // Where an item lies along the header bar: [left, right] in the bar's coordinates.
    function span(item, bar) {
        const left = item.mapToItem(bar, 0, 0).x
        return [left, left + item.width]
    }

    // A name wider than its room is cut with an ellipsis and drawn inside its box;
    // whatever its length it stays centred and clear of the logo and badge on one
    // side and of the recording time and the buttons on the other.
    function test_longNameStaysClearOfItsNeighbours_data() {
        const longName = "Department of Neuroscience Imaging Lab System 0042" // 50 characters
        return [
            { tag: "main, short", window: "", name: "Lab 2", badge: false, recording: false, cut: false },
            { tag: "main, long, badge", window: "", name: longName, badge: true, recording: false, cut: false },
            { tag: "main, long, recording", window: "", name: longName, badge: true, recording: true, cut: false },
            { tag: "recorder, short, recording", window: "recorder", name: "Lab 2", badge: false, recording: true, cut: false },
            { tag: "recorder, long", window: "recorder", name: longName, badge: false, recording: false, cut: true },
            { tag: "recorder, long, recording", window: "recorder", name: longName, badge: false, recording: true, cut: true },
        ]
    }

    function test_longNameStaysClearOfItsNeighbours(data) {
        systemBackend.analysisFeatureEnabled = data.badge
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        systemBackend.connectedSystemName = data.name
        systemBackend.recordingActive = data.recording
        let host = app
        if (data.window === "recorder") {
            app.showRecorder()
            host = app.recorderWindow
            tryVerify(() => host.visible)
        }
        // Laid out: the button row places its buttons when it is polished.
        verify(FrameProbe.waitForFrame(host.contentItem), "no frame drawn")
        const name = part("systemName", host)
        const bar = name.parent
        const badge = part("modeBadge", host)
        const indicator = part("recordingIndicator", host)
        compare(badge.visible, data.badge)
        compare(indicator.visible, data.recording)
        const nameSpan = span(name, bar)
        fuzzyCompare((nameSpan[0] + nameSpan[1]) / 2, bar.width / 2, 1, "centred")
        const leftNeighbour = span(data.badge ? badge : part("headerLogo", host), bar)
        verify(nameSpan[0] >= leftNeighbour[1], "name at " + nameSpan[0] + " over the logo side up to " + leftNeighbour[1])
        const rightmost = data.recording ? span(indicator, bar)[1] : nameSpan[1]
        const buttons = span(part("windowButtons", host), bar)
        verify(rightmost <= buttons[0], "name side up to " + rightmost + " over the buttons from " + buttons[0])
        verify(name.contentWidth <= name.width + 0.5, "painted " + name.contentWidth + " in " + name.width)
        compare(name.truncated, data.cut)
        if (!data.cut)
            compare(name.width, name.implicitWidth, "a name that fits is drawn whole")
    }

    function test_counterInEveryHeader() {
        const counter = part("dataVisCounter")
        verify(!counter.visible)
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        for (let n = 1; n <= 8; ++n) {
            app.addDataVisWindow([])
            verify(counter.visible)
            compare(counter.children[0].text, String(n))
        }
        for (let i = 0; i < 8; ++i)
            compare(part("dataVisCounter", app.dataVisWindows[i]).children[0].text, "8")
        app.closeDataVisWindow(app.dataVisWindows[0])
        compare(part("dataVisCounter", app.dataVisWindows[0]).children[0].text, "7")
        compare(counter.children[0].text, "7")
    }

    // A click past the limit says so under the button clicked, in the main
    // window or a data visualiser, inside the window; no window opens.
    function test_refusedDataVisIsToldAtTheButton() {
        failOnWarning(/Binding loop/)
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        for (let n = 0; n < 8; ++n)
            compare(app.addDataVisWindow([]), true)
        for (const window of [app, app.dataVisWindows[3]]) {
            verify(FrameProbe.waitForFrame(window.contentItem, 20000), "no frame drawn")
            const button = part("dataVisButton", window)
            const tip = part("dataVisRefusedTip", window)
            verify(!tip.opened)
            mouseClick(button)
            compare(app.windowCount, 8)
            // Told as the click is handled: no delay, no fade; the next frame
            // drawn shows it whole, where it stays.
            verify(tip.opened && tip.visible, "open as the click is handled")
            compare(tip.opacity, 1)
            compare(tip.tooltipText, "8 data visualisers are open, the most there can be. Close one to open another.")
            verify(FrameProbe.waitForFrame(window.contentItem), "no frame drawn")
            const at = tip.contentItem.parent.mapToItem(window.contentItem, 0, 0)
            const size = [tip.width, tip.height]
            const image = grabImage(window.contentItem)
            const inBubble = [at.x + 3, at.y + tip.tipHeight + (tip.height - tip.tipHeight) / 2]
            verify(Qt.colorEqual(image.pixel(inBubble[0], inBubble[1]), "white"),
                   "the next frame shows the bubble: " + image.pixel(inBubble[0], inBubble[1]))
            verify(FrameProbe.waitForFrame(window.contentItem), "no frame drawn")
            compare([tip.width, tip.height], size, "no later layout pass resizes it")
            const still = tip.contentItem.parent.mapToItem(window.contentItem, 0, 0)
            compare([still.x, still.y], [at.x, at.y], "no later layout pass moves it")
            compare(tip.height, tip.tipHeight + tip.background.children[1].height, "the pointer and the bubble")
            verify(at.y >= button.mapToItem(window.contentItem, 0, button.height).y, "below the button")
            verify(at.x >= 0 && at.x + tip.width <= window.width, "inside the window: " + at.x + " + " + tip.width)
            const pointer = at.x + tip.pointerX
            const middle = button.mapToItem(window.contentItem, button.width / 2, 0).x
            verify(Math.abs(pointer - middle) <= 1, "the pointer is under the button: " + pointer + " vs " + middle)
            tip.close()
        }
        // Below the limit the button opens a window and says nothing.
        app.closeDataVisWindow(app.dataVisWindows[0])
        mouseClick(part("dataVisButton"))
        compare(app.windowCount, 8)
        verify(!part("dataVisRefusedTip").opened)
    }

    function test_buttons_data() {
        const C = GuiModeClass.GUI_MODE_CONNECTED, A = GuiModeClass.GUI_MODE_ANALYSIS
        const D = GuiModeClass.GUI_MODE_DISCONNECTED, R = GuiModeClass.GUI_MODE_RELEASE_NOTES
        return [
            { tag: "main, disconnected", mode: D, window: "", dataVis: [true, true], recorder: false },
            { tag: "main, release notes", mode: R, window: "", dataVis: [true, true], recorder: false },
            { tag: "main, connected", mode: C, window: "", dataVis: [true, true], recorder: true },
            { tag: "main, analysis", mode: A, window: "", dataVis: [true, false], recorder: false },
            { tag: "recorder, connected", mode: C, window: "recorder", dataVis: [true, true], recorder: false },
            { tag: "analysis window", mode: A, window: "analysis", dataVis: [false, false], recorder: false },
        ]
    }

    function test_buttons(data) {
        systemBackend.guiMode = data.mode
        let host = app
        if (data.window === "recorder") {
            app.showRecorder()
            host = app.recorderWindow
        } else if (data.window === "analysis") {
            app.showAnalysisWindow()
            host = app.analysisWindow
        }
        const dataVis = part("dataVisButton", host)
        compare(dataVis.visible, data.dataVis[0])
        compare(dataVis.enabled, data.dataVis[1])
        compare(part("recorderButton", host).visible, data.recorder)
        verify(part("settingsButton", host).visible)
    }

    // Clicks on one spot spaced beyond the double-click interval.
    function click(item) {
        wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        mouseClick(item)
    }

    function test_dataVisClicks() {
        const button = part("dataVisButton")
        mouseClick(button)
        compare(app.windowCount, 0, "nothing while disconnected")
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        click(button)
        compare(app.windowCount, 1)

        systemBackend.guiMode = GuiModeClass.GUI_MODE_ANALYSIS
        click(button)
        compare(app.analysisWindow, null, "inert until a file is loaded")
        systemBackend.analysisBackend.fileLoaded = true
        systemBackend.analysisBackend.fileLoading = true
        verify(!button.enabled, "inert while a file loads")
        systemBackend.analysisBackend.fileLoading = false
        verify(button.enabled)
        click(button)
        verify(app.analysisWindow)
    }

    function test_recorderAndSettingsClicks() {
        systemBackend.guiMode = GuiModeClass.GUI_MODE_CONNECTED
        mouseClick(part("recorderButton"))
        verify(app.recorderWindow)
        mouseClick(part("settingsButton"))
        verify(app.settingsWindow)
        compare(app.settingsWindow.activeSection, "System")
    }
}
