import QtQuick

// The filter-list row of a low pass filter.
HighPassFilter {
    filterName: qsTr("Low Pass Filter")
}
