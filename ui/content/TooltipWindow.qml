import QtQuick
import QtQuick.Controls
import QtQuick.Window

// Window with a header line and a scrolling, wrapping text area.
Window {
    id: toolTipRoot
    title: "Tooltip Title Goes Here"
    // A window has no implicit size; this is the smallest its icon allows.
    width: 300
    height: 200

    Modal {
        id: modal
        anchors.fill: parent

        Text {
            x: 20
            y: 12
            text: "Header Text"
            color: "#ffffff"
            font.family: "Montserrat ExtraBold"
            font.pixelSize: 20
            font.underline: true
            font.italic: false
        }

        ScrollView {
            id: scrollView
            anchors.fill: parent
            anchors.topMargin: 50
            // The text area's own margins: filling the scroll view's content from
            // inside would size the content by itself, a loop.
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.bottomMargin: 30
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            TextArea {
                id: textArea
                text: "Tooltip Information goes here.  Along with any relevant information including images, videos and functionality."
                color: "#ffffff"
                font.family: "Montserrat"
                font.pixelSize: 20
                wrapMode: Text.Wrap
                textFormat: TextEdit.AutoText
                leftPadding: 10
                rightPadding: 40
                bottomPadding: 30
                hoverEnabled: true
                readOnly: false
            }
        }
    }
}
