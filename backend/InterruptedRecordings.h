#pragma once

// Recordings that an earlier run left unfinished (the application was killed or
// the power failed while a buffer was being written) end in an incomplete tag
// that MNE-Python cannot load. At start-up the device library's notes of the
// files it had open are read from the application's data folder, each file
// still as noted loses that incomplete tag (off the GUI thread), and the event
// log says so; from then on the library notes this run's files in the same folder.

#include "models/EventLogModel.h"

#include <vantrel/fiff/RecordingNotes.h>

#include <QFutureWatcher>
#include <QObject>

#include <string>
#include <vector>

class InterruptedRecordings : public QObject {
    Q_OBJECT

public:
    explicit InterruptedRecordings(EventLogModel& eventLog, QObject* parent = nullptr);

    // Creates `folder` when needed, takes the notes left there, and starts their
    // repair; then has this run's recordings noted there. Once per run.
    void start(const std::string& folder);
    // Repairs started and not reported yet.
    bool repairing() const { return reportPending; }

private:
    void report();

    EventLogModel& eventLog;
    QFutureWatcher<std::vector<Vantrel::RecordingRepair>> watcher;
    bool reportPending = false;
};
