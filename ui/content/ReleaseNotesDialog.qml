import QtQuick
import QtQuick.Controls

// The release notes, once after the application was updated; "OK" hands back to
// the connect dialog. The notes come from a file and are shown as plain text.
Modal {
    id: releaseNotesRoot

    width: 600
    height: 800

    ScrollView {
        id: releaseNotesScroll
        objectName: "releaseNotesScroll"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: okButton.top
        anchors.margins: 10
        clip: true
        // The notes wrap to the view: nothing to scroll sideways.
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        Text {
            id: releaseNotes
            objectName: "releaseNotes"
            width: releaseNotesScroll.width - 10
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            font: vantrelTheme.size14Font
            color: "#ffffff"
            text: "Release Notes"
            Component.onCompleted: text = systemBackend.getReleaseNotes()
        }
    }

    SingleButton {
        id: okButton
        objectName: "okButton"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        displayText: "OK"
        state: "blue"
        isModal: true
        onClicked: systemBackend.okReleaseNotes()
    }
}
