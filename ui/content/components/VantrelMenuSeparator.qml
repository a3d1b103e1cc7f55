import QtQuick
import QtQuick.Controls
import CustomStyles

// Thin dark line on the menu's grey, 5 px high; a host hides it with height 0.
MenuSeparator {
    padding: 2
    topPadding: 2
    bottomPadding: 2
    leftPadding: 2
    rightPadding: 2

    background: Rectangle {
        color: Colors.or_gray3
    }
    contentItem: Rectangle {
        implicitHeight: 1
        color: Colors.or_darkblue
    }
}
