// Colour checks on grabbed pixels. Antialiased edges blend with their
// neighbours, so colours are compared with a small tolerance per channel.

function rgb(c) {
    var q = Qt.lighter(c, 1.0)
    return { r: Math.round(q.r * 255), g: Math.round(q.g * 255), b: Math.round(q.b * 255) }
}

function near(actual, expected, tolerance) {
    var tol = tolerance === undefined ? 10 : tolerance
    var a = rgb(actual)
    var e = rgb(expected)
    return Math.abs(a.r - e.r) <= tol && Math.abs(a.g - e.g) <= tol && Math.abs(a.b - e.b) <= tol
}

function text(c) {
    var a = rgb(c)
    var hex = function(v) { return (v < 16 ? "0" : "") + v.toString(16) }
    return "#" + hex(a.r) + hex(a.g) + hex(a.b)
}

// Checks the pixel at (x, y) of a grabbed image against an expected colour.
function check(testCase, image, x, y, expected, what, tolerance) {
    var actual = image.pixel(Math.round(x), Math.round(y))
    testCase.verify(near(actual, expected, tolerance),
                    what + ": pixel (" + Math.round(x) + ", " + Math.round(y) + ") is " + text(actual)
                    + ", expected " + text(expected))
}

// Passes when any of the points shows the colour: for thin strokes whose
// antialiased row depends on sub-pixel placement.
function checkAny(testCase, image, points, expected, what, tolerance) {
    var seen = []
    for (var i = 0; i < points.length; ++i) {
        var actual = image.pixel(Math.round(points[i][0]), Math.round(points[i][1]))
        if (near(actual, expected, tolerance))
            return
        seen.push(text(actual))
    }
    testCase.verify(false, what + ": none of " + JSON.stringify(points) + " is " + text(expected) + " (" + seen.join(", ") + ")")
}

// Checks a point given in an item's own coordinates. The test's grabImage crops
// by the item's x and y as if its parent were the scene, so nested items are
// read from a grab of the scene instead.
function checkIn(testCase, scene, item, x, y, expected, what, tolerance) {
    var p = item.mapToItem(scene, x, y)
    check(testCase, testCase.grabImage(scene), p.x, p.y, expected, what, tolerance)
}
