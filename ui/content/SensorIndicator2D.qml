import QtQuick

// Container of the 2D sensor-grid layout; holds the colours its cells draw from.
Item {
    property var colorArray
}
