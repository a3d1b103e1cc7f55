.pragma library

// Depth-first search by objectName through items, resources, window contents,
// popups' contents and loaded items.
function find(obj, name) {
    const seen = []
    function walk(o) {
        if (!o || seen.indexOf(o) >= 0)
            return null
        seen.push(o)
        if (o.objectName === name)
            return o
        const lists = [o.data, o.children, o.contentData]
        for (let l = 0; l < lists.length; ++l) {
            const list = lists[l]
            if (!list)
                continue
            for (let i = 0; i < list.length; ++i) {
                const found = walk(list[i])
                if (found)
                    return found
            }
        }
        const singles = [o.contentItem, o.item, o.background]
        for (let s = 0; s < singles.length; ++s) {
            const found = walk(singles[s])
            if (found)
                return found
        }
        return null
    }
    return walk(obj)
}

// The newest open message box titled `title` among `windows` (WindowProbe.visibleWindows()).
function messageBox(windows, title) {
    let found = null
    for (let i = 0; i < windows.length; ++i)
        if (windows[i].boxTitle !== undefined && windows[i].boxTitle === title)
            found = windows[i]
    return found
}
