import QtQuick
import CustomStyles

Rectangle {
    id: modalRoot
    width: 150
    height: 50
    color: Colors.or_gray2
    radius: 6
    border.color: "#ffffff"
}
