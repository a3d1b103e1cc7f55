import QtQuick

// Names of studies, subjects, files and devices come from outside: they are shown
// as written, never parsed as markup. A text this application writes with markup
// asks for rich text itself.
Text {
    font.family: "Montserrat"
    font.styleName: "Medium"
    color: "white"
    textFormat: Text.PlainText
}
