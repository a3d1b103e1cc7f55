import QtQuick

UpButton {
    id: buttonRoot
    rotation: 180
}
