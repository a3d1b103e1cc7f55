import QtQuick
import "components"

// Shows and drives one ScalingModel; every action is one call into the model,
// named by the data type that the drop-down shows.
Row {
    id: scalingControlRoot

    required property var scalingModel

    // The field shows the model's value again, still bound to it, after text the
    // model did not apply (a cancelled or refused entry).
    function showActiveScaling() {
        scalingValueInput.displayText = Qt.binding(function() { return scalingControlRoot.scalingModel.activeScaling })
    }

    spacing: 5

    VantrelLabel {
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Unit")
        horizontalAlignment: Text.AlignHCenter
    }

    DropdownMenuSelect {
        id: scalingDropdown
        anchors.verticalCenter: parent.verticalCenter
        width: 100
        height: 30
        model: scalingControlRoot.scalingModel.displayNameList
        onCurrentTextChanged: scalingControlRoot.scalingModel.resetScaling(scalingDropdown.displayText)
    }

    ArrowUpDownStack {
        id: scalingStack
        anchors.verticalCenter: parent.verticalCenter
        height: 40
        onIncrease: scalingControlRoot.scalingModel.increaseScale(scalingDropdown.displayText)
        onDecrease: scalingControlRoot.scalingModel.decreaseScale(scalingDropdown.displayText)
    }

    VantrelTextInput {
        id: scalingValueInput
        anchors.verticalCenter: parent.verticalCenter
        width: 75
        displayText: scalingControlRoot.scalingModel.activeScaling
        label: ""
        onUpdate: (s) => {
            scalingControlRoot.scalingModel.setScaling(scalingDropdown.displayText, s)
            scalingControlRoot.showActiveScaling()
        }
        onCancel: {
            scalingControlRoot.scalingModel.resetScaling(scalingDropdown.displayText)
            scalingControlRoot.showActiveScaling()
        }
    }

    VantrelLabel {
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("UNIT\n/DIV")
        horizontalAlignment: Text.AlignHCenter
    }
}
