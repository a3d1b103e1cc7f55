import QtQuick
import Qt5Compat.GraphicalEffects
import CustomStyles
import Backend
import "components"

// Legend of the field map in femtotesla, with the operator's range override.
// Values crossing its boundary are in tesla; the override itself lives with the
// host, which stores what the signals report and passes it back.
Item {
    id: topomapContentRoot

    property real autoRange: 1.0
    property real currentMin: NaN
    property real currentMax: NaN

    readonly property real effectiveMin: isNaN(currentMin) ? -autoRange : currentMin
    readonly property real effectiveMax: isNaN(currentMax) ? autoRange : currentMax
    readonly property bool overrideOn: !isNaN(currentMin) || !isNaN(currentMax)
    // The map cannot show a range whose ends are inverted; the host falls back to
    // the automatic range and the boxes say so until the limits are corrected.
    readonly property bool rangeInverted: !(effectiveMin < effectiveMax)

    readonly property alias overrideSwitch: overrideSwitch
    readonly property alias maxItem: maxLoader.item
    readonly property alias minItem: minLoader.item
    readonly property alias colorBar: bar
    readonly property alias zeroLabel: zeroLabel

    signal minOverrideCommitted(real value)
    signal maxOverrideCommitted(real value)

    function toFt(valueT) {
        return valueT * 1e15
    }

    function fromFt(ft) {
        return ft * 1e-15
    }

    function fmtFt(valueT) {
        const ft = toFt(valueT)
        const r = Math.abs(ft) >= 10 ? Math.round(ft) : Number(ft.toPrecision(2))
        return (r > 0 ? "+" : "") + String(r) + " fT"
    }

    // The limit of one end from the stored values themselves, not from the derived
    // properties, which may not have caught up when a box is created.
    function limitOf(isMax) {
        if (isMax)
            return isNaN(currentMax) ? autoRange : currentMax
        return isNaN(currentMin) ? -autoRange : currentMin
    }

    // Empty, non-numeric and non-finite text returns that side to automatic.
    function parseLimit(text) {
        const t = String(text).trim()
        const v = Number(t)
        if (t === "" || !isFinite(v))
            return NaN
        return fromFt(v)
    }

    anchors.fill: parent

    Item {
        id: overrideRow
        objectName: "overrideRow"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 30

        VantrelLabel {
            objectName: "overrideLabel"
            anchors.left: parent.left
            anchors.right: overrideSwitch.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Override range")
            font.pixelSize: 13
            color: Colors.or_darkblue_darker
            wrapMode: Text.NoWrap
        }

        VantrelSwitch {
            id: overrideSwitch
            objectName: "overrideSwitch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            trackOffColor: Colors.or_gray3
            checked: topomapContentRoot.overrideOn
            onToggled: {
                if (checked) {
                    if (isNaN(topomapContentRoot.currentMax))
                        topomapContentRoot.maxOverrideCommitted(topomapContentRoot.autoRange)
                    if (isNaN(topomapContentRoot.currentMin))
                        topomapContentRoot.minOverrideCommitted(-topomapContentRoot.autoRange)
                } else {
                    topomapContentRoot.maxOverrideCommitted(NaN)
                    topomapContentRoot.minOverrideCommitted(NaN)
                }
                // The host decides; the switch shows what it stored.
                checked = Qt.binding(() => topomapContentRoot.overrideOn)
            }
        }
    }

    Rectangle {
        id: overrideDivider
        objectName: "overrideDivider"
        anchors.top: overrideRow.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: Colors.or_gray3
    }

    Item {
        id: barBlock
        objectName: "barBlock"
        anchors.top: overrideDivider.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        ColormapBar {
            id: bar
            objectName: "colorBar"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.topMargin: 14
            anchors.bottomMargin: 14
            width: 24
            layer.enabled: true
            layer.effect: OpacityMask {
                maskSource: barMask
            }
        }

        Rectangle {
            id: barMask
            width: bar.width
            height: bar.height
            radius: 8
            visible: false
        }

        Rectangle {
            objectName: "barOutline"
            anchors.fill: bar
            radius: 8
            color: "transparent"
            border.width: 1
            border.color: Colors.or_gray3
        }

        Loader {
            id: maxLoader
            objectName: "maxLoader"
            property real value: topomapContentRoot.effectiveMax
            property bool isMax: true
            anchors.right: bar.left
            anchors.rightMargin: 14
            anchors.top: bar.top
            anchors.topMargin: -7
            sourceComponent: topomapContentRoot.overrideOn ? valueInputComponent : valueLabelComponent
        }

        VantrelLabel {
            id: zeroLabel
            objectName: "zeroLabel"
            anchors.right: bar.left
            anchors.rightMargin: 14
            anchors.verticalCenter: bar.verticalCenter
            text: "0"
            font.pixelSize: 13
            color: Colors.or_gray2
        }

        Loader {
            id: minLoader
            objectName: "minLoader"
            property real value: topomapContentRoot.effectiveMin
            property bool isMax: false
            anchors.right: bar.left
            anchors.rightMargin: 14
            anchors.bottom: bar.bottom
            anchors.bottomMargin: -7
            sourceComponent: topomapContentRoot.overrideOn ? valueInputComponent : valueLabelComponent
        }
    }

    Component {
        id: valueLabelComponent

        VantrelLabel {
            objectName: "valueLabel"
            text: topomapContentRoot.fmtFt(parent ? parent.value : 0)
            font.pixelSize: 15
            color: Colors.or_darkblue_darker
        }
    }

    Component {
        id: valueInputComponent

        VantrelTextInput {
            id: valueInput
            objectName: "valueInput"
            width: 64
            markInvalid: topomapContentRoot.rangeInverted
            onUpdate: (s) => {
                const committed = topomapContentRoot.parseLimit(s)
                if (parent && parent.isMax)
                    topomapContentRoot.maxOverrideCommitted(committed)
                else
                    topomapContentRoot.minOverrideCommitted(committed)
            }
            // Shown once: later changes of the limit do not rewrite what is typed.
            Component.onCompleted: displayText = String(Math.round(topomapContentRoot.toFt(topomapContentRoot.limitOf(parent ? parent.isMax : false))))
        }
    }
}
