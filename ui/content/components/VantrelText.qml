import QtQuick

Text {
    font.family: "Montserrat"
    font.styleName: "Medium"
    color: "white"
}
