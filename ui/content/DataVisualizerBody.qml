import QtQuick
import QtQuick.Controls
import QtQuick.Window
import CustomStyles
import Backend
import "components"

// Live data-visualiser window: a time series of its own data source, an optional
// spectrum pane above it and four dialogs over its body.
Window {
    id: windowRoot
    objectName: "dataVisWindow"

    property var sensorList: []
    readonly property int startZ: 10
    property int maxZ: startZ
    property var loaderList: []
    property real fftVertMin: FFTDefaults.vertMin
    property real fftVertMax: FFTDefaults.vertMax

    // For tests and the sensor menu: the window's view and its slots.
    readonly property alias graphView: renderer
    readonly property alias channelSelectSlot: channelSelectLoader
    readonly property alias filterSelectSlot: filterSelectLoader
    readonly property alias denoiseSlot: denoiseLoader
    readonly property alias scalingSlot: scalingLoader
    readonly property alias fftSlot: fftViewLoader
    readonly property alias timeSeriesPane: tsGraphHolder
    readonly property alias channelMenu: channelListHighlightMenu

    // Sensor numbers as a plain array of numbers, which the view's list argument takes.
    function sensorNumbers(list) {
        const out = []
        for (let i = 0; list && i < list.length; ++i)
            out.push(Number(list[i]))
        return out
    }

    function addSensorsToWindow(sensorList) {
        renderer.activateSensorChannels(sensorNumbers(sensorList))
    }

    function updateScreenInfo() {
        renderer.setPixelDensity(Screen.pixelDensity)
    }

    function raiseToTop(slot) {
        if (slot.z !== maxZ) {
            maxZ += 1
            slot.z = maxZ
        }
    }

    function addLoader(slot) {
        const list = loaderList.slice()
        list.push(slot)
        loaderList = list
        raiseToTop(slot)
    }

    function removeLoader(slot) {
        loaderList = loaderList.filter(s => s !== slot)
        slot.z = startZ - 1
        if (loaderList.length === 0)
            maxZ = startZ
    }

    width: 1920
    height: 1080
    minimumWidth: 1276
    minimumHeight: 600
    visible: false
    title: "DataVis " + renderer.windowNum

    Component.onCompleted: {
        updateScreenInfo()
        screenChanged.connect(updateScreenInfo)
    }
    Component.onDestruction: renderer.shutdown()

    onClosing: {
        console.log("DataVisWindow closed")
        // The pane hands the view's spectra back before the window goes.
        if (fftViewLoader.active)
            fftViewLoader.active = false
        applicationRoot.closeDataVisWindow(windowRoot)
    }

    component DataVisToolbar: Rectangle {
        default property alias icons: iconRow.data
        color: Colors.or_darkblue
        radius: 6
        border.width: 1
        border.color: "#ffffff"
        width: iconRow.width + 6
        height: iconRow.height + 6
        Row {
            id: iconRow
            x: 3
            y: 3
            spacing: 5
        }
    }

    component ChannelMenuItem: VantrelMenuItemBase {
        id: channelMenuItem
        implicitWidth: 60
        implicitHeight: 30
        font.family: "Montserrat"
        font.pixelSize: 14
        contentItem: Text {
            text: channelMenuItem.text
            font: channelMenuItem.font
            textFormat: Text.PlainText
            opacity: channelMenuItem.enabled ? 1.0 : 0.3
            color: channelMenuItem.highlighted ? Colors.or_gray3 : Colors.or_darkblue
            verticalAlignment: Text.AlignVCenter
        }
    }

    // Eight windows drawing on the software rasteriser keep their render threads
    // busy; the pacer keeps the GUI thread from waiting on them, and the windows
    // take turns so that a frame of the main window waits for one of theirs at most.
    FramePacer {
        window: windowRoot
    }

    Header {
        id: headercontainer
    }

    BodyBackground {
        id: body
        anchors.top: headercontainer.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        DataVisToolbar {
            id: dialogToolbar
            objectName: "dialogToolbar"
            anchors.top: parent.top
            anchors.topMargin: 10
            anchors.left: paneArea.left

            ToolbarIcon {
                objectName: "channelIcon"
                iconSource: "icons/ChannelIcon.svg"
                iconColor: channelSelectLoader.active ? Colors.or_teal : "white"
                onClicked: channelSelectLoader.active = !channelSelectLoader.active
            }
            ToolbarIcon {
                objectName: "filterIcon"
                iconSource: "icons/FilterIcon.svg"
                iconPadding: 2
                iconColor: filterSelectLoader.active ? Colors.or_teal : "white"
                onClicked: filterSelectLoader.active = !filterSelectLoader.active
            }
            ToolbarIcon {
                objectName: "denoiseIcon"
                iconSource: "icons/Waveform.svg"
                iconPadding: 2
                iconColor: denoiseLoader.active ? Colors.or_teal : "white"
                onClicked: denoiseLoader.active = !denoiseLoader.active
            }
        }

        DataVisToolbar {
            id: viewToolbar
            objectName: "viewToolbar"
            anchors.bottom: dialogToolbar.bottom
            anchors.left: dialogToolbar.right
            anchors.leftMargin: 20

            ToolbarIcon {
                objectName: "timeSeriesIcon"
                iconSource: "icons/GraphIconTS.svg"
                iconColor: tsGraphHolder.visible ? Colors.or_teal : "white"
                onClicked: tsGraphHolder.visible = !tsGraphHolder.visible
            }
            ToolbarIcon {
                objectName: "fftIcon"
                iconSource: "icons/GraphIconFFT.svg"
                iconColor: fftViewLoader.active ? Colors.or_teal : "white"
                onClicked: fftViewLoader.active = !fftViewLoader.active
            }
        }

        SplitView {
            id: paneArea
            objectName: "paneArea"
            anchors.top: dialogToolbar.bottom
            anchors.topMargin: 10
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            orientation: Qt.Vertical

            handle: Rectangle {
                implicitHeight: 15
                color: "transparent"
                Rectangle {
                    anchors.centerIn: parent
                    width: 60
                    height: 4
                    radius: 3
                    color: Colors.or_gray3
                    opacity: SplitHandle.pressed ? 0.9 : (SplitHandle.hovered ? 0.7 : 0.5)
                }
                HoverHandler {
                    cursorShape: Qt.SplitVCursor
                }
            }

            Loader {
                id: fftViewLoader
                objectName: "fftViewLoader"
                SplitView.preferredHeight: 300
                SplitView.minimumHeight: 200
                active: false
                visible: active
                sourceComponent: Component {
                    FFTWidget {
                        fftSource: renderer
                        badSensors: systemBackend.badSensors
                        logLabel: "" + renderer.windowNum
                        initialVertMin: windowRoot.fftVertMin
                        initialVertMax: windowRoot.fftVertMax
                        onVertRangeEdited: (vertMin, vertMax) => {
                            windowRoot.fftVertMin = vertMin
                            windowRoot.fftVertMax = vertMax
                        }
                    }
                }
            }

            VantrelWidgetHolder {
                id: tsGraphHolder
                objectName: "tsGraphHolder"

                readonly property real maxInput: 30
                property bool playing: true

                anchors.left: undefined
                anchors.right: undefined
                SplitView.fillHeight: true
                SplitView.minimumHeight: 200
                widgetLabel: qsTr("Time\nSeries")

                toolbarContent: [
                    VantrelLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Spacing")
                        horizontalAlignment: Text.AlignHCenter
                    },
                    IncDecStack {
                        objectName: "spacingStack"
                        anchors.verticalCenter: parent.verticalCenter
                        height: 40
                        increaseEnabled: !renderer.vertChannelSpacingAtMax
                        decreaseEnabled: !renderer.vertChannelSpacingAtMin
                        onIncrease: renderer.changeSpacing(true)
                        onDecrease: renderer.changeSpacing(false)
                    },
                    DividerSingle {},
                    ScalingControl {
                        objectName: "scalingControl"
                        anchors.verticalCenter: parent.verticalCenter
                        scalingModel: renderer.scalingModel
                    },
                    DividerDouble {},
                    VantrelLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Time Scale")
                        horizontalAlignment: Text.AlignHCenter
                    },
                    ArrowLeftRightStack {
                        id: timeScaleArrows
                        objectName: "timeScaleArrows"
                        anchors.verticalCenter: parent.verticalCenter
                        height: 20
                        leftEnabled: renderer.timeSpan > 1
                        rightEnabled: renderer.timeSpan < tsGraphHolder.maxInput
                        onLeftPress: {
                            const t = renderer.timeSpan
                            let f = Math.floor(t)
                            if (f === t && t > 1)
                                f -= 1
                            renderer.setTimeSpan(f)
                        }
                        onRightPress: {
                            const t = renderer.timeSpan
                            let c = Math.ceil(t)
                            if (c === t && t < tsGraphHolder.maxInput)
                                c += 1
                            renderer.setTimeSpan(c)
                        }
                    },
                    VantrelTextInput {
                        id: timeScalingInput
                        objectName: "timeScalingInput"

                        function showTimeSpan() {
                            displayText = "" + Math.round(renderer.timeSpan * 10) / 10
                        }

                        anchors.verticalCenter: parent.verticalCenter
                        width: 50
                        // The point is the separator whatever the locale: the value is
                        // read with parseFloat.
                        inputValidator: DoubleValidator {
                            bottom: 0.1
                            top: tsGraphHolder.maxInput
                            decimals: 1
                            notation: DoubleValidator.StandardNotation
                            locale: "C"
                        }
                        onUpdate: (s) => renderer.setTimeSpan(parseFloat(s))
                        Component.onCompleted: showTimeSpan()
                        Connections {
                            target: renderer
                            function onTimeSpanChanged() { timeScalingInput.showTimeSpan() }
                        }
                    },
                    VantrelLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("SEC\n/DIV")
                        horizontalAlignment: Text.AlignHCenter
                    },
                    DividerSingle {},
                    ToolbarIcon {
                        objectName: "axisIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        iconSource: "icons/ScalingIcon.svg"
                        iconColor: scalingLoader.active ? Colors.or_teal : "white"
                        onClicked: {
                            // A fresh dialog from the view's current state: the same source
                            // set again would keep the earlier initial values.
                            scalingLoader.source = ""
                            scalingLoader.setSource("AxisSettingsDialog.qml", {
                                verticalMajorGridEnable: renderer.vertMajorGridEnabled,
                                verticalMinorGridEnable: renderer.vertMinorGridEnabled,
                                horizontalMajorGridEnable: renderer.horzMajorGridEnabled,
                                horizontalMinorGridEnable: renderer.horzMinorGridEnabled,
                                allowIncreaseScale: !renderer.vertMajorGridSpacingAtMax,
                                allowDecreaseScale: !renderer.vertMajorGridSpacingAtMin
                            })
                            scalingLoader.active = true
                        }
                    },
                    ToolbarIcon {
                        objectName: "sweepIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        iconSource: "icons/SweepIcon.svg"
                        onClicked: renderer.toggleSweep()
                    },
                    DividerSingle {},
                    ToolbarIcon {
                        objectName: "pauseIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        iconSource: tsGraphHolder.playing ? "icons/PauseIcon.svg" : "icons/PlayIcon.svg"
                        onClicked: {
                            tsGraphHolder.playing = !tsGraphHolder.playing
                            renderer.togglePlay()
                        }
                    }
                ]

                Rectangle {
                    id: rendererHolder
                    objectName: "rendererHolder"
                    width: tsGraphHolder.contentWidth
                    height: tsGraphHolder.contentHeight
                    color: Colors.or_gray3

                    Rectangle {
                        id: channelLabels
                        objectName: "channelLabels"
                        anchors.left: parent.left
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        width: 150
                        color: Colors.or_gray3
                        clip: true

                        Repeater {
                            model: renderer.channelListModel
                            delegate: Item {
                                id: labelRow
                                required property string labelText
                                required property real offset
                                required property int sensorNum
                                required property string dcOffset

                                objectName: "channelLabel_" + labelText
                                anchors.right: parent.right
                                anchors.rightMargin: 5
                                width: nameText.implicitWidth
                                height: nameText.implicitHeight
                                y: offset - vbar.position * renderer.contentHeight - height / 2

                                Text {
                                    id: nameText
                                    objectName: "nameText"
                                    anchors.right: parent.right
                                    text: OutsideText.shown(labelRow.labelText, 64)
                                    textFormat: Text.PlainText
                                    font.family: "Montserrat"
                                    font.pixelSize: 14
                                }
                                Text {
                                    objectName: "dcOffsetText"
                                    anchors.right: parent.right
                                    anchors.top: nameText.bottom
                                    text: labelRow.dcOffset
                                    textFormat: Text.PlainText
                                    font.family: "Montserrat"
                                    font.pixelSize: 14
                                    visible: renderer.showDcOffsets
                                }
                                MouseArea {
                                    objectName: "labelMenuArea"
                                    anchors.fill: nameText
                                    enabled: labelRow.sensorNum > 0
                                    acceptedButtons: Qt.RightButton
                                    onClicked: (mouse) => {
                                        channelListHighlightMenu.sensor = labelRow.sensorNum
                                        channelListHighlightMenu.isBad =
                                            systemBackend.badSensors.isSensorMarkedAsBad(labelRow.sensorNum)
                                        channelListHighlightMenu.popup()
                                    }
                                }
                            }
                        }
                    }

                    GraphView {
                        id: renderer
                        objectName: "renderer"
                        anchors.left: parent.left
                        anchors.leftMargin: 150
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        viewSizeHeight: tsGraphHolder.contentHeight
                        scrollPosition: vbar.position
                        Component.onCompleted: init(windowRoot.sensorNumbers(windowRoot.sensorList))
                    }

                    ScrollBar {
                        id: vbar
                        objectName: "vbar"
                        orientation: Qt.Vertical
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        policy: renderer.contentHeight - renderer.height > 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                        size: renderer.contentHeight <= 0 ? 1 : Math.min(1, renderer.height / renderer.contentHeight)
                    }

                    WheelHandler {
                        objectName: "wheelHandler"
                        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                        onWheel: (event) => {
                            if (!(renderer.contentHeight > renderer.height))
                                return
                            const step = event.angleDelta.y / 120 * 0.15 * vbar.size
                            vbar.position = Math.min(Math.max(vbar.position - step, 0), 1 - vbar.size)
                        }
                    }
                }
            }
        }

        VantrelMenu {
            id: channelListHighlightMenu
            objectName: "channelListHighlightMenu"
            property int sensor: -1
            property bool isBad: false
            width: 150

            ChannelMenuItem {
                objectName: "channelMarkItem"
                text: (channelListHighlightMenu.isBad ? qsTr("Clear Bad [s") : qsTr("Mark as Bad [s"))
                      + channelListHighlightMenu.sensor + "]"
                onTriggered: systemBackend.badSensors.setSensorBad(channelListHighlightMenu.sensor,
                                                                   !channelListHighlightMenu.isBad)
            }
        }

        // Dialog slots: each fills the body; an open dialog takes every press over it.
        Loader {
            id: channelSelectLoader
            objectName: "channelSelectLoader"
            anchors.fill: parent
            active: false
            source: "ChannelSelect.qml"
            onLoaded: {
                item.availableChannels = renderer.availableChannels
                windowRoot.addLoader(channelSelectLoader)
            }
            onActiveChanged: if (!active) windowRoot.removeLoader(channelSelectLoader)
            Connections {
                target: channelSelectLoader.item
                ignoreUnknownSignals: true
                function onTitleBarPressed() { windowRoot.raiseToTop(channelSelectLoader) }
            }
        }

        Loader {
            id: filterSelectLoader
            objectName: "filterSelectLoader"
            anchors.fill: parent
            active: false
            source: "FilterSelect.qml"
            onLoaded: {
                item.graphView = renderer
                windowRoot.addLoader(filterSelectLoader)
            }
            onActiveChanged: if (!active) windowRoot.removeLoader(filterSelectLoader)
            Connections {
                target: filterSelectLoader.item
                ignoreUnknownSignals: true
                function onTitleBarPressed() { windowRoot.raiseToTop(filterSelectLoader) }
            }
        }

        Loader {
            id: denoiseLoader
            objectName: "denoiseLoader"
            anchors.fill: parent
            active: false
            source: "Denoise.qml"
            onLoaded: {
                item.backend = renderer
                windowRoot.addLoader(denoiseLoader)
            }
            onActiveChanged: if (!active) windowRoot.removeLoader(denoiseLoader)
            Connections {
                target: denoiseLoader.item
                ignoreUnknownSignals: true
                function onTitleBarPressed() { windowRoot.raiseToTop(denoiseLoader) }
            }
        }

        Loader {
            id: scalingLoader
            objectName: "scalingLoader"
            anchors.fill: parent
            active: false
            onLoaded: windowRoot.addLoader(scalingLoader)
            onActiveChanged: if (!active) windowRoot.removeLoader(scalingLoader)
            Connections {
                target: scalingLoader.item
                ignoreUnknownSignals: true
                function onTitleBarPressed() { windowRoot.raiseToTop(scalingLoader) }
                function onUpdateVerticalMajorGridEnable(ison) { renderer.setVertMajorGridEnable(ison) }
                function onUpdateVerticalMinorGridEnable(ison) { renderer.setVertMinorGridEnable(ison) }
                function onUpdateHorizontalMajorGridEnable(ison) { renderer.setHorzMajorGridEnable(ison) }
                function onUpdateHorizontalMinorGridEnable(ison) { renderer.setHorzMinorGridEnable(ison) }
                function onUpdateGraphScale(increase) { renderer.changeVertMajorGridSpacing(increase) }
            }
            Binding {
                target: scalingLoader.item
                property: "allowIncreaseScale"
                value: !renderer.vertMajorGridSpacingAtMax
                when: scalingLoader.status === Loader.Ready
            }
            Binding {
                target: scalingLoader.item
                property: "allowDecreaseScale"
                value: !renderer.vertMajorGridSpacingAtMin
                when: scalingLoader.status === Loader.Ready
            }
        }
    }
}
