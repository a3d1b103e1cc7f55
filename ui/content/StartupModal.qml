import QtQuick
import CustomStyles

// Stand-in of the start-up connect panel: the discovered chassis by name and
// address, "Connect" to the first row and, with the analysis feature, "Analysis".
Modal {
    id: startupModal

    // Set while a connection attempt holds the Connect button.
    property bool connectionActive: false

    function resetConnect() {
        connectionActive = false
    }

    width: 850
    height: 450

    Text {
        id: standInLabel
        anchors.top: parent.top
        anchors.topMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        text: "StartupModal"
        color: "white"
        font.family: "Montserrat"
        font.pixelSize: 20
    }

    ListView {
        id: chassisList
        objectName: "chassisList"
        anchors.top: standInLabel.bottom
        anchors.topMargin: 20
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: buttonRow.top
        anchors.margins: 30
        clip: true
        model: systemBackend.discoveredChassisModel
        delegate: Text {
            required property string devicename
            required property string deviceip
            text: devicename + "    " + deviceip
            color: "white"
            font.family: "Montserrat"
            font.pixelSize: 16
            height: 30
        }
    }

    Row {
        id: buttonRow
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 20

        SingleButton {
            id: connectButton
            objectName: "connectButton"
            displayText: "Connect"
            state: "blue"
            isModal: true
            enabled: !startupModal.connectionActive && chassisList.count > 0
            onClicked: {
                const row = chassisList.itemAtIndex(0)
                startupModal.connectionActive = true
                startupModal.connectionActive = systemBackend.performConnect(row.devicename, row.deviceip)
            }
        }

        SingleButton {
            id: analysisButton
            objectName: "analysisButton"
            displayText: "Analysis"
            state: "blue"
            isModal: true
            visible: systemBackend.analysisFeatureEnabled
            onClicked: systemBackend.enableAnalysisMode(true)
        }
    }
}
