.pragma library

// Clicks an item once it and every item holding it have been laid out. A
// positioner places a new child at its next polish; a click before that lands
// on whatever lies at the child's place now, often the row it will push down.
function afterLayout(testCase, item) {
    for (var p = item; p; p = p.parent)
        testCase.waitForItemPolished(p)
    testCase.mouseClick(item)
}
