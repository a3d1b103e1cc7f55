import QtQuick
import CustomStyles
import "components"

// The event detectors of the loaded recording, one row each. Every row is a view of
// the backend's event model; every edit goes straight to the backend.
MovableModal {
    id: eventManagerRoot

    property var backend: null
    readonly property int maxEvents: 10
    property bool allowAdd: eventList.count < maxEvents && backend !== null
                            && backend.availableEventTypes.length > 0
    property int prevCount: 0

    modalWidth: 750
    modalHeight: 520
    modalTital: "Event Manager"
    titlebarIcon: "icons/Ticket.svg"

    Row {
        id: addRow
        objectName: "addRow"
        anchors.top: parent.top
        anchors.topMargin: 30
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10

        DropdownMenuSelect {
            id: eventTypeSelect
            objectName: "eventTypeSelect"
            width: 150
            height: 40
            label: "Event Type"
            model: eventManagerRoot.backend ? eventManagerRoot.backend.availableEventTypes : []
            enabled: eventManagerRoot.allowAdd
        }
        ModalButton {
            objectName: "addButton"
            width: 80
            height: 40
            displayText: "Add"
            enabled: eventManagerRoot.allowAdd
            onClicked: eventManagerRoot.backend.addEventByLabel(eventTypeSelect.displayText)
        }
        ModalButton {
            objectName: "clearAllButton"
            width: 100
            height: 40
            displayText: "Clear All"
            enabled: eventList.count > 0
            onClicked: eventManagerRoot.backend.clearEvents()
        }
    }

    ListView {
        id: eventList
        objectName: "eventList"
        anchors.top: addRow.bottom
        anchors.topMargin: 20
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.bottom: totalLabel.top
        anchors.bottomMargin: 10
        spacing: 2
        clip: true
        currentIndex: -1
        model: eventManagerRoot.backend ? eventManagerRoot.backend.eventModelBase.eventModel : null

        // A new detector is scrolled into view once the list has laid it out.
        onCountChanged: {
            if (count > eventManagerRoot.prevCount)
                Qt.callLater(eventList.positionViewAtEnd)
            eventManagerRoot.prevCount = count
        }

        delegate: EventManagerRow {
            width: eventList.width
            backend: eventManagerRoot.backend
            rowindex: index
            eventType: model.eventType
            eventTypeId: model.typeId
            channelName: model.channelName
            eventEnabled: model.enabled
            minTimeBetweenEventsMs: model.minTimeBetweenEventsMs
            digitalTriggerConfig: model.digitalTriggerConfig
            digitalTriggerMask: model.digitalTriggerMask | 0
            analogTriggerMin: model.analogTriggerMin
            analogTriggerMax: model.analogTriggerMax
            eventCount: model.eventCount
        }
    }

    VantrelLabel {
        id: totalLabel
        objectName: "totalLabel"
        anchors.right: parent.right
        anchors.rightMargin: 15
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 15
        color: "white"
        font.pixelSize: 16
        text: "Total events: %1".arg(eventManagerRoot.backend ? eventManagerRoot.backend.numEventsDetected : 0)
    }
}
