import QtQuick
import QtQuick.Controls
import CustomStyles

// The message box's "Don't show again" box: a dark square with a light mark.
Item {
    id: checkSelectRoot

    property alias checked: control.checked
    property alias enabled: control.enabled

    signal changed(bool checked)

    implicitWidth: control.width
    implicitHeight: control.height

    CheckBox {
        id: control
        objectName: "control"
        anchors.centerIn: parent
        checked: false
        implicitWidth: indicator.width
        onCheckedChanged: checkSelectRoot.changed(checked)

        indicator: Rectangle {
            readonly property color markColor: control.down ? Colors.or_gray4 : Colors.or_gray3
            width: 26
            height: 26
            x: (control.width - width) / 2
            y: control.height / 2 - 13
            radius: 3
            color: Colors.or_darkblue
            border.width: 1
            border.color: markColor

            Rectangle {
                width: 14
                height: 14
                anchors.centerIn: parent
                radius: 2
                color: parent.markColor
                visible: control.checked
            }
        }
    }
}
