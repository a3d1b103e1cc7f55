#pragma once

// The recording the operator runs on the connected system: its start (free-form
// or into a BIDS study) and the refusals and library reasons of a start that
// cannot go on, the starting and stopping states while the library makes or
// finishes the files, the end and how it came, the clock of the recorder windows
// (HPI scans run it too), the epoch countdown on the recorder trigger, and the
// repair of recordings an earlier run left unfinished. Runs on the GUI thread.

#include "backend/DeviceSession.h"
#include "backend/device/LibraryErrorWatch.h"
#include "backend/recording/RecordingState.h"
#include "models/EventLogModel.h"

#include <vantrel/Enums.h>
#include <vantrel/RecordingParams.h>
#include <vantrel/SensorRecords.h>
#include <vantrel/StreamID.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class DiskUsageMonitor;
class HpiState;
class InterruptedRecordings;
class QtCallbackHandler;
class QtCallbackHandlerLogger;
class SensorPositions;
class StudyManager;
class TriggerWatches;
struct SystemBackendTestAccess;

namespace sensors {
class GuiMetadata;
}

// What a recording reads of the features beside it.
struct RecordingSources {
    // The session's announced channels: nothing is recorded without one.
    const std::set<Vantrel::StreamID>& streams;
    // The localisation's part of a start: whether HPI holds, the digitisation
    // points, the sensor positions; a recording that ended uses the HPI result up.
    HpiState& hpi;
    const SensorPositions& positions;
    // The recorder trigger's edges are watched while it is set.
    TriggerWatches& triggers;
    // The application's metadata text stored with a recording (axis mode, version).
    const sensors::GuiMetadata& metadata;
};

class RecordingControl : public QObject, public RecordingState {
    Q_OBJECT

public:
    RecordingControl(DeviceSession& session, EventLogModel& eventLog, StudyManager& studies,
                     DiskUsageMonitor& disk, const QtCallbackHandler& callbacks, RecordingSources sources);
    ~RecordingControl() override;

    // Hands the library's error lines to the start's and the end's watches.
    void watchLibraryErrors(QtCallbackHandlerLogger& logger);

    void startFreeForm(const QString& recordingDir, const QString& subDir, const QString& filename,
                       uint32_t lengthSec, uint32_t epochs, const QString& project, const QString& experimenter);
    void startBids(const QVariantMap& recorderParams);
    void stop();

    // The library's word that the recording runs: the clock and the epoch count start.
    void onStarted(const QString& file);
    void onComplete(const QString& file, Vantrel::RecordingCompleteStatus status);

    // Every trigger edge, in order, before the other receivers see it; only
    // edges of blocks that the recording holds count as epochs.
    void triggerEdge(int trigger, bool state, int64_t blockFirstSample);
    // The trigger whose rising edges count the epochs (none: -1 or 0).
    void setRecorderTrigger(int trigger);
    void clearRecorderTrigger();

    // The recorder windows' clock: elapsed time, and the time left of a
    // recording of `seconds` (0: open-ended, the epochs left instead).
    void startClock(int seconds);
    void stopClock();

    bool active() const override { return active_; }
    bool starting() const { return starting_; }
    bool stopping() const { return stopping_; }
    void setActive(bool active);
    // The session ended: nothing runs, starts or stops.
    void reset();

    // Repairs the recordings an earlier run left unfinished, whose notes are in
    // `notesFolder`, where this run's are noted too. Once per run.
    void repairInterrupted(const std::string& notesFolder);
    bool repairingInterrupted() const;

Q_SIGNALS:
    void activeChanged();
    void startingChanged();
    void stoppingChanged();
    // A start was refused: the recorder windows show `message`.
    void startRefused(QString message);
    // A recording ended by a write error or an unknown status.
    void endedWithError(QString message);
    // Not enough space to start a timed recording, or to finish one.
    void notEnoughDiskSpace();
    void notEnoughDiskSpaceToComplete();
    void clockElapsed(int seconds);
    void clockRemaining(int seconds);
    void epochsRemainingChanged(int epochs);
    // A recording the chassis loss cut short: the connect page names its file.
    void cutByChassisLoss(QString file);

private:
    friend struct SystemBackendTestAccess;

    void refuseStart(const QString& text);
    void refuseStartWithoutChannels();
    void reportStartReason(const QString& libraryLine);
    void failStart();
    // Timed starts: the estimate against the free space of `directory`; every
    // start: the usage warning. False (reported) when the start must not go on.
    bool spaceSufficient(const QString& directory, uint32_t lengthSec, bool logEstimate);
    // The shared tail of both starts: the rest of the request, the start, the clock.
    void launch(Vantrel::RecordingParams& params, const QString& startText, bool queryConfigs);
    // The clock and the epoch count of the recording that now runs.
    void beginClock();
    void updateClock();
    void setStarting(bool starting);
    void setStopping(bool stopping);
    // The event log's line for a recording's end: complete, or ended early and where its data are.
    void logEnding(const QString& file, Vantrel::RecordingCompleteStatus status);
    // How the recording ended, when that was not a clean stop, and the library's reasons.
    void reportEnd(Vantrel::RecordingCompleteStatus status);

    DeviceSession& session;
    EventLogModel& eventLog;
    StudyManager& studies;
    DiskUsageMonitor& disk;
    const QtCallbackHandler& callbacks;
    RecordingSources sources;

    // The library's reasons for a recording start it refused, for the event log
    // and the recorder windows.
    LibraryErrorWatch startErrors;
    // The library's reasons for a recording that ended badly: the error lines its
    // recorder component logged while the recording ran.
    LibraryErrorWatch endErrors;
    std::unique_ptr<InterruptedRecordings> interruptedRecordings;

    bool active_ = false;
    bool starting_ = false;
    bool stopping_ = false;
    QTimer clockTimer;
    QDateTime clockStartTime;
    int clockLengthSec = 0;
    int epochsRemaining = 0;
    // What the clock and the epoch count take once the starting recording runs.
    int startingClockSeconds = 0;
    int startingEpochs = 0;
    // Trigger edges count as epochs only from blocks from this sample on: blocks
    // still queued from before the start are not in the file.
    int64_t epochFirstSample = 0;
    // Set once the epoch countdown has completed a recording itself: the
    // library's report of that same stop is still to come.
    bool swallowNextComplete = false;
    int recorderTrigger = -1;
};
