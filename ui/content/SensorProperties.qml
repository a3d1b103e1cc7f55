import QtQuick
import CustomStyles
import Backend
import "components"

// Movable panel listing the selected sensors, sortable by every column. It fills
// the control-centre body's properties loader.
MovableModal {
    id: sensorPropertiesRoot

    property var dataModel: systemBackend.sensorInfoSelectedModel
    property string fieldsHeading: qsTr("Compensated [nT]")
    property var columns: standardColumns.live
    readonly property ColumnSets standardColumns: ColumnSets {}
    // The analysis host has no export; only the live table is written.
    property bool showExport: true

    readonly property int totalwidth: {
        let sum = 0
        for (let i = 0; i < (columns ? columns.length : 0); ++i)
            sum += columns[i].headerWidth
        return sum
    }
    readonly property int bannerColumn: {
        for (let i = 0; i < (columns ? columns.length : 0); ++i) {
            if (columns[i].sortStr === "bxCompField")
                return i
        }
        return -1
    }

    function cellText(headerStr, row) {
        switch (headerStr) {
        case "Num": return "S" + row.sensorNum
        case "Serial": return row.sensorSerial
        case "Pos": return row.sensorPosition
        case "Ex": return row.sensorDisabled ? "X" : "--"
        case "Bad": return row.sensorMarkedAsBad ? "X" : "--"
        case "Bx": return row.bxCompField
        case "By": return row.byCompField
        case "Bz": return row.bzCompField
        case "Error": return row.errorCode
        default: return "ERR"
        }
    }

    // The table's columns: all of them for the live system; a recording has no
    // exclusion and no error codes.
    component ColumnSets: QtObject {
        readonly property var live: [
            { headerWidth: 60, headerStr: "Num", sortStr: "sensorNum" },
            { headerWidth: 90, headerStr: "Serial", sortStr: "sensorSerial" },
            { headerWidth: 60, headerStr: "Pos", sortStr: "sensorPosition" },
            { headerWidth: 50, headerStr: "Ex", sortStr: "sensorDisabled" },
            { headerWidth: 50, headerStr: "Bad", sortStr: "sensorMarkedAsBad" },
            { headerWidth: 50, headerStr: "Bx", sortStr: "bxCompField" },
            { headerWidth: 50, headerStr: "By", sortStr: "byCompField" },
            { headerWidth: 50, headerStr: "Bz", sortStr: "bzCompField" },
            { headerWidth: 100, headerStr: "Error", sortStr: "errorCode" }
        ]
        readonly property var offline: live.filter(c => c.sortStr !== "sensorDisabled" && c.sortStr !== "errorCode")
    }

    blockMouseEvents: true
    modalWidth: 600
    modalHeight: 460
    modalTital: "Selected Sensor Properties"

    Item {
        id: tableHolder
        objectName: "tableHolder"

        anchors.top: parent.top
        anchors.topMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        width: sensorPropertiesRoot.totalwidth
        height: headerRow.height + sensorList.height

        Row {
            id: headerRow
            objectName: "headerRow"

            property int selectedIdx: 0
            property bool sortedAscending: true

            function sortBy(idx) {
                if (idx === selectedIdx) {
                    sortedAscending = !sortedAscending
                } else {
                    sortedAscending = true
                    selectedIdx = idx
                }
                const model = sensorPropertiesRoot.dataModel
                if (model)
                    model.updateSort(sensorPropertiesRoot.columns[idx].sortStr, sortedAscending)
            }

            height: 50
            spacing: 0

            Repeater {
                id: headerRepeater
                model: sensorPropertiesRoot.columns

                Item {
                    id: headerCell
                    required property var modelData
                    required property int index

                    objectName: "header_" + modelData.headerStr
                    width: modelData.headerWidth
                    height: headerRow.height

                    Text {
                        id: headerText
                        x: 5
                        anchors.verticalCenter: parent.verticalCenter
                        text: headerCell.modelData.headerStr
                        textFormat: Text.PlainText
                        font.family: "Montserrat"
                        font.bold: true
                        font.pixelSize: 16
                        color: "white"
                    }

                    Canvas {
                        id: sortArrow
                        objectName: "sortArrow"
                        readonly property bool ascending: headerRow.sortedAscending
                        x: headerText.x + headerText.implicitWidth + 3
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 10
                        visible: headerRow.selectedIdx === headerCell.index
                        onAscendingChanged: requestPaint()
                        onVisibleChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.fillStyle = "white"
                            ctx.beginPath()
                            if (ascending) {
                                ctx.moveTo(0, 0)
                                ctx.lineTo(width, 0)
                                ctx.lineTo(width / 2, height)
                            } else {
                                ctx.moveTo(0, height)
                                ctx.lineTo(width, height)
                                ctx.lineTo(width / 2, 0)
                            }
                            ctx.closePath()
                            ctx.fill()
                        }
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: headerRow.sortBy(headerCell.index)
                    }
                }
            }

            Component.onCompleted: {
                const cols = sensorPropertiesRoot.columns
                if (cols && cols.length > 0 && sensorPropertiesRoot.dataModel)
                    sensorPropertiesRoot.dataModel.updateSort(cols[0].sortStr, sortedAscending)
            }
        }

        Text {
            id: bannerLabel
            objectName: "fieldsBanner"

            readonly property int columnX: {
                let x = 0
                for (let i = 0; i < sensorPropertiesRoot.bannerColumn; ++i)
                    x += sensorPropertiesRoot.columns[i].headerWidth
                return x
            }

            visible: sensorPropertiesRoot.bannerColumn >= 0
            x: columnX - 5
            y: headerRow.y + 10 - height
            text: sensorPropertiesRoot.fieldsHeading
            textFormat: Text.PlainText
            font.family: "Montserrat"
            font.bold: true
            font.pixelSize: 16
            color: "white"
        }

        ListView {
            id: sensorList
            objectName: "sensorList"

            anchors.top: headerRow.bottom
            anchors.left: headerRow.left
            width: sensorPropertiesRoot.totalwidth
            height: 300
            spacing: 3
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sensorPropertiesRoot.dataModel

            delegate: Row {
                id: rowItem
                required property var model
                required property int index

                height: 30
                spacing: 0

                Repeater {
                    model: sensorPropertiesRoot.columns

                    Rectangle {
                        id: cell
                        required property var modelData

                        width: modelData.headerWidth
                        height: rowItem.height
                        color: Colors.or_darkblue

                        TextEdit {
                            objectName: "cellText"
                            x: 5
                            anchors.verticalCenter: parent.verticalCenter
                            text: OutsideText.shown(String(sensorPropertiesRoot.cellText(cell.modelData.headerStr, rowItem.model)))
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            cursorVisible: false
                            activeFocusOnPress: true
                            wrapMode: TextEdit.NoWrap
                            font: vantrelTheme.size14Font
                            color: "white"
                            selectionColor: Colors.or_blue
                        }
                    }
                }
            }
        }
    }

    ModalButton {
        id: exportButton
        objectName: "exportButton"

        anchors.top: tableHolder.bottom
        anchors.topMargin: 10
        anchors.right: tableHolder.right
        displayText: qsTr("Export")
        visible: sensorPropertiesRoot.showExport
        onClicked: systemBackend.exportSensorProperties()
    }
}
