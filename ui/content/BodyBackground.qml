import QtQuick

// The slate backdrop of a window's body; its users anchor it.
Rectangle {
    color: "#69777d"
}
