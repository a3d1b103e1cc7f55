import QtQuick
import CustomStyles
import Backend
import "components"

// How a recording ends: untimed, after a number of seconds, or after a number of
// epochs of one watched trigger. The number field is shared by the two counted
// types; its text is read as seconds in one and as an epoch count in the other.
Item {
    id: root

    // Declared here so that the activity icon, which must keep following the
    // trigger while the window locks the inputs, is not disabled with them.
    property bool enabled: true

    readonly property QtObject triggerConfig: systemBackend.triggerConfig
    readonly property int recordingLength: state === "Untimed" ? 0 : timeRecordingInput.recordingLength
    readonly property bool valid: state === "Untimed" || timeRecordingInput.recordingLength > 0

    // Only a change between "no trigger" and "some trigger" changes the type list,
    // so renaming or adding triggers keeps the chosen type.
    readonly property bool __hasTriggers: triggerConfig !== null && triggerConfig.triggerNameList.length > 0
    readonly property var __typesWithEpoch: ["Untimed", "Timed", "Epoch"]
    readonly property var __typesWithoutEpoch: ["Untimed", "Timed"]

    function applyTaskMode(mode, lengthSec, trigger, epochCount) {
        if (mode === "timed") {
            recordingTypeSelect.selectItemByText("Timed")
            if (lengthSec > 0)
                timeRecordingInput.displayText = String(lengthSec)
        } else if (mode === "epoched") {
            recordingTypeSelect.selectItemByText("Epoch")
            if (trigger !== "" && triggerSelect.shown)
                triggerSelect.selectItemByText(trigger)
            if (epochCount > 0)
                timeRecordingInput.displayText = String(epochCount)
        } else {
            recordingTypeSelect.selectItemByText("Untimed")
        }
    }

    width: 300
    state: recordingTypeSelect.displayText

    Component.onDestruction: systemBackend.disableTriggerRecorder()

    DropdownMenuSelect {
        id: recordingTypeSelect
        objectName: "recordingTypeSelect"

        readonly property bool isEpoch: displayText === "Epoch"

        x: 0
        y: 0
        width: 100
        label: qsTr("Recording Type")
        labelAlignment: "left"
        enabled: root.enabled
        model: root.__hasTriggers ? root.__typesWithEpoch : root.__typesWithoutEpoch
    }

    VantrelTextInput {
        id: timeRecordingInput
        objectName: "timeRecordingInput"

        readonly property int recordingLength: displayText === "" ? 0 : parseInt(displayText, 10)

        anchors.left: recordingTypeSelect.right
        anchors.leftMargin: 10
        anchors.top: recordingTypeSelect.top
        width: 100
        displayText: "120"
        inputValidator: IntValidator { bottom: 1 }
        label: recordingTypeSelect.isEpoch ? qsTr("Epoch count") : qsTr("Time [sec]")
        labelAlignment: "left"
        visible: root.state !== "Untimed"
        enabled: root.enabled
        tabFocus: true
    }

    VantrelIcon {
        id: testIcon
        objectName: "testIcon"

        property bool triggerOn: false
        property int triggerNumber: -1

        anchors.left: timeRecordingInput.right
        anchors.leftMargin: 10
        anchors.top: timeRecordingInput.top
        height: timeRecordingInput.height
        width: height
        iconName: "Activity"
        visible: recordingTypeSelect.isEpoch
        state: triggerOn ? "green" : "default"

        ToolbarLabel {
            displayText: qsTr("Active")
            alignment: "left"
        }
    }

    DropdownMenuSelect {
        id: triggerSelect
        objectName: "triggerSelect"

        // The list is filled only while it is offered; its effective visibility
        // would also follow the window's.
        readonly property bool shown: recordingTypeSelect.isEpoch

        anchors.left: timeRecordingInput.left
        anchors.right: testIcon.right
        anchors.top: timeRecordingInput.bottom
        anchors.topMargin: 25
        label: qsTr("Trigger")
        labelAlignment: "left"
        visible: shown
        enabled: root.enabled
        model: shown && root.triggerConfig ? root.triggerConfig.triggerNameList : []

        onDisplayTextChanged: {
            const number = root.triggerConfig ? root.triggerConfig.getTriggerNumberForName(displayText) : -1
            testIcon.triggerNumber = number
            if (number > 0)
                systemBackend.enableTriggerRecorder(number)
            else
                systemBackend.disableTriggerRecorder()
        }
        onShownChanged: {
            if (!shown)
                systemBackend.disableTriggerRecorder()
        }
    }

    Connections {
        target: systemBackend
        function onTriggerValueChanged(t, val) {
            if (recordingTypeSelect.isEpoch && testIcon.triggerNumber > 0 && t === testIcon.triggerNumber)
                testIcon.triggerOn = val
        }
    }
}
