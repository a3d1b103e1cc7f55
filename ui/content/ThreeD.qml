import QtQuick

// Placeholder page for a body view.
Item {
    id: item1
    width: 1920
    height: 1080

    Rectangle {
        id: rectangle
        anchors.fill: parent
        color: "#c7c21a"
    }

    Image {
        id: image
        width: 428
        height: 182
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        source: "assets/orlentaLogo.png"
        fillMode: Image.PreserveAspectFit
        antialiasing: true
    }

    Text {
        id: text1
        anchors.top: image.bottom
        anchors.topMargin: 1
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("3D - Body")
        font.family: "Montserrat"
        font.styleName: "Medium"
        font.pixelSize: 49
    }
}
