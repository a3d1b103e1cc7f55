import QtQuick
import CustomStyles
import Backend
import "components"

// Axis-mode drop-down of the whole system. The hover area is a sibling of the
// drop-down, not its child, so that the tooltip also opens while it is disabled.
Item {
    id: sensorModeSelectRoot

    readonly property bool bzcross: modeDropdown.model ? modeDropdown.model.length === 1 : false
    readonly property alias selectorEnabled: modeDropdown.enabled
    readonly property alias displayText: modeDropdown.displayText
    readonly property alias currentIndex: modeDropdown.index
    readonly property alias isExpanded: modeDropdown.isExpanded
    readonly property alias model: modeDropdown.model
    readonly property string tooltipText: {
        if (systemBackend.sensorModeIndex < 0)
            return qsTr("Unsupported sensor mode")
        if (bzcross)
            return qsTr("Contact Orlenta for Multi-Axis support")
        return systemBackend.getSensorModeDescription(modeDropdown.displayText)
    }

    width: 110
    height: 38

    DropdownMenuSelect {
        id: modeDropdown
        objectName: "sensorModeDropdown"

        anchors.fill: parent
        model: systemBackend.sensorModeList
        index: systemBackend.sensorModeIndex
        label: ""
        enabled: systemBackend.sensorModeList.length > 1
                 && !systemBackend.sensorModeChangeInProgress
                 && systemBackend.systemSensorStatus !== SystemSensorStatusClass.SystemSensorStatusFieldCompensating
                 && systemBackend.systemSensorStatus !== SystemSensorStatusClass.SystemSensorStatusLocalizing
                 && !systemBackend.recordingActive
                 && !systemBackend.hpiActive
                 && !systemBackend.lslEnabled

        // A replaced model puts the box on its first entry; show the host's mode again.
        onSelectionsChanged: index = Qt.binding(() => systemBackend.sensorModeIndex)

        // Only the operator's pick is a request: index and list changes send nothing.
        onActivated: (entry) => {
            if (!enabled || !model || entry < 0 || entry >= model.length)
                return
            systemBackend.updateSensorMode(model[entry])
        }
    }

    MouseArea {
        id: hoverArea
        objectName: "sensorModeHoverArea"

        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        propagateComposedEvents: true
        hoverEnabled: true
        enabled: !modeDropdown.isExpanded
        onEntered: modeTooltip.open()
        onExited: modeTooltip.close()
        onEnabledChanged: if (!enabled) modeTooltip.close()

        VantrelTooltip {
            id: modeTooltip
            objectName: "sensorModeTooltip"
            reference: hoverArea
            showBelow: true
            tooltipText: sensorModeSelectRoot.tooltipText
        }
    }
}
