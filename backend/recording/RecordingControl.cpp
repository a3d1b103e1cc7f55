#include "backend/recording/RecordingControl.h"

#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/device/QtCallbackHandler.h"
#include "backend/device/QtCallbackHandlerLogger.h"
#include "backend/localization/HpiState.h"
#include "backend/localization/SensorPositions.h"
#include "backend/recording/DiskUsageMonitor.h"
#include "backend/recording/InterruptedRecordings.h"
#include "backend/recording/RecordingRequest.h"
#include "backend/sensors/GuiMetadata.h"
#include "backend/studies/StudyManager.h"
#include "backend/triggers/TriggerWatches.h"

#include <vantrel/System.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr int kClockIntervalMs = 200;
const QString kStartRefused = QStringLiteral("Failed to start recording");

bool endedClean(Vantrel::RecordingCompleteStatus status)
{
    using Status = Vantrel::RecordingCompleteStatus;
    return status == Status::LengthReached || status == Status::Stopped || status == Status::EpochCountReached;
}

} // namespace

RecordingControl::RecordingControl(DeviceSession& session, EventLogModel& eventLog, StudyManager& studies,
                                   DiskUsageMonitor& disk, const QtCallbackHandler& callbacks, RecordingSources sources)
    : session(session)
    , eventLog(eventLog)
    , studies(studies)
    , disk(disk)
    , callbacks(callbacks)
    , sources(sources)
    , startErrors([this](const QString& reason) { reportStartReason(reason); })
    , endErrors([this](const QString& reason) { this->eventLog.logError(reason); },
                QtCallbackHandlerLogger::kRecorderComponent)
    , interruptedRecordings(std::make_unique<InterruptedRecordings>(eventLog))
{
    clockTimer.setInterval(kClockIntervalMs);
    connect(&clockTimer, &QTimer::timeout, this, &RecordingControl::updateClock);
}

RecordingControl::~RecordingControl() = default;

void RecordingControl::watchLibraryErrors(QtCallbackHandlerLogger& logger)
{
    logger.setErrorWatch(&startErrors, 0);
    logger.setErrorWatch(&endErrors, 1);
}

void RecordingControl::repairInterrupted(const std::string& notesFolder)
{
    interruptedRecordings->start(notesFolder);
}

bool RecordingControl::repairingInterrupted() const
{
    return interruptedRecordings->repairing();
}

// ---- start ----

void RecordingControl::refuseStart(const QString& text)
{
    disk.releaseStartWarning(false);
    eventLog.logError(text);
    Q_EMIT startRefused(text);
    // A study folder swapped for a link (say) since the list was read: the
    // list follows at once, and with it the recorder's Record.
    studies.refresh();
}

// Nothing to record yet: a warning, not an error.
void RecordingControl::refuseStartWithoutChannels()
{
    const QString text = QStringLiteral("Unable to start recording without any channels");
    eventLog.logWarn(text);
    Q_EMIT startRefused(text);
}

// The library's reason for the start it refused, which arrives after the refusal.
void RecordingControl::reportStartReason(const QString& libraryLine)
{
    const QString reason = recording::startRefusalReason(libraryLine);
    eventLog.logError(reason);
    Q_EMIT startRefused(kStartRefused + QStringLiteral(": ") + reason);
    studies.refresh();
}

void RecordingControl::startFreeForm(const QString& recordingDir, const QString& subDir, const QString& filename,
                                     uint32_t lengthSec, uint32_t epochs, const QString& project,
                                     const QString& experimenter)
{
    if (sources.streams.empty() || !session.system) {
        refuseStartWithoutChannels();
        return;
    }
    if (!spaceSufficient(recordingDir, lengthSec, true))
        return;

    Vantrel::RecordingParams params;
    // The folder the operator chose, held, and the sub-folder the device walks
    // beneath it; their paths read as recordingDir + "/" + subDir.
    QString heldError;
    params.folder = recording::holdChosenFolder(recordingDir, true, heldError);
    if (!params.folder) {
        refuseStart(heldError);
        return;
    }
    params.directory = recording::chosenRecordingFolder(recordingDir, subDir).toStdString();
    params.subDirectory = subDir.toStdString();
    params.fileName = filename.toStdString();
    params.lengthSec = lengthSec;
    params.epochCount = epochs;
    params.project = project.toStdString();
    params.operatorName = experimenter.toStdString();
    QString startText = QStringLiteral("Start recording");
    if (lengthSec != 0)
        startText += QStringLiteral(" for ") + QString::number(lengthSec) + QStringLiteral(" sec");
    launch(params, startText, true);
}

void RecordingControl::startBids(const QVariantMap& recorderParams)
{
    if (sources.streams.empty() || !session.system) {
        refuseStartWithoutChannels();
        return;
    }
    std::optional<double> lineFreq;
    if (auto* config = ConfigSingleton<VantrelConfig>::instance())
        lineFreq = config->getLineFreq();
    recording::BidsRequest request = recording::bidsRequestFrom(recorderParams, lineFreq);
    if (request.datasetRoot.isEmpty()) {
        refuseStart(QStringLiteral("BIDS recording requires a study"));
        return;
    }
    // The labels become folder and file names inside the study; they may come
    // from a participants table on disk, not only from checked text boxes.
    if (!recording::hasValidBidsLabels(request.params.entities)) {
        refuseStart(QStringLiteral("Invalid BIDS subject, session or task label for recording"));
        return;
    }
    if (!spaceSufficient(request.datasetRoot, request.lengthSec, false))
        return;
    // The device gets the BIDS root the operator chose, held, and the study
    // folder as a name beneath it: a study folder swapped for a link is refused
    // by the device's walk, never followed.
    if (const auto refused = recording::holdStudyFolder(request.params, request.datasetRoot, studies.bidsRoot())) {
        refuseStart(*refused);
        return;
    }
    launch(request.params, QStringLiteral("Start BIDS recording"), false);
}

bool RecordingControl::spaceSufficient(const QString& directory, uint32_t lengthSec, bool logEstimate)
{
    if (lengthSec != 0) {
        const uint64_t needed = session.system->EstimateRecordingSize(lengthSec);
        if (logEstimate)
            vantrel::log::get("GUIBackend")->info("Estimated recording size: {}", needed);
        const auto shortage = recording::diskShortage(directory, needed, disk.query(directory.toStdString()),
                                                      QStringLiteral("Not enough disk space to start recording"));
        if (shortage) {
            eventLog.logError(*shortage);
            Q_EMIT notEnoughDiskSpace();
            return false;
        }
    }
    disk.checkRecordingStart();
    return true;
}

void RecordingControl::launch(Vantrel::RecordingParams& params, const QString& startText, bool queryConfigs)
{
    recording::addGuiInfo(params, sources.metadata.guiMetadataJson());
    params.writeToDisk = true;
    params.hpiValid = sources.hpi.valid();
    params.useSensorsAsDigPoints = sources.hpi.useSensorsAsDigPoints();
    epochsRemaining = 0;
    eventLog.logInfo(startText);
    if (queryConfigs) {
        session.system->GetSensorConfig();
        session.system->GetSystemConfig();
    }
    // Until the library says the recording runs, or that its files could not
    // be made: its reasons are the start's.
    startErrors.begin();
    endErrors.begin(); // until the completion says how the recording ended
    if (!session.system->StartRecording(params, sources.positions.sensorPositions())) {
        startErrors.end(true);
        endErrors.end(false);
        // The library's reason follows in the event log once its log line
        // arrives; nothing runs, so nothing is shown as running.
        refuseStart(kStartRefused);
        return;
    }
    const uint32_t clockLimit = std::numeric_limits<int>::max();
    startingClockSeconds = static_cast<int>(std::min(params.lengthSec, clockLimit));
    startingEpochs = recording::epochCountdownFor(params.epochCount);
    if (params.bids) {
        // The library makes a study's files on its own thread; the clock and
        // the epoch count start once it says the recording runs.
        setStarting(true);
        setActive(true);
        return;
    }
    // A free-form recording's file stands once the call returns.
    startErrors.end(false);
    beginClock();
    setActive(true);
    disk.releaseStartWarning(true);
}

void RecordingControl::beginClock()
{
    // Read once it runs: a block handed over meanwhile may be in the file
    // without counting, but no block before the start counts.
    epochFirstSample = callbacks.latestBlockFirstSample() + 1;
    epochsRemaining = startingEpochs;
    startClock(startingClockSeconds);
}

void RecordingControl::onStarted(const QString& file)
{
    if (!starting_)
        return; // a start this session no longer waits for
    startErrors.end(false);
    setStarting(false);
    vantrel::log::get("GUIBackend")->info("Recording to {}", file.toStdString());
    beginClock();
    disk.releaseStartWarning(true);
}

// The library took the start but could not make its files: nothing ran, and
// its reason follows as a refused start's does.
void RecordingControl::failStart()
{
    setStarting(false);
    setStopping(false);
    endErrors.end(false);
    startErrors.end(true);
    setActive(false);
    refuseStart(kStartRefused);
}

// ---- states ----

void RecordingControl::setActive(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    Q_EMIT activeChanged();
}

void RecordingControl::setStarting(bool starting)
{
    if (starting_ == starting)
        return;
    starting_ = starting;
    Q_EMIT startingChanged();
}

void RecordingControl::setStopping(bool stopping)
{
    if (stopping_ == stopping)
        return;
    stopping_ = stopping;
    Q_EMIT stoppingChanged();
}

void RecordingControl::reset()
{
    setActive(false);
    setStarting(false);
    setStopping(false);
    swallowNextComplete = false;
}

// ---- clock ----

void RecordingControl::startClock(int seconds)
{
    clockLengthSec = seconds;
    clockStartTime = QDateTime::currentDateTime();
    updateClock();
    clockTimer.start();
}

void RecordingControl::stopClock()
{
    clockTimer.stop();
}

void RecordingControl::updateClock()
{
    const int elapsed = static_cast<int>(clockStartTime.secsTo(QDateTime::currentDateTime()));
    Q_EMIT clockElapsed(elapsed);
    if (clockLengthSec > 0)
        Q_EMIT clockRemaining(clockLengthSec - elapsed);
    else if (epochsRemaining > 0)
        Q_EMIT epochsRemainingChanged(epochsRemaining);
}

// ---- epochs ----

void RecordingControl::setRecorderTrigger(int trigger)
{
    if (recorderTrigger > 0)
        sources.triggers.removeWatch(recorderTrigger);
    sources.triggers.addWatch(trigger);
    recorderTrigger = trigger;
}

void RecordingControl::clearRecorderTrigger()
{
    if (recorderTrigger > 0)
        sources.triggers.removeWatch(recorderTrigger);
    recorderTrigger = -1;
}

void RecordingControl::triggerEdge(int trigger, bool state, int64_t blockFirstSample)
{
    if (blockFirstSample < epochFirstSample)
        return;
    if (epochsRemaining <= 0 || trigger != recorderTrigger || !state)
        return;
    if (--epochsRemaining > 0 || !session.system)
        return;
    std::string path;
    if (!session.system->StopRecording(path))
        return;
    onComplete(QString::fromStdString(path), Vantrel::RecordingCompleteStatus::EpochCountReached);
    // The library reports the same stop once more; that report is not a new end.
    swallowNextComplete = true;
}

// ---- stop and end ----

void RecordingControl::stop()
{
    if (!session.system)
        return;
    std::string path;
    if (!session.system->StopRecording(path))
        return;
    vantrel::log::get("GUIBackend")->info("Stop recording");
    // The library finishes the files on its own thread; the completion ends this.
    setStopping(true);
}

void RecordingControl::onComplete(const QString& file, Vantrel::RecordingCompleteStatus status)
{
    if (starting_) {
        failStart();
        return;
    }
    if (swallowNextComplete) {
        // The library's own report of a stop the epoch countdown has completed:
        // not a new end, but only the library knows whether the file was finished.
        swallowNextComplete = false;
        vantrel::log::get("GUIBackend")->debug("The library's report of the epoch stop: {}", file.toStdString());
        logEnding(file, status);
        reportEnd(status);
        setStopping(false);
        sources.hpi.invalidate();
        setActive(false); // last: a start made on this belongs to the next recording
        return;
    }
    stopClock();
    if (status == Vantrel::RecordingCompleteStatus::EpochCountReached) {
        // The countdown's own call: the library finishes the files on its own
        // thread, and its report of the stop ends the recording and tells how.
        setStopping(true);
        return;
    }
    setStopping(false);
    if (file.isEmpty())
        return;
    logEnding(file, status);
    sources.hpi.invalidate();
    setActive(false);
    reportEnd(status);
}

void RecordingControl::logEnding(const QString& file, Vantrel::RecordingCompleteStatus status)
{
    if (file.isEmpty())
        return;
    if (endedClean(status))
        eventLog.logInfo(QStringLiteral("Recording complete: ") + file);
    else // the reason follows
        eventLog.logWarn(QStringLiteral("Recording ended early; what was written is in ") + file);
    if (status == Vantrel::RecordingCompleteStatus::ChassisLost)
        Q_EMIT cutByChassisLoss(file);
}

void RecordingControl::reportEnd(Vantrel::RecordingCompleteStatus status)
{
    using Status = Vantrel::RecordingCompleteStatus;
    const bool clean = endedClean(status);
    // The reasons the library logged, which may arrive after this report, follow in the event log.
    endErrors.end(!clean);
    if (clean)
        return;
    switch (status) {
    case Status::DiskFull:
        eventLog.logWarn(QStringLiteral("Recording ended due to being out of disk space"));
        Q_EMIT notEnoughDiskSpaceToComplete();
        return;
    case Status::ChassisLost:
        // The disconnect closes the recorder windows and tells the operator itself.
        eventLog.logWarn(QStringLiteral("Recording ended due to the loss of the chassis"));
        return;
    case Status::WriteError: {
        const QString text = QStringLiteral("Recording ended due to a write error");
        eventLog.logError(text);
        Q_EMIT endedWithError(text);
        return;
    }
    default: {
        // A status this application does not know is no success either.
        const QString text = QStringLiteral("Recording ended unexpectedly (status %1)")
                                 .arg(static_cast<unsigned>(status));
        eventLog.logError(text);
        Q_EMIT endedWithError(text);
        return;
    }
    }
}
