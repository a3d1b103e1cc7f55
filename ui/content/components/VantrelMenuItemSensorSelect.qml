import QtQuick
import QtQuick.Controls
import CustomStyles

// Row of the sensor-selection menus: submenu arrow, check box, optional swatch and state name.
VantrelMenuItemBase {
    id: menuItem

    property bool extended: false
    property color sensorColor: "black"
    property string stateName: "ERR"
    // Set on items a menu creates at run time, so it can find and destroy exactly those.
    property bool dynamic: false

    readonly property color __textColor: highlighted ? Colors.or_gray3 : Colors.or_darkblue

    implicitWidth: 100
    implicitHeight: 30
    font.family: "Montserrat"
    font.pixelSize: 14

    arrow: Canvas {
        id: arrowCanvas
        objectName: "arrow"
        implicitWidth: 40
        implicitHeight: 40
        x: menuItem.width - width
        y: (menuItem.height - height) / 2
        visible: menuItem.subMenu
        onPaint: {
            var ctx = getContext("2d")
            ctx.clearRect(0, 0, width, height)
            ctx.fillStyle = menuItem.highlighted ? Colors.or_gray3 : Colors.or_darkblue
            ctx.beginPath()
            ctx.moveTo(15, 15)
            ctx.lineTo(width - 15, height / 2)
            ctx.lineTo(15, height - 15)
            ctx.closePath()
            ctx.fill()
        }
        readonly property bool drawHighlighted: menuItem.highlighted
        onDrawHighlightedChanged: requestPaint()
    }

    indicator: Item {
        objectName: "indicator"
        implicitWidth: 30
        implicitHeight: 30
        x: menuItem.leftPadding
        y: (menuItem.height - height) / 2
        visible: menuItem.checkable

        Rectangle {
            width: 26
            height: 26
            anchors.centerIn: parent
            radius: 3
            border.color: "#21be2b"

            Rectangle {
                width: 14
                height: 14
                anchors.centerIn: parent
                radius: 2
                color: "#21be2b"
                visible: menuItem.checked
            }
        }
    }

    contentItem: Row {
        spacing: 5
        // Clear of the check box, which the style would otherwise leave room for.
        leftPadding: menuItem.checkable ? menuItem.indicator.width + menuItem.spacing : 0

        Text {
            objectName: "itemText"
            text: menuItem.text
            font: menuItem.font
            color: menuItem.__textColor
            opacity: menuItem.enabled ? 1.0 : 0.3
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            objectName: "swatch"
            width: 20
            height: 20
            radius: 3
            color: menuItem.sensorColor
            visible: menuItem.extended
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "stateText"
            text: "(" + menuItem.stateName + ")"
            font: menuItem.font
            color: menuItem.__textColor
            opacity: menuItem.enabled ? 1.0 : 0.3
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            visible: menuItem.extended
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
