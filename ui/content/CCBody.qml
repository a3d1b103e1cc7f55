import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import CustomStyles
import Backend
import "components"

// The control centre under the main window's header: a header strip that follows
// the mode, the page area, and the footer with the console, the page navigation
// and the power menus.
Item {
    id: ccbodyItem

    component CCMargin: Rectangle {
        color: Colors.or_gray2
    }

    component MarginDiv: Rectangle {
        height: 1
        anchors.left: parent.left
        anchors.right: parent.right
        color: Colors.or_gray4
    }

    component NumberTab: Rectangle {
        property alias digit: digitText.text
        width: 50
        height: 40
        radius: 6
        color: Colors.or_darkblue
        border.width: 1
        border.color: "white"

        Text {
            id: digitText
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: parent.width / 2 - 10
            color: "white"
            font.family: "Montserrat"
            font.styleName: "Bold"
            font.pixelSize: 18
        }
    }

    // The step texts; the shown text and the state are separate bindings.
    component StepButton: StartupButton {
        required property string _initialString
        required property string _thinkingString
        readonly property string _activeString: _initialString
        readonly property string _disabledString: _initialString
        width: 200
    }

    component PowerAction: Action {
        property string powerIcon: "icons/PowerIcon.svg"
    }

    component PowerMenu: Menu {
        id: menuRoot
        readonly property int fadeInDuration: 250
        readonly property double startScale: 0.5

        width: 160
        topPadding: 2
        bottomPadding: 2
        transformOrigin: Item.BottomRight
        opacity: visible ? 1 : 0
        scale: visible ? 1 : startScale

        Behavior on opacity { NumberAnimation { duration: menuRoot.fadeInDuration; easing.type: Easing.Linear } }
        Behavior on scale { NumberAnimation { duration: menuRoot.fadeInDuration; easing.type: Easing.Linear } }

        background: Rectangle {
            implicitWidth: menuRoot.contentItem ? menuRoot.contentItem.implicitWidth : 0
            implicitHeight: menuRoot.contentItem ? menuRoot.contentItem.implicitHeight : 0
            radius: 6
            color: Colors.or_gray3
            border.width: 1
            border.color: Colors.or_darkblue
        }

        delegate: MenuItem {
            id: entry
            readonly property color entryColor: entry.highlighted ? Colors.or_gray3 : Colors.or_darkblue
            implicitWidth: 100
            implicitHeight: 40
            font.family: "Montserrat"
            font.pixelSize: 18

            contentItem: Row {
                spacing: 5
                Item {
                    width: 30
                    height: 30
                    anchors.verticalCenter: parent.verticalCenter
                    Image {
                        id: entryIcon
                        anchors.fill: parent
                        source: entry.action ? entry.action.powerIcon : ""
                        sourceSize.width: 30
                        sourceSize.height: 30
                        fillMode: Image.PreserveAspectFit
                    }
                    ColorOverlay {
                        anchors.fill: entryIcon
                        source: entryIcon
                        color: entry.entryColor
                    }
                }
                Text {
                    text: entry.text
                    font: entry.font
                    color: entry.entryColor
                    opacity: entry.enabled ? 1.0 : 0.3
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            background: Rectangle {
                radius: 6
                color: entry.highlighted ? Colors.or_darkblue : "transparent"
                border.width: 1
                border.color: entry.highlighted ? "white" : Colors.or_gray3
            }
        }
    }

    function acceptStartupDiskUsageDialog(dontShowAgain) {
        systemBackend.acceptStartupDiskUsageDialog(dontShowAgain)
    }

    function acceptUpgradeAvailableDialog(dontShowAgain) {
        applicationRoot.showSettings("Update")
    }

    CCMargin {
        id: ccHeader
        objectName: "ccHeader"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 70

        MarginDiv {
            anchors.bottom: parent.bottom
        }

        Loader {
            id: headerLoader
            objectName: "headerLoader"
            anchors.fill: parent
            sourceComponent: systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED ? headerChassisComponent
                : systemBackend.guiMode === GuiModeClass.GUI_MODE_ANALYSIS ? headerOfflineComponent
                : null
        }

        Component {
            id: headerChassisComponent

            Item {
                id: headerChassis
                objectName: "headerChassis"

                readonly property int status: systemBackend.systemSensorStatus

                // Runs a step's command; a refusal of it (LSL streaming, say) is
                // shown under the button that asked, not only in the console.
                function pressStep(button, command) {
                    stepRefusal.pressed = button
                    command()
                    stepRefusal.pressed = null
                }

                VantrelTooltip {
                    id: stepRefusal
                    objectName: "stepRefusal"
                    property Item pressed: null
                    delay: 0
                    timeoutInSec: 6
                    tooltipText: ""
                }

                Connections {
                    target: systemBackend
                    function onOperationRefused(message) {
                        if (!stepRefusal.pressed)
                            return
                        stepRefusal.parent = stepRefusal.pressed
                        stepRefusal.reference = stepRefusal.pressed
                        stepRefusal.tooltipText = message
                        stepRefusal.open()
                    }
                }



                NumberTab {
                    id: labelOneRec
                    objectName: "labelOneRec"
                    digit: "1"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                }

                StepButton {
                    id: sensorSplitButton
                    objectName: "sensorSplitButton"
                    anchors.left: labelOneRec.right
                    anchors.leftMargin: -10
                    anchors.verticalCenter: labelOneRec.verticalCenter
                    buttonColor: Colors.statusGreen
                    _initialString: "Restart Sensors (" + systemBackend.numSensorsStarted + "/"
                                    + systemBackend.numSensorsAvailable + ")"
                    _thinkingString: "Restarting Sensors"
                    displayText: headerChassis.status === SystemSensorStatusClass.SystemSensorStatusStarting
                                 ? _thinkingString : _initialString
                    state: {
                        if (systemBackend.numSensorsError > 0)
                            return "error"
                        switch (headerChassis.status) {
                        case SystemSensorStatusClass.SystemSensorStatusNoSensors: return "disabled"
                        case SystemSensorStatusClass.SystemSensorStatusOff: return "initial"
                        case SystemSensorStatusClass.SystemSensorStatusStarting: return "thinking"
                        default: return "active"
                        }
                    }
                    onPressed: headerChassis.pressStep(sensorSplitButton, () => systemBackend.startSensors())
                }

                NumberTab {
                    id: labelTwoRec
                    objectName: "labelTwoRec"
                    digit: "2"
                    anchors.left: sensorSplitButton.right
                    anchors.leftMargin: 10
                    anchors.bottom: labelOneRec.bottom
                }

                StepButton {
                    id: initializationSplitButton
                    objectName: "initializationSplitButton"
                    anchors.left: labelTwoRec.right
                    anchors.leftMargin: -10
                    anchors.verticalCenter: labelOneRec.verticalCenter
                    buttonColor: Colors.statusBlue
                    _initialString: "Initialize Sensors (" + systemBackend.numSensorsInitialized + "/"
                                    + systemBackend.numSensorsStarted + ")"
                    _thinkingString: "Initializing"
                    displayText: headerChassis.status === SystemSensorStatusClass.SystemSensorStatusFieldCompensating
                                 ? _thinkingString : _initialString
                    state: {
                        if (systemBackend.sensorModeChangeInProgress || systemBackend.sensorModeIndex < 0)
                            return "disabled"
                        switch (headerChassis.status) {
                        case SystemSensorStatusClass.SystemSensorStatusStarted: return "initial"
                        case SystemSensorStatusClass.SystemSensorStatusFieldCompensating: return "thinking"
                        case SystemSensorStatusClass.SystemSensorStatusReady: return "active"
                        default: return "disabled"
                        }
                    }
                    onPressed: headerChassis.pressStep(initializationSplitButton,
                                                       () => systemBackend.initalizeSensors())
                }

                NumberTab {
                    id: labelThreeRec
                    objectName: "labelThreeRec"
                    digit: "3"
                    anchors.left: initializationSplitButton.right
                    anchors.leftMargin: 10
                    anchors.bottom: labelOneRec.bottom
                }

                StepButton {
                    id: localizeButton
                    objectName: "localizeButton"
                    anchors.left: labelThreeRec.right
                    anchors.leftMargin: -10
                    anchors.verticalCenter: labelOneRec.verticalCenter
                    buttonColor: Colors.statusBlue
                    _initialString: "Localize Sensors (" + systemBackend.numSensorsLocalized + "/"
                                    + systemBackend.numSensorsInitialized + ")"
                    _thinkingString: "Localizing"
                    displayText: headerChassis.status === SystemSensorStatusClass.SystemSensorStatusLocalizing
                                 && systemBackend.hasHelmet ? _thinkingString : _initialString
                    state: {
                        if (!systemBackend.hasHelmet || systemBackend.sensorModeChangeInProgress)
                            return "disabled"
                        switch (headerChassis.status) {
                        case SystemSensorStatusClass.SystemSensorStatusReady:
                            return systemBackend.numSensorsLocalized === 0 ? "initial" : "active"
                        case SystemSensorStatusClass.SystemSensorStatusLocalizing: return "thinking"
                        default: return "disabled"
                        }
                    }
                    onPressed: systemBackend.localizeSensors()
                }

                Item {
                    id: helmetHolder
                    objectName: "helmetHolder"
                    readonly property bool helmetAvailable: helmetSelect.model !== undefined
                        && helmetSelect.model !== null && helmetSelect.model.length > 0
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    height: helmetSelect.height
                    visible: helmetAvailable

                    DropdownMenuSelect {
                        id: helmetSelect
                        objectName: "helmetSelect"
                        width: 200
                        height: 40
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        model: systemBackend.availableHelmetList
                        enabled: model !== undefined && model !== null && model.length > 1
                        label: ""
                        onCurrentTextChanged: systemBackend.selectHelmet(helmetSelect.displayText)
                    }

                    Label {
                        id: helmetLabel
                        text: "Helmet:"
                        color: "white"
                        font: vantrelTheme.size16Label
                        anchors.right: helmetSelect.left
                        anchors.rightMargin: 5
                        anchors.verticalCenter: helmetSelect.verticalCenter
                    }
                }
            }
        }

        Component {
            id: headerOfflineComponent

            Item {
                id: headerOffline
                objectName: "headerOffline"

                readonly property bool fileLoading: systemBackend.analysisBackend.fileLoading === true

                function openRecording() {
                    const path = vantrelSaveDialog.loadFile("FIF files (*.fif)")
                    if (!path)
                        return
                    fileSelectInput.displayText = path
                    const analysis = systemBackend.analysisBackend
                    if (!analysis.hasSessionSidecar(path)) {
                        analysis.loadAnalysisFile(path, true)
                        return
                    }
                    const setUp = function(question) {
                        question.boxButtonAcceptLabel = "Restore"
                        question.boxButtonCancelLabel = "New Session"
                        question.boxWidth = 450
                        question.boxHeight = 200
                    }
                    const box = applicationRoot.createAcceptDialog("Restore session",
                        "A previous session was found for this file. Restore filters, bad sensors, and HFC settings, or start a new session (the saved session will be deleted)?",
                        function(dontShowAgain) { analysis.loadAnalysisFile(path, true) }, setUp)
                    if (!box)
                        return
                    // A shell whose boxes take no set-up gets it here; the same values again change nothing.
                    setUp(box)
                    box.canceled.connect(function() {
                        analysis.deleteSessionSidecar(path)
                        analysis.loadAnalysisFile(path, false)
                    })
                }

                Row {
                    id: fileSelectRow
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6

                    VantrelTextInput {
                        id: fileSelectInput
                        objectName: "fileSelectInput"
                        width: 350
                        readonly: true
                        enabled: fileSelectRow.enabled
                        displayText: ""
                    }

                    RolloverHighlight {
                        id: folderButton
                        objectName: "folderButton"
                        implicitWidth: buttonRoot.width
                        implicitHeight: buttonRoot.height
                        anchors.bottom: parent.bottom
                        enabled: fileSelectRow.enabled && !headerOffline.fileLoading
                        onClicked: headerOffline.openRecording()

                        IconButton {
                            id: buttonRoot
                            anchors.centerIn: parent
                            iconPath: "icons/FolderIcon.svg"
                            iconWidth: 30
                            width: 30
                            height: 30
                            enableClickHandler: false
                            state: folderButton.enabled ? "white" : "disabled"
                        }
                    }

                    WhiteBusyIndicator {
                        id: loadingIndicator
                        objectName: "loadingIndicator"
                        width: 36
                        height: 36
                        anchors.verticalCenter: parent.verticalCenter
                        running: headerOffline.fileLoading
                        visible: headerOffline.fileLoading
                    }
                }
            }
        }
    }

    BodyBackground {
        id: ccMain
        objectName: "ccMain"
        anchors.top: ccHeader.bottom
        anchors.bottom: ccFooter.top
        anchors.left: parent.left
        anchors.right: parent.right

        Loader {
            id: ccMainLoader
            objectName: "ccMainLoader"
            anchors.fill: parent
            source: navigationBar.activeStr
        }

        Component {
            id: propertiesComponent
            SensorProperties {}
        }

        Loader {
            id: sensorPropertiesLoader
            objectName: "sensorPropertiesLoader"
            anchors.fill: parent
            active: false
            sourceComponent: propertiesComponent
        }
    }

    CCMargin {
        id: ccFooter
        objectName: "ccFooter"
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 70
        z: 100

        MarginDiv {
            anchors.top: parent.top
        }

        Console {
            id: consoleItem
            objectName: "console"
            anchors.left: parent.left
            anchors.leftMargin: 15
            anchors.bottom: parent.bottom
            anchors.bottomMargin: (ccFooter.height - consoleIconHeight) / 2
        }

        IconButtonWithBorder {
            id: powerButton
            objectName: "powerButton"
            iconPath: "icons/PowerIcon.svg"
            iconHeight: 30
            iconMargin: 5
            anchors.right: parent.right
            anchors.rightMargin: 15
            anchors.verticalCenter: parent.verticalCenter
            onClicked: {
                const menu = systemBackend.guiMode === GuiModeClass.GUI_MODE_ANALYSIS ? offlinePowerMenu : powerMenu
                menu.popup(powerButton.x - menu.width + powerButton.width, powerButton.y - menu.height)
            }
        }



        PowerMenu {
            id: offlinePowerMenu
            objectName: "offlinePowerMenu"

            // Not while a load may still fill the analysis state on a worker thread.
            PowerAction {
                text: qsTr("Disconnect")
                powerIcon: "icons/DisconnectIcon.svg"
                enabled: systemBackend.analysisBackend.fileLoading !== true
                onTriggered: {
                    applicationRoot.closeAnalysisWindow()
                    systemBackend.disconnectAnalysisBackend()
                }
            }
        }

        PowerMenu {
            id: powerMenu
            objectName: "powerMenu"

            function performReboot() {
                systemBackend.performReboot(false)
            }

            function performPoweroff() {
                systemBackend.performReboot(true)
            }

            function disconnectFromChassis() {
                systemBackend.disconnectFromChassis()
            }

            // Ending the connection is refused while a recording runs.
            function confirm(action, title, text, func) {
                if (systemBackend.recordingActive) {
                    applicationRoot.createWarningDialog("Recording is still active, unable to " + action + ".")
                    return
                }
                applicationRoot.createAcceptDialog(title, text, func)
            }

            PowerAction {
                text: qsTr("Disconnect")
                powerIcon: "icons/DisconnectIcon.svg"
                onTriggered: powerMenu.confirm("disconnect", "Disconnect",
                                               "Are you sure you want to disconnect from the system?",
                                               powerMenu.disconnectFromChassis)
            }
            PowerAction {
                text: qsTr("Reboot")
                powerIcon: "icons/RestartIcon.svg"
                enabled: systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED
                onTriggered: powerMenu.confirm("reboot", "Reboot", "Are you sure you want to reboot the system?",
                                               powerMenu.performReboot)
            }
            PowerAction {
                text: qsTr("Power Off")
                powerIcon: "icons/PowerIcon.svg"
                enabled: systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED
                onTriggered: powerMenu.confirm("power off", "Power Off",
                                               "Are you sure you want to power off the system?",
                                               powerMenu.performPoweroff)
            }
        }

        ListModel {
            id: connectedNavigationModel
            ListElement { displayStr: "Chassis"; selectVal: "CCChassis.qml" }
            ListElement { displayStr: "2D"; selectVal: "CCTwoDView.qml" }
        }

        ListModel {
            id: offlineNavigationModel
            ListElement { displayStr: "File"; selectVal: "CCFile.qml" }
            ListElement { displayStr: "2D"; selectVal: "CCTwoDView.qml" }
        }

        NavigationBar {
            id: navigationBar
            objectName: "navigationBar"
            readonly property string defaultActiveSource: "CCChassis.qml"
            anchors.centerIn: parent
            visible: systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED
            model: systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED ? connectedNavigationModel
                : systemBackend.guiMode === GuiModeClass.GUI_MODE_ANALYSIS ? offlineNavigationModel
                : null
            enabled: headerLoader.active
                     && (systemBackend.guiMode !== GuiModeClass.GUI_MODE_CONNECTED
                         || systemBackend.availableHelmetList.length > 0)
        }

        // A sibling of the bar, not its child: it must sense the pointer while the
        // bar is disabled.
        MouseArea {
            id: navigationHoverArea
            objectName: "navigationHoverArea"
            anchors.fill: navigationBar
            visible: navigationBar.visible
            enabled: !navigationBar.enabled
            hoverEnabled: true
            onEntered: helmetTooltip.open()
            onExited: helmetTooltip.close()

            VantrelTooltip {
                id: helmetTooltip
                objectName: "helmetTooltip"
                showBelow: false
                reference: navigationBar
                tooltipText: "Smart Helmet Required for 2D View"
            }
        }
    }

    Connections {
        target: systemBackend

        function onShowStartupDiskUsageErrorChanged() {
            if (!systemBackend.showStartupDiskUsageError)
                return
            const box = applicationRoot.createWarningDialog("Disk utilization " + systemBackend.getDiskUsageInt()
                + "%. It is recommended to stay below " + systemBackend.getDiskThreshInt() + "%.")
            if (!box)
                return
            box.showDontShowAgain = true
            box.accepted.connect(ccbodyItem.acceptStartupDiskUsageDialog)
        }

        function onNotEnoughDiskSpaceForLocalizationSig() {
            applicationRoot.createWarningDialog("Not enough disk space to start localization!")
        }

        function onUpgradeAvailableSig() {
            applicationRoot.createAcceptDialog("System Upgrade Required", "System is not up-to-date. Perform upgrade now?",
                                               ccbodyItem.acceptUpgradeAvailableDialog)
        }

        function onGuiModeChanged() {
            if (systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED) {
                navigationBar.activeStr = navigationBar.defaultActiveSource
            } else if (systemBackend.guiMode === GuiModeClass.GUI_MODE_ANALYSIS) {
                navigationBar.activeStr = offlineNavigationModel.get(0).selectVal
            } else {
                sensorPropertiesLoader.active = false
                navigationBar.activeStr = ""
            }
        }
    }
}
