import QtQuick 2.15
import QtQuick.Controls 2.15

// Busy indicator with the label "Updating".
Item {
    id: preLoad
    width: 60
    height: 85

    BusyIndicator {
        id: busyIndicator
        y: 1
        width: 60
        height: 60
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.horizontalCenterOffset: 0
    }

    Text {
        id: updating
        anchors.top: busyIndicator.bottom
        anchors.topMargin: 2
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Updating")
        font.pixelSize: 12
    }
}
