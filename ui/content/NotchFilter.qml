import QtQuick

// The filter-list row of a notch filter.
HighPassFilter {
    filterName: qsTr("Notch Filter")
    withQualityFactor: true
}
