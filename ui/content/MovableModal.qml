import QtQuick
import CustomStyles

// A dialog frame inside its host area; always the item of a Loader, which the
// close button deactivates.
Item {
    id: movableModalRoot

    property string titlebarIcon: ""
    property string modalTital: "Untitled Modal"
    default property alias content: modalContent.data
    property alias closeEnabled: titlebar.closeEnabled
    property alias modalHeight: movableModal.height
    property alias modalWidth: movableModal.width
    property bool blockMouseEvents: true

    signal titleBarPressed()

    anchors.fill: parent

    // Keeps every press away from what lies beneath, flickables included. It takes
    // no wheel, so turns outside the frame still reach the host.
    MouseArea {
        anchors.fill: parent
        enabled: movableModalRoot.blockMouseEvents
        acceptedButtons: Qt.AllButtons
        propagateComposedEvents: false
        preventStealing: true
        hoverEnabled: true
        onPressed: (mouse) => { mouse.accepted = true }
    }

    Modal {
        id: movableModal

        property bool isModalMoving: false

        width: 700
        height: 520
        // The centre for the current sizes. Both coordinates bind to it, so any
        // change of the host's or the frame's size puts the frame back in the
        // middle; the title bar's drag moves it without removing the bindings.
        readonly property point centredPosition: Qt.point((movableModalRoot.width - width) / 2,
                                                          (movableModalRoot.height - height) / 2)

        x: centredPosition.x
        y: centredPosition.y
        opacity: isModalMoving ? 0.8 : 1.0

        MouseArea {
            id: eventBlocker
            anchors.fill: parent
            propagateComposedEvents: false
            onWheel: (wheel) => { wheel.accepted = true }
        }

        ModalTitlebar {
            id: titlebar
            modalIcon: movableModalRoot.titlebarIcon
            title: qsTr(movableModalRoot.modalTital)
            onClosePressed: {
                const host = movableModalRoot.parent
                if (host && host.active !== undefined)
                    host.active = false
            }
            onModalMoving: (isMoving) => { movableModal.isModalMoving = isMoving }
            onPressed: movableModalRoot.titleBarPressed()
        }

        Item {
            id: modalContent
            anchors.top: titlebar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
    }
}
