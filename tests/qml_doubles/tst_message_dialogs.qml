import QtQuick
import QtTest
import Backend
import VantrelTest
import "qrc:/orlentaworks/Backend/ui/content"
import CustomStyles
import "ShellFixture.js" as Fixture
import "PixelProbe.js" as Pixels

// The message box made by the main window, the update modal and the release notes.
TestCase {
    id: testCase
    name: "MessageDialogs"
    when: windowShown

    property var app: null

    function init() {
        systemBackend.reset()
        systemBackend.resetChassis()
        vantrelSaveDialog.reset()
        const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/App.qml")
        compare(component.status, Component.Ready, component.errorString())
        app = component.createObject(null)
        verify(app)
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
    }

    function cleanup() {
        for (const w of WindowProbe.visibleWindows())
            if (w.boxTitle !== undefined)
                w.destroy()
        if (app)
            app.destroy()
        app = null
        wait(0)
    }

    function boxes(title) {
        return WindowProbe.visibleWindows().filter(w => w.boxTitle !== undefined && w.boxTitle === title)
    }

    function press(box, name) {
        verify(FrameProbe.waitForFrame(box.contentItem), "no frame drawn")
        mouseClick(Fixture.find(box, name))
    }

    SignalSpy { id: acceptedSpy; signalName: "accepted" }
    SignalSpy { id: canceledSpy; signalName: "canceled" }

    // The flag carried by `accepted`: the box's state only while its row is shown.
    function test_acceptedFlag_data() {
        return [
            { tag: "row hidden, box ticked", row: false, tick: true, flag: false },
            { tag: "row hidden", row: false, tick: false, flag: false },
            { tag: "row shown, ticked", row: true, tick: true, flag: true },
            { tag: "row shown, not ticked", row: true, tick: false, flag: false },
        ]
    }

    function test_acceptedFlag(data) {
        let received = []
        const box = app.createAcceptDialog("Question", "Go on?", function(flag) { received.push(flag) })
        verify(box)
        box.showDontShowAgain = data.row
        if (data.tick) {
            const check = Fixture.find(box, "dontShowAgainBox")
            if (data.row) {
                verify(FrameProbe.waitForFrame(box.contentItem), "no frame drawn")
                mouseClick(check)
            } else {
                check.checked = true
            }
            compare(check.checked, true)
        }
        let destroyedDuringHandler = false
        box.accepted.connect(function() { destroyedDuringHandler = box.boxTitle !== "Question" })
        press(box, "acceptButton")
        compare(received, [data.flag])
        verify(!destroyedDuringHandler, "the box is alive while its handlers run")
        wait(0)
        compare(boxes("Question").length, 0)
    }

    function test_cancelDestroysTheBox() {
        const box = app.createAcceptDialog("Question", "Go on?", null)
        canceledSpy.target = box
        acceptedSpy.target = box
        acceptedSpy.clear()
        canceledSpy.clear()
        let gone = false
        box.Component.destruction.connect(function() { gone = true })
        press(box, "cancelButton")
        compare(canceledSpy.count, 1)
        compare(acceptedSpy.count, 0)
        tryVerify(() => gone)
    }

    // A frame close hides the box and emits neither signal.
    function test_frameCloseOnlyHides() {
        const box = app.createAcceptDialog("Question", "Go on?", null)
        acceptedSpy.target = box
        canceledSpy.target = box
        acceptedSpy.clear()
        canceledSpy.clear()
        box.close()
        verify(!box.visible)
        compare(acceptedSpy.count, 0)
        compare(canceledSpy.count, 0)
        wait(0)
        compare(box.boxTitle, "Question")
        box.destroy()
    }

    function test_layout_data() {
        return [
            { tag: "question", make: () => app.createAcceptDialog("Q", "A question", null), icon: true, cancel: true },
            { tag: "warning", make: () => app.createWarningDialog("A warning"), icon: true, cancel: false },
            { tag: "no icon", make: () => { const b = app.createAcceptDialog("Q", "Plain", null); b.boxIcon = ""; return b },
              icon: false, cancel: true },
            { tag: "icon that fails to load", make: () => { const b = app.createAcceptDialog("Q", "Missing", null); b.boxIcon = "icons/NoSuchIcon.svg"; return b },
              icon: true, cancel: true },
        ]
    }

    function test_layout(data) {
        const box = data.make()
        verify(FrameProbe.waitForFrame(box.contentItem), "no frame drawn")
        compare(box.width, 350)
        compare(box.height, 150)
        compare(box.modality, Qt.ApplicationModal)
        const ok = Fixture.find(box, "acceptButton")
        const okPos = ok.mapToItem(box.contentItem, 0, 0)
        compare(okPos.x + ok.width, 345)
        compare(okPos.y + ok.height, 145)
        compare(ok.width, Math.max(75, ok.implicitWidth))
        const cancel = Fixture.find(box, "cancelButton")
        compare(cancel.visible, data.cancel)
        if (data.cancel)
            compare(cancel.mapToItem(box.contentItem, 0, 0).x + cancel.width, okPos.x - 10)
        const icon = Fixture.find(box, "dialogIconItem")
        compare(icon.visible, data.icon)
        const message = Fixture.find(box, "dialogMessage")
        compare(message.width, data.icon ? 270 : 330)
        compare(message.mapToItem(box.contentItem, 0, 0).x, data.icon ? 70 : 10)
        if (data.icon) {
            compare(icon.width, 50)
            compare(icon.height, 50)
        }
        const img = grabImage(box.contentItem)
        img.save(testArtifactsDir + "/message-dialog-" + data.tag.replace(/ /g, "-") + ".png")
        verify(Pixels.at(img, 3, 3, Colors.or_darkblue), "dark blue ground")
    }

    // A wide label widens its button; the cancel button keeps its gap to the left.
    function test_wideLabelsAndResize() {
        const box = app.createAcceptDialog("Q", "Question", null)
        box.boxButtonAcceptLabel = "Stop and quit now"
        box.boxButtonCancelLabel = "Keep recording"
        box.boxWidth = 450
        box.boxHeight = 200
        tryCompare(box, "width", 450)
        tryCompare(box, "height", 200)
        compare(box.minimumWidth, 450)
        compare(box.maximumHeight, 200)
        const ok = Fixture.find(box, "acceptButton")
        const cancel = Fixture.find(box, "cancelButton")
        verify(ok.width > 75)
        compare(ok.width, ok.implicitWidth)
        verify(FrameProbe.waitForFrame(box.contentItem), "no frame drawn")
        const okPos = ok.mapToItem(box.contentItem, 0, 0)
        compare(okPos.x + ok.width, 445)
        compare(okPos.y + ok.height, 195)
        compare(cancel.mapToItem(box.contentItem, 0, 0).x + cancel.width, okPos.x - 10)
        compare(Fixture.find(box, "dialogMessage").width, 450 - 20 - 60)
    }

    // The overwrite question names a long file: the box widens up to its
    // bound, then wraps (the name anywhere) and grows down until every line
    // shows; prose wraps at the least width; one too long for a screen is cut
    // at its end and whole on hover.
    function test_longMessagesAreReadWhole_data() {
        const name = "P1/sub-S01/" + "morning_session_of_the_study_".repeat(4) + "run_raw.fif"
        return [
            { tag: "short", text: "Go on?", width: 350, height: 150, whole: true },
            { tag: "prose", text: "A previous session was found for this file. ".repeat(5), width: 350, whole: true },
            { tag: "a name wider than the least box",
              text: "\"morning_session_eyes_closed_raw.fif\" already exists. Overwrite it?", whole: true },
            { tag: "long file name", text: "\"" + name + "\" already exists in the recording folder. Overwrite it?",
              width: 640, whole: true },
            { tag: "beyond any screen", text: "\"" + name.repeat(30) + "\" already exists.", width: 640, whole: false },
        ]
    }
    function test_longMessagesAreReadWhole(data) {
        const box = app.createAcceptDialog("File Exists", data.text, null)
        verify(FrameProbe.waitForFrame(box.contentItem), "no frame drawn")
        const message = Fixture.find(box, "dialogMessage")
        if (data.width !== undefined)
            compare(box.width, data.width)
        else
            verify(box.width > 350 && box.width < 640, "widened to its line: " + box.width)
        if (data.height !== undefined)
            compare(box.height, data.height)
        compare([box.minimumWidth, box.maximumWidth, box.minimumHeight, box.maximumHeight],
                [box.width, box.width, box.height, box.height])
        verify(box.height <= app.screen.height, "on the screen: " + box.height)
        // Centred for its size, message above the buttons, within the box.
        compare(box.x, Math.floor((app.screen.width - box.width) / 2))
        verify(message.contentWidth <= message.width + 0.5, "no line runs out: " + message.contentWidth)
        const top = message.mapToItem(box.contentItem, 0, 0).y
        verify(top >= 0, "message top " + top)
        verify(top + message.height <= Fixture.find(box, "acceptButton").mapToItem(box.contentItem, 0, 0).y,
               "above the buttons")
        compare(message.truncated, !data.whole)
        if (data.tag === "long file name" || data.tag === "prose")
            verify(message.lineCount > 1, "wrapped")
        if (data.tag === "prose")
            verify(box.height > 150, "grown down: " + box.height)
        const tip = Fixture.find(box, "messageTooltip")
        mouseMove(message, 10, 5)
        if (data.whole) {
            wait(700)
            verify(!tip.opened, "no tooltip for a message read whole")
        } else {
            tryVerify(() => tip.opened, 3000, "the whole message on hover")
            compare(tip.tooltipText, data.text)
            verify(tip.width <= message.width + 1)
        }
        box.destroy()
    }

    // No key answers the box; markup in a message is shown as it is.
    function test_keysAndPlainText() {
        const box = app.createAcceptDialog("Q", "<b>bold</b>", null)
        acceptedSpy.target = box
        canceledSpy.target = box
        acceptedSpy.clear()
        canceledSpy.clear()
        box.requestActivate()
        verify(FrameProbe.waitForFrame(box.contentItem), "no frame drawn")
        for (const key of [Qt.Key_Return, Qt.Key_Enter, Qt.Key_Space, Qt.Key_Escape])
            keyClick(key)
        compare(acceptedSpy.count, 0)
        compare(canceledSpy.count, 0)
        verify(box.visible)
        const message = Fixture.find(box, "dialogMessage")
        compare(message.textFormat, Text.PlainText)
        compare(message.text, "<b>bold</b>")
    }

    function test_checkBox() {
        const box = app.createWarningDialog("W")
        box.showDontShowAgain = true
        const check = Fixture.find(box, "dontShowAgainBox")
        let changes = []
        check.changed.connect(function(v) { changes.push(v) })
        verify(FrameProbe.waitForFrame(box.contentItem), "no frame drawn")
        mouseClick(check)
        check.checked = false
        compare(changes, [true, false])
        compare(check.implicitWidth, 26)
    }

    // ---- update modal ----

    function modal() {
        return Fixture.find(Fixture.find(app, "reconnectLoader"), "reconnectModal")
    }

    function test_updateModalEstimate_data() {
        return [
            { tag: "empty", time: "", shown: false },
            { tag: "dashes", time: "--", shown: true },
            { tag: "countdown", time: "3:00", shown: true },
        ]
    }

    function test_updateModalEstimate(data) {
        systemBackend.updateStepLabel = "Performing Update"
        systemBackend.remainingTime = data.time
        systemBackend.showReconnect = true
        const m = modal()
        verify(m)
        compare(m.width, 500)
        compare(m.height, 300)
        compare(Fixture.find(m, "stepLabel").text, "Performing Update")
        compare(Fixture.find(m, "estTimeLabel").visible, data.shown)
        compare(Fixture.find(m, "timeRemaining").visible, data.shown)
        compare(Fixture.find(m, "timeRemaining").text, data.time)
        compare(Fixture.find(m, "estTimeLabel").text, "Est time remaining (min): ")
        verify(Fixture.find(m, "busyIndicator").running)
        systemBackend.updateStepLabel = ""
        compare(Fixture.find(m, "stepLabel").text, "")
        verify(Fixture.find(m, "updateLabel").visible)
        verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
        const centre = m.mapToItem(app.contentItem, m.width / 2, m.height / 2)
        compare(centre.x, app.contentItem.width / 2)
        compare(centre.y, app.contentItem.height / 2)
        if (data.tag === "countdown")
            grabImage(app.contentItem).save(testArtifactsDir + "/update-modal.png")
    }

    // Each failure opens its own warning; however it ends, the flow is cleared once.
    function test_upgradeFailure_data() {
        return [
            { tag: "OK", close: false },
            { tag: "frame close", close: true },
        ]
    }

    function test_upgradeFailure(data) {
        systemBackend.showReconnect = true
        verify(modal())
        systemBackend.upgradeErrorSig()
        systemBackend.upgradeErrorSig()
        const warnings = boxes("Warning")
        compare(warnings.length, 2)
        const w = warnings[0]
        compare(w.boxMessage, "System upgrade failed. Power off entire system, then power back on and retry upgrade.")
        verify(!Fixture.find(w, "cancelButton").visible)
        compare(w.boxButtonAcceptLabel, "OK")
        if (data.close) {
            w.close()
            w.close()
        } else {
            press(w, "acceptButton")
        }
        compare(systemBackend.callsTo("clearUpgradeError").length, 1)
        warnings[1].close()
        compare(systemBackend.callsTo("clearUpgradeError").length, 2)
        systemBackend.showReconnect = false
        verify(!modal())
    }

    // A stand-in main window whose factory gives no dialog.
    QtObject {
        id: applicationRoot
        function createWarningDialog(text) { return null }
    }
    Component {
        id: bareModal
        ReconnectModal {}
    }

    function test_upgradeFailureWithoutAWarning() {
        const m = createTemporaryObject(bareModal, testCase)
        verify(m)
        ignoreWarning("Failed to show upgrade failure warning")
        systemBackend.upgradeErrorSig()
        compare(systemBackend.callsTo("clearUpgradeError").length, 1)
    }

    // ---- release notes ----

    function notes() {
        return Fixture.find(Fixture.find(app, "releaseNotesLoader"), "releaseNotes")
    }

    function test_releaseNotes_data() {
        let longText = ""
        for (let i = 0; i < 200; ++i)
            longText += "Line " + i + " with a rather longText sentence that must wrap inside the dialog without any sideways scroll.\n"
        return [
            { tag: "markup", text: "<h1>Notes</h1><img src=\"http://example.invalid/x.png\">", scrolls: false },
            { tag: "longText", text: longText, scrolls: true },
            { tag: "empty", text: "", scrolls: false },
        ]
    }

    function test_releaseNotes(data) {
        systemBackend.releaseNotes = data.text
        systemBackend.showReleaseNotes = true
        const n = notes()
        verify(n)
        compare(n.text, data.text)
        compare(n.textFormat, Text.PlainText)
        const scroll = Fixture.find(Fixture.find(app, "releaseNotesLoader"), "releaseNotesScroll")
        compare(n.width, scroll.width - 10)
        verify(n.implicitWidth <= scroll.width || n.wrapMode === Text.WordWrap)
        verify(scroll.contentWidth <= scroll.width)
        compare(scroll.contentHeight > scroll.height, data.scrolls)
        compare(n.height > scroll.height, data.scrolls)
        const ok = Fixture.find(Fixture.find(app, "releaseNotesLoader"), "okButton")
        const dialogItem = ok.parent
        compare(dialogItem.width, 600)
        compare(dialogItem.height, 800)
        const okPos = ok.mapToItem(dialogItem, 0, 0)
        compare(okPos.x + ok.width, 590)
        compare(okPos.y + ok.height, 790)
        if (data.tag === "longText") {
            verify(FrameProbe.waitForFrame(app.contentItem), "no frame drawn")
            grabImage(app.contentItem).save(testArtifactsDir + "/release-notes.png")
        }
        mouseClick(ok)
        compare(systemBackend.callsTo("okReleaseNotes").length, 1)
    }
}
