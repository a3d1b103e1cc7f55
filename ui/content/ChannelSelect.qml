import QtQuick
import Backend
import QtQuick.Controls
import CustomStyles
import "components"

// Chooses and orders the channels of the host's graph. Every edit goes to the
// host's channel-list object at once; "Apply" hands the selection to the graph.
MovableModal {
    id: channelSelectRoot

    property var availableChannels: null
    readonly property int _marginOffset: 50

    function setSelectionsChanged() {
        sortSelect.setSortIndex(0)
    }

    modalWidth: 650
    modalHeight: 600
    titlebarIcon: "icons/ChannelIcon.svg"
    modalTital: "Channel Select"
    activeFocusOnTab: false

    component ModalText: Text {
        font.family: "Montserrat"
        font.styleName: "Medium"
        font.pixelSize: 14
        color: "#ffffff"
        textFormat: Text.PlainText
    }

    component ModalHeader: ModalText {
        font.pixelSize: 16
    }

    Item {
        id: contentArea
        anchors.fill: parent

        Rectangle {
            id: availableChannelsHolder
            objectName: "availableChannelsHolder"

            property bool hasSelections: false

            function updateSelections() {
                hasSelections = channelSelectContainer.anyItemSelected()
            }

            anchors.left: parent.left
            anchors.leftMargin: channelSelectRoot._marginOffset
            anchors.top: parent.top
            anchors.topMargin: 40
            width: 200
            height: 400
            radius: 6
            border.color: "#ffffff"
            color: Colors.or_darkblue
            clip: true

            ListView {
                id: channelSelectContainer
                objectName: "channelSelectContainer"

                function anyItemSelected() {
                    for (let i = 0; i < contentItem.children.length; ++i) {
                        const row = contentItem.children[i]
                        if (row && row.hasSelections === true)
                            return true
                    }
                    return false
                }
                function groupRows() {
                    const rows = []
                    for (let i = 0; i < count; ++i) {
                        const row = itemAtIndex(i)
                        if (row)
                            rows.push(row)
                    }
                    return rows
                }

                anchors.fill: parent
                anchors.margins: 5
                spacing: 0
                clip: true
                cacheBuffer: 10000
                model: channelSelectRoot.availableChannels ? channelSelectRoot.availableChannels.channelModel : null
                onCountChanged: availableChannelsHolder.updateSelections()

                delegate: ChannelSelectGroup {
                    required property string channelStr
                    required property var channelList
                    width: ListView.view ? ListView.view.width : 0
                    groupLabel: channelStr
                    subItems: channelList
                    onSelectionChanged: availableChannelsHolder.updateSelections()
                }
            }
        }

        ModalHeader {
            anchors.horizontalCenter: availableChannelsHolder.horizontalCenter
            anchors.bottom: availableChannelsHolder.top
            text: qsTr("Available Channels")
        }

        Rectangle {
            id: selectedChannelsHolder
            objectName: "selectedChannelsHolder"

            property bool hasSelections: false
            property bool consecutiveSelected: false
            property int lastSelected: -1

            function areSelectionsConsecutive(list) {
                if (list.length === 0)
                    return false
                for (let i = 1; i < list.length; ++i)
                    if (list[i] !== list[i - 1] + 1)
                        return false
                return true
            }
            function updateAllSelections() {
                const list = selectedChannelsContainer.selectedChannelIndices.slice().sort((a, b) => a - b)
                selectedChannelsContainer.selectedChannelIndices = list
                consecutiveSelected = areSelectionsConsecutive(list)
                hasSelections = list.length > 0
            }

            anchors.right: parent.right
            anchors.rightMargin: channelSelectRoot._marginOffset
            anchors.top: availableChannelsHolder.top
            width: 200
            height: availableChannelsHolder.height
            radius: 6
            border.color: "#ffffff"
            color: Colors.or_darkblue

            ListView {
                id: selectedChannelsContainer
                objectName: "selectedChannelsContainer"

                property var selectedChannelIndices: []

                function addSelectionIndexRange(a, b) {
                    const list = []
                    for (let i = Math.min(a, b); i <= Math.max(a, b); ++i)
                        list.push(i)
                    selectedChannelIndices = list
                }
                function addIndexToSelection(i) {
                    selectedChannelIndices = selectedChannelIndices.concat([i])
                }
                function removeIndexFromSelection(i) {
                    selectedChannelIndices = selectedChannelIndices.filter(x => x !== i)
                }
                function rowClicked(index, modifiers) {
                    const holder = selectedChannelsHolder
                    const shiftRange = (modifiers & Qt.ShiftModifier) && holder.lastSelected !== -1
                    if (shiftRange) {
                        addSelectionIndexRange(holder.lastSelected, index)
                    } else if (modifiers & Qt.ControlModifier) {
                        if (selectedChannelIndices.indexOf(index) >= 0)
                            removeIndexFromSelection(index)
                        else
                            addIndexToSelection(index)
                    } else {
                        selectedChannelIndices = [index]
                    }
                    if (!shiftRange)
                        holder.lastSelected = index
                    holder.updateAllSelections()
                }

                anchors.fill: parent
                anchors.margins: 5
                spacing: 0
                cacheBuffer: 30
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: channelSelectRoot.availableChannels ? channelSelectRoot.availableChannels.channelsSelected : null
                onCountChanged: {
                    if (count === 0) {
                        selectedChannelIndices = []
                        selectedChannelsHolder.lastSelected = -1
                    }
                    selectedChannelsHolder.updateAllSelections()
                }

                delegate: Rectangle {
                    id: selectedRow
                    required property string modelData
                    required property int index
                    objectName: "selectedRow" + index
                    width: ListView.view ? ListView.view.width : 0
                    height: rowText.implicitHeight
                    color: selectedChannelsContainer.selectedChannelIndices.indexOf(index) >= 0
                           ? Colors.or_gray2 : Colors.or_darkblue
                    ModalText {
                        id: rowText
                        text: OutsideText.shown(selectedRow.modelData, 64)
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: (mouse) => selectedChannelsContainer.rowClicked(selectedRow.index, mouse.modifiers)
                    }
                }
            }
        }

        ModalHeader {
            anchors.horizontalCenter: selectedChannelsHolder.horizontalCenter
            anchors.bottom: selectedChannelsHolder.top
            text: qsTr("Selected Channels")
        }

        ModalText {
            id: sortLabel
            anchors.left: selectedChannelsHolder.left
            anchors.top: selectedChannelsHolder.bottom
            anchors.topMargin: 20
            font.pixelSize: 16
            text: qsTr("Sort:")
        }

        DropdownMenuSelect {
            id: sortSelect
            objectName: "sortSelect"

            function setSortIndex(idx) {
                index = idx
            }

            anchors.left: sortLabel.right
            anchors.leftMargin: 5
            anchors.right: selectedChannelsHolder.right
            anchors.bottom: sortLabel.bottom
            height: 30
            label: ""
            model: ["", qsTr("Channel Type Asc"), qsTr("Channel Type Desc"), qsTr("Name Asc"), qsTr("Name Desc")]
            onCurrentTextChanged: {
                const channels = channelSelectRoot.availableChannels
                if (!channels)
                    return
                if (displayText === qsTr("Channel Type Asc"))
                    channels.sortSelectedByType(true)
                else if (displayText === qsTr("Channel Type Desc"))
                    channels.sortSelectedByType(false)
                else if (displayText === qsTr("Name Asc"))
                    channels.sortSelectedByName(true)
                else if (displayText === qsTr("Name Desc"))
                    channels.sortSelectedByName(false)
            }
        }

        ModalButton {
            id: clearButton
            objectName: "clearButton"
            width: 100
            height: 40
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: selectedChannelsHolder.bottom
            displayText: qsTr("Clear")
            enabled: selectedChannelsContainer.count > 0
            onClicked: {
                channelSelectRoot.availableChannels.clearSelection()
                selectedChannelsContainer.selectedChannelIndices = []
            }
        }

        DirectionButton {
            id: leftButton
            objectName: "leftButton"
            direction: "left"
            anchors.left: clearButton.left
            anchors.verticalCenter: availableChannelsHolder.verticalCenter
            enabled: selectedChannelsContainer.selectedChannelIndices.length > 0
            onClicked: {
                channelSelectRoot.availableChannels.removeSelections(selectedChannelsContainer.selectedChannelIndices)
                selectedChannelsContainer.selectedChannelIndices = []
                selectedChannelsHolder.lastSelected = -1
                channelSelectRoot.setSelectionsChanged()
            }
        }

        DirectionButton {
            id: rightButton
            objectName: "rightButton"
            direction: "right"
            anchors.right: clearButton.right
            anchors.top: leftButton.top
            enabled: availableChannelsHolder.hasSelections
            onClicked: {
                const channels = channelSelectRoot.availableChannels
                for (const row of channelSelectContainer.groupRows())
                    if (row.selectedItems.length > 0)
                        channels.moveChannelToSelected(row.groupLabel, row.selectedItems)
                channels.completeMoveChannelToSelected()
                channelSelectRoot.setSelectionsChanged()
            }
        }

        DirectionButton {
            id: upButton
            objectName: "upButton"
            direction: "up"
            anchors.right: rightButton.right
            anchors.bottom: rightButton.top
            anchors.bottomMargin: 15
            enabled: selectedChannelsHolder.consecutiveSelected
            onClicked: {
                selectedChannelsContainer.selectedChannelIndices =
                    channelSelectRoot.availableChannels.moveChannelsUp(selectedChannelsContainer.selectedChannelIndices)
                channelSelectRoot.setSelectionsChanged()
            }
        }

        DirectionButton {
            id: upDoubleButton
            objectName: "upDoubleButton"
            direction: "up"
            doubleArrow: true
            anchors.right: upButton.right
            anchors.bottom: upButton.top
            anchors.bottomMargin: 5
            enabled: selectedChannelsHolder.hasSelections
            onClicked: {
                selectedChannelsContainer.selectedChannelIndices =
                    channelSelectRoot.availableChannels.moveSelectedToTop(selectedChannelsContainer.selectedChannelIndices)
                channelSelectRoot.setSelectionsChanged()
            }
        }

        DirectionButton {
            id: downButton
            objectName: "downButton"
            direction: "down"
            anchors.right: rightButton.right
            anchors.top: rightButton.bottom
            anchors.topMargin: 15
            enabled: selectedChannelsHolder.consecutiveSelected
            onClicked: {
                selectedChannelsContainer.selectedChannelIndices =
                    channelSelectRoot.availableChannels.moveChannelsDown(selectedChannelsContainer.selectedChannelIndices)
                channelSelectRoot.setSelectionsChanged()
            }
        }

        DirectionButton {
            id: downDoubleButton
            objectName: "downDoubleButton"
            direction: "down"
            doubleArrow: true
            anchors.right: downButton.right
            anchors.top: downButton.bottom
            anchors.topMargin: 5
            enabled: selectedChannelsHolder.hasSelections
            onClicked: {
                selectedChannelsContainer.selectedChannelIndices =
                    channelSelectRoot.availableChannels.moveSelectedToBottom(selectedChannelsContainer.selectedChannelIndices)
                channelSelectRoot.setSelectionsChanged()
            }
        }

        ModalButton {
            id: doneButton
            objectName: "doneButton"
            width: 100
            height: 40
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            displayText: qsTr("Apply")
            enabled: channelSelectRoot.availableChannels ? channelSelectRoot.availableChannels.havePendingChanges : false
            onClicked: channelSelectRoot.availableChannels.activateSelections()
        }

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.bottom: doneButton.bottom
            spacing: 5

            VantrelCheckbox {
                id: listBadsCheckbox
                objectName: "listBadsCheckbox"
                checked: channelSelectRoot.availableChannels ? channelSelectRoot.availableChannels.listBads : false
                onCheckedChanged: {
                    if (channelSelectRoot.availableChannels && channelSelectRoot.availableChannels.listBads !== checked)
                        channelSelectRoot.availableChannels.setListBads(checked)
                }
            }
            VantrelLabel {
                anchors.verticalCenter: listBadsCheckbox.verticalCenter
                text: qsTr("Display bad channels")
                font.pixelSize: 16
                MouseArea {
                    anchors.fill: parent
                    enabled: listBadsCheckbox.enabled
                    onPressed: listBadsCheckbox.toggle()
                }
            }
        }
    }
}
