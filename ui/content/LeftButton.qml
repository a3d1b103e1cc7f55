import QtQuick

// Arrow button that reports its clicks and its arrow key on the console. RightButton
// is this button pointing the other way.
Item {
    id: arrowButton

    property bool pointsRight: false
    readonly property string __side: pointsRight ? "Right" : "Left"

    width: 40
    height: 40
    focus: true

    Keys.onReturnPressed: console.log("Pressed return")
    Keys.onPressed: function (event) {
        if (event.key === (arrowButton.pointsRight ? Qt.Key_Right : Qt.Key_Left)) {
            console.log(arrowButton.__side + " Arrow Button Pressed")
            event.accepted = true
        }
    }

    Rectangle {
        id: rectangle
        width: 38
        height: 38
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        color: "#4b5c63"
        radius: 6
        border.color: "#ffffff"
        border.width: 1
    }

    Image {
        id: upIcon
        width: 26
        height: 15
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        source: "icons/UpIcon.svg"
        rotation: arrowButton.pointsRight ? 90 : -90
        fillMode: Image.PreserveAspectFit
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent

        Connections {
            target: mouseArea
            function onClicked() { console.log(arrowButton.__side + " Arrow Button Clicked") }
        }
    }
}
