import QtQuick
import CustomStyles
import Backend

// Stand-in of the settings window: its frame, header and page keys.
Window {
    id: settingsRoot

    property string activeSection: "System"
    readonly property var sections: {
        if (systemBackend.guiMode === GuiModeClass.GUI_MODE_ANALYSIS)
            return ["Appearance", "About"]
        const keys = ["System", "Update", "LSL", "HPIConfig", "Trigger"]
        if (systemBackend.bidsFeatureEnabled)
            keys.push("StudyBuilder")
        return keys.concat(["Appearance", "About"])
    }

    // Selects the page of that key when the current mode offers it.
    function activateSection(section) {
        if (sections.indexOf(section) >= 0)
            activeSection = section
    }

    width: 770
    height: 760
    minimumWidth: 770
    maximumWidth: 770
    minimumHeight: 760
    maximumHeight: 760
    visible: true
    title: "Settings"
    color: Colors.or_gray2
    Component.onCompleted: activeSection = sections[0]

    onClosing: {
        settingsRoot.destroy()
        applicationRoot.settingsWindow = null
    }

    Connections {
        target: systemBackend
        function onGuiModeChanged() {
            if (systemBackend.guiMode === GuiModeClass.GUI_MODE_DISCONNECTED)
                settingsRoot.close()
        }
    }

    Rectangle {
        id: settingsHeader
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 80
        color: "white"

        LogoComp {
            objectName: "settingsLogo"
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Text {
        anchors.centerIn: parent
        text: "SettingsDialog: " + settingsRoot.activeSection
        color: "white"
        font.family: "Montserrat"
        font.pixelSize: 24
    }
}
