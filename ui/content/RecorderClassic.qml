import QtQuick

// The free-form recorder offered while studies are not enabled: the recording is
// named from a time stamp, the subject and the File text.
RecorderFrame {
    id: window
    classic: true
}
