import QtQuick
import CustomStyles

Item {
    id: highlightRoot

    property int rolloverPadding: 5

    signal clicked()

    Rectangle {
        id: rolloverRect

        readonly property color rolloverBaseColor: "white"
        readonly property color rolloverHoverColor: Colors.or_gray3
        readonly property color rolloverClickColor: Colors.or_gray_clicked

        anchors.fill: parent
        radius: 5
        color: rolloverBaseColor
        visible: highlightRoot.enabled && rolloverMouseArea.containsMouse
    }

    PointerFeedbackArea {
        id: rolloverMouseArea
        anchors.fill: parent
        enabled: highlightRoot.enabled
        target: rolloverRect
        colorProperty: "color"
        baseColor: rolloverRect.rolloverBaseColor
        hoverColor: rolloverRect.rolloverHoverColor
        clickColor: rolloverRect.rolloverClickColor
        onClicked: highlightRoot.clicked()
    }

    // Padding is added once: the size is fixed from here on.
    Component.onCompleted: {
        width = width + 2 * rolloverPadding
        height = height + 2 * rolloverPadding
    }
}
