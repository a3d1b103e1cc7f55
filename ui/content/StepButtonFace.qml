import QtQuick
import CustomStyles

// The face that the arrow and plus-minus buttons share: a small blue square with a
// white edge, at half opacity while disabled, whose whole area takes the click.
Rectangle {
    id: faceRoot

    signal clicked()

    width: 30
    height: 30
    color: Colors.or_blue
    border.width: 1
    border.color: "#ffffff"
    radius: 3
    // `enabled` is the effective value, so a disabled parent dims the button too.
    opacity: enabled ? 1.0 : 0.5

    MouseArea {
        id: buttonMouseArea
        anchors.fill: parent
        onClicked: faceRoot.clicked()
    }
}
