import QtQuick
import QtQuick.Controls

Label {
    font.family: "Montserrat"
    font.styleName: "Medium"
    color: "white"
}
