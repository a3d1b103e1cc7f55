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

    SignalSpy {
        id: descriptionRead
        target: studies
        signalName: "studyDescriptionRead"
    }
    SignalSpy {
        id: participantsRead
        target: studies
        signalName: "studyParticipantsRead"
    }
    SignalSpy {
        id: infoRead
        target: studies
        signalName: "participantInfoRead"
    }

    SignalSpy {
        id: sessionRead
        target: studies
        signalName: "nextSessionNumberRead"
    }
    SignalSpy {
        id: saved
        target: studies
        signalName: "studySaved"
    }

    function test_emptyBeforeRefreshAndLookupsOfNoStudy() {
        compare(studies.studyNames.length, 0)
        compare(studies.studyDir("nobody"), "")
        compare(Object.keys(studies.studyProfile("nobody")).length, 0)
        compare(studies.nextSessionNumber("nobody", "01"), "01")
        compare(studies.createStudy("   ", {}, {}), false)
        wait(0)
        compare(saved.count, 0) // refused at once, nothing queued
    }

    // The asks of the editor and the recorder answer by signals, through the
    // event loop also for a study not listed, with the names as asked.
    function test_asksOfNoStudyAnswerLater() {
        studies.studyDescription("nobody")
        studies.studyParticipants("nobody")
        studies.participantInfo("nobody", "01")
        studies.nextSessionNumber("nobody", "02")
        compare(descriptionRead.count + participantsRead.count + infoRead.count + sessionRead.count, 0)
        tryCompare(descriptionRead, "count", 1)
        tryCompare(participantsRead, "count", 1)
        tryCompare(infoRead, "count", 1)
        tryCompare(sessionRead, "count", 1)
        compare(Array.from(sessionRead.signalArguments[0]), ["nobody", "02", "01"])
        compare(descriptionRead.signalArguments[0][0], "nobody")
        compare(Object.keys(descriptionRead.signalArguments[0][1]).length, 0)
        compare(participantsRead.signalArguments[0][0], "nobody")
        compare(participantsRead.signalArguments[0][1].length, 0)
        compare(infoRead.signalArguments[0][0], "nobody")
        compare(infoRead.signalArguments[0][1], "01")
        compare(infoRead.signalArguments[0][2], false)
        compare(Object.keys(infoRead.signalArguments[0][3]).length, 0)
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
