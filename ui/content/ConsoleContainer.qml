import QtQuick
import QtQuick.Controls
import CustomStyles

// The console panel's content: the event log and the command line.
Item {
    id: consoleContainer

    anchors.fill: parent
    focus: true

    Rectangle {
        id: consoleBackground
        anchors.fill: parent
        color: Colors.or_gray1
        radius: 6
        border.width: 1
        border.color: Colors.or_gray4

        Rectangle {
            id: promptBox
            color: Colors.or_gray4
            radius: 2
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 5
            height: promptRow.height

            Row {
                id: promptRow
                anchors.left: parent.left
                anchors.leftMargin: 5
                anchors.right: parent.right
                height: 36

                Text {
                    id: promptText
                    text: "> "
                    height: 36
                    color: "#000000"
                    font.family: "RobotoMono"
                    font.pixelSize: 16
                    font.bold: true
                    verticalAlignment: Text.AlignVCenter
                }

                TextField {
                    id: textInput
                    objectName: "textInput"

                    property var lastCommand: []
                    readonly property int maxHistorySize: 100
                    property int commandIdx: 0

                    function handleCommand() {
                        if (text === "")
                            return
                        const line = text
                        systemBackend.handleConsoleCommand(line)
                        const history = lastCommand
                        if (history.length === 0 || history[history.length - 1] !== line)
                            history.push(line)
                        while (history.length > maxHistorySize)
                            history.shift()
                        lastCommand = history
                        commandIdx = history.length
                        text = ""
                    }

                    height: 36
                    width: promptRow.width - promptText.width
                    color: Colors.or_gray4
                    font.family: "RobotoMono"
                    font.pixelSize: 14
                    font.styleName: "Medium"
                    placeholderText: enabled ? "enter command..." : "executing..."
                    placeholderTextColor: Colors.or_gray4
                    enabled: systemBackend.consoleEnabled
                    background: Rectangle {
                        color: Colors.or_darkblue
                        border.width: 1
                        border.color: Colors.or_gray4
                    }

                    Keys.onReturnPressed: handleCommand()
                    Keys.onEnterPressed: handleCommand()
                    // Recalls history; the key itself is left to the field.
                    Keys.onPressed: (event) => {
                        event.accepted = false
                        const history = lastCommand
                        if (history.length === 0)
                            return
                        if (event.key === Qt.Key_Up) {
                            if (commandIdx > 0) {
                                commandIdx--
                                text = history[commandIdx]
                                cursorPosition = text.length
                            }
                        } else if (event.key === Qt.Key_Down) {
                            if (commandIdx < history.length) {
                                commandIdx++
                                text = commandIdx < history.length ? history[commandIdx] : ""
                                cursorPosition = text.length
                            }
                        }
                    }
                }
            }
        }

        ListView {
            id: logView
            objectName: "logView"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: promptBox.top
            anchors.margins: 10
            clip: true
            orientation: ListView.Vertical
            spacing: 0
            model: systemBackend.eventLog
            boundsBehavior: Flickable.StopAtBounds
            // The log grows without end: rows scrolled away lend their items to the new ones.
            reuseItems: true

            // Whether the view keeps its newest row in view while the panel opens
            // and resizes: a resize keeps the top row, which would leave the newest
            // rows below the view (or, after the large size, show the oldest).
            // Scrolling back lets go; a new row or opening the panel takes it again.
            property bool followsNewest: true
            function showNewest() {
                followsNewest = true
                Qt.callLater(logView.positionViewAtEnd)
            }
            // Several rows in one pass reposition once.
            onCountChanged: showNewest()
            onVisibleChanged: if (visible) showNewest()
            onHeightChanged: if (followsNewest && visible && height > 0) positionViewAtEnd()
            onMovementEnded: followsNewest = atYEnd

            delegate: Item {
                id: eventItem
                required property string timestamp
                required property string severity
                required property string message
                width: ListView.view.width
                height: eventRow.height

                Row {
                    id: eventRow
                    height: logMessage.height

                    Text {
                        id: timestampText
                        width: 170
                        text: eventItem.timestamp
                        color: "white"
                        font.family: "RobotoMono"
                        font.pixelSize: 14
                    }
                    Text {
                        id: severityText
                        objectName: "severityText"
                        width: 50
                        text: eventItem.severity
                        color: severity === "error" ? Colors.or_red_console
                             : severity === "warn" ? Colors.or_orange_console
                             : severity === "info" ? Colors.or_yellow_console
                             : "white"
                        font.family: "RobotoMono"
                        font.pixelSize: 14
                        font.bold: true
                    }
                    Text {
                        id: logMessage
                        objectName: "logMessage"
                        width: eventItem.width - 220
                        // Messages carry chassis names and device errors: never markup.
                        textFormat: Text.PlainText
                        text: eventItem.message
                        color: "white"
                        wrapMode: Text.WrapAnywhere
                        font.family: "RobotoMono"
                        font.pixelSize: 14
                    }
                }
            }
        }
    }
}
