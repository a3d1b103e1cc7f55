import QtQuick

// Stand-in of the main window for the recorder windows, which reach it by name:
// the window registry, the blink and record timers, the theme fonts and the two
// dialog helpers. The helpers make no window: each dialog is recorded in
// `dialogs` (title, text, whether it asks, its "Don't show again" box) and a
// test answers it with accept() or closeByFrame().
Window {
    id: applicationRoot

    property var recorderWindow: null
    property int windowCount: 0
    property var dialogs: []
    readonly property Timer blinkTimer: blinkTimerObject

    // Shown, as the real main window is: a hidden transient parent keeps the
    // recorder window from being shown and closed.
    width: 200
    height: 100
    visible: true

    // Creates the recorder window in this document's context, as the shell does.
    function openRecorder(file) {
        const component = Qt.createComponent("qrc:/orlentaworks/Backend/ui/content/" + file)
        if (component.status !== Component.Ready) {
            console.log(component.errorString())
            return null
        }
        recorderWindow = component.createObject(applicationRoot)
        return recorderWindow
    }

    function createAcceptDialog(title, text, acceptedFunc) {
        const box = dialogStandIn.createObject(applicationRoot, { boxTitle: title, boxMessage: text, asks: true })
        if (acceptedFunc)
            box.accepted.connect(acceptedFunc)
        dialogs = dialogs.concat([box])
        return box
    }

    function createWarningDialog(text) {
        const box = dialogStandIn.createObject(applicationRoot, { boxTitle: "Warning", boxMessage: text, asks: false })
        dialogs = dialogs.concat([box])
        return box
    }

    // The open dialogs, oldest first.
    function openDialogs() {
        return dialogs.filter(d => d && d.open)
    }

    function clearDialogs() {
        for (let i = 0; i < dialogs.length; ++i)
            if (dialogs[i])
                dialogs[i].open = false
        dialogs = []
    }

    function tickBlink() {
        blinkTimerObject.tick()
    }

    function addDataVisWindow(list) {}
    function showAnalysisWindow() {}
    function showRecorder() {}
    function showSettings() {}

    Component {
        id: dialogStandIn
        QtObject {
            property string boxTitle: ""
            property string boxMessage: ""
            property bool asks: false
            property bool showDontShowAgain: false
            property bool open: true
            property string answer: ""
            property bool answerFlag: false
            signal accepted(bool dontShowAgain)
            signal canceled()
            signal closing(var close)

            function accept(dontShowAgain) {
                answer = "ok"
                answerFlag = showDontShowAgain && dontShowAgain === true
                open = false
                accepted(answerFlag)
            }
            function cancel() {
                answer = "cancel"
                open = false
                canceled()
            }
            function closeByFrame() {
                answer = "frame"
                open = false
                closing({ accepted: true })
            }
            Component.onDestruction: open = false
        }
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
        running: false
        function tick() {
            blink(isOn)
            isOn = !isOn
        }
    }

    Timer {
        id: recordTimer
        property bool isOn: false
        signal blink(bool on)
        interval: 1000
        running: false
    }
}
