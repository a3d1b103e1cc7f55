import QtQuick
import CustomStyles
import "components"

// Grid switches and the graph-scale step of a time series; it reports each
// change and the host applies it to its graph.
MovableModal {
    id: scalingModal

    required property bool verticalMajorGridEnable
    required property bool verticalMinorGridEnable
    required property bool horizontalMajorGridEnable
    required property bool horizontalMinorGridEnable
    required property bool allowIncreaseScale
    required property bool allowDecreaseScale

    signal updateVerticalMajorGridEnable(bool enable)
    signal updateVerticalMinorGridEnable(bool enable)
    signal updateHorizontalMajorGridEnable(bool enable)
    signal updateHorizontalMinorGridEnable(bool enable)
    signal updateGraphScale(bool increase)

    modalWidth: 550
    modalHeight: 350
    titlebarIcon: "icons/ScalingIcon.svg"
    modalTital: "Axis Settings"

    component SettingLabel: Text {
        color: "#ffffff"
        font.pixelSize: 16
        font.styleName: "Medium"
        font.family: "Montserrat"
    }

    component HorzDivider: Rectangle {
        height: 2
        radius: 1
        color: Colors.or_gray3
    }

    component AxisHeader: Text {
        color: "#ffffff"
        font.pixelSize: 22
        font.styleName: "Bold"
        font.family: "Montserrat"
    }

    Item {
        id: contentArea
        anchors.fill: parent

        Row {
            id: axisRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 30
            height: contentArea.height - 2 * 30

            Item {
                id: vertHalf
                width: (axisRow.width - 2) / 2
                height: axisRow.height

                AxisHeader {
                    id: vertHeader
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    anchors.topMargin: 10
                    text: qsTr("Vertical Axis")
                }
                HorzDivider {
                    id: vertDivider
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: vertHeader.bottom
                    width: 200
                }
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: vertDivider.bottom
                    anchors.topMargin: 10
                    width: 200
                    spacing: 15

                    SettingLabel { text: qsTr("Toggle Grid") }
                    Grid {
                        columns: 2
                        spacing: 5
                        SettingLabel { width: 50; text: qsTr("Major") }
                        CheckSelect {
                            id: vertMajorGridEnableCheck
                            objectName: "vertMajorGridEnableCheck"
                            height: 30
                            label: ""
                            checked: scalingModal.verticalMajorGridEnable
                            onToggled: (checked) => scalingModal.updateVerticalMajorGridEnable(checked)
                        }
                        SettingLabel { width: 50; text: qsTr("Minor") }
                        CheckSelect {
                            id: vertMinorGridEnableCheck
                            objectName: "vertMinorGridEnableCheck"
                            height: 30
                            label: ""
                            checked: scalingModal.verticalMinorGridEnable
                            onToggled: (checked) => scalingModal.updateVerticalMinorGridEnable(checked)
                        }
                    }
                    Row {
                        spacing: 5
                        SettingLabel {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Graph Scale")
                        }
                        IncDecStack {
                            id: graphScaleStack
                            objectName: "graphScaleStack"
                            height: 40
                            increaseEnabled: scalingModal.allowIncreaseScale
                            decreaseEnabled: scalingModal.allowDecreaseScale
                            onIncrease: scalingModal.updateGraphScale(true)
                            onDecrease: scalingModal.updateGraphScale(false)
                        }
                    }
                }
            }

            Rectangle {
                id: divCenter
                width: 2
                height: axisRow.height
                radius: 1
                color: Colors.or_gray3
            }

            Item {
                id: horzHalf
                width: (axisRow.width - 2) / 2
                height: axisRow.height

                AxisHeader {
                    id: horzHeader
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    anchors.topMargin: 10
                    text: qsTr("Horizontal Axis")
                }
                HorzDivider {
                    id: horzDivider
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: horzHeader.bottom
                    width: 200
                }
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: horzDivider.bottom
                    anchors.topMargin: 10
                    width: 200
                    spacing: 15

                    SettingLabel { text: qsTr("Toggle Grid") }
                    Grid {
                        columns: 2
                        spacing: 5
                        SettingLabel { width: 50; text: qsTr("Major") }
                        CheckSelect {
                            id: horzMajorGridEnableCheck
                            objectName: "horzMajorGridEnableCheck"
                            height: 30
                            label: ""
                            checked: scalingModal.horizontalMajorGridEnable
                            onToggled: (checked) => scalingModal.updateHorizontalMajorGridEnable(checked)
                        }
                        SettingLabel { width: 50; text: qsTr("Minor") }
                        CheckSelect {
                            id: horzMinorGridEnableCheck
                            objectName: "horzMinorGridEnableCheck"
                            height: 30
                            label: ""
                            checked: scalingModal.horizontalMinorGridEnable
                            onToggled: (checked) => scalingModal.updateHorizontalMinorGridEnable(checked)
                        }
                    }
                }
            }
        }
    }
}
