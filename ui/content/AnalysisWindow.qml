import QtQuick

// Stand-in of the analysis window.
Window {
    id: analysisRoot

    width: 1920
    height: 1080
    minimumWidth: 1276
    minimumHeight: 600
    visible: false
    title: "Analysis"

    onClosing: {
        analysisRoot.destroy()
        applicationRoot.analysisWindow = null
    }

    Header {
        id: headercontainer
        windowType: "Analysis"
    }

    BodyBackground {
        anchors.top: headercontainer.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Text {
            anchors.centerIn: parent
            text: "AnalysisWindow"
            color: "white"
            font.family: "Montserrat"
            font.pixelSize: 24
        }
    }
}
