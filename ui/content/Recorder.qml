import QtQuick

// Stand-in of the BIDS recording window. Its close is refused while a
// recording or an HPI scan runs.
Window {
    id: recorderRoot

    width: 880
    height: 850
    minimumWidth: 880
    maximumWidth: 880
    minimumHeight: 850
    maximumHeight: 850
    visible: true
    title: "Recorder"

    onClosing: (close) => {
        if (systemBackend.recordingActive || systemBackend.hpiActive) {
            close.accepted = false
            return
        }
        systemBackend.resetHpi()
        recorderRoot.destroy()
        applicationRoot.recorderWindow = null
    }

    Header {
        id: headercontainer
        windowType: "Recorder"
    }

    BodyBackground {
        anchors.top: headercontainer.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Text {
            anchors.centerIn: parent
            text: "Recorder"
            color: "white"
            font.family: "Montserrat"
            font.pixelSize: 24
        }
    }
}
