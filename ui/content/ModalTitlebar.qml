import QtQuick
import Qt5Compat.GraphicalEffects
import CustomStyles

// Title bar of MovableModal only: its drag area moves `movableModal` within
// `movableModalRoot`, the ids of the MovableModal document that creates it.
Rectangle {
    id: titleBarHolder

    property string modalIcon: ""
    property string title: ""
    property alias closeEnabled: closeIcon.enabled

    signal closePressed()
    signal modalMoving(bool isMoving)
    signal pressed()

    height: 40
    anchors.left: parent.left
    anchors.right: parent.right
    color: Colors.or_darkblue
    border.color: Colors.or_gray4
    border.width: 1
    // Rounded top, square bottom: the lower half is covered square, with its own
    // edge lines, since Qt 6.4 rectangles round all four corners alike.
    radius: 6

    Rectangle {
        id: squareBottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: parent.height / 2
        color: titleBarHolder.color

        Rectangle {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: titleBarHolder.border.width
            color: titleBarHolder.border.color
        }
        Rectangle {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: titleBarHolder.border.width
            color: titleBarHolder.border.color
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: titleBarHolder.border.width
            color: titleBarHolder.border.color
        }
    }

    Text {
        id: titleText
        anchors.centerIn: parent
        text: titleBarHolder.title
        font.pixelSize: 20
        font.family: "Montserrat"
        font.weight: Font.ExtraBold
        color: Colors.or_gray4
    }

    Image {
        id: titlebarIcon
        readonly property int __iconMargin: 10
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.leftMargin: __iconMargin
        anchors.topMargin: __iconMargin
        anchors.bottomMargin: __iconMargin
        source: titleBarHolder.modalIcon
        sourceSize.height: height
        fillMode: Image.PreserveAspectFit
    }

    ColorOverlay {
        id: titlebarIconOverlay
        anchors.fill: titlebarIcon
        source: titlebarIcon
        color: Colors.or_gray4
    }

    MouseArea {
        id: toolbarMouseArea
        anchors.fill: parent
        drag.target: movableModal
        drag.axis: Drag.XAndYAxis
        drag.minimumX: 0
        drag.maximumX: movableModalRoot.width - movableModal.width
        drag.minimumY: 0
        drag.maximumY: movableModalRoot.height - movableModal.height
        onPressed: {
            titleBarHolder.modalMoving(true)
            titleBarHolder.pressed()
        }
        onReleased: titleBarHolder.modalMoving(false)
    }

    IconButtonWithBorder {
        id: closeIcon
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: 8
        enabled: true
        iconPath: "icons/CloseIcon.svg"
        iconHeight: 12
        onClicked: titleBarHolder.closePressed()
    }
}
