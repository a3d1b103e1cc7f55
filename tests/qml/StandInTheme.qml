import QtQuick

// Test stand-in of the main window's shared fonts; declare it with the id vantrelTheme.
QtObject {
    property font size12Font
    size12Font.family: "Montserrat"
    size12Font.pixelSize: 12

    property font size14Font
    size14Font.family: "Montserrat"
    size14Font.pixelSize: 14

    property font size16Label
    size16Label.family: "Montserrat Medium"
    size16Label.pixelSize: 16
    size16Label.styleName: "Medium"

    property font size12Label
    size12Label.family: "Montserrat"
    size12Label.pixelSize: 12
    size12Label.weight: Font.Medium
}
