import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import CustomStyles
import Backend

// Collects short values as removable chips; free entry, or restricted to allowedValues.
FocusScope {
    id: root

    property var tags: []
    property string placeholderText: ""
    property var allowedValues: undefined
    readonly property bool restricted: allowedValues !== undefined && allowedValues !== null

    readonly property int __margin: 8
    readonly property int __rowHeight: 26
    // Tags may come from a file (a study's authors): the field shows chips for the
    // first ones and counts the rest, so it neither grows nor makes items without end.
    readonly property int shownChipLimit: 50
    readonly property var __shownTags: tags.length > shownChipLimit ? tags.slice(0, shownChipLimit) : tags
    readonly property var __remainingAllowed: {
        if (!restricted)
            return []
        var query = textField.text.trim().toLowerCase()
        var result = []
        for (var i = 0; i < allowedValues.length; ++i) {
            var value = String(allowedValues[i])
            if (tags.indexOf(value) >= 0)
                continue
            if (query !== "" && value.toLowerCase().indexOf(query) < 0)
                continue
            result.push(value)
        }
        return result
    }
    readonly property bool __popupWanted: restricted && textField.activeFocus && __remainingAllowed.length > 0

    function addTag(t) {
        var value = String(t).trim()
        if (value === "")
            return false
        if (restricted) {
            var lower = value.toLowerCase()
            var found = null
            for (var i = 0; i < allowedValues.length; ++i) {
                if (String(allowedValues[i]).toLowerCase() === lower) {
                    found = String(allowedValues[i])
                    break
                }
            }
            if (found === null)
                return false
            value = found
        }
        if (tags.indexOf(value) >= 0)
            return false
        var next = tags.slice()
        next.push(value)
        tags = next
        return true
    }

    function removeTag(index) {
        var next = tags.slice()
        next.splice(index, 1)
        tags = next
    }

    function setTags(list) {
        tags = list ? Array.prototype.map.call(list, function (v) { return String(v) }) : []
        textField.text = ""
    }

    function currentTags() {
        addTag(textField.text)
        textField.text = ""
        return tags
    }

    function chooseSuggestion(value) {
        textField.text = ""
        addTag(value)
        textField.forceActiveFocus()
    }

    on__PopupWantedChanged: {
        if (__popupWanted)
            suggestionPopup.open()
        else
            suggestionPopup.close()
    }

    width: 150
    implicitWidth: 150
    implicitHeight: box.height
    height: implicitHeight
    activeFocusOnTab: true

    Rectangle {
        id: box
        width: root.width
        height: chipFlow.height + 2 * root.__margin
        color: Colors.or_darkblue
        radius: 6
        border.width: 1
        border.color: root.enabled ? "#ffffff" : Colors.or_gray3

        MouseArea {
            anchors.fill: parent
            enabled: root.enabled
            onClicked: textField.forceActiveFocus()
        }

        Flow {
            id: chipFlow
            objectName: "chipFlow"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: root.__margin
            anchors.rightMargin: root.__margin
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            Repeater {
                model: root.__shownTags
                delegate: Rectangle {
                    id: chip
                    required property int index
                    required property string modelData
                    objectName: "chip"
                    height: root.__rowHeight
                    width: Math.ceil(chipRow.width) + 16 // whole pixels keep the borders crisp
                    radius: 4
                    color: Colors.or_darkblue_darker
                    border.color: root.restricted && root.allowedValues.indexOf(modelData) < 0
                                  ? Colors.or_orange : Colors.or_gray2

                    MouseArea {
                        anchors.fill: parent
                        enabled: root.enabled
                        onClicked: textField.forceActiveFocus()
                    }

                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 6

                        // A tag read from a study's file shows by the outside-text rule.
                        VantrelText {
                            text: OutsideText.shown(chip.modelData, 64)
                            font.pixelSize: 14
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Item {
                            width: 10
                            height: 10
                            anchors.verticalCenter: parent.verticalCenter

                            Image {
                                id: closeGlyph
                                anchors.fill: parent
                                sourceSize.width: 10
                                sourceSize.height: 10
                                source: "../icons/CloseIcon.svg"
                                visible: false
                            }
                            ColorOverlay {
                                anchors.fill: closeGlyph
                                source: closeGlyph
                                color: closeArea.containsMouse ? "white" : Colors.or_gray3
                            }
                            MouseArea {
                                id: closeArea
                                objectName: "chipClose"
                                anchors.fill: parent
                                anchors.margins: -5
                                hoverEnabled: true
                                enabled: root.enabled
                                onClicked: root.removeTag(chip.index)
                            }
                        }
                    }
                }
            }

            VantrelText {
                objectName: "moreChips"
                visible: root.tags.length > root.shownChipLimit
                height: root.__rowHeight
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 14
                color: Colors.or_gray2
                text: visible ? qsTr("+%1 more").arg(root.tags.length - root.shownChipLimit) : ""
            }

            TextInput {
                id: textField
                objectName: "entryField"
                focus: true
                clip: true
                height: root.__rowHeight
                width: Math.min(chipFlow.width,
                                Math.max(60, contentWidth + 10, placeholder.visible ? placeholder.implicitWidth + 4 : 0))
                verticalAlignment: TextInput.AlignVCenter
                font.pixelSize: 16
                font.family: "Montserrat"
                font.styleName: "Medium"
                font.kerning: false
                font.preferShaping: false
                maximumLength: 200
                readOnly: !root.enabled
                color: !root.enabled ? Colors.or_gray2
                     : (root.restricted && text.trim() !== "" && root.__remainingAllowed.length === 0)
                       ? Colors.or_orange : "white"

                onTextChanged: {
                    if (text.indexOf(",") < 0)
                        return
                    var pieces = text.split(",")
                    var last = pieces.pop()
                    for (var i = 0; i < pieces.length; ++i)
                        root.addTag(pieces[i])
                    text = last
                }
                onActiveFocusChanged: {
                    if (!activeFocus) {
                        root.addTag(text)
                        text = ""
                    }
                }
                Keys.onPressed: function (event) {
                    var lit = suggestionPopup.visible ? suggestionPopup.highlightedIndex : -1
                    // Return takes a row the arrows lit; one lit by a resting pointer leaves the typed text to Return.
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && suggestionPopup.keysOwnHighlight
                            && lit >= 0 && lit < root.__remainingAllowed.length) {
                        root.chooseSuggestion(root.__remainingAllowed[lit])
                        event.accepted = true
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        if (text === "" || root.addTag(text))
                            text = ""
                        event.accepted = true
                    } else if ((event.key === Qt.Key_Down || event.key === Qt.Key_Up) && suggestionPopup.visible) {
                        // The open list takes the arrows: passed on, they would scroll the page under it.
                        if (event.key === Qt.Key_Down)
                            suggestionPopup.highlightByKeys(Math.min(lit + 1, root.__remainingAllowed.length - 1))
                        else if (lit > 0)
                            suggestionPopup.highlightByKeys(lit - 1)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Escape && suggestionPopup.visible) {
                        // The popup takes no focus, so its close policy never sees Escape.
                        suggestionPopup.close()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Backspace && text === "" && root.tags.length > 0) {
                        root.removeTag(root.tags.length - 1)
                        event.accepted = true
                    }
                }

                VantrelText {
                    id: placeholder
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: 16
                    color: Colors.or_gray2
                    text: root.placeholderText
                    visible: textField.text.length === 0 && root.tags.length === 0
                }
            }
        }
    }

    // The allowed values not taken yet, on a plain grey plate 4 px around them,
    // lit under the pointer.
    VantrelComboBox.SuggestionList {
        id: suggestionPopup
        objectName: "suggestionPopup"

        texts: root.__remainingAllowed
        rowHeight: 30
        wantedHeight: rows * (rowHeight + 1) + 2 * padding
        padding: 4
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onRowClicked: (text) => root.chooseSuggestion(text)
        // Dismissed while still wanted: the field gives up its focus, which commits the pending text.
        onClosed: {
            if (root.__popupWanted)
                textField.focus = false
        }

        background: Rectangle {
            color: Colors.or_gray3
            radius: 4
        }
    }
}
