import QtQuick

// The filter-list row of a line pass filter.
HighPassFilter {
    filterName: qsTr("Line Pass Filter")
}
