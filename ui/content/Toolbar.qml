import QtQuick
import CustomStyles 1.0

Rectangle {
    id: toolbarRoot

    readonly property int _sidePadding: 10

    width: 680
    height: 52
    color: Colors.or_darkblue
    radius: 6
    border.color: "#ffffff"
}
