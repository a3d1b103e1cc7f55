import QtQuick

Item {
    id: upDownStackRoot

    property alias upEnabled: upButton.enabled
    property alias downEnabled: downButton.enabled
    readonly property int buttonHeight: Math.trunc((height - upDownStackColumn.spacing) / 2)

    signal increase()
    signal decrease()

    width: 30

    Column {
        id: upDownStackColumn
        spacing: 3

        ArrowUpDownButton {
            id: upButton
            upArrow: true
            height: upDownStackRoot.buttonHeight
            width: upDownStackRoot.width
            onClicked: upDownStackRoot.increase()
        }
        ArrowUpDownButton {
            id: downButton
            upArrow: false
            height: upDownStackRoot.buttonHeight
            width: upDownStackRoot.width
            onClicked: upDownStackRoot.decrease()
        }
    }
}
