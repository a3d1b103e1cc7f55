import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend
import "components"

// The helmet seen from above with one square per sensor location of the host's
// layout. The host is the live system or the opened recording; marks follow the
// host's signals only, the view never sets them itself.
Image {
    id: twoDViewRoot

    required property var backend
    property bool compactIndicators: false
    readonly property int helmetSize: 850

    // Indicator showing each sensor number, so one host signal reaches one indicator.
    property var indicatorBySensor: ({})
    // Subject and position (view pixels) of the hover label.
    property var hoverSubject: null
    property point hoverPosition: Qt.point(0, 0)
    readonly property alias sensorMenu: indicatorMenu
    readonly property alias indicatorRepeater: indicators
    readonly property alias hoverLabel: mouseOverLabelHolder

    function registerIndicator(indicator, oldNumber, newNumber) {
        if (oldNumber >= 0 && indicatorBySensor[oldNumber] === indicator)
            delete indicatorBySensor[oldNumber]
        if (newNumber >= 0)
            indicatorBySensor[newNumber] = indicator
    }

    function indicatorFor(sensorNum) {
        const indicator = indicatorBySensor[sensorNum]
        return indicator ? indicator : null
    }

    anchors.centerIn: parent
    width: helmetSize
    height: helmetSize
    // Resolved here: a relative source on the root would resolve against the user's file.
    source: Qt.resolvedUrl("assets/smart_device_helmet.svg")
    sourceSize: Qt.size(helmetSize, helmetSize)
    fillMode: Image.PreserveAspectFit
    smooth: true

    component TwoDIndicator: Item {
        id: indicator

        required property string locationName
        required property real offsetX
        required property real offsetY
        required property int sensorNumber
        required property bool wasLocalized
        required property bool isHighlighted

        property var view: null
        property string name: locationName
        property int snumber: sensorNumber
        property bool sselected: false
        property bool sHighlighted: isHighlighted
        property int blink: BlinkStatusClass.BlinkOff
        property string blinkstate: "red"
        property bool sensorDisabled: false
        property bool sensorMarkedAsBad: false
        property bool blinkPhaseOn: false
        // Bound to the sensor number until a placement or a status report sets it.
        property string colorState: snumber >= 0 ? "initial" : "unpopulated"
        readonly property string placementState: wasLocalized ? "waslocalized"
                                                 : snumber >= 0 ? "localized" : "unlocalized"
        readonly property bool compact: view ? view.compactIndicators : false
        readonly property color markColor: placementState === "localized" ? Colors.or_gray3 : Colors.or_gray2
        property int registeredNumber: -1

        function colorFor(stateName) {
            switch (stateName) {
            case "unpopulated": return "transparent"
            case "initial": return Colors.or_gray2
            case "blinkoff": return Colors.or_gray3
            case "green": return Colors.or_green
            case "orange": return Colors.or_orange
            case "blue": return Colors.or_blue
            case "red": return Colors.or_red
            default: return "white"
            }
        }

        function enterPlacementState() {
            if (placementState === "localized")
                colorState = "blue"
            else if (placementState === "unlocalized")
                colorState = "unpopulated"
            exclusionLine.requestPaint()
        }

        function fetchFlags() {
            if (view)
                view.registerIndicator(indicator, registeredNumber, snumber)
            registeredNumber = snumber
            const host = view ? view.backend : null
            if (snumber < 0 || !host) {
                sselected = false
                sensorDisabled = false
                sensorMarkedAsBad = false
                return
            }
            sselected = host.isSensorSelected(snumber)
            sensorDisabled = host.isSensorDisabled(snumber)
            sensorMarkedAsBad = host.badSensors ? host.badSensors.isSensorMarkedAsBad(snumber) : false
        }

        function applyBlink(colorName, blinkStatus) {
            blink = blinkStatus
            colorState = colorName
            if (blinkStatus > BlinkStatusClass.BlinkMin) {
                blinkstate = colorName
                blinkPhaseOn = false
            }
        }

        function blinkTick(on) {
            if (blink <= BlinkStatusClass.BlinkMin)
                return
            blinkPhaseOn = on
            colorState = on ? blinkstate : "blinkoff"
        }

        width: compact ? 14 : 30
        height: compact ? 14 : 30
        x: view ? offsetX / 100 * view.width - width / 2 : 0
        y: view ? offsetY / 100 * view.height - height / 2 : 0
        z: 1

        onPlacementStateChanged: enterPlacementState()
        onSnumberChanged: fetchFlags()
        Component.onCompleted: {
            enterPlacementState()
            fetchFlags()
        }
        Component.onDestruction: {
            if (view)
                view.registerIndicator(indicator, registeredNumber, -1)
            if (view && view.hoverSubject === indicator)
                view.hoverSubject = null
        }

        Rectangle {
            id: sensorIndicator
            objectName: "sensorIndicator"
            anchors.fill: parent
            visible: !indicator.compact
            radius: 3
            color: indicator.colorFor(indicator.colorState)
            border.width: indicator.sHighlighted ? 3 : 1
            border.color: indicator.placementState === "unlocalized" ? Colors.or_gray2 : Colors.or_gray1
            opacity: indicator.placementState === "waslocalized" ? 0.4 : 1.0
            scale: indicator.sHighlighted ? 1.2 : 1.0
            Behavior on color { ColorAnimation { duration: 100 } }
        }

        Rectangle {
            objectName: "selectionMark"
            x: 3
            y: 3
            z: 3
            width: 10
            height: 10
            radius: 5
            color: indicator.markColor
            visible: indicator.sselected && !indicator.compact
        }

        Canvas {
            id: exclusionLine
            objectName: "exclusionMark"
            anchors.fill: parent
            z: 3
            visible: indicator.sensorDisabled && !indicator.compact
            readonly property color lineColor: indicator.markColor
            onLineColorChanged: requestPaint()
            onVisibleChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = lineColor
                ctx.lineWidth = 2
                ctx.beginPath()
                ctx.moveTo(0, height)
                ctx.lineTo(width, 0)
                ctx.stroke()
            }
        }

        Text {
            objectName: "badMark"
            anchors.right: parent.right
            anchors.rightMargin: 3
            anchors.bottom: parent.bottom
            z: 3
            text: "B"
            font.family: "Montserrat"
            font.pixelSize: 14
            font.bold: true
            color: indicator.markColor
            visible: indicator.sensorMarkedAsBad && !indicator.compact
        }

        Rectangle {
            objectName: "compactRing"
            anchors.fill: parent
            z: 2
            color: "transparent"
            border.width: 2
            border.color: indicator.sensorMarkedAsBad ? Colors.or_red : "#000000"
            visible: indicator.compact && indicator.snumber >= 0
        }

        MouseArea {
            id: indicatorMouse
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton

            function track(mouse) {
                if (!indicator.view)
                    return
                const p = mapToItem(indicator.view, mouse.x, mouse.y)
                indicator.view.hoverPosition = Qt.point(Math.round(p.x), Math.round(p.y))
                indicator.view.hoverSubject = indicator
            }

            onPositionChanged: (mouse) => track(mouse)
            onEntered: {
                if (!indicator.view)
                    return
                const p = mapToItem(indicator.view, mouseX, mouseY)
                indicator.view.hoverPosition = Qt.point(Math.round(p.x), Math.round(p.y))
                indicator.view.hoverSubject = indicator
            }
            onExited: {
                if (indicator.view && indicator.view.hoverSubject === indicator)
                    indicator.view.hoverSubject = null
            }
            onClicked: (mouse) => {
                if (indicator.compact || !indicator.view)
                    return
                const host = indicator.view.backend
                if (mouse.button === Qt.LeftButton) {
                    if (indicator.placementState === "unlocalized" || indicator.colorState === "initial")
                        return
                    if (mouse.modifiers & Qt.ControlModifier)
                        host.sensorSelectToggle(indicator.snumber)
                    else
                        host.selectSensorOnly(indicator.snumber)
                } else if (mouse.button === Qt.RightButton && indicator.sselected) {
                    indicator.view.sensorMenu.rebuild()
                    indicator.view.sensorMenu.popup()
                }
            }
        }
    }

    Repeater {
        id: indicators
        model: twoDViewRoot.backend ? twoDViewRoot.backend.twoDViewModel : null

        delegate: TwoDIndicator {
            view: twoDViewRoot
        }
    }

    Connections {
        target: twoDViewRoot.backend
        ignoreUnknownSignals: true

        function onSensorSelected(sensorNum, selected) {
            const indicator = twoDViewRoot.indicatorFor(sensorNum)
            if (indicator)
                indicator.sselected = selected
        }
        function onPerformSensorBlink(sensorNum, color, s) {
            const indicator = twoDViewRoot.indicatorFor(sensorNum)
            if (indicator)
                indicator.applyBlink(color, s)
        }
        function onSensorDisabled(sensorNum, disabled) {
            const indicator = twoDViewRoot.indicatorFor(sensorNum)
            if (indicator)
                indicator.sensorDisabled = disabled
        }
    }

    Connections {
        target: twoDViewRoot.backend ? twoDViewRoot.backend.badSensors : null
        ignoreUnknownSignals: true

        function onSensorBadChanged(sensorNum, markedAsBad) {
            const indicator = twoDViewRoot.indicatorFor(sensorNum)
            if (indicator)
                indicator.sensorMarkedAsBad = markedAsBad
        }
    }

    Connections {
        target: applicationRoot.blinkTimer

        function onBlink(on) {
            for (let i = 0; i < indicators.count; ++i) {
                const indicator = indicators.itemAt(i)
                if (indicator)
                    indicator.blinkTick(on)
            }
        }
    }

    SensorIndicatorMenu {
        id: indicatorMenu
        backend: twoDViewRoot.backend
    }

    Rectangle {
        id: mouseOverLabelHolder
        objectName: "mouseOverLabelHolder"

        readonly property string labelText: {
            const subject = twoDViewRoot.hoverSubject
            if (!subject)
                return ""
            return subject.snumber >= 0 ? subject.name + " [S" + subject.snumber + "]" : subject.name
        }

        z: 10
        visible: twoDViewRoot.hoverSubject !== null
        x: twoDViewRoot.hoverPosition.x - width
        y: twoDViewRoot.hoverPosition.y - height
        width: hoverText.implicitWidth + 10
        height: hoverText.implicitHeight + 10
        radius: 6
        color: Colors.or_gray2
        border.color: "#ffffff"

        Text {
            id: hoverText
            objectName: "hoverText"
            anchors.centerIn: parent
            text: mouseOverLabelHolder.labelText
            // Location names come from the helmet geometry or a file: never markup.
            textFormat: Text.PlainText
            color: "white"
            font: vantrelTheme.size12Label
        }
    }
}
