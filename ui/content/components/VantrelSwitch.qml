import QtQuick
import QtQuick.Controls
import CustomStyles

// 50 x 26 sliding switch with settable colours.
Switch {
    id: control

    property color trackOnColor: Colors.or_blue
    property color trackOffColor: "#ffffff"
    property color borderColor: Colors.or_gray2
    property int borderWidth: 1
    property color knobColor: "#ffffff"
    property color knobDownColor: "#cccccc"
    property color knobOffBorderColor: "#999999"

    width: 50
    height: 26
    leftPadding: 0
    text: ""
    contentItem: Item {}

    indicator: Rectangle {
        implicitWidth: 48
        implicitHeight: 26
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 13
        color: control.checked ? control.trackOnColor : control.trackOffColor
        border.color: control.borderColor
        border.width: control.borderWidth

        Rectangle {
            x: control.checked ? parent.width - width : 0
            width: 26
            height: 26
            radius: 13
            color: control.down ? control.knobDownColor : control.knobColor
            border.width: 1
            border.color: control.checked ? control.trackOnColor : control.knobOffBorderColor
        }
    }
}
