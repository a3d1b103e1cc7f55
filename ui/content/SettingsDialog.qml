import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend
import "components"

// The settings window: a page selector on the left, the chosen page on the right.
// Pages act on the backend themselves; the window holds no settings.
Window {
    id: window

    readonly property int windowWidth: 770
    readonly property int windowHeight: 760
    readonly property bool analysisMode: systemBackend.guiMode === GuiModeClass.GUI_MODE_ANALYSIS
    readonly property var allSettings: [
        { name: "System", file: "System", system: true },
        { name: "Update", file: "Update", system: true },
        { name: "LSL", file: "LSL", system: true },
        { name: "HPI Config", file: "HPIConfig", system: true },
        { name: "Trigger Config", file: "Trigger", system: true },
        { name: "Study Builder", file: "StudyBuilder", system: true, bids: true },
        { name: "Appearance", file: "Appearance", system: true, analysis: true },
        { name: "About", file: "About", system: true, analysis: true }
    ]
    readonly property var visibleSettings: {
        const bids = systemBackend.bidsFeatureEnabled === true
        const analysis = analysisMode
        return allSettings.filter(function (entry) {
            if (entry.bids === true && !bids)
                return false
            return analysis ? entry.analysis === true : entry.system === true
        })
    }
    property string fileSelected: "System"
    // The page key under the name the shell's tests know.
    readonly property string activeSection: fileSelected
    readonly property Item pageItem: pageLoader.item

    function offers(key) {
        for (let i = 0; i < visibleSettings.length; ++i)
            if (visibleSettings[i].file === key)
                return true
        return false
    }

    function activateSection(section) {
        if (offers(section))
            fileSelected = section
    }

    function checkSelection() {
        if (!offers(fileSelected) && visibleSettings.length > 0)
            fileSelected = visibleSettings[0].file
    }

    width: windowWidth
    height: windowHeight
    minimumWidth: windowWidth
    maximumWidth: windowWidth
    minimumHeight: windowHeight
    maximumHeight: windowHeight
    flags: Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    visible: true
    title: "Settings"
    color: Colors.or_gray1

    Component.onCompleted: checkSelection()
    onVisibleSettingsChanged: checkSelection()

    onClosing: {
        // Deferred: a page's own button may be what closes the window.
        window.destroy()
        if (applicationRoot.settingsWindow === window)
            applicationRoot.settingsWindow = null
    }

    Connections {
        target: systemBackend
        function onGuiModeChanged() {
            if (systemBackend.guiMode === GuiModeClass.GUI_MODE_DISCONNECTED)
                window.close()
        }
    }

    Rectangle {
        id: header
        objectName: "settingsHeader"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 80
        color: "white"

        LogoComp {
            id: settingsLogo
            objectName: "settingsLogo"
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
        }

        VantrelLabel {
            objectName: "settingsSystemName"
            anchors.left: settingsLogo.right
            anchors.leftMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: OutsideText.shown(systemBackend.connectedSystemName)
            font.pixelSize: 20
            font.bold: true
            color: Colors.or_darkblue
        }
    }

    Rectangle {
        id: body
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: Colors.or_gray1

        Item {
            id: selector
            objectName: "settingsSelector"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            width: 210

            Column {
                anchors.top: parent.top
                anchors.topMargin: 20
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 10
                anchors.rightMargin: 10

                Repeater {
                    model: window.visibleSettings
                    delegate: Rectangle {
                        id: selectorRow
                        required property var modelData
                        readonly property bool selected: modelData.file === window.fileSelected
                        objectName: "selectorRow_" + modelData.file
                        width: parent.width
                        height: 40
                        radius: 6
                        color: rowArea.containsMouse ? Colors.or_darkblue : Colors.or_gray1

                        Text {
                            objectName: "selectorLabel"
                            anchors.left: parent.left
                            anchors.leftMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: selectorRow.modelData.name
                            font.family: "Montserrat"
                            font.pixelSize: 16
                            font.bold: true
                            color: selectorRow.selected ? Colors.or_teal : "white"
                        }

                        MouseArea {
                            id: rowArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: window.fileSelected = selectorRow.modelData.file
                        }
                    }
                }
            }
        }

        Rectangle {
            anchors.left: selector.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 1
            color: Colors.or_gray3
            opacity: 0.2
        }

        ScrollView {
            id: pageArea
            objectName: "settingsPageArea"

            readonly property bool overflowing: contentHeight > height

            anchors.left: selector.right
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            clip: true
            contentWidth: availableWidth
            contentHeight: pageLoader.item ? pageLoader.item.height : 0
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ScrollBar.vertical.policy: overflowing ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

            Item {
                width: pageArea.availableWidth
                height: pageLoader.item ? pageLoader.item.height : 0

                Loader {
                    id: pageLoader
                    objectName: "settingsPageLoader"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: pageArea.width - 20
                    asynchronous: false
                    source: "settingframes/SettingsFrame" + window.fileSelected + ".qml"
                }
            }
        }
    }
}
