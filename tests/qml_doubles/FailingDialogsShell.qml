import QtQuick
import Backend
import "qrc:/orlentaworks/Backend/ui/content"

// A main window whose message-box factories fail, as when the box's component
// does not load: they return null. The control centre reaches them by name.
Window {
    id: applicationRoot

    property var dialogRequests: []
    // What the pages read of the main window besides the factories.
    readonly property Timer blinkTimer: Timer {
        signal blink(bool on)
    }

    width: 1920
    height: 1000
    visible: true

    function createAcceptDialog(title, text, acceptedFunc) {
        dialogRequests = dialogRequests.concat([title])
        return null
    }

    function createWarningDialog(text) {
        dialogRequests = dialogRequests.concat(["Warning"])
        return null
    }

    QtObject {
        id: vantrelTheme
        property font size12Font: Qt.font({ family: "Montserrat", pixelSize: 12 })
        property font size14Font: Qt.font({ family: "Montserrat", pixelSize: 14 })
        property font size16Label: Qt.font({ family: "Montserrat Medium", pixelSize: 16, styleName: "Medium" })
        property font size12Label: Qt.font({ family: "Montserrat", pixelSize: 12, weight: Font.Medium })
    }

    CCBody {
        objectName: "ccBodyUnderTest"
        anchors.fill: parent
    }
}
