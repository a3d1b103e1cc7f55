import QtQuick

// Arrow button pointing right; see LeftButton.
LeftButton {
    pointsRight: true
}
