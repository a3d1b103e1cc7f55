import QtQuick

Item {
    id: logoComp

    implicitWidth: logoImage.width
    implicitHeight: logoImage.height

    Image {
        id: logoImage
        height: 60
        source: "assets/VantrelLogo.svg"
        sourceSize.height: 60
        fillMode: Image.PreserveAspectFit

        MouseArea {
            id: mouseArea
            anchors.fill: parent
            // Brings the main window to the front from whichever window shows the logo.
            onClicked: {
                applicationRoot.raise()
                applicationRoot.requestActivate()
            }
        }
    }
}
