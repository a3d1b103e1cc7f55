import QtQuick

// Delete button of the filter rows.
IconButton {
    iconPath: "icons/TrashIcon.svg"
    iconWidth: 20
}
