// Recording and console side of the backend. The recording starts share one
// tail: the free-space check for a timed recording, the request handed to the
// device, the clock and the state.

#include "backend/SystemBackend.h"

#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/recording/RecordingRequest.h"

#include <vantrel/System.h>

#include <algorithm>
#include <limits>
#include <string>

// ---- recording ----
namespace {
const QString kStartRefused = QStringLiteral("Failed to start recording");
} // namespace

void SystemBackend::refuseRecordingStart(const QString& text)
{
    releaseDiskUsageWarning(false);
    eventLog.logError(text);
    Q_EMIT recordingStartRefusedSig(text);
    // A study folder swapped for a link (say) since the list was read: the
    // list follows at once, and with it the recorder's Record.
    studyManager.refresh();
}

// Nothing to record yet: a warning, not an error.
void SystemBackend::refuseRecordingStartWithoutChannels()
{
    const QString text = QStringLiteral("Unable to start recording without any channels");
    eventLog.logWarn(text);
    Q_EMIT recordingStartRefusedSig(text);
}

// The library's reason for the start it refused, which arrives after the refusal.
void SystemBackend::reportRecordingStartReason(const QString& libraryLine)
{
    const QString reason = recording::startRefusalReason(libraryLine);
    eventLog.logError(reason);
    Q_EMIT recordingStartRefusedSig(kStartRefused + QStringLiteral(": ") + reason);
    studyManager.refresh();
}

void SystemBackend::startRecording(QString recordingDir, QString subDir, QString filename, uint recordingLengthSec,
                                   uint epochs, QString project, QString experimenter)
{
    if (streamMap.empty() || !session.system) {
        refuseRecordingStartWithoutChannels();
        return;
    }
    if (!recordingSpaceSufficient(recordingDir, recordingLengthSec, true))
        return;

    Vantrel::RecordingParams params;
    // The folder the operator chose, held, and the sub-folder the device walks
    // beneath it; their paths read as recordingDir + "/" + subDir.
    QString heldError;
    params.folder = recording::holdChosenFolder(recordingDir, true, heldError);
    if (!params.folder) {
        refuseRecordingStart(heldError);
        return;
    }
    params.directory = recording::chosenRecordingFolder(recordingDir, subDir).toStdString();
    params.subDirectory = subDir.toStdString();
    params.fileName = filename.toStdString();
    params.lengthSec = recordingLengthSec;
    params.epochCount = epochs;
    params.project = project.toStdString();
    params.operatorName = experimenter.toStdString();
    QString startText = QStringLiteral("Start recording");
    if (recordingLengthSec != 0)
        startText += QStringLiteral(" for ") + QString::number(recordingLengthSec) + QStringLiteral(" sec");
    launchRecording(params, startText, true);
}

void SystemBackend::startBidsRecording(QVariantMap params)
{
    if (streamMap.empty() || !session.system) {
        refuseRecordingStartWithoutChannels();
        return;
    }
    std::optional<double> lineFreq;
    if (auto* config = ConfigSingleton<VantrelConfig>::instance())
        lineFreq = config->getLineFreq();
    recording::BidsRequest request = recording::bidsRequestFrom(params, lineFreq);
    if (request.datasetRoot.isEmpty()) {
        refuseRecordingStart(QStringLiteral("BIDS recording requires a study"));
        return;
    }
    // The labels become folder and file names inside the study; they may come
    // from a participants table on disk, not only from checked text boxes.
    if (!recording::hasValidBidsLabels(request.params.entities)) {
        refuseRecordingStart(QStringLiteral("Invalid BIDS subject, session or task label for recording"));
        return;
    }
    if (!recordingSpaceSufficient(request.datasetRoot, request.lengthSec, false))
        return;
    // The device gets the BIDS root the operator chose, held, and the study
    // folder as a name beneath it: a study folder swapped for a link is refused
    // by the device's walk, never followed.
    if (const auto refused = recording::holdStudyFolder(request.params, request.datasetRoot,
            studyManager.bidsRoot())) {
        refuseRecordingStart(*refused);
        return;
    }
    launchRecording(request.params, QStringLiteral("Start BIDS recording"), false);
}

bool SystemBackend::recordingSpaceSufficient(const QString& directory, uint32_t lengthSec, bool logEstimate)
{
    if (lengthSec != 0) {
        const uint64_t needed = session.system->EstimateRecordingSize(lengthSec);
        if (logEstimate)
            vantrel::log::get("GUIBackend")->info("Estimated recording size: {}", needed);
        const auto shortage = recording::diskShortage(directory, needed, diskUsageQuery(directory.toStdString()),
                                                      QStringLiteral("Not enough disk space to start recording"));
        if (shortage) {
            eventLog.logError(*shortage);
            Q_EMIT notEnoughDiskSpaceForRecordingSig();
            return false;
        }
    }
    diskUsageWarningHeld = false;
    holdingDiskUsageWarning = true;
    checkRecordingDiskUsage();
    holdingDiskUsageWarning = false;
    return true;
}

void SystemBackend::launchRecording(Vantrel::RecordingParams& params, const QString& startText,
                                    bool queryConfigs)
{
    setRecordingGuiInfo(params);
    params.writeToDisk = true;
    params.hpiValid = hpiScans.valid();
    params.useSensorsAsDigPoints = hpiScans.config().getUseSensorsAsDigPoints();
    epochsRemaining = 0;
    eventLog.logInfo(startText);
    if (queryConfigs) {
        session.system->GetSensorConfig();
        session.system->GetSystemConfig();
    }
    // Until the library says the recording runs, or that its files could not
    // be made: its reasons are the start's.
    recordingStartErrors.begin();
    recordingEndErrors.begin(); // until the completion says how the recording ended
    if (!session.system->StartRecording(params, sensorLocalization.sensorPositions())) {
        recordingStartErrors.end(true);
        recordingEndErrors.end(false);
        // The library's reason follows in the event log once its log line
        // arrives; nothing runs, so nothing is shown as running.
        refuseRecordingStart(kStartRefused);
        return;
    }
    const uint32_t clockLimit = std::numeric_limits<int>::max();
    startingClockSeconds = static_cast<int>(std::min(params.lengthSec, clockLimit));
    startingEpochs = recording::epochCountdownFor(params.epochCount);
    if (params.bids) {
        // The library makes a study's files on its own thread; the clock and
        // the epoch count start once it says the recording runs.
        setRecordingStarting(true);
        setRecordingActive(true);
        return;
    }
    // A free-form recording's file stands once the call returns.
    recordingStartErrors.end(false);
    beginRecordingClock();
    setRecordingActive(true);
    releaseDiskUsageWarning(true);
}

void SystemBackend::beginRecordingClock()
{
    // Read once it runs: a block handed over meanwhile may be in the file
    // without counting, but no block before the start counts.
    epochFirstSample = callbackHandler.latestBlockFirstSample() + 1;
    epochsRemaining = startingEpochs;
    startRecordingClock(startingClockSeconds);
}

void SystemBackend::onRecordingStarted(QString file)
{
    if (!recordingStarting)
        return; // a start this session no longer waits for
    recordingStartErrors.end(false);
    setRecordingStarting(false);
    vantrel::log::get("GUIBackend")->info("Recording to {}", file.toStdString());
    beginRecordingClock();
    releaseDiskUsageWarning(true);
}

// The library took the start but could not make its files: nothing ran, and
// its reason follows as a refused start's does.
void SystemBackend::failRecordingStart()
{
    setRecordingStarting(false);
    setRecordingStopping(false);
    recordingEndErrors.end(false);
    recordingStartErrors.end(true);
    setRecordingActive(false);
    refuseRecordingStart(kStartRefused);
}

void SystemBackend::setRecordingStarting(bool starting)
{
    if (recordingStarting == starting)
        return;
    recordingStarting = starting;
    Q_EMIT recordingStartingChanged();
}

void SystemBackend::setRecordingStopping(bool stopping)
{
    if (recordingStopping == stopping)
        return;
    recordingStopping = stopping;
    Q_EMIT recordingStoppingChanged();
}

bool SystemBackend::recordingFileExists(QString recordingDir, QString subDir, QString filename)
{
    return recording::recordingFileExists(recordingDir, subDir, filename);
}

QStringList SystemBackend::existingRecordingParts(QString recordingDir, QString subDir, QString filename)
{
    return recording::existingRecordingParts(recordingDir, subDir, filename);
}

void SystemBackend::stopRecording()
{
    if (!session.system)
        return;
    std::string path;
    if (!session.system->StopRecording(path))
        return;
    vantrel::log::get("GUIBackend")->info("Stop recording");
    // The library finishes the files on its own thread; the completion ends this.
    setRecordingStopping(true);
}

void SystemBackend::updateRecordingClock()
{
    const int elapsed = static_cast<int>(recordingStartTime.secsTo(QDateTime::currentDateTime()));
    Q_EMIT recordingTimeElapsedSig(elapsed);
    if (recordingLengthSec > 0)
        Q_EMIT recordingTimeRemainingSig(recordingLengthSec - elapsed);
    else if (epochsRemaining > 0)
        Q_EMIT recordingEpochRemainingSig(epochsRemaining);
}

void SystemBackend::startRecordingClock(int seconds)
{
    recordingLengthSec = seconds;
    recordingStartTime = QDateTime::currentDateTime();
    updateRecordingClock();
    recordingClockTimer.start();
}

void SystemBackend::stopRecordingClock()
{
    recordingClockTimer.stop();
}

namespace {

bool recordingEndedClean(Vantrel::RecordingCompleteStatus status)
{
    using Status = Vantrel::RecordingCompleteStatus;
    return status == Status::LengthReached || status == Status::Stopped || status == Status::EpochCountReached;
}

} // namespace

void SystemBackend::onRecordingComplete(QString file, Vantrel::RecordingCompleteStatus status)
{
    if (recordingStarting) {
        failRecordingStart();
        return;
    }
    if (swallowNextRecordingComplete) {
        // The library's own report of a stop the epoch countdown has completed:
        // not a new end, but only the library knows whether the file was finished.
        swallowNextRecordingComplete = false;
        vantrel::log::get("GUIBackend")->debug("The library's report of the epoch stop: {}", file.toStdString());
        logRecordingEnding(file, status);
        reportRecordingEnd(status);
        setRecordingStopping(false);
        setHpiValid(false);
        setRecordingActive(false); // last: a start made on this belongs to the next recording
        return;
    }
    stopRecordingClock();
    if (status == Vantrel::RecordingCompleteStatus::EpochCountReached) {
        // The countdown's own call: the library finishes the files on its own
        // thread, and its report of the stop ends the recording and tells how.
        setRecordingStopping(true);
        return;
    }
    setRecordingStopping(false);
    if (file.isEmpty())
        return;
    logRecordingEnding(file, status);
    setHpiValid(false);
    setRecordingActive(false);
    reportRecordingEnd(status);
}

void SystemBackend::logRecordingEnding(const QString& file, Vantrel::RecordingCompleteStatus status)
{
    if (file.isEmpty())
        return;
    if (recordingEndedClean(status))
        eventLog.logInfo(QStringLiteral("Recording complete: ") + file);
    else // the reason follows
        eventLog.logWarn(QStringLiteral("Recording ended early; what was written is in ") + file);
    if (status == Vantrel::RecordingCompleteStatus::ChassisLost) {
        cutRecordingFile = file;
        refreshConnectNotice();
    }
}

void SystemBackend::reportRecordingEnd(Vantrel::RecordingCompleteStatus status)
{
    using Status = Vantrel::RecordingCompleteStatus;
    const bool clean = recordingEndedClean(status);
    // The reasons the library logged, which may arrive after this report, follow in the event log.
    recordingEndErrors.end(!clean);
    if (clean)
        return;
    switch (status) {
    case Status::DiskFull:
        eventLog.logWarn(QStringLiteral("Recording ended due to being out of disk space"));
        Q_EMIT notEnoughDiskSpaceForRecordingToCompleteSig();
        return;
    case Status::ChassisLost:
        // The disconnect closes the recorder windows and tells the operator itself.
        eventLog.logWarn(QStringLiteral("Recording ended due to the loss of the chassis"));
        return;
    case Status::WriteError: {
        const QString text = QStringLiteral("Recording ended due to a write error");
        eventLog.logError(text);
        Q_EMIT recordingEndedWithErrorSig(text);
        return;
    }
    default: {
        // A status this application does not know is no success either.
        const QString text = QStringLiteral("Recording ended unexpectedly (status %1)")
                                 .arg(static_cast<unsigned>(status));
        eventLog.logError(text);
        Q_EMIT recordingEndedWithErrorSig(text);
        return;
    }
    }
}
