import QtQuick
import QtQuick.Controls
import CustomStyles

// The connect dialog: the systems that discovery found, one row each; a row is
// picked and connected with "Connect" or a double-click.
Modal {
    id: startupModalRoot

    // Called by the shell when the backend gives up an accepted attempt.
    function resetConnect() {
        connectButton.connectionActive = false
    }

    // A column caption of the list header.
    component Caption: Text {
        anchors.top: parent.top
        color: "#ffffff"
        font.family: "Montserrat"
        font.pixelSize: 16
        font.bold: true
    }

    width: 850
    height: 450

    ListView {
        id: listview
        objectName: "listview"
        anchors.top: listViewHeader.bottom
        anchors.left: listViewHeader.left
        anchors.right: listViewHeader.right
        height: 140
        clip: true
        model: systemBackend.discoveredChassisModel
        currentIndex: -1
        delegate: DiscoveredChassisRow {
            onDoConnect: connectButton.performConnect(devicename, deviceip)
        }
        // Every rediscovery (and the first fill) starts without a selection.
        onCountChanged: currentIndex = -1
    }

    SingleButton {
        id: connectButton
        objectName: "connectButton"

        // An attempt the backend accepted is under way.
        property bool connectionActive: false

        function performConnect(deviceName, deviceIp) {
            connectionActive = systemBackend.performConnect(deviceName, deviceIp)
        }

        anchors.top: listview.bottom
        anchors.topMargin: 30
        anchors.left: listview.left
        state: "blue"
        isModal: true
        displayText: "Connect"
        enabled: listview.currentIndex !== -1 && listview.currentItem !== null
                 && listview.currentItem.allowConnect && !connectionActive
        onClicked: performConnect(listview.currentItem.devicename, listview.currentItem.deviceip)
    }

    SingleButton {
        id: refreshButton
        objectName: "refreshButton"
        anchors.bottom: connectButton.bottom
        anchors.left: connectButton.right
        anchors.leftMargin: 10
        state: "blue"
        isModal: true
        displayText: "Refresh"
        onClicked: systemBackend.refreshChassisList()
    }

    SingleButton {
        id: offlineButton
        objectName: "offlineButton"
        anchors.bottom: connectButton.bottom
        anchors.right: quitButton.left
        anchors.rightMargin: 10
        state: "blue"
        isModal: true
        displayText: "Analysis"
        visible: systemBackend.analysisFeatureEnabled
        onClicked: systemBackend.enableAnalysisMode(true)
    }

    SingleButton {
        id: quitButton
        objectName: "quitButton"
        anchors.bottom: connectButton.bottom
        anchors.right: listview.right
        state: "blue"
        isModal: true
        displayText: "Quit"
        onClicked: Qt.quit()
    }

    Item {
        id: listViewHeader
        objectName: "listViewHeader"
        width: parent.width * 0.8
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 169
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 250

        Caption {
            id: infoLabel
            objectName: "infoLabel"
            text: "Info"
            width: listViewHeader.width * 0.1
            anchors.left: parent.left
            horizontalAlignment: Text.AlignHCenter
        }
        Caption {
            id: nameLabel
            objectName: "nameLabel"
            text: "Name"
            anchors.left: infoLabel.right
            anchors.leftMargin: 20
            anchors.right: ipAddressLabel.left
            horizontalAlignment: Text.AlignLeft
        }
        Caption {
            id: ipAddressLabel
            objectName: "ipAddressLabel"
            text: "IP"
            width: listViewHeader.width * 0.2
            anchors.right: serialNumberLabel.left
            horizontalAlignment: Text.AlignLeft
        }
        Caption {
            id: serialNumberLabel
            objectName: "serialNumberLabel"
            text: "Serial Number"
            width: listViewHeader.width * 0.2
            anchors.right: chassisLabel.left
            horizontalAlignment: Text.AlignLeft
        }
        Caption {
            id: chassisLabel
            objectName: "chassisLabel"
            text: "Chassis"
            width: listViewHeader.width * 0.1
            anchors.right: parent.right
            horizontalAlignment: Text.AlignHCenter
        }
    }

    // What became of the last session's chassis, or that a search found none,
    // and what to do: an empty list says neither. In the empty list, or above
    // the captions when the list has rows.
    Text {
        id: connectNotice
        objectName: "connectNotice"
        anchors.left: listViewHeader.left
        anchors.right: listViewHeader.right
        y: listview.count === 0 ? listview.y + (listview.height - height) / 2 : listViewHeader.y - height - 12
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        text: systemBackend.connectNotice
        visible: text !== ""
        color: Colors.or_yellow_console
        font.family: "Montserrat"
        font.pixelSize: 14
    }

    Image {
        id: vantrelLogo36
        objectName: "vantrelLogo36"
        source: "assets/VantrelLogoWhite.svg"
        width: 300
        height: 54
        y: 65
        anchors.horizontalCenter: parent.horizontalCenter
        sourceSize.width: width
        sourceSize.height: height
        fillMode: Image.PreserveAspectFit
        antialiasing: true
        layer.enabled: false
    }
}
