import QtQuick
import QtQuick.Controls
import CustomStyles

// Light grey menu panel with a dark outline.
Menu {
    id: menu

    width: 150
    topPadding: 2
    bottomPadding: 2
    clip: true
    // The background must not enlarge the menu.
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

    background: Rectangle {
        implicitWidth: menu.contentItem ? menu.contentItem.implicitWidth : 0
        implicitHeight: menu.contentItem ? menu.contentItem.implicitHeight : 0
        radius: 6
        color: Colors.or_gray3
        border.width: 1
        border.color: Colors.or_darkblue
    }
}
