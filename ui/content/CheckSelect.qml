import QtQuick
import QtQuick.Controls
import CustomStyles

Item {
    id: checkSelectRoot

    property alias label: label.displayText
    property alias checked: control.checked

    // `changed` follows every change of the state; `toggled` only the operator's.
    signal changed(bool checked)
    signal toggled(bool checked)

    height: 55
    width: control.implicitWidth

    ToolbarLabel {
        id: label
    }

    Item {
        id: checkSelectContainer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: label.bottom
        // Exact centring of the box in an odd height: its centre sits 2.5 px
        // above the root's middle.
        anchors.alignWhenCentered: false

        CheckBox {
            id: control
            checked: false
            implicitWidth: indicator.width
            anchors.centerIn: parent
            text: ""
            onCheckedChanged: checkSelectRoot.changed(control.checked)
            onToggled: checkSelectRoot.toggled(control.checked)

            indicator: Rectangle {
                width: 26
                height: 26
                implicitWidth: 26
                implicitHeight: 26
                x: (control.width - width) / 2
                y: control.height / 2 - 26 / 2
                radius: 3
                color: checkSelectRoot.enabled ? Colors.or_darkblue : Colors.or_gray2
                border.color: control.down ? Colors.or_gray4 : Colors.or_gray3

                Rectangle {
                    width: 14
                    height: 14
                    anchors.centerIn: parent
                    radius: 2
                    color: control.down ? Colors.or_gray4 : Colors.or_gray3
                    visible: control.checked
                }
            }
        }
    }
}
