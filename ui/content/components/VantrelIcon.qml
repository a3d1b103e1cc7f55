import QtQuick
import Qt5Compat.GraphicalEffects
import CustomStyles

// Framed icon button tinted by its state; grey while disabled.
Rectangle {
    id: root

    property string iconName: ""

    signal clicked()

    width: glyph.width + 20
    height: glyph.height + 20
    color: Colors.or_darkblue
    border.width: 1
    border.color: "white"
    radius: 6
    state: "default"

    Image {
        id: glyph
        width: 20
        height: 20
        anchors.centerIn: parent
        sourceSize.width: width
        sourceSize.height: height
        fillMode: Image.PreserveAspectFit
        source: "../icons/" + root.iconName + ".svg"
    }

    ColorOverlay {
        id: tint
        property color overlayColor: "white"
        anchors.fill: glyph
        source: glyph
        color: root.enabled ? overlayColor : Colors.or_gray3
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.enabled
        onClicked: root.clicked()
    }

    states: [
        State { name: "default"; PropertyChanges { target: tint; overlayColor: "white" } },
        State { name: "green"; PropertyChanges { target: tint; overlayColor: Colors.or_green } },
        State { name: "red"; PropertyChanges { target: tint; overlayColor: Colors.or_red } },
        State { name: "gray"; PropertyChanges { target: tint; overlayColor: Colors.or_gray2 } }
    ]
}
