import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import CustomStyles
import "components"

// One filter of the host's chain. Every change goes to the host at once with the
// row's position; the controls show what the host then stores.
ItemDelegate {
    id: filterRowRoot

    property string filterClass: "n/a"
    property string filterType: "n/a"
    property double filterFreq: -1.0
    property int filterOrder: 1
    property bool filterEnabled: false
    property string filterChannel: "n/a"
    property double notchDelta: -1.0
    property int rowindex: -1
    property var graphView: null
    property bool active: false
    // Set by the dialog while this filter cannot be built: the field at fault is marked.
    property bool problem: false

    // A notch's fields at fault: an empty one; with both entered, the centre when it
    // lies at or above Nyquist (no width helps then), else the width that carries the
    // band past 0 Hz or Nyquist.
    readonly property bool notchFreqAtFault: problem && (!(filterFreq > 0) || (notchDelta > 0 && centreAboveNyquist()))
    readonly property bool notchDeltaAtFault: problem && (!(notchDelta > 0) || (filterFreq > 0 && !centreAboveNyquist()))

    function centreAboveNyquist() {
        const fs = graphView && typeof graphView.getSamplingFrequency === "function"
                   ? graphView.getSamplingFrequency() : 0
        return fs > 0 && filterFreq >= fs / 2
    }

    readonly property var orderEntries: (filterClass === "Notch" || filterClass === "Line") ? ["4", "8", "12"]
                                                                                             : ["2", "4", "6", "8"]

    function freqText(v) {
        return v > 0 ? String(v) : ""
    }

    height: 70
    text: ""
    hoverEnabled: false
    padding: 0
    contentItem: Item {}
    background: Rectangle {
        id: rowBackground
        color: Colors.or_darkblue
    }

    // Values are read with a decimal point, so the point is the separator whatever the locale.
    component FreqValidator: DoubleValidator {
        bottom: 0.00001
        top: 10000
        locale: "C"
    }

    Text {
        id: filterClassLabel
        objectName: "filterClassLabel"
        x: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        text: filterRowRoot.filterClass
        textFormat: Text.PlainText
        color: "white"
        font.family: "Montserrat"
        font.pixelSize: 16
    }

    DropdownMenuSelect {
        id: channelTypeSelect
        objectName: "channelTypeSelect"
        anchors.right: filterSettingsRow.left
        anchors.rightMargin: 15
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5
        width: 70
        height: 40
        label: "Channel"
        enabled: !filterRowRoot.active
        model: filterRowRoot.graphView ? filterRowRoot.graphView.filterChannels : []
        index: model ? model.indexOf(filterRowRoot.filterChannel) : -1
        // An entry the list lacks shows nothing and sends nothing.
        onCurrentTextChanged: {
            if (index >= 0 && filterRowRoot.graphView)
                filterRowRoot.graphView.updateFilterChannel(filterRowRoot.rowindex, displayText)
        }
    }

    Row {
        id: filterSettingsRow
        objectName: "filterSettingsRow"
        anchors.right: parent.right
        anchors.rightMargin: 10
        height: parent.height
        spacing: 15

        Item {
            id: freqSelectItem
            objectName: "freqSelectItem"
            width: 120
            height: parent.height
            enabled: !filterRowRoot.active

            VantrelTextInput {
                id: cutoffFreqInput
                objectName: "cutoffFreqInput"
                visible: filterRowRoot.filterClass === "Low Pass" || filterRowRoot.filterClass === "High Pass"
                width: 120
                height: 40
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 5
                label: qsTr("Cut Off Freq [Hz]")
                displayText: filterRowRoot.freqText(filterRowRoot.filterFreq)
                inputValidator: FreqValidator {}
                markInvalid: filterRowRoot.problem
                onEdited: (s) => {
                    if (filterRowRoot.graphView)
                        filterRowRoot.graphView.updateFilterFreq(filterRowRoot.rowindex, parseFloat(s))
                }
            }

            DropdownMenuSelect {
                id: lineFreqSelect
                objectName: "lineFreqSelect"
                visible: filterRowRoot.filterClass === "Line"
                width: 120
                height: 40
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 5
                label: qsTr("Line Freq [Hz]")
                model: ["50", "60"]
                index: model.indexOf(String(filterRowRoot.filterFreq))
                onCurrentTextChanged: {
                    if (visible && index >= 0 && filterRowRoot.graphView)
                        filterRowRoot.graphView.updateFilterFreq(filterRowRoot.rowindex, parseInt(displayText))
                }
            }

            VantrelTextInput {
                id: notchFreqInput
                objectName: "notchFreqInput"
                visible: filterRowRoot.filterClass === "Notch"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 5
                width: (120 - 2) / 2
                height: 40
                label: qsTr("Fn [Hz]")
                displayText: filterRowRoot.freqText(filterRowRoot.filterFreq)
                inputValidator: FreqValidator {}
                markInvalid: filterRowRoot.notchFreqAtFault
                onEdited: (s) => {
                    if (filterRowRoot.graphView)
                        filterRowRoot.graphView.updateFilterFreq(filterRowRoot.rowindex, parseFloat(s))
                }
            }

            VantrelTextInput {
                id: notchFreqDeltaInput
                objectName: "notchFreqDeltaInput"
                visible: filterRowRoot.filterClass === "Notch"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 5
                width: (120 - 2) / 2
                height: 40
                label: "Δf [Hz]"
                displayText: filterRowRoot.freqText(filterRowRoot.notchDelta)
                inputValidator: FreqValidator {}
                markInvalid: filterRowRoot.notchDeltaAtFault
                onEdited: (s) => {
                    if (filterRowRoot.graphView)
                        filterRowRoot.graphView.updateNotchDelta(filterRowRoot.rowindex, parseFloat(s))
                }
            }
        }

        DropdownMenuSelect {
            id: filterTypeSelect
            objectName: "filterTypeSelect"
            width: 150
            height: 40
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 5
            label: "Type"
            enabled: !filterRowRoot.active
            model: filterRowRoot.graphView ? filterRowRoot.graphView.filterTypes : []
            index: model ? model.indexOf(filterRowRoot.filterType) : -1
            onCurrentTextChanged: {
                if (index >= 0 && filterRowRoot.graphView)
                    filterRowRoot.graphView.updateFilterType(filterRowRoot.rowindex, index)
            }
        }

        DropdownMenuSelect {
            id: filterOrderSelect
            objectName: "filterOrderSelect"
            width: 50
            height: 40
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 5
            label: "Order"
            enabled: !filterRowRoot.active
            model: filterRowRoot.orderEntries
            index: model.indexOf(String(filterRowRoot.filterOrder))
            onCurrentTextChanged: {
                if (index >= 0 && filterRowRoot.graphView)
                    filterRowRoot.graphView.updateFilterOrder(filterRowRoot.rowindex, parseInt(displayText))
            }
        }

        Rectangle {
            id: deleteButtonHolder
            objectName: "deleteButtonHolder"
            width: 40
            height: 40
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 5
            color: Colors.or_darkblue
            radius: 5
            border.width: 1
            border.color: enabled ? "white" : Colors.or_gray3
            enabled: !filterRowRoot.active

            Image {
                id: trashIcon
                anchors.centerIn: parent
                width: 20
                height: 20
                sourceSize.width: width
                sourceSize.height: height
                fillMode: Image.PreserveAspectFit
                source: "icons/TrashIcon.svg"
            }
            ColorOverlay {
                objectName: "trashOverlay"
                anchors.fill: trashIcon
                source: trashIcon
                color: deleteButtonHolder.enabled ? "white" : Colors.or_gray3
            }

            MouseArea {
                objectName: "deleteMouseArea"
                anchors.fill: parent
                onClicked: {
                    if (filterRowRoot.graphView)
                        filterRowRoot.graphView.removeFilter(filterRowRoot.rowindex)
                }
            }
        }
    }
}
