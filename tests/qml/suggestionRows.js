.pragma library

// The rows a suggestion list shows. Its view makes items only for the rows in
// sight and keeps items scrolled away hidden for reuse: those still carry the
// text and state of the row they showed last, so only the visible ones count.

function viewOf(popup) {
    var pending = [popup.contentItem]
    while (pending.length > 0) {
        var item = pending.shift()
        if (item.objectName === "suggestionRows")
            return item
        for (var i = 0; i < item.children.length; ++i)
            pending.push(item.children[i])
    }
    return null
}

function shownRows(popup) {
    var view = viewOf(popup)
    var rows = []
    if (!view)
        return rows
    var children = view.contentItem.children
    for (var i = 0; i < children.length; ++i)
        if (children[i].visible && children[i].rowText !== undefined)
            rows.push(children[i])
    return rows
}

function rowNamed(popup, text) {
    var rows = shownRows(popup)
    for (var i = 0; i < rows.length; ++i)
        if (rows[i].rowText === text)
            return rows[i]
    return null
}
