import QtQuick

// Two bars 3 px apart, filling the parent's height.
Row {
    height: parent ? parent.height : 0
    spacing: 3

    DividerSingle {}
    DividerSingle {}
}
