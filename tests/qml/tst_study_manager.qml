import QtQuick
import QtTest
import Backend

// The study manager as QML reaches it: creatable from the module, its
// invokables and the two properties that follow studiesChanged.
TestCase {
    name: "StudyManager"

    StudyManager {
        id: studies
    }

    SignalSpy {
        id: changed
        target: studies
        signalName: "studiesChanged"
    }

    function test_emptyBeforeRefreshAndLookupsOfNoStudy() {
        compare(studies.studyNames.length, 0)
        compare(studies.studyDir("nobody"), "")
        compare(Object.keys(studies.studyProfile("nobody")).length, 0)
        compare(Object.keys(studies.studyDescription("nobody")).length, 0)
        compare(studies.studyParticipants("nobody").length, 0)
        compare(Object.keys(studies.participantInfo("nobody", "01")).length, 0)
        compare(studies.nextSessionNumber("nobody", "01"), "01")
        compare(studies.createStudy("   ", {}, {}), false)
    }

    function test_refreshNotifiesTheProperties() {
        changed.clear()
        studies.refresh()
        compare(changed.count, 0) // the list is read off the GUI thread
        tryCompare(changed, "count", 1)
        verify(studies.bidsRoot.length > 0)
        compare(studies.bidsRoot, studies.bidsRoot)
    }
}
