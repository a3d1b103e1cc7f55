import QtQuick
import CustomStyles
import "components"

// Homogeneous field correction of the host's data: off, first order, or first
// and second order. The boxes only show and ask; the host owns the mode.
MovableModal {
    id: denoiseRoot

    property var backend: null
    readonly property var hfcOptions: [
        { mode: 0, label: qsTr("Off") },
        { mode: 1, label: qsTr("1st Order") },
        { mode: 2, label: qsTr("1st+2nd Order") }
    ]

    readonly property int hostMode: backend ? backend.hfcMode : 0
    readonly property bool hostBusy: backend ? backend.hfcActive === true : false
    readonly property int hostMaxOrder: backend ? backend.hfcMaxOrder : 0

    modalWidth: 350
    modalHeight: 300
    titlebarIcon: "icons/Waveform.svg"
    modalTital: "Denoise"
    activeFocusOnTab: false
    closeEnabled: !hostBusy

    Item {
        id: contentArea
        anchors.fill: parent

        Column {
            id: hfcColumn
            objectName: "hfcColumn"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 25
            spacing: 12

            VantrelLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("HFC")
                font.pixelSize: 18
                horizontalAlignment: Text.AlignHCenter
            }

            Repeater {
                model: denoiseRoot.hfcOptions
                delegate: Row {
                    id: optionRow
                    required property var modelData
                    spacing: 10

                    VantrelCheckbox {
                        id: optionCheckbox
                        objectName: "optionCheckbox" + optionRow.modelData.mode
                        sideDimension: 26
                        checked: denoiseRoot.hostMode === optionRow.modelData.mode
                        enabled: !denoiseRoot.hostBusy
                                 && (optionRow.modelData.mode === 0
                                     || optionRow.modelData.mode <= denoiseRoot.hostMaxOrder)
                        onClicked: {
                            const m = optionRow.modelData.mode
                            if (denoiseRoot.backend && denoiseRoot.backend.hfcMode !== m)
                                denoiseRoot.backend.setHfc(m)
                            checked = Qt.binding(() => denoiseRoot.hostMode === optionRow.modelData.mode)
                        }
                    }
                    VantrelLabel {
                        anchors.verticalCenter: optionCheckbox.verticalCenter
                        text: optionRow.modelData.label
                        font.pixelSize: 16
                    }
                }
            }
        }

        Text {
            id: tooFewSensorsLabel
            objectName: "tooFewSensorsLabel"
            anchors.top: hfcColumn.bottom
            anchors.topMargin: 16
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 20
            text: qsTr("Too few sensor positions for HFC")
            color: "white"
            font.family: "Montserrat"
            font.pixelSize: 14
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: denoiseRoot.hostMaxOrder === 0
        }

        WhiteBusyIndicator {
            id: hfcBusyIndicator
            objectName: "hfcBusyIndicator"
            width: 48
            height: 48
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            running: denoiseRoot.hostBusy
            visible: denoiseRoot.hostBusy
        }
    }
}
