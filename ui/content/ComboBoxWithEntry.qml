import QtQuick
import QtQuick.Controls
import CustomStyles

// Combo box whose popup offers a field for proposing a new entry; the user of
// the component decides whether to add it to `options`.
Item {
    id: comboRoot

    property var options: []

    signal addEntry(string s)

    implicitWidth: 150
    implicitHeight: 25

    ComboBox {
        id: control
        width: comboRoot.width
        height: comboRoot.height
        model: comboRoot.options
        editable: false

        popup: Popup {
            x: 0
            y: control.height - 1
            width: control.width
            implicitHeight: contentItem.implicitHeight
            padding: 1
            onClosed: newEntry.text = ""

            contentItem: Item {
                implicitHeight: theView.implicitHeight + newEntry.height

                ListView {
                    id: theView
                    anchors.top: parent.top
                    width: parent.width
                    height: implicitHeight
                    implicitWidth: control.width
                    implicitHeight: 150
                    clip: true
                    model: control.popup.visible ? control.delegateModel : null
                    currentIndex: control.highlightedIndex
                    ScrollIndicator.vertical: ScrollIndicator {}
                }

                Item {
                    anchors.top: theView.bottom
                    width: parent.width
                    height: newEntry.height

                    Button {
                        id: addButton
                        anchors.right: parent.right
                        width: 25
                        text: "+"
                        enabled: newEntry.text !== ""
                        onClicked: {
                            comboRoot.addEntry(newEntry.text)
                            newEntry.text = ""
                        }
                    }

                    TextField {
                        id: newEntry
                        anchors.left: parent.left
                        anchors.right: addButton.left
                        placeholderText: qsTr("New entry")
                        placeholderTextColor: "red"
                        color: "blue"
                        background: Rectangle {
                            color: Colors.or_gray3
                        }
                    }
                }
            }

            background: Rectangle {
                border.color: "#21be2b"
                radius: 2
            }
        }
    }
}
