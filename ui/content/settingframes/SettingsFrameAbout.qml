import QtQuick
import CustomStyles
import Backend
import "../components"
import ".."

// About page: whom to contact, the documents, and the components of this build.
Item {
    id: frameRoot

    width: parent ? parent.width : 100
    height: content.implicitHeight

    component SettingsText: VantrelText {
        wrapMode: Text.WordWrap
        color: "white"
    }

    LicenseModel {
        id: licenseModel
    }

    Column {
        id: content
        width: parent.width
        spacing: 15

        SectionColumn {
            sectionLabel: "Contact"

            SettingsText {
                objectName: "contactText"
                width: Math.min(350, parent.width)
                textFormat: Text.StyledText
                text: "For any issues/questions/concerns with the system, please contact us at <b>support@vantrel.example</b>."
            }
        }

        SectionColumn {
            sectionLabel: "User Manual"

            ModalButton {
                objectName: "launchManualButton"
                displayText: "Launch"
                onClicked: systemBackend.launchUserManual()
            }
        }

        SectionColumn {
            sectionLabel: "Release Notes"

            ModalButton {
                objectName: "launchReleaseNotesButton"
                displayText: "Launch"
                onClicked: systemBackend.launchReleaseNotes()
            }
        }

        SectionColumn {
            sectionLabel: "Licenses"

            Column {
                objectName: "licenseLines"
                width: parent.width
                spacing: 2
                Repeater {
                    model: licenseModel
                    delegate: VantrelLabel {
                        required property string name
                        required property string version
                        required property string license
                        required property string owner
                        objectName: "licenseLine"
                        width: parent.width
                        wrapMode: Text.WordWrap
                        textFormat: Text.PlainText
                        color: "white"
                        text: name + " " + version + " (" + license + ") © " + owner
                    }
                }
            }
            ModalButton {
                objectName: "viewLicensesButton"
                displayText: "View Licenses"
                onClicked: systemBackend.launchLicenses()
            }
        }
    }
}
