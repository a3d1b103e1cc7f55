import QtQuick

Rectangle {
    id: spacerRoot
    width: 2
    height: 40
    color: "#ffffff"
    border.color: "#ffffff"
}
