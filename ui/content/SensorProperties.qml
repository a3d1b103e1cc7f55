import QtQuick

// Stand-in of the movable sensor-properties panel; it fills its loader.
MovableModal {
    id: sensorPropertiesRoot

    property var dataModel: systemBackend.sensorInfoSelectedModel
    property var columns: []
    property string fieldsHeading: ""

    modalTital: "Selected Sensor Properties"
    modalWidth: 600
    modalHeight: 460

    Text {
        anchors.centerIn: parent
        text: "SensorProperties"
        color: "white"
        font.family: "Montserrat"
        font.pixelSize: 20
    }
}
