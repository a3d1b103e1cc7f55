import QtQuick
import CustomStyles

Item {
    id: buttonRoot

    property string displayText: "Testing"
    property alias fontWeight: buttonText.font.weight
    // Set by the dialogs that host the button; the button does not read it.
    property bool isModal: false
    readonly property int __margin: 20
    readonly property int __topmargin: 5

    signal clicked()

    implicitWidth: buttonText.implicitWidth + 2 * __margin
    implicitHeight: buttonRectangle.implicitHeight + 2 * __topmargin

    Rectangle {
        id: buttonRectangle

        property color baseColor: "grey"
        property color hoverColor: "black"
        property color clickColor: "black"
        // Bound to the scheme until the first pointer event; from then on the
        // pointer handling assigns it.
        property color currentColor: baseColor

        anchors.fill: parent
        implicitHeight: buttonText.implicitHeight
        radius: 6
        border.width: 1
        border.color: "#69777d"
        color: buttonRoot.enabled ? currentColor : Colors.or_gray3

        Text {
            id: buttonText
            anchors.centerIn: parent
            text: buttonRoot.displayText
            color: buttonRoot.enabled ? "white" : Colors.or_gray2
            font.family: "Montserrat"
            font.pixelSize: 16
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignTop
            wrapMode: Text.Wrap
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

    states: [
        State {
            name: "blue"
            PropertyChanges {
                target: buttonRectangle
                baseColor: Colors.or_icon_blue
                hoverColor: Colors.or_icon_blue_hover
                clickColor: Colors.or_icon_blue_clicked
            }
        },
        State {
            name: "green"
            PropertyChanges {
                target: buttonRectangle
                baseColor: Colors.or_icon_green
                hoverColor: Colors.or_icon_green_hover
                clickColor: Colors.or_icon_green_clicked
            }
        },
        State {
            name: "orange"
            PropertyChanges {
                target: buttonRectangle
                baseColor: Colors.or_icon_orange
                hoverColor: Colors.or_icon_orange_hover
                clickColor: Colors.or_icon_orange_clicked
            }
        }
    ]
}
