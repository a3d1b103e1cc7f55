import QtQuick

Item {
    id: plusMinusStackRoot

    property alias increaseEnabled: plusMinusIncreaseButton.enabled
    property alias decreaseEnabled: plusMinusDecreaseButton.enabled
    readonly property int buttonHeight: Math.trunc((height - plusMinusStackColumn.spacing) / 2)

    signal increase()
    signal decrease()

    width: 30

    Column {
        id: plusMinusStackColumn
        spacing: 3

        IncDecButton {
            id: plusMinusIncreaseButton
            increase: true
            height: plusMinusStackRoot.buttonHeight
            width: plusMinusStackRoot.width
            onClicked: plusMinusStackRoot.increase()
        }
        IncDecButton {
            id: plusMinusDecreaseButton
            increase: false
            height: plusMinusStackRoot.buttonHeight
            width: plusMinusStackRoot.width
            onClicked: plusMinusStackRoot.decrease()
        }
    }
}
