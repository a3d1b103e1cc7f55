import QtQuick
import QtQuick.Controls
import CustomStyles

SpinBox {
    id: overlap
    width: 20
    height: 42
    visible: true
    font.pixelSize: 25
    font.family: "Montserrat Medium"
    antialiasing: true
    wheelEnabled: true
    editable: true
    from: 0
    to: 100
    stepSize: 5
    value: 50

    background: Rectangle {
        color: "#69777d"
        border.color: "#ffffff"
    }

    up.indicator: Rectangle {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 30
        implicitHeight: overlap.height
        color: "#4b5c63"
        border.color: "#ffffff"

        Text {
            anchors.centerIn: parent
            text: "+"
            font.family: "Montserrat Medium"
            font.pixelSize: 18
            color: "white"
            styleColor: "#ffffff"
        }
    }

    down.indicator: Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        implicitWidth: 30
        implicitHeight: overlap.height
        color: "#4b5c63"
        border.color: "#ffffff"

        Text {
            anchors.centerIn: parent
            text: "-"
            color: "white"
            font.pixelSize: 18
        }
    }
}
