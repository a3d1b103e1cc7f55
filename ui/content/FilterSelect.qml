import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend
import "components"

// Builds the host's filter chain: add, edit and remove filters, switch the whole
// chain on or off, save it under a name and load a saved one.
MovableModal {
    id: filterSelectRoot

    property var graphView: null

    readonly property bool hostBusy: graphView ? graphView.filteringActive === true : false

    modalWidth: 700
    modalHeight: 520
    titlebarIcon: "icons/FilterIcon.svg"
    modalTital: "Filter Select"
    closeEnabled: !hostBusy

    onGraphViewChanged: {
        if (graphView && !loadFilterSelect.filterSelected) {
            loadFilterSelect.updateFilterLoaded(graphView.getFilterLoaded())
            loadFilterSelect.filterSelected = true
        }
    }

    Connections {
        target: filterSelectRoot.graphView
        ignoreUnknownSignals: true
        function onFilterLoadedChanged(filter) { loadFilterSelect.updateFilterLoaded(filter) }
    }

    // Any change of the chain may change which filters can be built.
    Connections {
        target: filterSelectRoot.graphView ? filterSelectRoot.graphView.filterModel : null
        ignoreUnknownSignals: true
        function onDataChanged() { filterAddRow.revision++ }
        function onRowsInserted() { filterAddRow.revision++ }
        function onRowsRemoved() { filterAddRow.revision++ }
        function onModelReset() { filterAddRow.revision++ }
        function onRowsMoved() { filterAddRow.revision++ }
    }

    Item {
        id: contentArea
        anchors.fill: parent

        Item {
            id: filterAddRow
            objectName: "filterAddRow"

            readonly property int maxFilters: 10
            readonly property bool filtersActive: filterSelectRoot.graphView ? filterSelectRoot.graphView.allFiltersEnabled : false
            readonly property bool filtersBusy: filterSelectRoot.hostBusy
            readonly property bool fieldsLocked: filtersActive || filtersBusy
            property bool allowAdd: filterList.count < maxFilters && !fieldsLocked

            // The first filter the host could not build: its row and the reason.
            property int revision: 0
            readonly property var firstProblem: findProblem(revision, filterList.count)

            function findProblem(rev, count) {
                const host = filterSelectRoot.graphView
                if (!host || typeof host.filterProblem !== "function")
                    return null
                for (let i = 0; i < count; ++i) {
                    const reason = host.filterProblem(i)
                    if (reason !== "")
                        return { index: i, text: reason }
                }
                return null
            }

            anchors.top: parent.top
            anchors.topMargin: 30
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 20
            height: 40

            Row {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10

                DropdownMenuSelect {
                    id: filterTypeSelect
                    objectName: "filterTypeSelect"
                    width: 150
                    height: 40
                    label: "Filter Select"
                    model: filterSelectRoot.graphView ? filterSelectRoot.graphView.filterClasses : []
                    index: 0
                    enabled: filterAddRow.allowAdd
                }
                ModalButton {
                    id: addFilterButton
                    objectName: "addFilterButton"
                    width: 80
                    height: 40
                    displayText: qsTr("Add")
                    enabled: filterAddRow.allowAdd
                    onClicked: filterSelectRoot.graphView.addFilter(filterTypeSelect.index)
                }
                ModalButton {
                    id: clearAllButton
                    objectName: "clearAllButton"
                    width: 100
                    height: 40
                    displayText: qsTr("Clear All")
                    enabled: filterList.count > 0 && !filterAddRow.fieldsLocked
                    onClicked: filterSelectRoot.graphView.resetFilters()
                }
            }

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12

                WhiteBusyIndicator {
                    id: filterBusyIndicator
                    objectName: "filterBusyIndicator"
                    width: 40
                    height: 40
                    running: filterAddRow.filtersBusy
                    visible: filterAddRow.filtersBusy
                }
                VantrelLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Apply Filters")
                    font.pixelSize: 16
                    color: "white"
                }
                VantrelSwitch {
                    id: masterEnableSwitch
                    objectName: "masterEnableSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: filterAddRow.filtersActive
                    // An unbuildable filter would pass the data unchanged while the
                    // chain shows as applied.
                    enabled: filterList.count > 0 && !filterAddRow.filtersBusy
                             && (filterAddRow.filtersActive || filterAddRow.firstProblem === null)
                    onClicked: {
                        filterSelectRoot.graphView.setAllFiltersEnabled(checked)
                        checked = Qt.binding(() => filterAddRow.filtersActive)
                    }
                }
            }
        }

        Text {
            id: filterProblemLabel
            objectName: "filterProblemLabel"
            anchors.top: filterAddRow.bottom
            anchors.left: filterAddRow.left
            anchors.right: filterAddRow.right
            height: 20
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            color: Colors.or_orange
            font.family: "Montserrat"
            font.pixelSize: 12
            visible: text !== ""
            text: filterAddRow.firstProblem
                  ? qsTr("Filter %1: %2").arg(filterAddRow.firstProblem.index + 1).arg(filterAddRow.firstProblem.text)
                  : ""
        }

        ListView {
            id: filterList
            objectName: "filterList"

            property int prevCount: 0

            anchors.top: filterAddRow.bottom
            anchors.topMargin: 20
            anchors.bottom: saveLoadButtonRow.top
            anchors.bottomMargin: 20
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 10
            spacing: 2
            clip: true
            currentIndex: -1
            model: filterSelectRoot.graphView ? filterSelectRoot.graphView.filterModel : null

            onCountChanged: {
                if (count > prevCount)
                    Qt.callLater(positionViewAtEnd)
                prevCount = count
            }

            delegate: FilterRow {
                required property int index
                required property var model
                objectName: "filterRow" + index
                width: ListView.view ? ListView.view.width : 0
                graphView: filterSelectRoot.graphView
                filterClass: model.filterClass
                filterType: model.type
                filterFreq: model.freq
                filterOrder: model.order
                filterEnabled: model.enabled
                filterChannel: model.channel
                notchDelta: model.notchDelta
                rowindex: index
                active: filterAddRow.fieldsLocked
                problem: filterAddRow.firstProblem !== null && filterAddRow.firstProblem.index === index
            }
        }

        DropdownMenuSelect {
            id: loadFilterSelect
            objectName: "loadFilterSelect"

            property bool filterSelected: false

            function updateFilterLoaded(f) {
                index = model ? model.indexOf(f) : -1
            }

            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            width: 200
            height: 40
            label: qsTr("Load filter")
            enabled: !filterAddRow.fieldsLocked
            model: filterSelectRoot.graphView ? filterSelectRoot.graphView.availableFilters : []
            // New entries reset the index to the blank entry: the host's set is
            // shown again (on opening, the entries arrive after the host).
            onModelChanged: Qt.callLater(() => {
                if (filterSelectRoot.graphView)
                    updateFilterLoaded(filterSelectRoot.graphView.getFilterLoaded())
            })
            onCurrentTextChanged: {
                if (displayText !== "" && filterSelectRoot.graphView)
                    filterSelectRoot.graphView.loadFilters(displayText)
            }
        }

        Row {
            id: saveLoadButtonRow
            objectName: "saveLoadButtonRow"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            spacing: 10
            enabled: !filterAddRow.fieldsLocked

            VantrelTextInput {
                id: saveNameInput
                objectName: "saveNameInput"
                property bool hasText: displayText !== ""
                width: 150
                height: 40
                label: qsTr("Filter name")
                inputValidator: FilterValidator {}
            }
            CheckSelect {
                id: overwriteSelect
                objectName: "overwriteSelect"
                width: 70
                height: 40
                label: "Overwrite"
                checked: false
                enabled: saveNameInput.hasText && !saveNameInput.acceptableInput
                onEnabledChanged: checked = false
            }
            ModalButton {
                id: saveFiltersButton
                objectName: "saveFiltersButton"
                width: 100
                height: 40
                displayText: qsTr("Save")
                enabled: filterList.count > 0
                         && (saveNameInput.acceptableInput || (saveNameInput.hasText && overwriteSelect.checked))
                onClicked: {
                    filterSelectRoot.graphView.saveFilters(saveNameInput.displayText)
                    saveNameInput.displayText = ""
                }
            }
        }
    }
}
