import QtQuick
import QtQuick.Controls
import CustomStyles

// Square check box sized by one number.
CheckBox {
    id: control

    property int sideDimension: 26

    width: sideDimension
    height: sideDimension
    implicitWidth: sideDimension
    implicitHeight: sideDimension
    padding: 0
    spacing: 0
    text: ""
    contentItem: Item {}

    indicator: Rectangle {
        width: control.sideDimension
        height: control.sideDimension
        x: (control.width - width) / 2
        y: (control.height - height) / 2
        radius: 0.2 * control.sideDimension
        color: control.enabled ? Colors.or_darkblue : Colors.or_gray2
        border.width: 1
        border.color: control.down ? Colors.or_gray4 : Colors.or_gray3

        Rectangle {
            width: parent.width / 2
            height: parent.height / 2
            anchors.centerIn: parent
            radius: parent.radius / 2
            color: control.down ? Colors.or_gray4 : Colors.or_gray3
            visible: control.checked
        }
    }
}
