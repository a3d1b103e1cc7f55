import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend
import ".."

// The one-line field of every form: validated text (orange while not acceptable),
// optional caption and placeholder, and completions from `suggestions`.
FocusScope {
    id: root

    property alias displayText: textField.text
    property alias label: caption.displayText
    property alias labelAlignment: caption.alignment
    property alias inputValidator: textField.validator
    property alias inputMask: textField.inputMask
    readonly property bool acceptableInput: textField.acceptableInput
    property string placeholderText: ""
    readonly property alias textBox: textField
    property bool readonly: false
    property bool tabFocus: false
    property bool markInvalid: false
    property var suggestions: []
    property int maxVisibleItems: 6
    property var filteredSuggestions: []
    property alias highlightedIndex: suggestionPopup.highlightedIndex

    // A value read from outside (a study's file) is shown by the one rule, and
    // `value` gives it back whole: as read while the field shows it unchanged,
    // else what the operator left, its escapes read back.
    readonly property string value: __fromOutside ? valueOf(textField.text) : textField.text
    property bool __fromOutside: false
    property string __asRead: ""
    property string __shownAsRead: ""

    readonly property int __margin: 8
    readonly property int __suggestionDelegateHeight: 36

    signal update(string s)
    signal edited(string s)
    signal cancel()

    function updateFiltered() {
        if (!suggestions || suggestions.length === 0) {
            filteredSuggestions = []
            return
        }
        var query = textField.text.trim().toLowerCase()
        if (query === "") {
            filteredSuggestions = []
            return
        }
        var kept = []
        for (var i = 0; i < suggestions.length; ++i) {
            var entry = suggestions[i] ? String(suggestions[i]) : ""
            var lower = entry.toLowerCase()
            var at = lower.indexOf(query)
            if (entry !== "" && at >= 0)
                kept.push({ text: entry, lower: lower, at: at })
        }
        kept.sort(function (a, b) {
            return a.at !== b.at ? a.at - b.at : a.lower.localeCompare(b.lower)
        })
        filteredSuggestions = kept.map(function (k) { return k.text })
    }

    function showOutside(text, limit) {
        __fromOutside = true
        __asRead = text
        __shownAsRead = limit === undefined ? OutsideText.shown(text) : OutsideText.shown(text, limit)
        textField.text = __shownAsRead
        textField.cursorPosition = 0 // the start of what was read in sight
    }

    // What `text` of this field stands for (as `edited` passes it, before `value` follows).
    function valueOf(text) {
        return text === __shownAsRead ? __asRead : OutsideText.typed(text)
    }

    function choose(value) {
        textField.text = value
        textField.forceActiveFocus()
        suggestionPopup.close()
    }

    width: 150
    implicitWidth: 150
    height: textField.implicitHeight + 2 * __margin
    implicitHeight: height
    activeFocusOnTab: !readonly
    // Events that the field passed up must not go round again.
    Keys.forwardTo: textField.activeFocus ? [] : [textField]

    Rectangle {
        id: box
        anchors.fill: parent
        color: Colors.or_darkblue
        radius: 6
        border.width: 1
        // The mark must show on an empty field too, which has no text to colour.
        border.color: !root.enabled ? Colors.or_gray3 : root.markInvalid ? Colors.or_orange : "#ffffff"

        TextInput {
            id: textField

            readonly property bool suggestionsAvailable: root.filteredSuggestions.length > 0 && text.length > 0

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: root.__margin
            anchors.rightMargin: root.__margin
            anchors.verticalCenter: parent.verticalCenter
            verticalAlignment: TextInput.AlignTop
            clip: true
            focus: true
            maximumLength: 1500
            readOnly: root.readonly
            activeFocusOnTab: root.tabFocus
            font.pixelSize: 16
            font.family: "Montserrat"
            font.styleName: "Medium"
            font.kerning: false
            font.preferShaping: false
            color: !root.enabled ? Colors.or_gray2
                 : (acceptableInput && !root.markInvalid) ? "white" : Colors.or_orange
            selectByMouse: true

            onTextChanged: {
                root.updateFiltered()
                if (suggestionsAvailable)
                    suggestionPopup.open()
                else
                    suggestionPopup.close()
            }
            onTextEdited: root.edited(text)
            onEditingFinished: root.update(text)
            onActiveFocusChanged: {
                if (activeFocus) {
                    root.updateFiltered()
                    var f = root.filteredSuggestions
                    if (suggestionsAvailable && !(f.length === 1 && f[0] === text))
                        suggestionPopup.open()
                    else
                        suggestionPopup.close()
                } else {
                    suggestionPopup.close()
                }
            }
            // The popup takes no focus, so its close policy never sees Escape.
            Keys.onPressed: function (event) {
                if (event.key === Qt.Key_Escape)
                    suggestionPopup.close()
            }
            Keys.onReleased: function (event) {
                if (event.key === Qt.Key_Escape && activeFocus)
                    root.cancel()
            }
        }

        VantrelText {
            anchors.left: textField.left
            anchors.verticalCenter: textField.verticalCenter
            font.pixelSize: 16
            font.family: "Montserrat"
            color: Colors.or_gray2
            text: root.placeholderText
            visible: textField.text.length === 0
        }
    }

    ToolbarLabel {
        id: caption
    }

    VantrelComboBox.SuggestionList {
        id: suggestionPopup
        objectName: "suggestionPopup"

        texts: root.filteredSuggestions
        rowHeight: root.__suggestionDelegateHeight
        maxRows: root.maxVisibleItems
        onRowClicked: (text) => root.choose(text)
    }
}
