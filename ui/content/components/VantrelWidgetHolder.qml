import QtQuick
import QtQuick.Controls
import CustomStyles

// Framed pane for one graph or view: header with title and toolbar, scrolling content, optional footer.
Rectangle {
    id: root

    property string widgetLabel: ""
    default property alias content: container.data
    property alias toolbarContent: widgetToolbar.data
    property alias toolbarEnabled: widgetToolbar.enabled
    property alias footerContent: widgetFooter.data
    readonly property int contentHeight: contentScroll.height
    readonly property int contentWidth: contentScroll.width
    property bool alignBottom: false

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    color: Colors.or_darkblue
    border.width: 1
    border.color: Colors.or_gray4
    radius: 6

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: root.border.width
        anchors.rightMargin: root.border.width
        y: 0
        spacing: 0

        Rectangle {
            id: header
            objectName: "header"
            width: parent.width
            height: root.alignBottom ? 60 : 50
            color: "transparent"

            Row {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                spacing: 3

                VantrelLabel {
                    width: 80
                    text: root.widgetLabel
                    font.pixelSize: 18
                    font.bold: true
                    anchors.verticalCenter: parent.verticalCenter
                }
                DividerDouble {}
            }

            Row {
                id: widgetToolbar
                objectName: "widgetToolbar"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.bottomMargin: root.alignBottom ? 5 : 0
                spacing: 10
            }
        }

        Item {
            width: parent.width
            height: root.height - root.border.width - header.height - widgetFooter.height

            ScrollView {
                id: contentScroll
                objectName: "contentScroll"
                anchors.fill: parent
                clip: true
                ScrollBar.vertical.policy: ScrollBar.AsNeeded
                ScrollBar.horizontal.policy: ScrollBar.AsNeeded

                Flickable {
                    id: flick
                    objectName: "contentFlickable"
                    contentWidth: container.childrenRect.width
                    contentHeight: container.childrenRect.height
                    boundsBehavior: Flickable.StopAtBounds
                    // Bounds are only enforced during interaction: content that shrinks
                    // would leave the view scrolled past its new end.
                    onContentHeightChanged: returnToBounds()
                    onContentWidthChanged: returnToBounds()

                    Item {
                        id: container
                        width: flick.contentWidth
                        height: flick.contentHeight
                    }
                }
            }
        }

        Item {
            id: widgetFooter
            objectName: "widgetFooter"
            width: parent.width
            visible: children.length > 0
            height: visible ? 50 : 0
        }
    }
}
