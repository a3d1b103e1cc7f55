#pragma once

// Recordings that an earlier run left unfinished (the application was killed or
// the power failed while a buffer was being written) end in an incomplete tag
// that MNE-Python cannot load. At start-up the device library's notes of the
// files it had open are read from the application's data folder and each file
// still as noted, whose writer is gone, loses that incomplete tag (both off the
// GUI thread); the event log says once for every noted file what was found,
// naming the recording by its first file (and the part, when another): repaired
// and how much was cut, whole already, holding no data, not repaired and why, or
// left for a later start because its folder or its disk is missing; a filtered
// copy's save cut short is told as the save's ("The save of the copy ..."),
// whatever became of it. From then on the library notes this run's files in
// the same folder.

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

    // Creates `folder` when needed, has this run's recordings noted there, and
    // starts taking the notes earlier runs left there and repairing their files.
    // Once per run.
    void start(const std::string& folder);
    // Repairs started and not reported yet.
    bool repairing() const { return reportPending; }

private:
    struct Findings {
        Vantrel::RecordingNotes::Listing listing;
        std::vector<Vantrel::RecordingRepair> repairs;
    };

    void report();

    EventLogModel& eventLog;
    QFutureWatcher<Findings> watcher;
    bool reportPending = false;
};
