import QtQuick
import CustomStyles

Item {
    id: buttonRoot

    property string displayText: "Testing"
    property alias fontWeight: buttonText.font.weight

    signal clicked()

    implicitWidth: buttonRectangle.implicitWidth
    implicitHeight: buttonRectangle.implicitHeight

    Rectangle {
        id: buttonRectangle

        readonly property int __margin: 30
        readonly property int __topmargin: 5
        readonly property color disabledColor: Colors.or_gray2
        readonly property color baseColor: "white"
        readonly property color hoverColor: Colors.or_gray3
        readonly property color clickColor: Colors.or_gray_clicked
        property color currentColor: baseColor

        anchors.fill: parent
        color: Colors.or_darkblue
        implicitWidth: buttonText.implicitWidth + 2 * __margin
        implicitHeight: buttonText.implicitHeight + 2 * __topmargin
        radius: 6
        border.width: 1
        border.color: buttonRoot.enabled ? currentColor : Colors.or_gray3

        Text {
            id: buttonText
            anchors.centerIn: parent
            text: buttonRoot.displayText
            color: buttonRoot.enabled ? buttonRectangle.currentColor : buttonRectangle.disabledColor
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 14
            wrapMode: Text.Wrap
            font.family: "Montserrat"
            font.weight: Font.Medium
        }

        RolloverHighlight.PointerFeedbackArea {
            id: buttonMouseArea
            anchors.fill: parent
            enabled: buttonRoot.enabled
            target: buttonRectangle
            colorProperty: "currentColor"
            baseColor: buttonRectangle.baseColor
            hoverColor: buttonRectangle.hoverColor
            clickColor: buttonRectangle.clickColor
            onClicked: buttonRoot.clicked()
        }
    }
}
