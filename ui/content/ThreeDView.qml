import QtQuick
import QtQuick3D
import QtQuick3D.Helpers
import CustomStyles

// The active helmet's slots as cubes: grey when empty, blue when populated,
// orange when selected. A drag orbits, a tap toggles the sensor's selection.
Item {
    id: threeDViewRoot

    required property var backend

    anchors.fill: parent

    View3D {
        id: view3D

        // Picking reads the slot back from the block's objectName,
        // "<sensorNumber>;<locationName>".
        function sensorNumberOf(hit) {
            if (!hit)
                return -1
            return parseInt(hit.objectName.split(";")[0], 10)
        }

        function locationNameOf(hit) {
            if (!hit)
                return ""
            return hit.objectName.split(";").slice(1).join(";")
        }

        anchors.fill: parent
        camera: camera

        environment: SceneEnvironment {
            clearColor: Colors.or_gray3
            backgroundMode: SceneEnvironment.Color
            antialiasingMode: SceneEnvironment.MSAA
            antialiasingQuality: SceneEnvironment.High
        }

        // A half turn about (0, 1, 1)/sqrt(2): the camera's +z goes to world +y and
        // its up to world +z, so the view starts in front of the helmet.
        Node {
            id: originNode
            rotation: Qt.quaternion(0, 0, Math.SQRT1_2, Math.SQRT1_2)

            PerspectiveCamera {
                id: camera
                z: 500
                clipNear: 1
                clipFar: 5000
            }
        }

        DirectionalLight {
            eulerRotation: Qt.vector3d(-30, -45, 0)
        }

        DirectionalLight {
            eulerRotation: Qt.vector3d(120, 45, 0)
            brightness: 0.5
        }

        Repeater3D {
            id: sensorRepeater
            model: threeDViewRoot.backend ? threeDViewRoot.backend.sensor3DModel : null

            delegate: Model {
                id: sensorBlock

                required property string locationName
                required property vector3d slotPosition
                required property quaternion slotRotation
                required property int sensorNumber
                required property bool wasLocalized
                required property bool populated
                required property bool isSelected

                objectName: sensorNumber + ";" + locationName
                position: slotPosition
                rotation: slotRotation
                scale: Qt.vector3d(0.05, 0.05, 0.05)
                source: "#Cube"
                pickable: true
                materials: PrincipledMaterial {
                    baseColor: sensorBlock.isSelected ? Colors.or_orange
                                                      : (sensorBlock.populated ? Colors.or_blue : Colors.or_gray2)
                    opacity: sensorBlock.populated ? 1.0 : 0.4
                    roughness: 0.45
                }
            }
        }

        OrbitCameraController {
            anchors.fill: parent
            origin: originNode
            camera: camera
        }

        TapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: function (eventPoint) {
                const hit = view3D.pick(eventPoint.position.x, eventPoint.position.y).objectHit
                const sn = view3D.sensorNumberOf(hit)
                if (sn >= 0)
                    threeDViewRoot.backend.sensorSelectToggle(sn)
            }
        }

        HoverHandler {
            id: hoverHandler
            onPointChanged: {
                const p = point.position
                const hit = view3D.pick(p.x, p.y).objectHit
                if (hit) {
                    tooltip.locationName = view3D.locationNameOf(hit)
                    tooltip.sensorNumber = view3D.sensorNumberOf(hit)
                    tooltip.x = p.x + 12
                    tooltip.y = p.y + 12
                    tooltip.visible = true
                } else {
                    tooltip.visible = false
                }
            }
            // The pointer may leave the view straight from a cube.
            onHoveredChanged: {
                if (!hovered)
                    tooltip.visible = false
            }
        }
    }

    Rectangle {
        id: tooltip

        property string locationName: ""
        property int sensorNumber: -1

        visible: false
        z: 10
        width: tooltipText.implicitWidth + 12
        height: tooltipText.implicitHeight + 8
        color: Colors.or_gray1
        border.color: Colors.or_gray2
        border.width: 1
        radius: 3

        Text {
            id: tooltipText
            anchors.centerIn: parent
            color: Colors.or_gray4
            // Slot names come from a device or a file: never interpreted as markup.
            textFormat: Text.PlainText
            text: tooltip.sensorNumber >= 0
                  ? tooltip.locationName + "  [S" + tooltip.sensorNumber + "]"
                  : tooltip.locationName
        }
    }
}
