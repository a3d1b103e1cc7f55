import QtQuick
import QtQuick.Controls
import CustomStyles

// Menu item that restyles only its background; derived items set font and content.
MenuItem {
    id: menuItem

    background: Rectangle {
        implicitWidth: 100
        implicitHeight: 30
        radius: 6
        color: menuItem.highlighted ? Colors.or_darkblue : "transparent"
        border.color: menuItem.highlighted ? "white" : Colors.or_gray3
    }
}
