// Recording and console side of the backend. The recording starts share one
// tail: the free-space check for a timed recording, the request handed to the
// device, the clock and the state.

#include "backend/SystemBackend.h"

#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/RecordingRequest.h"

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
    eventLog.logError(text);
    Q_EMIT recordingStartRefusedSig(text);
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
}

void SystemBackend::startRecording(QString recordingDir, QString subDir, QString filename, uint recordingLengthSec,
                                   uint epochs, QString project, QString experimenter)
{
    if (streamMap.empty() || !system) {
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
    if (streamMap.empty() || !system) {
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
        const uint64_t needed = system->EstimateRecordingSize(lengthSec);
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
    checkRecordingDiskUsage();
    return true;
}

void SystemBackend::launchRecording(Vantrel::RecordingParams& params, const QString& startText,
                                    bool queryConfigs)
{
    setRecordingGuiInfo(params);
    params.writeToDisk = true;
    params.hpiValid = hpiValid;
    params.useSensorsAsDigPoints = hpiConfig.getUseSensorsAsDigPoints();
    epochsRemaining = recording::epochCountdownFor(params.epochCount);
    eventLog.logInfo(startText);
    if (queryConfigs) {
        system->GetSensorConfig();
        system->GetSystemConfig();
    }
    recordingStartErrors.begin();
    recordingEndErrors.begin(); // until the completion says how the recording ended
    const bool started = system->StartRecording(params, sensorPositions);
    recordingStartErrors.end(!started);
    if (!started) {
        recordingEndErrors.end(false);
        // The library's reason follows in the event log once its log line
        // arrives; nothing runs, so nothing is shown as running.
        refuseRecordingStart(kStartRefused);
        epochsRemaining = 0;
        return;
    }
    // Read after the start: a block handed over meanwhile may be in the file
    // without counting, but no block before the start counts.
    epochFirstSample = callbackHandler.latestBlockFirstSample() + 1;
    const uint32_t clockLimit = std::numeric_limits<int>::max();
    startRecordingClock(static_cast<int>(std::min(params.lengthSec, clockLimit)));
    setRecordingActive(true);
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
    if (!system)
        return;
    std::string path;
    if (system->StopRecording(path))
        vantrel::log::get("GUIBackend")->info("Stop recording");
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

namespace {

bool recordingEndedClean(Vantrel::RecordingCompleteStatus status)
{
    using Status = Vantrel::RecordingCompleteStatus;
    return status == Status::LengthReached || status == Status::Stopped || status == Status::EpochCountReached;
}

} // namespace

void SystemBackend::onRecordingComplete(QString file, Vantrel::RecordingCompleteStatus status)
{
    if (swallowNextRecordingComplete) {
        // The library's own report of a stop the epoch countdown has completed:
        // not a new end, but only the library knows whether the file was finished.
        swallowNextRecordingComplete = false;
        vantrel::log::get("GUIBackend")->debug("The library's report of the epoch stop: {}", file.toStdString());
        logRecordingEnding(file, status);
        reportRecordingEnd(status);
        return;
    }
    stopRecordingClock();
    if (file.isEmpty())
        return;
    // The countdown's own call: the library's report of the stop follows and tells how it ended.
    const bool countdown = status == Vantrel::RecordingCompleteStatus::EpochCountReached;
    if (!countdown)
        logRecordingEnding(file, status);
    setHpiValid(false);
    setRecordingActive(false);
    if (!countdown)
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

void SystemBackend::refreshNumSensorsLocalized()
{
    const int count = static_cast<int>(sensorPositions.size());
    if (count == 0 && !localizationFile.isEmpty())
        localizationFile.clear();
    setNumSensorsLocalized(count);
    Q_EMIT sensorPositionsChanged();
}

// ---- diagnostics ----
void SystemBackend::setDiagnosticsActive(bool active)
{
    if (diagnosticsActive == active)
        return;
    diagnosticsActive = active;
    Q_EMIT diagnosticsActiveChanged();
}
