import QtQuick
import QtQuick.Controls
import CustomStyles
import Backend
import ".."

// Editable, filterable combo box: free text, options filtered and ranked as the operator types.
FocusScope {
    id: root

    property var model: []
    // The value the box holds: what the operator typed, or the entry picked, as
    // it is. The field shows it through the outside-text rule, so an entry read
    // from a file (a participant's id) that holds a control or a direction mark
    // shows it escaped while the value kept is the entry itself.
    property string displayText: ""
    // The entries are already shown text (the backend made them by that rule):
    // the field and the rows show them as they are.
    property bool modelIsShownText: false
    readonly property alias textBox: textField
    property alias label: caption.displayText
    property alias labelAlignment: caption.alignment
    property string placeholderText: ""
    property alias inputValidator: textField.validator
    readonly property bool acceptableInput: textField.acceptableInput
    property int maxVisibleItems: 6

    property bool showAll: false
    property alias highlightedIndex: listPopup.highlightedIndex
    readonly property int __margin: 8
    readonly property int __rowHeight: 36
    // What the operator typed, as last filtered for.
    property string __typedQuery: ""
    // The operator typed and waits for the rows: the list opens when there are any.
    property bool __listWanted: false

    signal textEdited(string text)
    signal activated(string text)
    signal editingFinished(string text)

    // The options that hold what is typed, or every option when showAll; a long
    // list is filtered off the GUI thread and its rows come a moment later.
    SuggestionFilter {
        id: suggestions
        objectName: "suggestions"
        texts: root.model ? root.model : []
        query: root.showAll ? "" : root.__typedQuery
        onFiltered: root.__showWantedList()
    }

    function __showWantedList() {
        if (!__listWanted)
            return
        if (suggestions.count > 0)
            listPopup.open()
        else if (!suggestions.filtering)
            listPopup.close()
    }

    function updateFiltered() {
        __typedQuery = textField.text
    }

    function openFiltered() {
        showAll = false
        updateFiltered()
        highlightedIndex = -1
        __listWanted = true
        __showWantedList()
    }

    function openAll() {
        showAll = true
        highlightedIndex = -1
        __listWanted = false
        if (suggestions.count > 0)
            listPopup.open()
    }

    function __shownForm(value) {
        return modelIsShownText ? value : OutsideText.shown(value)
    }

    // The field follows the value, and the value what the operator types there.
    property bool __followingValue: false
    onDisplayTextChanged: {
        if (__followingValue)
            return
        __followingValue = true
        textField.text = __shownForm(displayText)
        __followingValue = false
    }

    function choose(value) {
        displayText = value
        listPopup.close()
        highlightedIndex = -1
        activated(value)
        textField.forceActiveFocus()
    }

    function __acceptHighlighted() {
        if (listPopup.visible && highlightedIndex >= 0 && highlightedIndex < suggestions.count)
            choose(suggestions.textAt(highlightedIndex))
    }

    function __moveHighlight(index) {
        listPopup.highlightByKeys(index)
    }

    function selectItemByText(t) {
        displayText = t
    }

    width: 150
    implicitWidth: 150
    height: textField.implicitHeight + 2 * __margin
    implicitHeight: height
    activeFocusOnTab: enabled
    // Events that the field passed up must not go round again.
    Keys.forwardTo: textField.activeFocus ? [] : [textField]

    Rectangle {
        id: frame
        anchors.fill: parent
        color: Colors.or_darkblue
        radius: 6
        border.width: 1
        border.color: root.enabled ? "#ffffff" : Colors.or_gray3

        TextInput {
            id: textField
            anchors.left: parent.left
            anchors.leftMargin: root.__margin
            anchors.right: arrowArea.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            clip: true
            focus: true
            enabled: root.enabled
            font.family: "Montserrat"
            font.styleName: "Medium"
            font.pixelSize: 16
            font.kerning: false
            font.preferShaping: false
            color: !root.enabled ? Colors.or_gray2 : acceptableInput ? "white" : Colors.or_orange
            selectByMouse: true

            onTextChanged: {
                if (root.__followingValue)
                    return
                root.__followingValue = true
                root.displayText = text
                root.__followingValue = false
            }
            onTextEdited: {
                root.openFiltered()
                root.textEdited(text)
            }
            onActiveFocusChanged: {
                if (!activeFocus) {
                    listPopup.close()
                    if (acceptableInput)
                        root.editingFinished(text)
                }
            }
            // The box takes these keys for the list; they never reach the field's own handling.
            Keys.onPressed: function (event) {
                switch (event.key) {
                case Qt.Key_Down:
                    if (!listPopup.visible)
                        root.openAll()
                    else if (suggestions.count > 0)
                        root.__moveHighlight(Math.min(root.highlightedIndex + 1, suggestions.count - 1))
                    event.accepted = true
                    break
                case Qt.Key_Up:
                    if (listPopup.visible && root.highlightedIndex > 0)
                        root.__moveHighlight(root.highlightedIndex - 1)
                    event.accepted = true
                    break
                case Qt.Key_Return:
                case Qt.Key_Enter:
                    root.__acceptHighlighted()
                    event.accepted = true
                    break
                case Qt.Key_Escape:
                    listPopup.close()
                    event.accepted = true
                    break
                }
            }

            VantrelText {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                color: Colors.or_gray2
                text: root.placeholderText
                visible: textField.text.length === 0 && text.length > 0
            }
        }

        Item {
            id: arrowArea
            width: 26
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom

            Canvas {
                id: arrowCanvas
                objectName: "arrow"
                width: 12
                height: 8
                anchors.centerIn: parent
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.clearRect(0, 0, width, height)
                    ctx.fillStyle = root.enabled ? "white" : Colors.or_gray2
                    ctx.beginPath()
                    ctx.moveTo(0, 0)
                    ctx.lineTo(12, 0)
                    ctx.lineTo(6, 8)
                    ctx.closePath()
                    ctx.fill()
                }
                readonly property bool drawEnabled: root.enabled
                onDrawEnabledChanged: requestPaint()
            }

            MouseArea {
                id: arrowMouse
                // The press on the arrow has already closed the list (close policy)
                // by the time it gets here: remember that the list was shown.
                property bool listClosedByPress: false
                property bool listWasShown: false
                anchors.fill: parent
                enabled: root.enabled
                onPressed: listWasShown = listPopup.visible || listClosedByPress
                onClicked: {
                    if (listWasShown) {
                        listPopup.close()
                    } else {
                        textField.forceActiveFocus()
                        root.openAll()
                    }
                }
            }
        }
    }

    ToolbarLabel {
        id: caption
    }

    SuggestionList {
        id: listPopup
        objectName: "listPopup"

        filter: suggestions
        textsShown: root.modelIsShownText
        rowHeight: root.__rowHeight
        maxRows: root.maxVisibleItems
        onRowClicked: (text) => root.choose(text)
        onClosed: {
            root.__listWanted = false
            arrowMouse.listClosedByPress = true
            Qt.callLater(function () { arrowMouse.listClosedByPress = false })
        }
    }

    // The drop-down list of the entry fields (this box, VantrelTextInput and
    // VantrelTagInput): the rows of `filter` (else `texts` as given) in rows of
    // rowHeight, 1 px apart, at most maxRows shown and the rest scrolled. The view
    // makes items only for the rows in sight and reuses them as it scrolls, so a
    // list of any length opens at once. One row at most is highlighted, drawn
    // inverted: the row the pointer moves over, or the one the owner's keys moved
    // highlightedIndex to; a row the pointer leaves loses it. Like a drop-down, the
    // list opens below its field, above it when only there its rows fit, and
    // shortened to the larger side when neither does. The owner decides what a
    // click does. The list never takes the focus, so its close policy never sees
    // Escape: the owner's field closes it on that key.
    component SuggestionList: Popup {
        id: list

        property var texts: []
        property SuggestionFilter filter: givenTexts
        // The texts are already shown text; else each row shows its text by the
        // outside-text rule, and a click hands on the text itself.
        property bool textsShown: false
        property int rowHeight: 36
        property int maxRows: 6
        property int highlightedIndex: -1
        readonly property int rowSpacing: 1
        readonly property int rowCount: filter ? filter.count : 0
        readonly property int rows: Math.min(rowCount, maxRows)
        // What the shown rows take; the list is shorter only where its window has no room.
        property real wantedHeight: rowHeight * rows + 8 + Math.max(0, rows - 1) * rowSpacing
        readonly property int fieldGap: 5
        readonly property int windowMargin: 5
        // Room inside the window under and over the field, measured as the list opens.
        property real roomBelow: Infinity
        property real roomAbove: 0
        readonly property bool opensUpwards: wantedHeight > roomBelow && roomAbove > roomBelow

        signal rowClicked(string text)

        SuggestionFilter {
            id: givenTexts
            texts: list.texts ? list.texts : []
        }

        function measureRoom() {
            var field = list.parent
            if (!field) {
                roomBelow = Infinity
                roomAbove = 0
                return
            }
            // The topmost item is the window's content item, as large as the window.
            var top = field
            while (top.parent)
                top = top.parent
            var fieldTop = field.mapToItem(null, 0, 0).y
            roomAbove = Math.max(0, fieldTop - fieldGap - windowMargin)
            roomBelow = Math.max(0, top.height - (fieldTop + field.height + fieldGap) - windowMargin)
        }

        // The keys own the highlight until the pointer really moves: rows scrolled
        // under a resting pointer are entered and left without it moving.
        property bool keysOwnHighlight: false
        property point lastPointer: Qt.point(-1, -1)

        // Highlights a row for the owner's keys and scrolls it into sight.
        function highlightByKeys(index) {
            highlightedIndex = index
            keysOwnHighlight = true
            if (index >= 0)
                rowView.positionViewAtIndex(index, ListView.Contain)
        }

        x: 0
        y: opensUpwards ? -fieldGap - height : (parent ? parent.height + fieldGap : 0)
        z: 1000
        width: parent ? parent.width : 0
        height: Math.min(wantedHeight, opensUpwards ? roomAbove : roomBelow)
        modal: false
        focus: false
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape

        onAboutToShow: measureRoom()
        onClosed: {
            highlightedIndex = -1
            keysOwnHighlight = false
        }
        // New rows: the old index names another text.
        Connections {
            target: list.filter
            function onFiltered() {
                list.highlightedIndex = -1
                list.keysOwnHighlight = false
            }
        }

        // A row the pointer is over takes the highlight, unless the keys own it and
        // the pointer has not moved since (the rows moved under it).
        function pointerOver(row, index, x, y) {
            var at = row.mapToItem(null, x, y)
            var moved = at.x !== lastPointer.x || at.y !== lastPointer.y
            lastPointer = at
            if (moved || !keysOwnHighlight) {
                keysOwnHighlight = false
                highlightedIndex = index
            }
        }

        Rectangle {
            anchors.fill: parent
            color: Colors.or_gray3
            radius: 4

            ListView {
                id: rowView
                objectName: "suggestionRows"
                anchors.fill: parent
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                spacing: list.rowSpacing
                reuseItems: true
                // Only the popup's open list needs rows.
                model: list.visible ? list.filter : null

                delegate: MouseArea {
                    id: row
                    required property int index
                    required property string rowText
                    readonly property bool highlighted: index === list.highlightedIndex
                    width: ListView.view.width
                    height: list.rowHeight
                    hoverEnabled: true
                    // Moving over a row takes the highlight back from the keys.
                    onEntered: list.pointerOver(this, index, mouseX, mouseY)
                    onPositionChanged: list.pointerOver(this, index, mouseX, mouseY)
                    onExited: {
                        if (!list.keysOwnHighlight && list.highlightedIndex === index)
                            list.highlightedIndex = -1
                    }
                    onClicked: list.rowClicked(rowText)

                    Rectangle {
                        anchors.fill: parent
                        color: row.highlighted ? Colors.or_gray3 : Colors.or_darkblue
                    }
                    VantrelText {
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        color: row.highlighted ? Colors.or_darkblue : Colors.or_gray3
                        text: list.textsShown ? row.rowText : OutsideText.shown(row.rowText)
                    }
                }
            }
        }
    }
}
