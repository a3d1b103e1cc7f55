import QtQuick
import CustomStyles

Item {
    id: highlightRoot

    property int rolloverPadding: 5

    signal clicked()

    // The controls' one pointer-colour rule, used as RolloverHighlight.PointerFeedbackArea
    // by every control with hover and press colours: rest, hover, pressed, and on
    // release the hover colour only while the pointer is still inside. The colour is
    // written into the host's own property (`target[colorProperty]`) by plain
    // assignment, so the host's initial binding ends at the first pointer event.
    component PointerFeedbackArea: MouseArea {
        id: pointerArea

        required property QtObject target
        property string colorProperty: "currentColor"
        property color baseColor: "white"
        property color hoverColor: Colors.or_gray3
        property color clickColor: Colors.or_gray_clicked

        function show(c) {
            pointerArea.target[pointerArea.colorProperty] = c
        }

        hoverEnabled: true
        onEntered: show(hoverColor)
        onExited: show(baseColor)
        onPressed: show(clickColor)
        onReleased: show(containsMouse ? hoverColor : baseColor)
    }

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
