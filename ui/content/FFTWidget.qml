import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend
import "components"

// Spectrum pane: hands the host's engines to its graph and forwards the
// operator's acquisition settings to the host, display settings to the graph.
VantrelWidgetHolder {
    id: widgetHolderBase

    required property var fftSource
    required property var badSensors
    required property string logLabel

    readonly property bool allowSettingChanges: !isLiveHost || fftGraph.paused
    readonly property real defaultMaxFreqHz: 150
    property real initialVertMin: FFTDefaults.vertMin
    property real initialVertMax: FFTDefaults.vertMax

    readonly property bool isLiveHost: fftSource ? fftSource.isLiveFFT === true : false

    signal vertRangeEdited(real vertMin, real vertMax)

    widgetLabel: "FFT"
    alignBottom: true

    // Runs before the children go. The host may already be gone when its window
    // is torn down: it is called only while still set.
    Component.onDestruction: {
        if (fftSource && typeof fftSource.shutdownFFT === "function")
            fftSource.shutdownFFT()
        if (fftGraph)
            fftGraph.shutdown()
    }

    // ---- toolbar ---------------------------------------------------------------

    toolbarContent: [
        VantrelCheckbox {
            id: fftToolbarMedianToggle
            objectName: "fftToolbarMedianToggle"
            anchors.bottom: parent.bottom
            sideDimension: 30
            checked: fftGraph.showMedian
            onCheckedChanged: fftGraph.showMedian = checked
            ToolbarLabel { displayText: qsTr("Median") }
        },
        VantrelCheckbox {
            id: fftToolbarRmsToggle
            objectName: "fftToolbarRmsToggle"
            anchors.bottom: parent.bottom
            sideDimension: 30
            checked: fftGraph.rms
            onCheckedChanged: fftGraph.rms = checked ? 1 : 0
            ToolbarLabel { displayText: qsTr("RMS") }
        },
        DropdownMenuSelect {
            id: fftToolbarSpectrumSelect
            objectName: "fftToolbarSpectrumSelect"
            anchors.bottom: parent.bottom
            width: 100
            height: 30
            model: fftGraph.spectrumOptions
            index: fftGraph.spectrumSelected
            onCurrentTextChanged: {
                if (index >= 0)
                    fftGraph.spectrumSelected = index
            }
            ToolbarLabel { displayText: qsTr("Spectrum") }
        },
        DropdownMenuSelect {
            id: fftToolbarFreqResolutionSelect
            objectName: "fftToolbarFreqResolutionSelect"

            // Replacing the entries resets the current index; those passing
            // selections are not the operator's and are never sent.
            property bool rebuilding: true
            property int acceptedIndex: 2

            function rebuild() {
                rebuilding = true
                model = fftGraph.freqResolutions
                index = 2
                rebuilding = false
                acceptedIndex = -1
                send()
            }
            function send() {
                if (rebuilding || index < 0 || index === acceptedIndex || !widgetHolderBase.fftSource)
                    return
                const ok = widgetHolderBase.fftSource.setFFTWindowSize(fftGraph.getWindowSize(index))
                if (ok === false) {
                    // The host kept its settings: show them again once the
                    // drop-down has finished its own change; set from inside it,
                    // the index moves back but the shown text stays the refused one.
                    const kept = acceptedIndex
                    rebuilding = true
                    Qt.callLater(() => {
                        index = kept
                        rebuilding = false
                    })
                } else {
                    acceptedIndex = index
                }
            }

            anchors.bottom: parent.bottom
            width: 100
            height: 30
            enabled: widgetHolderBase.allowSettingChanges
            onCurrentTextChanged: send()
            Component.onCompleted: rebuild()
            ToolbarLabel { displayText: qsTr("Δf [Hz]") }
        },
        VantrelTextInput {
            id: fftToolbarAveragesInput
            objectName: "fftToolbarAveragesInput"

            property string acceptedText: "10"

            anchors.bottom: parent.bottom
            width: 100
            height: 30
            visible: widgetHolderBase.isLiveHost
            enabled: widgetHolderBase.allowSettingChanges
            displayText: "10"
            inputValidator: IntValidator { bottom: 1; top: 1000 }
            onUpdate: (s) => {
                if (!widgetHolderBase.fftSource)
                    return
                const ok = widgetHolderBase.fftSource.setFFTNumAverages(parseInt(s, 10))
                if (ok === false)
                    displayText = acceptedText
                else
                    acceptedText = s
            }
            ToolbarLabel { displayText: qsTr("# Averages") }
        },
        DropdownMenuSelect {
            id: fftToolbarWindowingSelect
            objectName: "fftToolbarWindowingSelect"
            anchors.bottom: parent.bottom
            width: 150
            height: 30
            enabled: widgetHolderBase.allowSettingChanges
            model: fftGraph.windowingOptions
            index: 0
            onCurrentTextChanged: {
                if (index >= 0 && widgetHolderBase.fftSource)
                    widgetHolderBase.fftSource.setFFTWindowing(index)
            }
            ToolbarLabel { displayText: qsTr("Windowing") }
        },
        DividerSingle {},
        DropdownMenuSelect {
            id: fftToolbarHorzAxisSelect
            objectName: "fftToolbarHorzAxisSelect"
            anchors.bottom: parent.bottom
            width: 70
            height: 30
            model: ["Log", "Lin"]
            index: 1
            onCurrentTextChanged: fftGraph.horzLog = (displayText === "Log")
            ToolbarLabel { displayText: qsTr("Horz") }
        },
        DropdownMenuSelect {
            id: fftToolbarVertAxisSelect
            objectName: "fftToolbarVertAxisSelect"
            anchors.bottom: parent.bottom
            width: 70
            height: 30
            model: ["Log", "Lin"]
            index: 0
            onCurrentTextChanged: fftGraph.vertLog = (displayText === "Log")
            ToolbarLabel { displayText: qsTr("Vert") }
        },
        Row {
            anchors.bottom: parent.bottom
            spacing: 5
            visible: widgetHolderBase.isLiveHost
            height: 35
            DividerSingle {}
            ToolbarIcon {
                id: fftToolbarPlayPause
                objectName: "fftToolbarPlayPause"
                iconSize: 35
                iconSource: fftGraph.paused ? "icons/PlayIcon.svg" : "icons/PauseIcon.svg"
                onClicked: fftGraph.paused = !fftGraph.paused
            }
        }
    ]

    // ---- content ---------------------------------------------------------------

    Item {
        id: fftToolbarItem
        objectName: "fftToolbarItem"
        width: widgetHolderBase.contentWidth
        height: widgetHolderBase.contentHeight

        function loadFFTChannels() {
            const source = widgetHolderBase.fftSource
            if (!source)
                return
            fftGraph.postCommand(FFTGraphCommandClass.FFT_SET_CHANNELS, [source.getFFTChannels()])
            source.prepareFFT()
        }

        Component.onCompleted: {
            const source = widgetHolderBase.fftSource
            if (!source)
                return
            fftGraph.postCommand(FFTGraphCommandClass.FFT_SET_SAMPLING_FREQUENCY, [source.getSamplingFrequency()])
            loadFFTChannels()
        }

        Connections {
            target: widgetHolderBase.fftSource
            ignoreUnknownSignals: true
            function onNewFFTConfig(index, fft) {
                fftGraph.addNewFFT(index, fft)
            }
            function onFftChannelNamesChanged() {
                fftGraph.postCommand(FFTGraphCommandClass.FFT_UPDATE_CHANNEL_NAMES,
                                     [widgetHolderBase.fftSource.fftChannelNames()])
            }
            function onActiveChannelsChanged() {
                fftGraph.resetFFT()
                fftToolbarItem.loadFFTChannels()
            }
        }

        Item {
            id: rangeSliderHolder
            objectName: "rangeSliderHolder"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 30

            RangeSlider {
                id: fftHorzRange
                objectName: "fftHorzRange"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: fftGraph.width
                from: 0
                to: 100
                first.value: 0
                second.value: Math.min(100, widgetHolderBase.defaultMaxFreqHz / fftGraph.maxFrequency * 100)
                first.onValueChanged: fftGraph.minRange = first.value / 100
                second.onValueChanged: fftGraph.maxRange = second.value / 100

                function handleText(value) {
                    return Math.round(value / 100 * fftGraph.maxFrequency) + "Hz"
                }

                background: Rectangle {
                    x: fftHorzRange.leftPadding
                    y: fftHorzRange.topPadding + fftHorzRange.availableHeight / 2 - height / 2
                    implicitWidth: 200
                    implicitHeight: 3
                    width: fftHorzRange.availableWidth
                    height: implicitHeight
                    radius: height / 2
                    color: Colors.or_gray3

                    Rectangle {
                        x: fftHorzRange.first.visualPosition * parent.width
                        width: (fftHorzRange.second.visualPosition - fftHorzRange.first.visualPosition) * parent.width
                        height: parent.height
                        radius: height / 2
                        color: Colors.or_blue
                    }
                }

                first.handle: Rectangle {
                    objectName: "firstHandle"
                    x: fftHorzRange.leftPadding + fftHorzRange.first.visualPosition * (fftHorzRange.availableWidth - width)
                    y: fftHorzRange.topPadding + fftHorzRange.availableHeight / 2 - height / 2
                    z: 10
                    width: 8
                    height: 22
                    radius: 4
                    border.color: "#bdbebf"
                    color: fftHorzRange.first.pressed ? Colors.or_darkblue : Colors.or_gray3

                    ToolTip {
                        objectName: "firstHandleTip"
                        visible: fftHorzRange.first.pressed || rangeScroll.pressed
                        text: fftHorzRange.handleText(fftHorzRange.first.value)
                    }
                }

                second.handle: Rectangle {
                    objectName: "secondHandle"
                    x: fftHorzRange.leftPadding + fftHorzRange.second.visualPosition * (fftHorzRange.availableWidth - width)
                    y: fftHorzRange.topPadding + fftHorzRange.availableHeight / 2 - height / 2
                    z: 10
                    width: 8
                    height: 22
                    radius: 4
                    border.color: "#bdbebf"
                    color: fftHorzRange.second.pressed ? Colors.or_darkblue : Colors.or_gray3

                    ToolTip {
                        objectName: "secondHandleTip"
                        visible: fftHorzRange.second.pressed || rangeScroll.pressed
                        text: fftHorzRange.handleText(fftHorzRange.second.value)
                    }
                }

            }

            MouseArea {
                id: rangeScroll
                objectName: "rangeScroll"

                property real dx: 0

                // Moves the band by a pointer step, keeping its width at either end.
                function dragTo(x) {
                    const s = fftHorzRange
                    let d = (x - dx) / s.width * (s.to - s.from)
                    if (s.first.value + d < s.from)
                        d = s.from - s.first.value
                    if (s.second.value + d > s.to)
                        d = s.to - s.second.value
                    const lo = s.first.value + d
                    const hi = s.second.value + d
                    // Order the writes so the first handle never passes the second.
                    if (d > 0) {
                        s.second.value = hi
                        s.first.value = lo
                    } else {
                        s.first.value = lo
                        s.second.value = hi
                    }
                    dx = x
                }

                // Between the handles (8 x 22), from the same positions as theirs.
                readonly property real travel: fftHorzRange.availableWidth - 8
                readonly property real startX: fftHorzRange.x + fftHorzRange.leftPadding

                x: startX + fftHorzRange.first.visualPosition * travel + 8
                width: Math.max(0, startX + fftHorzRange.second.visualPosition * travel - x)
                height: 22
                y: (parent.height - height) / 2
                onPressed: (mouse) => { dx = mouse.x }
                onPositionChanged: (mouse) => dragTo(mouse.x)
            }
        }

        Rectangle {
            id: graphBackground
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: rangeSliderHolder.top
            color: Colors.or_gray3

            FFTGraph {
                id: fftGraph
                objectName: "fftGraph"

                readonly property real minFreq: Math.max(minRange * maxFrequency, firstBinFreq)
                readonly property real maxFreq: maxRange * maxFrequency

                z: 1
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.leftMargin: 150
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 20

                logLabel: widgetHolderBase.logLabel
                paused: widgetHolderBase.isLiveHost
                minVertVal: widgetHolderBase.initialVertMin
                maxVertVal: widgetHolderBase.initialVertMax

                onReadyForData: (index) => {
                    if (widgetHolderBase.fftSource)
                        widgetHolderBase.fftSource.loadFFT(index)
                }
                onFreqResolutionsChanged: fftToolbarFreqResolutionSelect.rebuild()
                onHorzLogChanged: horzLabelHolder.updateTicks()
                onMinFreqChanged: horzLabelHolder.updateTicks()
                onMaxFreqChanged: horzLabelHolder.updateTicks()
                onVertLogChanged: vertLabelHolder.updateVertTicks()
                onMinVertValChanged: vertLabelHolder.updateVertTicks()
                onMaxVertValChanged: vertLabelHolder.updateVertTicks()
                onWidthChanged: {
                    horzLabelHolder.updateTicks()
                    redrawCurrentFrame()
                }
                onHeightChanged: {
                    vertLabelHolder.updateVertTicks()
                    redrawCurrentFrame()
                }
                Component.onCompleted: {
                    horzLabelHolder.updateTicks()
                    vertLabelHolder.updateVertTicks()
                }

                MouseArea {
                    id: fftHoverArea
                    objectName: "fftHoverArea"
                    anchors.fill: parent
                    enabled: fftGraph.fftAvailable
                    hoverEnabled: true
                    acceptedButtons: Qt.RightButton

                    onPositionChanged: (mouse) => {
                        const result = fftGraph.setHoverPosition(Qt.point(mouse.x, mouse.y))
                        highlightLabelHolder.visible = result.found === true
                        if (result.found) {
                            fftHighlightMenu.sensor = result.sensorNum
                            highlightValues.updateLabels(result.channel, result.freq, result.amp)
                            highlightLabelHolder.x = mouse.x + 15
                            highlightLabelHolder.y = mouse.y - 30
                        }
                    }
                    onExited: {
                        highlightLabelHolder.visible = false
                        fftGraph.highlightIndex = -1
                    }
                    onClicked: (mouse) => {
                        // Sensor 0 and the median curve (-1) name no sensor to mark.
                        if (highlightLabelHolder.visible && fftHighlightMenu.sensor > 0)
                            fftHighlightMenu.popup(fftHoverArea, mouse.x, mouse.y)
                    }
                }

                Rectangle {
                    id: highlightLabelHolder
                    objectName: "highlightLabelHolder"
                    visible: false
                    z: 20
                    width: highlightValues.width + 20
                    height: highlightValues.height + 20
                    color: Colors.or_gray2
                    radius: 6
                    border.color: "#ffffff"

                    Column {
                        id: highlightValues
                        objectName: "highlightValues"
                        anchors.centerIn: parent
                        spacing: 5

                        function updateLabels(name, freq, amp) {
                            highlightLabel.text = OutsideText.shown(name, 64)
                            highlightXLabel.text = "X: " + Number(freq).toFixed(1) + " Hz"
                            highlightYLabel.text = "Y: " + Number(amp).toExponential(3)
                            const sensor = fftHighlightMenu.sensor
                            const bad = widgetHolderBase.badSensors && sensor > 0
                                        && widgetHolderBase.badSensors.isSensorMarkedAsBad(sensor)
                            highlightMarkedAsBadLabel.text = bad ? "S" + sensor + qsTr(" marked as bad") : ""
                        }

                        Text {
                            id: highlightLabel
                            objectName: "highlightLabel"
                            anchors.horizontalCenter: parent.horizontalCenter
                            textFormat: Text.PlainText
                            color: "white"
                            font: vantrelTheme.size12Label
                        }
                        Rectangle {
                            id: highlightDivider
                            anchors.horizontalCenter: parent.horizontalCenter
                            height: 1
                            width: Math.max(70, highlightLabel.implicitWidth, highlightMarkedAsBadLabel.implicitWidth,
                                            highlightXLabel.implicitWidth, highlightYLabel.implicitWidth)
                            color: Colors.or_gray3
                        }
                        Text {
                            id: highlightMarkedAsBadLabel
                            objectName: "highlightMarkedAsBadLabel"
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: text !== ""
                            textFormat: Text.PlainText
                            color: "white"
                            font: vantrelTheme.size12Font
                        }
                        Text {
                            id: highlightXLabel
                            objectName: "highlightXLabel"
                            anchors.horizontalCenter: parent.horizontalCenter
                            textFormat: Text.PlainText
                            color: "White"
                            font: vantrelTheme.size12Font
                        }
                        Text {
                            id: highlightYLabel
                            objectName: "highlightYLabel"
                            anchors.horizontalCenter: parent.horizontalCenter
                            textFormat: Text.PlainText
                            color: "White"
                            font: vantrelTheme.size12Font
                        }
                    }
                }
            }

            VantrelMenu {
                id: fftHighlightMenu
                objectName: "fftHighlightMenu"
                property int sensor: -1
                width: 150

                FFTMenuItem {
                    objectName: "fftMarkBadItem"
                    text: qsTr("Mark as Bad [S") + fftHighlightMenu.sensor + "]"
                    onTriggered: {
                        if (widgetHolderBase.badSensors)
                            widgetHolderBase.badSensors.setSensorBad(fftHighlightMenu.sensor, true)
                    }
                }
            }

            // Frequency labels under the graph, on the graph's own vertical grid lines.
            Item {
                id: horzLabelHolder
                objectName: "horzLabelHolder"
                anchors.left: fftGraph.left
                anchors.right: fftGraph.right
                anchors.top: fftGraph.bottom
                height: 20

                function freqToX(freq) {
                    const lo0 = fftGraph.minFreq
                    const hi0 = fftGraph.maxFreq
                    if (fftGraph.horzLog) {
                        const lo = Math.log(lo0 + 1)
                        const hi = Math.log(hi0 + 1)
                        const v = Math.log(freq + 1)
                        let d = hi - lo
                        if (d === 0)
                            d = 1
                        return (v - lo) / d * fftGraph.width
                    }
                    return (freq - lo0) / (hi0 - lo0) * fftGraph.width
                }

                function addTick(freq, isMajor) {
                    const x = freqToX(freq)
                    let text
                    if (fftGraph.horzLog) {
                        const l = Math.log10(freq)
                        if (Math.abs(l - Math.round(l)) < 0.0001)
                            text = "10<sup>" + Math.round(l) + "</sup>"
                        else if (freq >= 1000)
                            text = (freq / 1000).toFixed(1).replace(".0", "") + "k"
                        else
                            text = freq.toFixed(0)
                    } else if (freq >= 1000) {
                        const k = freq / 1000
                        text = (Number.isInteger(k) ? k.toFixed(0) : k.toFixed(1)) + "k"
                    } else {
                        text = freq.toFixed(0)
                    }
                    tickModel.append({ xPos: x, labelText: text })
                }

                function generateLogTicks() {
                    const minF = fftGraph.minFreq
                    const maxF = fftGraph.maxFreq
                    const startPow = Math.floor(Math.log10(Math.max(1, minF)))
                    const endPow = Math.ceil(Math.log10(maxF))
                    if (!isFinite(startPow) || !isFinite(endPow))
                        return
                    let added = false
                    for (let p = startPow; p <= endPow; ++p) {
                        const f = Math.pow(10, p)
                        if (minF <= f && f <= maxF) {
                            addTick(f, true)
                            added = true
                        }
                    }
                    if (added)
                        return
                    for (let p = startPow; p <= endPow; ++p) {
                        const f = Math.pow(10, p)
                        for (const m of [2, 5]) {
                            const s = f * m
                            if (minF <= s && s <= maxF && Math.abs(freqToX(s) - freqToX(f)) > 40)
                                addTick(s, false)
                        }
                    }
                }

                function generateLinearTicks() {
                    const minF = fftGraph.minFreq
                    const maxF = fftGraph.maxFreq
                    const range = maxF - minF
                    const idealCount = Math.max(2, fftGraph.width / 100)
                    const rawStep = range / idealCount
                    const magnitude = Math.pow(10, Math.floor(Math.log10(rawStep)))
                    const residual = rawStep / magnitude
                    let step
                    if (residual > 5)
                        step = 10 * magnitude
                    else if (residual > 2)
                        step = 5 * magnitude
                    else if (residual > 1)
                        step = 2 * magnitude
                    else
                        step = magnitude
                    if (!(step > 0) || !isFinite(step))
                        return
                    for (let f = Math.ceil(minF / step) * step; f <= maxF; f += step)
                        addTick(f, true)
                }

                function updateTicks() {
                    tickModel.clear()
                    if (fftGraph.horzLog)
                        generateLogTicks()
                    else
                        generateLinearTicks()
                }

                ListModel { id: tickModel }

                Repeater {
                    model: tickModel
                    VantrelLabel {
                        x: model.xPos - width / 2
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.labelText
                        textFormat: Text.RichText
                        color: Colors.or_gray2
                        font.pixelSize: 12
                    }
                }
            }

            // Legend and the two vertical range fields, once spectra have arrived.
            Item {
                id: legendHolder
                objectName: "legendHolder"
                x: 5
                y: 5
                width: 100
                height: fftGraph.y + fftGraph.height - y
                visible: fftGraph.fftAvailable

                // Only finite values that the graph can hold are bounds; anything else
                // would stall the tick loops or break the mapping.
                function parseBound(text) {
                    const val = parseFloat(text)
                    return (isFinite(val) && Math.abs(val) < 3.4e38) ? val : NaN
                }

                FFTMinMaxTextField {
                    id: maxValVertEntry
                    objectName: "maxValVertEntry"
                    anchors.top: parent.top
                    anchors.left: parent.left
                    text: fftGraph.maxVertVal.toExponential(2)
                    onEditingFinished: {
                        const val = legendHolder.parseBound(text)
                        if (!isNaN(val) && val > fftGraph.minVertVal) {
                            fftGraph.maxVertVal = val
                            widgetHolderBase.vertRangeEdited(fftGraph.minVertVal, val)
                        }
                        text = Qt.binding(() => fftGraph.maxVertVal.toExponential(2))
                    }
                }

                FFTMinMaxTextField {
                    id: minValVertEntry
                    objectName: "minValVertEntry"
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    text: fftGraph.minVertVal.toExponential(2)
                    onEditingFinished: {
                        const val = legendHolder.parseBound(text)
                        if (!isNaN(val) && val < fftGraph.maxVertVal) {
                            fftGraph.minVertVal = val
                            widgetHolderBase.vertRangeEdited(val, fftGraph.maxVertVal)
                        }
                        text = Qt.binding(() => fftGraph.minVertVal.toExponential(2))
                    }
                }

                Rectangle {
                    anchors.top: maxValVertEntry.bottom
                    anchors.topMargin: 5
                    anchors.bottom: minValVertEntry.top
                    anchors.bottomMargin: 5
                    anchors.left: maxValVertEntry.left
                    width: 150
                    color: "transparent"
                    clip: true

                    ListView {
                        id: legendListview
                        objectName: "legendListview"

                        readonly property var lineColors: ["#17BECF", "#D64D99", "#55A342", "#FF9329",
                                                           "#9467BD", "#8C564B", "#828217", "#1F77B4"]

                        width: 75
                        height: parent.height
                        model: fftGraph.channelNames

                        delegate: Rectangle {
                            id: labelContainer
                            objectName: "labelContainer" + idx

                            property int idx: index

                            z: 5
                            clip: true
                            height: labelText.implicitHeight
                            width: labelMouseArea.containsMouse ? labelText.implicitWidth : legendListview.width
                            color: (labelMouseArea.containsMouse && fftGraph.highlightIndex === -1)
                                   || idx === fftGraph.highlightIndex ? Colors.or_gray4 : Colors.or_gray3

                            Text {
                                id: labelText
                                objectName: "labelText"
                                anchors.fill: parent
                                padding: 5
                                text: OutsideText.shown(modelData, 64)
                                textFormat: Text.PlainText
                                color: legendListview.lineColors[labelContainer.idx % 8]
                                font.family: "Montserrat"
                                font.pixelSize: 12
                                font.bold: labelMouseArea.containsMouse
                            }

                            MouseArea {
                                id: labelMouseArea
                                objectName: "labelMouseArea"
                                anchors.fill: parent
                                hoverEnabled: true
                                acceptedButtons: Qt.LeftButton | Qt.RightButton
                                onEntered: fftGraph.highlightIndex = labelContainer.idx
                                onExited: {
                                    if (fftGraph.highlightIndex === labelContainer.idx)
                                        fftGraph.highlightIndex = -1
                                }
                                onClicked: (mouse) => {
                                    if (mouse.button === Qt.LeftButton) {
                                        if (!fftGraph.holdHighlight)
                                            fftGraph.holdHighlight = true
                                        else if (fftGraph.highlightIndex === labelContainer.idx)
                                            fftGraph.holdHighlight = false
                                    } else {
                                        fftGraph.holdHighlight = false
                                        if (fftGraph.highlightIndex !== labelContainer.idx)
                                            fftGraph.highlightIndex = labelContainer.idx
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Power-of-ten labels beside the graph, on its horizontal grid lines.
            Item {
                id: vertLabelHolder
                objectName: "vertLabelHolder"
                anchors.left: legendHolder.right
                anchors.right: fftGraph.left
                y: fftGraph.y
                height: fftGraph.height

                function ampToY(amp, height) {
                    if (height <= 0)
                        return 0
                    const eps = 1e-25
                    const minV = fftGraph.minVertVal
                    const maxV = fftGraph.maxVertVal
                    let n = 0
                    if (fftGraph.vertLog) {
                        const a = Math.max(amp, minV)
                        const lo = Math.log(minV)
                        const hi = Math.log(maxV)
                        if (Math.abs(hi - lo) > eps)
                            n = (Math.log(a) - lo) / (hi - lo)
                    } else if (Math.abs(maxV - minV) > eps) {
                        n = (amp - minV) / (maxV - minV)
                    }
                    if (!isFinite(n))
                        n = 0
                    n = Math.min(1, Math.max(0, n))
                    return (1 - n) * height
                }

                function updateVertTicks() {
                    vertTickModel.clear()
                    const minV = fftGraph.minVertVal
                    const maxV = fftGraph.maxVertVal
                    const safeMin = Math.max(minV, 1e-30)
                    const safeMax = Math.max(maxV, 1e-29)
                    const startExp = Math.floor(Math.log10(safeMin))
                    const endExp = Math.ceil(Math.log10(safeMax))
                    if (!isFinite(startExp) || !isFinite(endExp))
                        return
                    for (let e = startExp; e <= endExp; ++e) {
                        const amp = Math.pow(10, e)
                        if (amp > minV && amp < maxV)
                            vertTickModel.append({ yPos: ampToY(amp, fftGraph.height), labelText: "1e" + e })
                    }
                }

                ListModel { id: vertTickModel }

                Repeater {
                    model: vertTickModel
                    VantrelLabel {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: model.yPos - height / 2
                        visible: y > 0 && y + height < vertLabelHolder.height
                        text: model.labelText
                        textFormat: Text.RichText
                        color: Colors.or_gray2
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    component FFTMinMaxTextField: TextField {
        width: 75
        font.family: "Montserrat"
        font.pixelSize: 14
        color: "white"
        background: Rectangle {
            color: Colors.or_darkblue
            radius: 3
        }
    }

    component FFTMenuItem: VantrelMenuItemBase {
        id: fftMenuItem
        implicitWidth: 60
        implicitHeight: 30
        font.family: "Montserrat"
        font.pixelSize: 14
        contentItem: Text {
            text: fftMenuItem.text
            font: fftMenuItem.font
            textFormat: Text.PlainText
            opacity: fftMenuItem.enabled ? 1.0 : 0.3
            color: fftMenuItem.highlighted ? Colors.or_gray3 : Colors.or_darkblue
            verticalAlignment: Text.AlignVCenter
        }
    }
}
