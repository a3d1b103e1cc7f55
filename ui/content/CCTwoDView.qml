import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend
import "components"

// Control-centre page "2D": the live helmet layout and, at its left, switching
// sensors off, selecting them by status or region, and the axis mode.
Item {
    id: twoDPageRoot

    readonly property alias helmetView: twoDView
    readonly property alias selectMenu: sensorSelectMenu
    readonly property alias regionMenu: regionSubMenu
    readonly property alias helmetScroll: twoDScroll

    anchors.fill: parent

    // Drops every dynamic entry, then lists the active helmet's regions.
    function buildRegionMenu() {
        for (let i = regionSubMenu.count - 1; i >= 0; --i) {
            const item = regionSubMenu.itemAt(i)
            if (item && item.dynamic === true) {
                regionSubMenu.takeItem(i)
                item.destroy()
            }
        }
        const regions = systemBackend.smartDeviceRegions() || []
        for (let r = 0; r < regions.length; ++r) {
            const entry = regionEntryComponent.createObject(null, { text: regions[r], dynamic: true })
            if (!entry)
                continue
            const region = regions[r]
            entry.triggered.connect(() => systemBackend.selectSmartDeviceRegion(region, systemBackend.controlKeyHeld()))
            entry.highlightedChanged.connect(() => {
                try {
                    systemBackend.highlightSensors(region, entry.highlighted)
                } catch (error) {
                    console.warn("Failed to highlightSensors")
                }
            })
            regionSubMenu.addItem(entry)
        }
    }

    Component {
        id: regionEntryComponent
        VantrelMenuItemSensorSelect {
            id: regionEntry
            // Region names come from the helmet geometry: never markup.
            contentItem: Text {
                objectName: "itemText"
                text: regionEntry.text
                textFormat: Text.PlainText
                font: regionEntry.font
                color: regionEntry.highlighted ? Colors.or_gray3 : Colors.or_darkblue
                opacity: regionEntry.enabled ? 1.0 : 0.3
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }

    Item {
        id: buttonColumn
        objectName: "buttonColumn"

        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 150

        ModalButton {
            id: sensorsOffButton
            objectName: "sensorsOffButton"
            width: 110
            height: 38
            anchors.horizontalCenter: parent.horizontalCenter
            y: 0.3 * parent.height
            displayText: qsTr("Sensors Off")
            onClicked: systemBackend.stopSensors()
        }

        ModalButton {
            id: sensorSelectButton
            objectName: "sensorSelectButton"
            width: 110
            height: 38
            anchors.left: sensorsOffButton.left
            anchors.top: sensorsOffButton.bottom
            anchors.topMargin: 10
            displayText: qsTr("Sensor Select")
            onClicked: sensorSelectMenu.popup(sensorSelectButton, 0, sensorSelectButton.height + 1)
        }

        SensorModeSelect {
            id: sensorModeSelect
            objectName: "sensorModeSelect"
            anchors.left: sensorsOffButton.left
            anchors.top: sensorSelectButton.bottom
            anchors.topMargin: 10
        }
    }

    ScrollView {
        id: twoDScroll
        objectName: "twoDScroll"

        anchors.left: buttonColumn.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: twoDContent.width
        contentHeight: twoDContent.height
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical.policy: ScrollBar.AlwaysOff

        Item {
            id: twoDContent
            width: twoDScroll.width
            height: twoDView.helmetSize

            TwoDView {
                id: twoDView
                objectName: "twoDView"
                backend: systemBackend
            }
        }
    }

    VantrelMenu {
        id: sensorSelectMenu
        objectName: "sensorSelectMenu"

        width: 170
        transformOrigin: Item.TopLeft
        delegate: VantrelMenuItemSensorSelect {}

        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100 }
            NumberAnimation { property: "scale"; from: 0.5; to: 1; duration: 100 }
        }
        exit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
            NumberAnimation { property: "scale"; from: 1; to: 0.5; duration: 100 }
        }

        VantrelMenuItemSensorSelect {
            text: qsTr("Select all")
            onTriggered: systemBackend.selectAllSensors()
        }
        VantrelMenuItemSensorSelect {
            text: qsTr("Deselect all")
            onTriggered: systemBackend.deselectAllSensors()
        }
        VantrelMenuSeparator {}
        VantrelMenuItemSensorSelect {
            text: qsTr("Select")
            extended: true
            stateName: qsTr("off")
            sensorColor: Colors.statusOrange
            onTriggered: systemBackend.selectAllOffSensors()
        }
        VantrelMenuItemSensorSelect {
            text: qsTr("Select")
            extended: true
            stateName: qsTr("restarted")
            sensorColor: Colors.statusGreen
            onTriggered: systemBackend.selectAllRestartedSensors()
        }
        VantrelMenuItemSensorSelect {
            text: qsTr("Select")
            extended: true
            stateName: qsTr("initialized")
            sensorColor: Colors.statusBlue
            onTriggered: systemBackend.selectAllInitializedSensors()
        }
        VantrelMenuItemSensorSelect {
            text: qsTr("Select")
            extended: true
            stateName: qsTr("error")
            sensorColor: Colors.statusRed
            onTriggered: systemBackend.selectAllErrorSensors()
        }
        VantrelMenuSeparator {}

        VantrelMenu {
            id: regionSubMenu
            objectName: "regionSubMenu"
            width: 130
            title: qsTr("Select by Region")
            delegate: VantrelMenuItemSensorSelect {}
        }
    }

    Component.onCompleted: {
        console.log("CCTwoDView loaded")
        systemBackend.clearSelectedSensorsWithoutLocations()
        systemBackend.loadChassisState("2DView")
        buildRegionMenu()
    }
}
