pragma Singleton
import QtQuick

// Default vertical range of every spectrum graph.
QtObject {
    readonly property real vertMin: 1e-15
    readonly property real vertMax: 1e-11
}
