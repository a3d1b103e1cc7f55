import QtQuick
import CustomStyles
import Backend
import "../components"
import ".."

// System page: the system's name, diagnostics, disk usage, warnings and cache.
Item {
    id: frameRoot

    // Device actions need a system to act on.
    readonly property bool connected: systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED

    component SettingsText: VantrelText {
        wrapMode: Text.WordWrap
        color: "white"
    }

    width: parent ? parent.width : 100
    height: content.implicitHeight

    Column {
        id: content
        width: parent.width
        spacing: 15

        SectionColumn {
            sectionLabel: "System Name"

            VantrelTextInput {
                id: nameInput
                objectName: "systemNameInput"
                width: 250
                // The chassis's own name, as it came over the network.
                readonly property string systemName: systemBackend.connectedSystemName
                onSystemNameChanged: showOutside(systemName)
                Component.onCompleted: showOutside(systemName)
            }
            Row {
                spacing: 10
                ModalButton {
                    objectName: "applyNameButton"
                    displayText: "Apply"
                    enabled: frameRoot.connected && nameInput.value !== ""
                             && nameInput.value !== systemBackend.connectedSystemName
                    onClicked: systemBackend.setSystemName(nameInput.value)
                }
                ModalButton {
                    objectName: "resetNameButton"
                    displayText: "Reset"
                    enabled: frameRoot.connected
                    onClicked: systemBackend.setSystemName("")
                }
            }
        }

        SectionColumn {
            sectionLabel: "Diagnostics"

            ModalButton {
                objectName: "generateButton"
                displayText: "Generate"
                enabled: frameRoot.connected && !systemBackend.diagnosticsActive
                onClicked: systemBackend.pullDiagnostics()
            }
        }

        SectionColumn {
            sectionLabel: "Disk Utilization"

            DiskUsageMeter {
                objectName: "diskUsageMeter"
            }
        }

        SectionColumn {
            sectionLabel: "Warnings"

            SettingsText {
                width: Math.min(400, parent.width)
                text: "Reset all warnings that may have been cleared."
            }
            ModalButton {
                objectName: "resetWarningsButton"
                width: 140
                displayText: "Reset Warnings"
                onClicked: systemBackend.resetWarnings()
            }
        }

        SectionColumn {
            sectionLabel: "System Cache"

            SettingsText {
                width: Math.min(400, parent.width)
                text: "Clear intermediate cache files about the current system. This will clear previous sensor positions and bad/excluded sensors. Reconnect to system after clear."
            }
            ModalButton {
                objectName: "clearCacheButton"
                width: 140
                displayText: "Clear Cache"
                onClicked: systemBackend.clearCache()
            }
        }
    }
}
