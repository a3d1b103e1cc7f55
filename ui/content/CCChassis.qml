import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend
import "components"

// The control centre's chassis page: one chassis view per chassis of the system,
// the sensor controls on the left, and the card-properties modal.
Item {
    id: ccChassisRoot
    objectName: "ccChassisRoot"

    // Set once the completion reload has run; model resets after it reload again.
    property bool __completed: false
    property bool __reloadPending: false

    function __reloadChassisState() {
        __reloadPending = false
        // An emptied model (the connection ended) has no cards to update.
        if (chassisRepeater.count > 0)
            systemBackend.loadChassisState("ChassisView")
    }

    anchors.fill: parent

    Item {
        id: openSpace
        height: 0
        anchors.top: parent.top
        anchors.left: leftButtonHolder.right
        anchors.right: parent.right
    }

    Item {
        id: leftButtonHolder
        objectName: "leftButtonHolder"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 150
        visible: chassisRepeater.count > 0

        ModalButton {
            id: sensorOffButton
            objectName: "sensorOffButton"
            width: 110
            height: 38
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: parent.height * 0.3
            displayText: "Sensors Off"
            onClicked: systemBackend.stopSensors()
        }

        ModalButton {
            id: sensorSelectButton
            objectName: "sensorSelectButton"
            width: 110
            height: 38
            anchors.top: sensorOffButton.bottom
            anchors.topMargin: 10
            anchors.left: sensorOffButton.left
            displayText: "Sensor Select"
            onClicked: selectMenu.popup(sensorSelectButton.x,
                                        sensorSelectButton.y + sensorSelectButton.height + 1)
        }

        SensorModeSelect {
            id: sensorModeSelect
            objectName: "sensorModeSelect"
            anchors.top: sensorSelectButton.bottom
            anchors.topMargin: 10
            anchors.left: sensorOffButton.left
        }
    }

    VantrelMenu {
        id: selectMenu
        objectName: "selectMenu"

        readonly property int fadeInDuration: 100
        readonly property real startScale: 0.5

        parent: ccChassisRoot
        width: 170
        transformOrigin: Item.TopLeft
        opacity: 0
        scale: startScale

        Behavior on opacity { NumberAnimation { duration: selectMenu.fadeInDuration } }
        Behavior on scale { NumberAnimation { duration: selectMenu.fadeInDuration } }

        onVisibleChanged: {
            if (visible) {
                opacity = 1
                scale = 1
            } else {
                opacity = 0
                scale = startScale
            }
        }

        VantrelMenuItemSensorSelect {
            objectName: "selectAllItem"
            text: "Select all"
            checkable: false
            onTriggered: systemBackend.selectAllSensors()
        }
        VantrelMenuItemSensorSelect {
            objectName: "deselectAllItem"
            text: "Deselect all"
            checkable: false
            onTriggered: systemBackend.deselectAllSensors()
        }
        VantrelMenuSeparator {}
        VantrelMenuItemSensorSelect {
            objectName: "selectOffItem"
            text: "Select"
            stateName: "off"
            extended: true
            sensorColor: Colors.statusOrange
            checkable: false
            onTriggered: systemBackend.selectAllOffSensors()
        }
        VantrelMenuItemSensorSelect {
            objectName: "selectRestartedItem"
            text: "Select"
            stateName: "restarted"
            extended: true
            sensorColor: Colors.statusGreen
            checkable: false
            onTriggered: systemBackend.selectAllRestartedSensors()
        }
        VantrelMenuItemSensorSelect {
            objectName: "selectInitializedItem"
            text: "Select"
            stateName: "initialized"
            extended: true
            sensorColor: Colors.statusBlue
            checkable: false
            onTriggered: systemBackend.selectAllInitializedSensors()
        }
        VantrelMenuItemSensorSelect {
            objectName: "selectErrorItem"
            text: "Select"
            stateName: "error"
            extended: true
            sensorColor: Colors.statusRed
            checkable: false
            onTriggered: systemBackend.selectAllErrorSensors()
        }
    }

    ScrollView {
        id: chassisScroll
        objectName: "chassisScroll"

        readonly property int __spacing: 15

        anchors.horizontalCenter: openSpace.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: chassisCol.width
        contentWidth: chassisCol.width
        contentHeight: chassisCol.height
        ScrollBar.vertical.policy: ScrollBar.AlwaysOff

        Column {
            id: chassisCol
            objectName: "chassisCol"
            topPadding: chassisScroll.__spacing
            bottomPadding: chassisScroll.__spacing
            spacing: chassisScroll.__spacing

            Repeater {
                id: chassisRepeater
                objectName: "chassisRepeater"
                model: systemBackend.systemModel
                delegate: Chassis {}
                // A new chassis configuration empties the model and fills it
                // again, recreating every card in "disabled". The backend
                // announces the ports that are on only when asked, so ask once
                // per rebuild, after the new cards exist.
                onCountChanged: {
                    if (!ccChassisRoot.__completed || ccChassisRoot.__reloadPending)
                        return
                    ccChassisRoot.__reloadPending = true
                    Qt.callLater(ccChassisRoot.__reloadChassisState)
                }
            }
        }
    }

    Component {
        id: cardPropertiesComponent
        CardProperties {
            chassisNum: cardPropertiesLoader.chassisNum
            slotNum: cardPropertiesLoader.slotNum
        }
    }

    Loader {
        id: cardPropertiesLoader
        objectName: "cardPropertiesLoader"

        property int chassisNum: -1
        property int slotNum: -1

        anchors.fill: parent
        sourceComponent: cardPropertiesComponent
        active: false
        onItemChanged: {
            if (item === null) {
                chassisNum = -1
                slotNum = -1
            }
        }
    }

    Connections {
        target: systemBackend
        function onGuiModeChanged() {
            if (systemBackend.guiMode !== GuiModeClass.GUI_MODE_CONNECTED)
                cardPropertiesLoader.active = false
        }
    }

    Component.onCompleted: {
        console.log("CCChassis loaded")
        systemBackend.loadChassisState("ChassisView")
        __completed = true
    }
}
