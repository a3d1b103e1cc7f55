import QtQuick
import Qt5Compat.GraphicalEffects
import CustomStyles
import Backend
import "components"

// The white bar across the top of every main-level window. It only reads the
// backend; its buttons open windows through the main window's functions.
Item {
    id: headerRoot

    // "" for the main and data-visualiser windows, "Analysis" or "Recorder".
    property string windowType: ""

    readonly property string modeText: {
        if (!systemBackend.analysisFeatureEnabled)
            return ""
        if (systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED)
            return "Command"
        if (systemBackend.guiMode === GuiModeClass.GUI_MODE_ANALYSIS)
            return "Explore"
        return ""
    }

    height: 80
    anchors.top: parent ? parent.top : undefined
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined

    Rectangle {
        id: headerBackground
        anchors.fill: parent
        color: "#ffffff"

        LogoComp {
            id: logo
            objectName: "headerLogo"
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
        }

        Rectangle {
            id: modeBadge
            objectName: "modeBadge"
            width: modeLabel.implicitWidth + 20
            height: 40
            radius: 6
            color: Colors.or_blue
            anchors.left: logo.right
            anchors.leftMargin: 15
            anchors.bottom: logo.bottom
            anchors.bottomMargin: 3
            visible: headerRoot.modeText !== "" && headerRoot.windowType !== "Recorder"

            VantrelLabel {
                id: modeLabel
                anchors.centerIn: parent
                text: headerRoot.modeText
                font.pixelSize: 25
                font.bold: true
                color: "white"
            }
        }

        VantrelLabel {
            id: systemName
            objectName: "systemName"

            // Centred in the bar, so the room is twice the nearer distance from the
            // centre to the logo side or to the recording time and buttons side.
            readonly property real leftLimit: (modeBadge.visible ? modeBadge.x + modeBadge.width : logo.x + logo.width) + 15
            readonly property real rightLimit: windowButtons.x - 15
                                               - (recordingIndicator.visible ? recordingIndicator.width : 0)
            readonly property real room: 2 * Math.max(0, Math.min(headerRoot.width / 2 - leftLimit,
                                                                  rightLimit - headerRoot.width / 2))

            anchors.centerIn: parent
            width: Math.min(implicitWidth, room)
            elide: Text.ElideRight
            // The name the chassis announces: never markup.
            textFormat: Text.PlainText
            text: OutsideText.shown(systemBackend.connectedSystemName)
            font.pixelSize: 20
            font.bold: true
            color: Colors.or_darkblue
        }

        Item {
            id: recordingIndicator
            objectName: "recordingIndicator"

            property int elapsedMinutes: 0
            property int elapsedSeconds: 0
            readonly property string elapsedText: elapsedMinutes + ":" + (elapsedSeconds < 10 ? "0" : "") + elapsedSeconds
            property color iconColor: Colors.or_darkblue

            width: 100
            height: 45
            anchors.left: systemName.right
            anchors.verticalCenter: systemName.verticalCenter
            visible: systemBackend.recordingActive
            state: "Disabled"

            Image {
                id: recordingIcon
                anchors.top: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                width: 25
                fillMode: Image.PreserveAspectFit
                sourceSize.width: 25
                source: "icons/RecordingSquareIcon.svg"
            }

            ColorOverlay {
                id: recordingIconOverlay
                anchors.fill: recordingIcon
                source: recordingIcon
                color: recordingIndicator.iconColor
            }

            Text {
                id: elapsedLabel
                objectName: "elapsedLabel"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                horizontalAlignment: Text.AlignHCenter
                font: vantrelTheme.size12Font
                text: recordingIndicator.elapsedText
            }

            Connections {
                target: systemBackend
                function onRecordingTimeElapsedSig(t) {
                    recordingIndicator.elapsedMinutes = Math.floor(t / 60)
                    recordingIndicator.elapsedSeconds = t - 60 * recordingIndicator.elapsedMinutes
                }
            }

            Connections {
                target: recordTimer
                function onRunningChanged() {
                    recordingIndicator.state = recordTimer.running ? "RunningReverse" : "Disabled"
                }
            }

            Connections {
                target: recordTimer
                enabled: systemBackend.recordingActive
                function onBlink(on) {
                    recordingIndicator.state = on ? "RunningReverse" : "Running"
                }
            }

            states: [
                State {
                    name: "Disabled"
                    PropertyChanges { target: recordingIndicator; iconColor: Colors.or_darkblue }
                },
                State {
                    name: "Running"
                    PropertyChanges { target: recordingIndicator; iconColor: Colors.or_red }
                },
                State {
                    name: "RunningReverse"
                    PropertyChanges { target: recordingIndicator; iconColor: Colors.or_gray3 }
                }
            ]

            transitions: [
                Transition {
                    from: "Running"
                    to: "RunningReverse"
                    reversible: true
                    ColorAnimation { property: "iconColor"; duration: 500; easing.type: Easing.Linear }
                }
            ]
        }

        Row {
            id: windowButtons
            objectName: "windowButtons"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 15

            RolloverHighlight {
                id: dataVisButton
                objectName: "dataVisButton"

                readonly property bool dataVisAvailable: systemBackend.guiMode !== GuiModeClass.GUI_MODE_ANALYSIS
                    || (systemBackend.analysisBackend.fileLoaded === true
                        && systemBackend.analysisBackend.fileLoading !== true)

                implicitWidth: dataVisIcon.implicitWidth
                implicitHeight: dataVisIcon.implicitHeight
                visible: headerRoot.windowType !== "Analysis"
                enabled: dataVisAvailable
                onClicked: {
                    if (systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED) {
                        if (applicationRoot.addDataVisWindow([]) === false)
                            dataVisRefusedTip.open()
                    } else if (systemBackend.guiMode === GuiModeClass.GUI_MODE_ANALYSIS) {
                        applicationRoot.showAnalysisWindow()
                    }
                }

                // Below the button, right-aligned with it: it sits at the window's edge;
                // its pointer stands under the button's middle.
                VantrelTooltip {
                    id: dataVisRefusedTip
                    objectName: "dataVisRefusedTip"
                    reference: dataVisButton
                    x: dataVisButton.width - width
                    pointerX: width - dataVisButton.width / 2
                    delay: 0
                    timeoutInSec: 6
                    tooltipText: applicationRoot.windowCount + " data visualisers are open, the most there can be. "
                                 + "Close one to open another."
                }

                IconButton {
                    id: dataVisIcon
                    anchors.centerIn: parent
                    iconPath: "icons/DataVisIcon.svg"
                    iconLabel: "Data Vis"
                    enableClickHandler: false
                    state: dataVisButton.dataVisAvailable ? "blue" : "disabled"

                    Rectangle {
                        id: dataVisCounter
                        objectName: "dataVisCounter"
                        width: 16
                        height: 16
                        radius: 8
                        color: "white"
                        border.width: 1
                        border.color: Colors.or_darkblue
                        anchors.top: parent.top
                        anchors.topMargin: -3
                        anchors.right: parent.right
                        anchors.rightMargin: 5
                        visible: counterText.text !== "0"

                        Text {
                            id: counterText
                            anchors.centerIn: parent
                            color: Colors.or_darkblue
                            font: vantrelTheme.size12Label
                            text: applicationRoot.windowCount
                        }
                    }
                }
            }

            RolloverHighlight {
                id: recorderButton
                objectName: "recorderButton"
                implicitWidth: recorderIcon.implicitWidth
                implicitHeight: recorderIcon.implicitHeight
                visible: headerRoot.windowType !== "Recorder"
                    && systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED
                onClicked: applicationRoot.showRecorder()

                IconButton {
                    id: recorderIcon
                    anchors.centerIn: parent
                    iconPath: "icons/RecordingSquareIcon.svg"
                    iconLabel: "Recorder"
                    enableClickHandler: false
                    state: "blue"
                }
            }

            RolloverHighlight {
                id: settingsButton
                objectName: "settingsButton"
                implicitWidth: settingsIcon.implicitWidth
                implicitHeight: settingsIcon.implicitHeight
                onClicked: applicationRoot.showSettings()

                IconButton {
                    id: settingsIcon
                    anchors.centerIn: parent
                    iconPath: "icons/SettingsGearIcon.svg"
                    iconLabel: "Settings"
                    enableClickHandler: false
                    state: "blue"
                }
            }
        }
    }
}
