import QtQuick
import Backend
import CustomStyles
import "components"

// One epoch at a time: epoching parameters and run control, a stepper through the
// epochs and the box that leaves the shown epoch out of the average. The backend
// holds every value; the widget mirrors it.
VantrelWidgetHolder {
    id: epochViewRoot

    required property var backend
    property int currentEpochIndex: -1

    function loadCurrentEpoch() {
        if (currentEpochIndex >= 0 && currentEpochIndex < backend.epochCount)
            backend.loadEpochIntoGraph(epochGraph, currentEpochIndex)
        else
            epochGraph.clear()
    }

    function syncParamsFromBackend() {
        if (!backend.epochParamsValid)
            return
        preStimInput.displayText = backend.epochPreStimMs.toString()
        postStimInput.displayText = backend.epochPostStimMs.toString()
        baselineCorrectionCheckbox.checked = backend.epochBaselineCorrection
        baselineCorrectionMin.displayText = backend.epochBaselineMin.toString()
        baselineCorrectionMax.displayText = backend.epochBaselineMax.toString()
    }

    widgetLabel: qsTr("Epoch")
    alignBottom: true

    onCurrentEpochIndexChanged: {
        loadCurrentEpoch()
        excludeCheckbox.syncFromBackend()
    }

    Component.onCompleted: {
        syncParamsFromBackend()
        if (backend.epochCount > 0)
            currentEpochIndex = 0
    }

    Connections {
        target: epochViewRoot.backend
        function onEpochParamsChanged() { epochViewRoot.syncParamsFromBackend() }
        function onEpochCountChanged() {
            if (epochViewRoot.backend.epochCount > 0) {
                epochViewRoot.currentEpochIndex = 0
                epochViewRoot.loadCurrentEpoch()
            } else {
                epochViewRoot.currentEpochIndex = -1
            }
            excludeCheckbox.syncFromBackend()
        }
        function onEpochExclusionChanged(eventIdx, excluded) {
            if (eventIdx === epochViewRoot.currentEpochIndex)
                excludeCheckbox.syncFromBackend()
        }
    }

    toolbarContent: [
        VantrelTextInput {
            id: preStimInput
            objectName: "preStimInput"
            width: 100
            height: 30
            anchors.bottom: parent ? parent.bottom : undefined
            displayText: "-100"
            label: qsTr("preStim[ms]")
            inputValidator: IntValidator { bottom: -1000; top: -1; locale: "C" }
        },
        VantrelTextInput {
            id: postStimInput
            objectName: "postStimInput"
            width: 100
            height: 30
            anchors.bottom: parent ? parent.bottom : undefined
            displayText: "400"
            label: qsTr("postStim[ms]")
            inputValidator: IntValidator { bottom: 1; top: 1000; locale: "C" }
        },
        VantrelCheckbox {
            id: baselineCorrectionCheckbox
            objectName: "baselineCorrectionCheckbox"
            sideDimension: 30
            anchors.bottom: parent ? parent.bottom : undefined
            ToolbarLabel { displayText: qsTr("base") }
        },
        VantrelTextInput {
            id: baselineCorrectionMin
            objectName: "baselineCorrectionMin"
            width: 100
            height: 30
            anchors.bottom: parent ? parent.bottom : undefined
            displayText: "-100"
            label: qsTr("baselineMin[ms]")
            inputValidator: IntValidator { bottom: -1000; top: 0; locale: "C" }
        },
        VantrelTextInput {
            id: baselineCorrectionMax
            objectName: "baselineCorrectionMax"
            width: 100
            height: 30
            anchors.bottom: parent ? parent.bottom : undefined
            displayText: "-50"
            label: qsTr("baselineMax[ms]")
            inputValidator: IntValidator { bottom: -1000; top: 0; locale: "C" }
        },
        ToolbarIcon {
            id: runControl
            objectName: "runControl"
            iconSource: "icons/RestartIcon.svg"
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            // A text without digits makes the comparison false.
            enabled: preStimInput.acceptableInput && postStimInput.acceptableInput
                     && (!baselineCorrectionCheckbox.checked
                         || parseInt(baselineCorrectionMin.displayText) < parseInt(baselineCorrectionMax.displayText))
            onClicked: epochViewRoot.backend.performEpoching(parseInt(preStimInput.displayText),
                                                             parseInt(postStimInput.displayText),
                                                             baselineCorrectionCheckbox.checked,
                                                             parseInt(baselineCorrectionMin.displayText),
                                                             parseInt(baselineCorrectionMax.displayText))
        },
        DividerSingle {},
        ArrowLeftRightStack {
            id: stepper
            objectName: "stepper"
            width: 80
            height: 20
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            leftEnabled: epochViewRoot.backend.epochCount > 0 && epochViewRoot.currentEpochIndex > 0
            rightEnabled: epochViewRoot.backend.epochCount > 0
                          && epochViewRoot.currentEpochIndex < epochViewRoot.backend.epochCount - 1
            onLeftPress: epochViewRoot.currentEpochIndex = epochViewRoot.currentEpochIndex - 1
            onRightPress: epochViewRoot.currentEpochIndex = epochViewRoot.currentEpochIndex + 1
        },
        VantrelLabel {
            objectName: "positionLabel"
            width: 50
            font.pixelSize: 14
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            text: epochViewRoot.backend.epochCount > 0
                  ? (epochViewRoot.currentEpochIndex + 1) + " / " + epochViewRoot.backend.epochCount
                  : "0 / 0"
        },
        DividerSingle {},
        VantrelCheckbox {
            id: excludeCheckbox
            objectName: "excludeCheckbox"

            property bool syncing: false

            function syncFromBackend() {
                syncing = true
                const idx = epochViewRoot.currentEpochIndex
                if (idx < 0 || idx >= epochViewRoot.backend.epochCount)
                    checked = false
                else
                    checked = epochViewRoot.backend.isEpochExcluded(idx)
                syncing = false
            }

            sideDimension: 30
            anchors.bottom: parent ? parent.bottom : undefined
            enabled: epochViewRoot.currentEpochIndex >= 0
                     && epochViewRoot.currentEpochIndex < epochViewRoot.backend.epochCount
            onToggled: {
                if (!syncing)
                    epochViewRoot.backend.setEpochExcluded(epochViewRoot.currentEpochIndex, checked)
            }
            ToolbarLabel { displayText: qsTr("Exc") }
        }
    ]

    Rectangle {
        id: body
        width: epochViewRoot.contentWidth
        height: epochViewRoot.contentHeight
        color: Colors.or_gray3

        EpochGraph {
            id: epochGraph
            objectName: "epochGraph"
            anchors.top: parent.top
            anchors.topMargin: 10
            anchors.left: parent.left
            anchors.leftMargin: 15
            anchors.right: parent.right
            anchors.rightMargin: 15
            anchors.bottom: epochTimeAxis.top
            anchors.bottomMargin: 2
        }

        EpochTimeAxisLabels {
            id: epochTimeAxis
            objectName: "epochTimeAxis"
            epochGraph: epochGraph
            x: epochGraph.x
            width: epochGraph.width
            height: 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
        }
    }

    footerContent: [
        Row {
            anchors.right: parent ? parent.right : undefined
            anchors.rightMargin: 10
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            spacing: 20

            VantrelLabel {
                objectName: "enabledEpochsLabel"
                font.pixelSize: 20
                visible: epochViewRoot.backend.epochCount > 0
                text: epochViewRoot.backend.enabledEpochCount + " Epochs Enabled"
            }
            VantrelLabel {
                objectName: "eventsDetectedLabel"
                font.pixelSize: 20
                visible: epochViewRoot.backend.numEventsDetected > 0
                text: epochViewRoot.backend.numEventsDetected + " Events Detected"
            }
        }
    ]
}
