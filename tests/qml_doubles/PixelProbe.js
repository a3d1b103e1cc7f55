.pragma library

// Colour checks on grabbed images (grabImage), with a tolerance per channel in 0..255.

function close(actual, expected, tolerance) {
    const t = (tolerance === undefined ? 12 : tolerance) / 255
    return Math.abs(actual.r - expected.r) <= t && Math.abs(actual.g - expected.g) <= t
        && Math.abs(actual.b - expected.b) <= t
}

// Whether some pixel within `radius` of (x, y) has the colour.
function anyNear(image, x, y, radius, expected, tolerance) {
    const c = Qt.color(expected)
    for (let dy = -radius; dy <= radius; ++dy)
        for (let dx = -radius; dx <= radius; ++dx)
            if (close(image.pixel(Math.round(x + dx), Math.round(y + dy)), c, tolerance))
                return true
    return false
}

function at(image, x, y, expected, tolerance) {
    return close(image.pixel(Math.round(x), Math.round(y)), Qt.color(expected), tolerance)
}
