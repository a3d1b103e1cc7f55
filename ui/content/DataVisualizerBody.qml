import QtQuick

// Stand-in of the live data-visualiser window.
Window {
    id: dataVisRoot

    property var sensorList: []
    property int windowNumber: 0

    width: 1920
    height: 1080
    minimumWidth: 1276
    minimumHeight: 600
    visible: false
    title: "DataVis " + windowNumber
    // The lowest number no other open data-visualiser window shows, fixed at creation.
    Component.onCompleted: {
        const used = applicationRoot.dataVisWindows.map(w => w.windowNumber)
        let n = 1
        while (used.indexOf(n) >= 0)
            ++n
        windowNumber = n
    }

    onClosing: {
        console.log("DataVisWindow closed")
        applicationRoot.closeDataVisWindow(dataVisRoot)
    }

    Header {
        id: headercontainer
    }

    BodyBackground {
        anchors.top: headercontainer.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Text {
            anchors.centerIn: parent
            text: "DataVisualizerBody"
            color: "white"
            font.family: "Montserrat"
            font.pixelSize: 24
        }
    }
}
