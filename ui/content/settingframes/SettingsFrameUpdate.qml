import QtQuick
import CustomStyles
import Backend
import "../components"
import ".."

// Update page: system and firmware updates, and parameter-file installs.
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
            id: updatesSection
            sectionLabel: "Updates"

            SettingsText {
                width: parent.width - 10
                text: "System updates take ~5 min to complete. \n"
                      + "Firmware updates may take up to ~70 min depending on number of cards being updated.\n"
                      + "Please do not shut off system or close the GUI once any update has been started."
            }
            Row {
                spacing: 5
                VantrelCheckbox {
                    id: useCustomUri
                    objectName: "useCustomUri"
                    sideDimension: 20
                    onCheckedChanged: {
                        if (!checked)
                            customPathInput.displayText = ""
                    }
                }
                VantrelLabel {
                    anchors.verticalCenter: useCustomUri.verticalCenter
                    text: "Custom update path"
                    MouseArea {
                        anchors.fill: parent
                        onClicked: useCustomUri.toggle()
                    }
                }
            }
            VantrelTextInput {
                id: customPathInput
                objectName: "customPathInput"

                readonly property bool valid: !useCustomUri.checked || displayText !== ""
                readonly property string uriString: useCustomUri.checked ? displayText : ""

                width: 300
                visible: useCustomUri.checked
            }
            Row {
                spacing: 10
                ModalButton {
                    objectName: "updateSystemButton"
                    displayText: "Update\nSystem"
                    enabled: frameRoot.connected && customPathInput.valid
                    onClicked: {
                        const uri = customPathInput.uriString
                        applicationRoot.closeWindows()
                        systemBackend.performUpdate(uri)
                        window.close()
                    }
                }
                ModalButton {
                    objectName: "updateFirmwareButton"
                    displayText: "Update\nFirmware"
                    enabled: frameRoot.connected && systemBackend.firmwareUpdateRequired
                    onClicked: {
                        applicationRoot.closeWindows()
                        systemBackend.performFirmwareUpdate()
                        window.close()
                    }
                }
            }
        }

        SectionColumn {
            sectionLabel: "Install Parameters"

            Row {
                spacing: 10
                VantrelTextInput {
                    id: installParamsInput
                    objectName: "installParamsInput"
                    width: 350
                    readonly: true
                }
                RolloverHighlight {
                    id: openHighlight
                    objectName: "openParamsButton"
                    anchors.verticalCenter: installParamsInput.verticalCenter
                    width: openIcon.iconWidth
                    height: openIcon.iconWidth
                    enabled: frameRoot.connected && !systemBackend.installParamsActive
                    onClicked: {
                        const path = vantrelSaveDialog.loadFile("Params files (*.params)")
                        if (path !== "")
                            installParamsInput.showOutside(path, OutsideText.pathLimit)
                    }

                    IconButton {
                        id: openIcon
                        anchors.centerIn: parent
                        iconPath: "icons/OpenIcon.svg"
                        iconWidth: 25
                        implicitHeight: 25
                        enableClickHandler: false
                        colorDisabled: Colors.or_gray3
                        state: openHighlight.enabled ? "white" : "disabled"
                    }
                }
            }
            ModalButton {
                objectName: "installButton"
                displayText: "Install"
                enabled: frameRoot.connected && installParamsInput.value !== ""
                         && !systemBackend.installParamsActive
                onClicked: systemBackend.installParameterFile(installParamsInput.value)
            }
        }
    }
}
