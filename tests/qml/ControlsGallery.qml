import QtQuick
import QtQuick.Controls
import CustomStyles
import "qrc:/orlentaworks/Backend/ui/content"
import "qrc:/orlentaworks/Backend/ui/content/components"

// Every control family side by side, in its states, for the gallery screenshot.
// The window is the stand-in main window, so the state buttons blink with its
// hand-ticked timer. Rows for palettes 1 and 2 are snapshots of the live row
// (the palette is one global mode), set by the test through `paletteSnapshots`.
StandInHost {
    id: applicationRoot

    property var scalingModel: null
    property var paletteSnapshots: ["", "", ""]

    readonly property alias navigationBar: navBar
    readonly property alias statusRow: liveStatusRow
    readonly property alias statusRowPalette1: snapshot1
    readonly property alias statusRowPalette2: snapshot2
    readonly property alias disabledField: disabledField
    readonly property alias openDropdown: openDropdown
    readonly property alias menu: galleryMenu
    readonly property alias tooltip: galleryTooltip
    readonly property alias modalHost: modalLoader

    width: 1920
    height: 1080
    title: "Vantrel controls"
    color: Colors.or_gray1

    StandInTheme { id: vantrelTheme }

    component Caption: Text {
        color: Colors.or_gray3
        font.family: "Montserrat"
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    ListModel {
        id: pages
        ListElement { displayStr: "Chassis"; selectVal: "CCChassis.qml" }
        ListElement { displayStr: "2D"; selectVal: "CCTwoDView.qml" }
    }

    // An epoch graph's range, as the time labels read it.
    QtObject {
        id: epochRange
        property real minTimeMs: -200
        property real maxTimeMs: 800
        signal rangeChanged()
    }

    // ---- header strip: logo, navigation, icon buttons ---------------------------------
    Rectangle {
        id: header
        width: parent.width
        height: 100
        color: "white"

        LogoComp {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
        }

        NavigationBar {
            id: navBar
            x: 420
            anchors.verticalCenter: parent.verticalCenter
            model: pages
            activeStr: "CCTwoDView.qml"
        }

        Row {
            x: 640
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            MainNavButton { displayText: "Current System Button"; width: 220 }
            MainNavButton { displayText: "Unchecked"; checked: false }
        }

        Row {
            x: 1180
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Repeater {
                model: [
                    { label: "Data Vis", icon: "icons/DataVisIcon.svg", state: "blue" },
                    { label: "Recorder", icon: "icons/RecordingSquareIcon.svg", state: "disabled" },
                    { label: "Settings", icon: "icons/SettingsGearIcon.svg", state: "blue" },
                    { label: "Green", icon: "icons/FolderIcon.svg", state: "green" },
                    { label: "Orange", icon: "icons/FolderIcon.svg", state: "orange" },
                    { label: "Red", icon: "icons/FolderIcon.svg", state: "red" },
                    { label: "Base", icon: "icons/FolderIcon.svg", state: "" },
                ]
                delegate: RolloverHighlight {
                    required property var modelData
                    implicitWidth: icon.implicitWidth
                    implicitHeight: icon.implicitHeight
                    IconButton {
                        id: icon
                        anchors.centerIn: parent
                        iconPath: modelData.icon
                        iconLabel: modelData.label
                        state: modelData.state
                        enableClickHandler: false
                    }
                }
            }
        }
    }

    // ---- text buttons -----------------------------------------------------------------
    Column {
        x: 20
        y: 120
        spacing: 10
        Caption { text: "SingleButton: base, blue, green, orange, disabled, bold, 70 x 34" }
        Row {
            spacing: 12
            SingleButton { displayText: "Base" }
            SingleButton { displayText: "Connect"; state: "blue" }
            SingleButton { displayText: "Green"; state: "green" }
            SingleButton { displayText: "Record"; state: "orange"; width: 150; height: 50; fontWeight: 700 }
            SingleButton { displayText: "Record"; state: "orange"; enabled: false; width: 150; height: 50 }
            SingleButton { displayText: "On/Off"; state: "blue"; width: 70; height: 34 }
        }
        Caption { text: "ModalButton: enabled, disabled, two lines; MainNavButton above" }
        Row {
            spacing: 12
            ModalButton { displayText: "Apply" }
            ModalButton { displayText: "Cancel"; enabled: false }
            ModalButton { displayText: "Update\nSystem" }
        }
    }

    // ---- state buttons, one row per palette -------------------------------------------
    Column {
        x: 20
        y: 330
        spacing: 8
        Caption { text: "StartupButton: initial, thinking (on), active, active, error, disabled; palettes 0, 1, 2" }
        Row {
            id: liveStatusRow
            spacing: 10
            StartupButton { width: 150; displayText: "Initial"; state: "initial" }
            StartupButton { width: 150; displayText: "Thinking"; state: "thinking"; buttonColor: Colors.statusBlue }
            StartupButton { width: 150; displayText: "Initialized"; state: "active"; buttonColor: Colors.statusBlue }
            StartupButton { width: 150; displayText: "Restarted"; state: "active"; buttonColor: Colors.statusGreen }
            StartupButton { width: 150; displayText: "Error"; state: "error" }
            StartupButton { width: 150; displayText: "Disabled"; state: "disabled" }
        }
        Image { id: snapshot1; source: applicationRoot.paletteSnapshots[1]; width: liveStatusRow.width; height: liveStatusRow.height }
        Image { id: snapshot2; source: applicationRoot.paletteSnapshots[2]; width: liveStatusRow.width; height: liveStatusRow.height }
    }

    // ---- steppers and framed icons ----------------------------------------------------
    Column {
        x: 20
        y: 520
        spacing: 10
        Caption { text: "Steppers: left-right (left off), up-down, plus-minus (minus off), buttons" }
        Row {
            spacing: 16
            ArrowLeftRightStack { height: 20 }
            ArrowLeftRightStack { height: 20; leftEnabled: false }
            ArrowUpDownStack { height: 40 }
            IncDecStack { height: 40 }
            IncDecStack { height: 40; decreaseEnabled: false }
            ArrowButton { rightArrow: false }
            ArrowUpDownButton { upArrow: false }
            IncDecButton {}
            IncDecButton { increase: false }
        }
        Caption { text: "IconButtonWithBorder (40, 30, 20, 12), ToolbarIcon, VantrelIcon" }
        Row {
            spacing: 16
            IconButtonWithBorder { iconPath: "icons/ConsoleIcon2.svg" }
            IconButtonWithBorder { iconPath: "icons/PowerIcon.svg"; iconHeight: 30 }
            IconButtonWithBorder { iconPath: "icons/ConsoleLargeIcon.svg"; iconHeight: 20 }
            IconButtonWithBorder { iconPath: "icons/CloseIcon.svg"; iconHeight: 12 }
            ToolbarIcon { iconSource: "qrc:/orlentaworks/Backend/ui/content/icons/FilterIcon.svg"; iconColor: "white" }
            ToolbarIcon { iconSource: "qrc:/orlentaworks/Backend/ui/content/icons/FFTIcon.svg"; iconColor: "white"; enabled: false }
            VantrelIcon { iconName: "LockIcon" }
            VantrelIcon { iconName: "CheckIcon"; state: "green" }
            VantrelIcon { iconName: "AlertIcon"; state: "red" }
            VantrelIcon { iconName: "LockIcon"; enabled: false }
        }
    }

    // ---- selectors --------------------------------------------------------------------
    Column {
        x: 20
        y: 740
        spacing: 30
        Caption { text: "Selectors: CheckSelect, DropdownMenuSelect (one open), VantrelCheckbox, VantrelSwitch" }
        Row {
            spacing: 20
            CheckSelect { height: 30; checked: true }
            CheckSelect { height: 30 }
            CheckSelect { height: 30; checked: true; enabled: false }
            CheckSelect { width: 70; height: 40; label: "Overwrite" }
            DropdownMenuSelect { width: 180; label: "Windowing"; model: ["Hann", "Hamming", "Blackman"] }
            DropdownMenuSelect { width: 180; label: "Disabled"; enabled: false }
            VantrelCheckbox { checked: true }
            VantrelCheckbox { }
            VantrelSwitch { checked: true }
            VantrelSwitch { }
        }
        Row {
            spacing: 20
            DropdownMenuSelect {
                id: openDropdown
                width: 200
                label: "Resolution"
                labelAlignment: "left"
                maxVisibleItems: 5
                model: ["0.1 Hz", "0.2 Hz", "0.5 Hz", "1 Hz", "2 Hz", "5 Hz", "10 Hz"]
                index: 2
            }
        }
    }

    // ---- text entry -------------------------------------------------------------------
    Column {
        x: 1000
        y: 140
        spacing: 30
        Caption { text: "VantrelTextInput: valid, invalid, disabled; VantrelComboBox; VantrelTagInput; ScalingControl" }
        Row {
            spacing: 16
            VantrelTextInput { label: "Subject"; displayText: "Smith" }
            VantrelTextInput { label: "Invalid"; displayText: "12ab"; markInvalid: true }
            VantrelTextInput { id: disabledField; label: "Disabled"; displayText: "fixed"; enabled: false }
            VantrelComboBox { label: "Task"; model: ["Video", "EO Resting", "eo"]; displayText: "EO Resting" }
        }
        Row {
            spacing: 16
            VantrelTagInput { width: 360; tags: ["AI1", "AI2", "Trig"] }
            Loader {
                active: applicationRoot.scalingModel !== null
                sourceComponent: ScalingControl { scalingModel: applicationRoot.scalingModel }
            }
        }
    }

    // ---- frames -----------------------------------------------------------------------
    Column {
        x: 1000
        y: 330
        spacing: 10
        Caption { text: "VantrelWidgetHolder with dividers; MovableModal; menu; tooltip; busy indicator; epoch labels" }
        Row {
            spacing: 20
            // The holder spans its parent's width.
            Item {
                width: 420
                height: 260
                VantrelWidgetHolder {
                    height: 260
                    widgetLabel: "Time Series"
                    toolbarContent: Row {
                        height: 50
                        spacing: 8
                        IncDecStack { height: 40; anchors.verticalCenter: parent.verticalCenter }
                        DividerSingle {}
                        ArrowLeftRightStack { height: 20; anchors.verticalCenter: parent.verticalCenter }
                        DividerDouble {}
                        CheckSelect { height: 30; anchors.verticalCenter: parent.verticalCenter }
                    }
                    Rectangle { width: 380; height: 120; color: Colors.or_darkblue }
                }
            }
            Item {
                width: 420
                height: 260
                Rectangle { anchors.fill: parent; color: Colors.or_gray3; opacity: 0.3 }
                Loader {
                    id: modalLoader
                    anchors.fill: parent
                    sourceComponent: MovableModal {
                        modalWidth: 360
                        modalHeight: 200
                        titlebarIcon: "icons/FilterIcon.svg"
                        modalTital: "Filter Selection"
                        Row {
                            anchors.centerIn: parent
                            spacing: 10
                            ModalButton { displayText: "Apply" }
                            ModalButton { displayText: "Cancel" }
                        }
                    }
                }
            }
        }
        Row {
            spacing: 40
            Item {
                width: 200
                height: 220
                Rectangle {
                    id: menuAnchor
                    width: 150
                    height: 26
                    radius: 6
                    color: Colors.or_darkblue
                    Text { anchors.centerIn: parent; text: "Menu"; color: "white"; font.family: "Montserrat" }
                }
                VantrelMenu {
                    id: galleryMenu
                    y: menuAnchor.height + 4
                    VantrelMenuItemBase { text: "Rename" }
                    VantrelMenuItemBase { text: "Disabled"; enabled: false }
                    VantrelMenuSeparator {}
                    VantrelMenuItemSensorSelect { text: "Sensor 12"; checkable: true; checked: true; extended: true; sensorColor: Colors.statusGreen; stateName: "OK" }
                }
            }
            Item {
                width: 200
                height: 120
                Rectangle {
                    id: tipAnchor
                    width: 120
                    height: 30
                    radius: 6
                    color: Colors.or_darkblue
                    Text { anchors.centerIn: parent; text: "Hover me"; color: "white"; font.family: "Montserrat" }
                    VantrelTooltip {
                        id: galleryTooltip
                        reference: tipAnchor
                        tooltipText: "Smart Helmet Required for 2D View"
                        timeoutInSec: 600
                    }
                }
            }
            WhiteBusyIndicator { running: false; visible: true }
            WhiteBusyIndicator { running: true; visible: true }
        }
        Caption { text: "EpochTimeAxisLabels, -200 ... 800 ms" }
        Rectangle {
            width: 800
            height: 30
            color: Colors.or_gray4
            EpochTimeAxisLabels {
                anchors.fill: parent
                epochGraph: epochRange
            }
        }
    }
}
