import QtQuick
import QtQuick.Controls

// Shown as written, like VantrelText: a label that carries markup of this
// application's own asks for rich text itself.
Label {
    font.family: "Montserrat"
    font.styleName: "Medium"
    color: "white"
    textFormat: Text.PlainText
}
