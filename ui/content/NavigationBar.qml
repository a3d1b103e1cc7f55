import QtQuick
import QtQuick.Controls
import CustomStyles

Item {
    id: navigationBarRoot

    required property ListModel model
    property string activeStr: ""

    // A row that loses all its buttons keeps its last size in Qt 6.4: an empty
    // bar is 0 x 0 explicitly.
    width: buttonRepeater.count > 0 ? navigationBarRow.width : 0
    height: buttonRepeater.count > 0 ? navigationBarRow.height : 0

    // Only a change moves the highlighter; an unknown value leaves it in place.
    onActiveStrChanged: {
        if (activeStr === "") {
            navigationHighlighter.selectedIndex = 0
            return
        }
        const count = model ? model.count : 0
        for (let i = 0; i < count; ++i) {
            if (model.get(i).selectVal === activeStr) {
                navigationHighlighter.selectedIndex = i
                return
            }
        }
    }

    Rectangle {
        id: backgroundRect
        anchors.fill: parent
        radius: height / 2
        color: Colors.or_gray3
    }

    Rectangle {
        id: navigationHighlighter

        property int selectedIndex: 0
        readonly property int itemWidth: 80

        width: itemWidth
        height: navigationBarRoot.height
        radius: height / 2
        color: Colors.or_darkblue
        border.width: 2
        border.color: navigationBarRoot.enabled ? Colors.or_teal : Colors.or_gray2
        x: selectedIndex * (itemWidth + navigationBarRow.__rowspacing)

        Behavior on x {
            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }
    }

    Row {
        id: navigationBarRow

        component NavigationButton: Item {
            id: navigationButtonRect

            required property string displayStr
            required property string selectVal
            required property int index
            property bool selected: navigationBarRoot.activeStr === selectVal

            width: navigationHighlighter.itemWidth
            height: 40

            Label {
                id: buttonLabel
                anchors.centerIn: parent
                text: navigationButtonRect.displayStr
                font.family: "Montserrat"
                font.weight: Font.Medium
                font.pixelSize: 14
                color: navigationButtonRect.selected ? "white"
                     : buttonMouseArea.containsMouse ? Colors.or_darkblue : Colors.or_gray2

                Behavior on color {
                    ColorAnimation { duration: 200; easing.type: Easing.InOutQuad }
                }
            }

            MouseArea {
                id: buttonMouseArea
                anchors.fill: parent
                enabled: navigationBarRoot.enabled
                hoverEnabled: true
                onClicked: navigationBarRoot.activeStr = navigationButtonRect.selectVal
            }
        }

        readonly property int __rowspacing: 10
        spacing: __rowspacing

        Repeater {
            id: buttonRepeater
            model: navigationBarRoot.model
            delegate: NavigationButton {}
        }
    }
}
