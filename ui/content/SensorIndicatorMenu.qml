import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend
import "components"

// Context menu of the selected sensors of its host (live system or opened
// recording). The owner calls rebuild() before every popup().
VantrelMenu {
    id: sensorMenu

    required property var backend
    readonly property bool isLiveBackend: backend === systemBackend

    property bool anyCheckedSensorsDisabled: false
    property bool allCheckedSensorsDisabled: false
    property bool anyCheckedSensorsMarkedAsBad: false
    property bool allCheckedSensorsMarkedAsBad: false

    readonly property SensorProperties.ColumnSets sensorPropertiesColumns: SensorProperties.ColumnSets {}
    readonly property var liveSensorPropertiesColumns: sensorPropertiesColumns.live
    readonly property var offlineSensorPropertiesColumns: sensorPropertiesColumns.offline

    // Exposed for the owners' tests.
    readonly property alias dataVisMenu: dataVisSubMenu
    readonly property alias newWindowItem: newItem
    readonly property alias markedAsBadItem: badItem
    readonly property alias excludeMenuItem: excludeItem
    readonly property alias propertiesMenuItem: propertiesItem

    function rebuild() {
        if (isLiveBackend) {
            for (let i = dataVisSubMenu.count - 1; i >= 0; --i) {
                const item = dataVisSubMenu.itemAt(i)
                if (item && item.dynamic === true) {
                    dataVisSubMenu.takeItem(i)
                    item.destroy()
                }
            }
            const windows = applicationRoot.dataVisWindows || []
            for (let w = 0; w < windows.length; ++w) {
                const entry = sendToComponent.createObject(null, {
                    text: windows[w].title,
                    dynamic: true,
                    targetWindow: windows[w]
                })
                if (!entry)
                    continue
                entry.triggered.connect(() => entry.send(sensorMenu.backend.getSelectedSensors()))
                dataVisSubMenu.addItem(entry)
            }
            dataVisSubMenu.showDivider = windows.length > 0
        }
        anyCheckedSensorsDisabled = false
        allCheckedSensorsDisabled = false
        anyCheckedSensorsMarkedAsBad = false
        allCheckedSensorsMarkedAsBad = false
        updateSelectedStates()
    }

    // The only place the check marks are set: a click's own toggle is undone here.
    function updateSelectedStates() {
        if (isLiveBackend) {
            anyCheckedSensorsDisabled = backend.anySelectedSensorsDisabled()
            allCheckedSensorsDisabled = backend.allSelectedSensorsDisabled()
            excludeItem.checked = anyCheckedSensorsDisabled
            excludeItem.checkSelectColor = allCheckedSensorsDisabled ? Colors.or_darkblue : Colors.or_gray3
        }
        anyCheckedSensorsMarkedAsBad = backend.anySelectedSensorsMarkedAsBad()
        allCheckedSensorsMarkedAsBad = backend.allSelectedSensorsMarkedAsBad()
        badItem.checked = anyCheckedSensorsMarkedAsBad
        badItem.checkSelectColor = allCheckedSensorsMarkedAsBad ? Colors.or_darkblue : Colors.or_gray3
    }

    function openProperties() {
        sensorPropertiesLoader.setSource("SensorProperties.qml", {
            dataModel: backend.sensorInfoSelectedModel,
            columns: isLiveBackend ? liveSensorPropertiesColumns : offlineSensorPropertiesColumns,
            showExport: isLiveBackend
        })
        sensorPropertiesLoader.active = true
    }

    component SensorMenuItem: VantrelMenuItemBase {
        id: sensorMenuItem

        property color checkSelectColor: Colors.or_darkblue
        readonly property color textColor: highlighted ? Colors.or_gray3 : Colors.or_darkblue

        implicitWidth: 100
        implicitHeight: 30
        font.family: "Montserrat"
        font.pixelSize: 14

        arrow: Canvas {
            objectName: "arrow"
            implicitWidth: 40
            implicitHeight: 40
            x: sensorMenuItem.width - width
            y: (sensorMenuItem.height - height) / 2
            visible: sensorMenuItem.subMenu !== null
            readonly property bool drawHighlighted: sensorMenuItem.highlighted
            onDrawHighlightedChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.clearRect(0, 0, width, height)
                ctx.fillStyle = sensorMenuItem.highlighted ? Colors.or_gray3 : Colors.or_darkblue
                ctx.beginPath()
                ctx.moveTo(15, 15)
                ctx.lineTo(width - 15, height / 2)
                ctx.lineTo(15, height - 15)
                ctx.closePath()
                ctx.fill()
            }
        }

        indicator: Item {
            objectName: "indicator"
            implicitWidth: 30
            implicitHeight: 30
            x: sensorMenuItem.leftPadding
            y: (sensorMenuItem.height - height) / 2
            visible: sensorMenuItem.checkable

            Rectangle {
                objectName: "checkBox"
                width: 26
                height: 26
                anchors.centerIn: parent
                radius: 3
                color: "white"
                border.color: Colors.or_darkblue

                Rectangle {
                    objectName: "checkSquare"
                    width: 14
                    height: 14
                    anchors.centerIn: parent
                    radius: 2
                    color: sensorMenuItem.checkSelectColor
                    visible: sensorMenuItem.checked
                }
            }
        }

        contentItem: Text {
            objectName: "itemText"
            leftPadding: sensorMenuItem.checkable ? 30 : 0
            text: sensorMenuItem.text
            // Window titles and the like are shown as they are, never as markup.
            textFormat: Text.PlainText
            font: sensorMenuItem.font
            color: sensorMenuItem.textColor
            opacity: sensorMenuItem.enabled ? 1.0 : 0.3
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }

    component SendToSensorMenuItem: SensorMenuItem {
        property bool dynamic: false
        property var targetWindow: null

        function send(sensorList) {
            if (!targetWindow)
                return
            try {
                targetWindow.addSensorsToWindow(sensorList)
            } catch (error) {
                console.warn("Failed to addSensorsToWindow")
            }
        }
    }

    Component {
        id: sendToComponent
        SendToSensorMenuItem {}
    }

    width: 180
    delegate: SensorMenuItem {}

    VantrelMenu {
        id: dataVisSubMenu
        objectName: "dataVisSubMenu"

        property bool showDivider: false

        title: qsTr("Selected to DataVis")
        delegate: SensorMenuItem {}

        SensorMenuItem {
            id: newItem
            objectName: "newDataVisItem"
            text: qsTr("New")
            enabled: (applicationRoot.dataVisWindows, !applicationRoot.maxDataVisReached())
            onTriggered: applicationRoot.addDataVisWindow(sensorMenu.backend.getSelectedSensors())
        }

        VantrelMenuSeparator {
            objectName: "dataVisDivider"
            height: dataVisSubMenu.showDivider ? implicitHeight : 0
        }
    }

    VantrelMenuSeparator {
        id: dataVisSeparator
    }

    SensorMenuItem {
        id: badItem
        objectName: "markedAsBadItem"
        text: qsTr("Marked as Bad")
        checkable: true
        onTriggered: sensorMenu.backend.setSelectedSensorsMarkedAsBad(!sensorMenu.allCheckedSensorsMarkedAsBad)
    }

    SensorMenuItem {
        id: excludeItem
        objectName: "excludeItem"
        text: qsTr("Exclude")
        checkable: true
        onTriggered: sensorMenu.backend.setDisableSelectedSensors(!sensorMenu.allCheckedSensorsDisabled)
    }

    VantrelMenuSeparator {}

    SensorMenuItem {
        id: propertiesItem
        objectName: "propertiesItem"
        text: qsTr("Properties")
        onTriggered: sensorMenu.openProperties()
    }

    Component.onCompleted: {
        if (isLiveBackend)
            return
        // A recording has no windows to send to and no exclusion.
        removeMenu(dataVisSubMenu)
        removeItem(dataVisSeparator)
        removeItem(excludeItem)
    }
}
