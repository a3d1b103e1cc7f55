import QtQuick

// Stand-in page of the control centre.
Item {
    anchors.fill: parent

    Text {
        anchors.centerIn: parent
        text: "CCTwoDView"
        color: "white"
        font.family: "Montserrat"
        font.pixelSize: 24
    }
}
