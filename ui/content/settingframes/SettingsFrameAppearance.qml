import QtQuick
import CustomStyles
import Backend
import "../components"
import ".."

// Appearance page: the colour-blind palette of the status colours, with a legend.
Item {
    id: frameRoot

    width: parent ? parent.width : 100
    height: content.implicitHeight

    component SettingsText: VantrelText {
        wrapMode: Text.WordWrap
        color: "white"
    }

    component LegendSwatch: Column {
        id: swatch
        property color swatchColor: "white"
        property string swatchLabel: ""
        width: 90
        spacing: 4

        Rectangle {
            objectName: "swatch_" + swatch.swatchLabel
            anchors.horizontalCenter: parent.horizontalCenter
            width: 44
            height: 40
            radius: 3
            border.width: 1
            border.color: Colors.or_gray1
            color: swatch.swatchColor
        }
        VantrelText {
            width: swatch.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: "white"
            text: swatch.swatchLabel
        }
    }

    Column {
        id: content
        width: parent.width
        spacing: 15

        SectionColumn {
            sectionLabel: "Colorblind Mode"

            SettingsText {
                width: 350
                text: "Choose a colorblind-friendly palette for sensor status colors."
            }
            Row {
                spacing: 10
                VantrelLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    color: "white"
                    text: "Colorblind mode"
                }
                DropdownMenuSelect {
                    id: paletteSelect
                    objectName: "paletteSelect"
                    width: 200
                    height: 40
                    model: ["None", "Red-Green", "Blue-Yellow"]
                    index: systemBackend.colorblindMode
                    onActivated: function (picked) {
                        systemBackend.colorblindMode = picked
                        paletteSelect.index = Qt.binding(function () { return systemBackend.colorblindMode })
                    }
                }
            }
            SettingsText {
                width: 350
                topPadding: 5
                text: "Sensor status colors:"
            }
            Row {
                objectName: "legendRow"
                spacing: 12
                LegendSwatch { swatchLabel: "Disconnected"; swatchColor: Colors.or_gray3 }
                LegendSwatch { swatchLabel: "Connected"; swatchColor: Colors.statusOrange }
                LegendSwatch { swatchLabel: "Restarted"; swatchColor: Colors.statusGreen }
                LegendSwatch { swatchLabel: "Initialized"; swatchColor: Colors.statusBlue }
                LegendSwatch { swatchLabel: "Error"; swatchColor: Colors.statusRed }
            }
        }
    }
}
