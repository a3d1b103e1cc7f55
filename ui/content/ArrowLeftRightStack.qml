import QtQuick

Item {
    id: leftRightStackRoot

    property alias leftEnabled: leftButton.enabled
    property alias rightEnabled: rightButton.enabled

    signal leftPress()
    signal rightPress()

    width: 80
    height: 25

    Row {
        id: leftRightStackColumn
        readonly property int buttonWidth: Math.trunc((leftRightStackRoot.width - spacing) / 2)
        spacing: 3

        ArrowButton {
            id: leftButton
            rightArrow: false
            height: leftRightStackRoot.height
            width: leftRightStackColumn.buttonWidth
            onClicked: leftRightStackRoot.leftPress()
        }
        ArrowButton {
            id: rightButton
            rightArrow: true
            height: leftRightStackRoot.height
            width: leftRightStackColumn.buttonWidth
            onClicked: leftRightStackRoot.rightPress()
        }
    }
}
