import QtQuick
import CustomStyles
import Backend
import "../components"
import ".."

// LSL page: switches streaming of the live channels on and off, and says here why
// a switch-on failed (the console has the same line), or which liblsl serves when
// the one VANTREL_LIBLSL names did not.
Item {
    id: frameRoot

    // Why liblsl does not load, empty when it does; read when a switch-on fails.
    property string libraryProblem: LslLibraryStatus.unavailableReason
    // The named liblsl was passed over for another copy, empty when it was not.
    property string libraryFallback: LslLibraryStatus.fallbackNotice
    // liblsl's own word when it refused the stream, read at the failed switch-on.
    property string outletProblem: ""
    // Set when the last click on "Enable LSL" left streaming off.
    property bool startFailed: false

    width: parent ? parent.width : 100
    height: content.implicitHeight

    Column {
        id: content
        width: parent.width
        spacing: 15

        SectionColumn {
            sectionLabel: "LSL Streaming"

            VantrelText {
                width: 350
                wrapMode: Text.WordWrap
                color: "white"
                text: "LSL is the lab streaming layer. It allows other programs access to Vantrel streams in real time."
            }
            ModalButton {
                objectName: "lslButton"
                width: 150
                displayText: systemBackend.lslEnabled ? "Disable LSL" : "Enable LSL"
                // Streaming needs a system to name and feed the stream.
                enabled: systemBackend.guiMode === GuiModeClass.GUI_MODE_CONNECTED
                onClicked: {
                    const enabling = !systemBackend.lslEnabled
                    systemBackend.toggleLsl()
                    frameRoot.startFailed = enabling && !systemBackend.lslEnabled
                    if (frameRoot.startFailed)
                        frameRoot.outletProblem = LslLibraryStatus.lastError()
                }
            }
            Row {
                spacing: 6
                visible: frameRoot.startFailed || frameRoot.libraryFallback !== ""
                Image {
                    width: 16
                    height: 16
                    sourceSize.width: width
                    sourceSize.height: height
                    source: "../icons/AlertIcon.svg"
                }
                VantrelText {
                    objectName: "lslProblem"
                    width: 350
                    // Library paths are long: break inside them where no space comes.
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    color: Colors.or_yellow_console
                    text: !frameRoot.startFailed
                          ? frameRoot.libraryFallback + "."
                          : frameRoot.libraryProblem !== ""
                          ? "LSL library not available: " + frameRoot.libraryProblem
                          : "Failed to start LSL stream: "
                            + (frameRoot.outletProblem !== "" ? frameRoot.outletProblem : "the console says why.")
                }
            }
        }
    }
}
