import QtQuick
import QtQuick.Controls

// Stand-in of the release-notes panel: the notes and "OK".
Modal {
    id: releaseNotesRoot

    width: 600
    height: 800

    Text {
        id: standInLabel
        anchors.top: parent.top
        anchors.topMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        text: "ReleaseNotesDialog"
        color: "white"
        font.family: "Montserrat"
        font.pixelSize: 20
    }

    ScrollView {
        anchors.top: standInLabel.bottom
        anchors.bottom: okButton.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 20
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Text {
            width: releaseNotesRoot.width - 40
            text: systemBackend.getReleaseNotes()
            wrapMode: Text.Wrap
            color: "white"
            font: vantrelTheme.size14Font
        }
    }

    SingleButton {
        id: okButton
        objectName: "okButton"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        displayText: "OK"
        state: "blue"
        isModal: true
        onClicked: systemBackend.okReleaseNotes()
    }
}
