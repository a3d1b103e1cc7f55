import QtQuick
import CustomStyles

// The controls' one pointer-colour rule: rest, hover, pressed, and on release the
// hover colour only while the pointer is still inside. The colour is written into
// the host's own property (`target[colorProperty]`) by plain assignment, so the
// host's initial binding ends at the first pointer event.
MouseArea {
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
