import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend

// The main window. Every window and message box of the application is created
// here, in this document's context, so that they all reach applicationRoot,
// vantrelTheme and recordTimer by name.
ApplicationWindow {
    id: applicationRoot

    readonly property int guiMode: systemBackend.guiMode
    readonly property bool releaseNotesMode: guiMode === GuiModeClass.GUI_MODE_RELEASE_NOTES

    // Window registry. dataVisWindows is replaced, never changed in place, when
    // windows go away; windowCount is what views bind to.
    property int windowCount: 0
    readonly property int maxWindowCount: 8
    property var dataVisWindows: []
    property var recorderWindow: null
    property var settingsWindow: null
    property var analysisWindow: null
    readonly property Timer blinkTimer: blinkTimerObject

    // Set by the confirmed quit question, so that the second close goes through.
    property bool quitConfirmed: false
    property var quitDialog: null

    width: 1920
    height: 1080
    minimumWidth: 1276
    minimumHeight: 600
    visible: true
    title: "Vantrel GUI " + systemBackend.getApplicationVersionSemantic()

    function maxDataVisReached() {
        return windowCount >= maxWindowCount
    }

    // Returns false when the window is refused for the limit; the caller tells
    // the operator at the button they used.
    function addDataVisWindow(sensorList) {
        if (maxDataVisReached()) {
            console.log("Max DataVis windows open")
            return false
        }
        const component = Qt.createComponent("DataVisualizerBody.qml")
        if (component.status !== Component.Ready) {
            console.log(component.errorString())
            return
        }
        const dv = component.createObject(applicationRoot, { sensorList: sensorList ? sensorList : [] })
        if (!dv)
            return
        placeOver(dv)
        const list = dataVisWindows
        list.push(dv)
        dataVisWindows = list
        windowCount = list.length
        dv.show()
        return true
    }

    function closeDataVisWindow(dv) {
        dataVisWindows = dataVisWindows.filter(w => w !== dv)
        windowCount = dataVisWindows.length
        if (dv)
            dv.destroy()
    }

    // Destroys without closing: the windows' close handlers do not run.
    function closeWindows() {
        console.log("Close windows")
        const list = dataVisWindows
        for (let i = 0; i < list.length; ++i)
            list[i].destroy()
        dataVisWindows = []
        windowCount = 0
        if (recorderWindow) {
            recorderWindow.destroy()
            recorderWindow = null
        }
        if (settingsWindow) {
            settingsWindow.destroy()
            settingsWindow = null
        }
    }

    function closeAnalysisWindow() {
        if (analysisWindow) {
            analysisWindow.destroy()
            analysisWindow = null
        }
    }

    // A new window opens centred on this one, kept on this one's screen: left
    // where the window system puts it, its header would lie flush on this one's.
    function placeOver(win) {
        const scr = applicationRoot.screen
        const clamp = (v, low, size) => Math.max(low, Math.min(v, low + size))
        win.x = clamp(Math.round(applicationRoot.x + (applicationRoot.width - win.width) / 2),
                      scr.virtualX, scr.width - win.width)
        win.y = clamp(Math.round(applicationRoot.y + (applicationRoot.height - win.height) / 2),
                      scr.virtualY, scr.height - win.height)
    }

    function createWindow(file) {
        const component = Qt.createComponent(file)
        if (component.status !== Component.Ready) {
            console.log(component.errorString())
            return null
        }
        // Hidden until placed; the caller shows it.
        const win = component.createObject(applicationRoot, { visible: false })
        if (win)
            placeOver(win)
        return win
    }

    function showSettings(section) {
        let created = false
        if (!settingsWindow) {
            settingsWindow = createWindow("SettingsDialog.qml")
            if (!settingsWindow)
                return
            created = true
        }
        if (section !== undefined && section !== null)
            settingsWindow.activateSection(section)
        if (created)
            settingsWindow.show()
        else
            bringToFront(settingsWindow)
    }

    // An open window asked for again comes in front of the others, with the focus.
    function bringToFront(win) {
        win.raise()
        win.requestActivate()
    }

    function showRecorder() {
        if (recorderWindow) {
            bringToFront(recorderWindow)
            return
        }
        recorderWindow = createWindow(systemBackend.bidsFeatureEnabled ? "Recorder.qml" : "RecorderClassic.qml")
        if (recorderWindow)
            recorderWindow.show()
    }

    function showAnalysisWindow() {
        if (analysisWindow) {
            bringToFront(analysisWindow)
            return
        }
        analysisWindow = createWindow("AnalysisWindow.qml")
        if (analysisWindow)
            analysisWindow.show()
    }

    function createMessageBox(title, text, icon, iconColor) {
        const component = Qt.createComponent("CustomDialog.qml")
        if (component.status !== Component.Ready) {
            console.log("Error loading component: " + component.errorString())
            return null
        }
        const box = component.createObject(applicationRoot)
        if (!box)
            return null
        box.boxTitle = title
        box.boxMessage = text
        box.boxIcon = icon
        box.boxIconColor = iconColor
        // On the application's screen, centred; the box stays centred as it grows.
        box.screen = applicationRoot.screen
        box.__centre()
        return box
    }

    // `prepare(box)`, when given, sets the box up (its labels, its size) before
    // it is shown, so that it opens where it stays.
    function createAcceptDialog(title, text, acceptedFunc, prepare) {
        const box = createMessageBox(title, text, "icons/QuestionCircle.svg", Colors.or_teal)
        if (!box)
            return null
        if (acceptedFunc)
            box.accepted.connect(acceptedFunc)
        if (prepare)
            prepare(box)
        box.visible = true
        return box
    }

    function createWarningDialog(text) {
        const box = createMessageBox("Warning", text, "icons/AlertIcon.svg", Colors.or_yellow_console)
        if (!box)
            return null
        box.boxButtonCancelLabel = ""
        box.visible = true
        return box
    }

    // Quitting ends the connection to the chassis, which a running recording
    // must not lose unasked.
    onClosing: (close) => {
        if (systemBackend.recordingActive && !quitConfirmed) {
            close.accepted = false
            if (quitDialog) {
                // Closed through its frame the box is only hidden: ask again.
                if (!quitDialog.visible)
                    quitDialog.show()
                bringToFront(quitDialog)
                return
            }
            quitDialog = createAcceptDialog("Quit", "Recording is still active. Stop the recording and quit?",
                                            function() {
                                                quitConfirmed = true
                                                applicationRoot.close()
                                            })
            if (quitDialog)
                quitDialog.Component.destruction.connect(function() { applicationRoot.quitDialog = null })
            return
        }
        console.log("Closing")
    }

    Component.onCompleted: systemBackend.checkStartupDiskUsage()

    Connections {
        target: systemBackend
        function onCloseWindows() {
            applicationRoot.closeWindows()
        }
    }

    Binding {
        target: Colors
        property: "colorblindMode"
        value: systemBackend.colorblindMode
    }

    QtObject {
        id: vantrelTheme
        property font size12Font: Qt.font({ family: "Montserrat", pixelSize: 12 })
        property font size14Font: Qt.font({ family: "Montserrat", pixelSize: 14 })
        property font size16Label: Qt.font({ family: "Montserrat Medium", pixelSize: 16, styleName: "Medium" })
        property font size12Label: Qt.font({ family: "Montserrat", pixelSize: 12, weight: Font.Medium })
    }

    Timer {
        id: blinkTimerObject
        property bool isOn: false
        signal blink(bool on)
        interval: 500
        repeat: true
        running: true
        onTriggered: {
            blink(isOn)
            isOn = !isOn
        }
    }

    // The start tick is posted, so the running change (which resets isOn) comes
    // first and every recording's sequence begins with false.
    Timer {
        id: recordTimer
        objectName: "recordTimer"
        property bool isOn: false
        signal blink(bool on)
        interval: 1000
        repeat: true
        triggeredOnStart: true
        running: systemBackend.recordingActive
        onRunningChanged: {
            if (running)
                isOn = false
        }
        onTriggered: {
            blink(isOn)
            isOn = !isOn
        }
    }

    Header {
        id: headercontainer
    }

    CCBody {
        id: mainCCBody
        anchors.top: headercontainer.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Loader {
        id: connectLoader
        objectName: "connectLoader"
        anchors.fill: parent
        active: systemBackend.guiMode === GuiModeClass.GUI_MODE_DISCONNECTED
        sourceComponent: GreyScreen {
            StartupModal {
                id: startupModal
                objectName: "startupModal"
                anchors.centerIn: parent
            }
            Connections {
                target: systemBackend
                function onEnableConnect() {
                    console.log("Enable connect")
                    startupModal.resetConnect()
                }
            }
        }
    }

    Loader {
        id: reconnectLoader
        objectName: "reconnectLoader"
        anchors.fill: parent
        active: systemBackend.showReconnect
        sourceComponent: GreyScreen {
            ReconnectModal {
                anchors.centerIn: parent
            }
        }
    }

    // Centred, not stretched: it keeps the overlay's own 1920 x 1080.
    Loader {
        id: releaseNotesLoader
        objectName: "releaseNotesLoader"
        anchors.centerIn: parent
        active: systemBackend.showReleaseNotes
        sourceComponent: GreyScreen {
            ReleaseNotesDialog {
                anchors.centerIn: parent
            }
        }
    }
}
