import QtQuick

// Control-centre page of the 3D sensor view.
Item {
    id: ccThreeDViewRoot

    anchors.fill: parent

    ThreeDView {
        id: threeDView
        anchors.fill: parent
        backend: systemBackend
    }

    Component.onCompleted: console.log("CCThreeDView loaded")
}
