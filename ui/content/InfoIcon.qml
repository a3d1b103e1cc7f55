import QtQuick
import QtQuick.Window

// Information icon: a click opens its tooltip window.
Item {
    id: infoIconRoot

    width: implicitWidth
    height: implicitHeight

    Image {
        id: infoIcon
        anchors.fill: parent
        source: "assets/InfoIcon.svg"
        fillMode: Image.PreserveAspectFit

        MouseArea {
            id: mouseArea
            anchors.fill: parent

            Connections {
                target: mouseArea
                function onClicked() { infoIconRoot.state = "ShowTooltip" }
            }

            Connections {
                target: mouseArea
                function onClicked() { console.log("clicked") }
            }
        }

        TooltipWindow {
            id: tooltipWindow
            width: 300
            height: 200
            minimumWidth: 300
            minimumHeight: 200
            maximumWidth: 1400
            maximumHeight: 600
            visible: false
            title: "Tooltip Title"
            modality: Qt.WindowModal
            // Modal for the window that shows the icon; it opens on that window's screen.
            transientParent: infoIconRoot.Window.window
            // Closing the window returns the icon to its base state, so the next
            // click shows the window again.
            onVisibleChanged: {
                if (!visible && infoIconRoot.state === "ShowTooltip")
                    infoIconRoot.state = ""
            }
        }
    }

    states: [
        State {
            name: "ShowTooltip"
            PropertyChanges { target: tooltipWindow; visible: true }
        }
    ]
}
