import QtQuick
import CustomStyles

// One light bar between toolbar groups; sizes itself from its parent.
Rectangle {
    width: 2
    height: parent ? parent.height * 0.6 : 0
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    color: Colors.or_gray4
}
