import QtQuick
import CustomStyles

// Titled, bordered box grouping the fields of a form.
Rectangle {
    id: root

    property string sectionLabel: "SectionLabel"
    default property alias content: contentColumn.data
    readonly property int __sidePadding: 10
    readonly property int __topPadding: 5

    width: parent ? parent.width : 0
    height: outerColumn.height + 2 * __topPadding
    color: Colors.or_gray2
    border.width: 1
    border.color: "white"
    radius: 6

    Column {
        id: outerColumn
        width: root.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        VantrelLabel {
            text: root.sectionLabel
            font.pixelSize: 14
            font.bold: true
            leftPadding: root.__sidePadding
        }
        Rectangle {
            width: outerColumn.width
            height: 2
            color: Colors.or_gray3
            opacity: 0.6
        }
        Column {
            id: contentColumn
            width: outerColumn.width - 2 * root.__sidePadding
            leftPadding: root.__sidePadding
            spacing: 5
        }
    }
}
