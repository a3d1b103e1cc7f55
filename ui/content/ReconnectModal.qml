import QtQuick
import QtQuick.Controls

// Follows a software or firmware update: the step and the time estimate come from
// the backend, which also decides when the modal goes. A failed upgrade opens a
// warning; however that warning ends, the update flow is ended as failed.
Modal {
    id: modalRoot
    objectName: "reconnectModal"

    width: 500
    height: 300

    function handleUpgradeFailedAccept(dontShowAgain) {
        systemBackend.clearUpgradeError()
    }

    Text {
        id: updateLabel
        objectName: "updateLabel"
        anchors.bottom: busyIndicator.top
        anchors.bottomMargin: 20
        anchors.horizontalCenter: busyIndicator.horizontalCenter
        text: "Updating"
        font.family: "Montserrat"
        font.pixelSize: 32
        font.weight: 700
        color: "white"
    }

    BusyIndicator {
        id: busyIndicator
        objectName: "busyIndicator"
        width: 60
        height: 60
        anchors.centerIn: parent
        running: true
    }

    Text {
        id: stepLabel
        objectName: "stepLabel"
        anchors.top: busyIndicator.bottom
        anchors.topMargin: 15
        anchors.horizontalCenter: busyIndicator.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        text: systemBackend.updateStepLabel
        font.family: "Montserrat"
        font.pixelSize: 22
        color: "white"
    }

    Text {
        id: estTimeLabel
        objectName: "estTimeLabel"
        anchors.top: stepLabel.bottom
        anchors.horizontalCenter: stepLabel.horizontalCenter
        text: "Est time remaining (min): "
        font.family: "Montserrat"
        font.pixelSize: 18
        color: "white"
        visible: timeRemaining.text !== ""
    }

    Text {
        id: timeRemaining
        objectName: "timeRemaining"
        width: 90
        anchors.top: estTimeLabel.bottom
        anchors.horizontalCenter: estTimeLabel.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        text: systemBackend.remainingTime
        font.family: "RobotoMono"
        font.pixelSize: 24
        font.weight: 700
        color: "white"
        visible: text !== ""
    }

    Connections {
        target: systemBackend
        function onUpgradeErrorSig() {
            const dialog = applicationRoot.createWarningDialog(
                "System upgrade failed. Power off entire system, then power back on and retry upgrade.")
            if (!dialog) {
                // Without a warning the operator would have no way out of the modal.
                console.warn("Failed to show upgrade failure warning")
                systemBackend.clearUpgradeError()
                return
            }
            // One clear per warning, by its button or by the window frame.
            let handled = false
            const finish = function() {
                if (handled)
                    return
                handled = true
                modalRoot.handleUpgradeFailedAccept(false)
            }
            dialog.accepted.connect(finish)
            dialog.closing.connect(finish)
        }
    }
}
