import QtQuick
import CustomStyles
import "components"

// Bar gauge of the recordings disk: checks once when created and again on a click.
Item {
    id: meter

    property int usageTresh: systemBackend.getDiskThreshInt()
    property int usageActual: systemBackend.getDiskUsageInt()
    readonly property int errorThreshPercentage: Math.trunc(usageTresh + 0.75 * (100 - usageTresh))
    property string labelText: "--%"
    property real knownWidth: 0

    function check() {
        state = "unknown"
        systemBackend.checkSettingsDiskUsage()
    }

    width: 150
    height: 20
    state: "unknown"

    Component.onCompleted: check()

    Connections {
        target: systemBackend
        function onSettingsDiskUsage(usage) {
            meter.usageActual = usage
            meter.labelText = usage + "%"
            meter.knownWidth = Math.max(0, Math.min(100, systemBackend.getDiskUsageInt())) / 100 * trough.width
            meter.state = "known"
        }
    }

    VantrelLabel {
        id: label
        objectName: "diskUsageLabel"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        color: "white"
        font: typeof vantrelTheme !== "undefined" ? vantrelTheme.size16Label
                                                   : Qt.font({ family: "Montserrat", pixelSize: 16 })
        text: meter.labelText
    }

    Rectangle {
        id: frame
        objectName: "diskUsageFrame"
        anchors.left: parent.left
        anchors.right: label.left
        anchors.rightMargin: 5
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: "black"

        Rectangle {
            id: trough
            anchors.fill: parent
            anchors.margins: 1
            color: Colors.or_gray3

            Rectangle {
                id: bar
                objectName: "diskUsageBar"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: 0
                color: width < marker.x ? Colors.or_green
                     : meter.usageActual >= meter.errorThreshPercentage ? Colors.or_red
                     : Colors.or_orange
            }

            Rectangle {
                id: marker
                objectName: "diskUsageMarker"
                x: meter.usageTresh / 100 * trough.width
                width: 2
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                color: "black"
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: meter.check()
        }
    }

    states: [
        State { name: "unknown"; PropertyChanges { target: bar; width: 0 } },
        State { name: "known"; PropertyChanges { target: bar; width: meter.knownWidth } }
    ]
    transitions: Transition {
        from: "unknown"
        to: "known"
        NumberAnimation { target: bar; property: "width"; duration: 1000; easing.type: Easing.InOutCubic }
    }
}
