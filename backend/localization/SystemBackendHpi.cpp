// HPI scans, plain and into a BIDS study: the disk check, the coil placements
// handed to the device, the recording clock for the scan's length, the start
// once the device is ready, and the result with its acceptance.

#include "backend/SystemBackend.h"

#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/localization/HpiScanPlan.h"
#include "backend/recording/RecordingRequest.h"

#include <vantrel/System.h>


namespace {

// Copies the entries one for one and in list order. Disabled placements go along too, carrying
// their flag, so the list handed over is as long as the one in the settings.
std::vector<Vantrel::HpiPositionStruct> placementsOf(const QList<HpiPositionEntry>& entries)
{
    std::vector<Vantrel::HpiPositionStruct> placements;
    placements.reserve(static_cast<std::size_t>(entries.size()));
    for (const HpiPositionEntry& entry : entries)
        placements.push_back({entry.number, entry.enabled, entry.position});
    return placements;
}

} // namespace

bool SystemBackend::hpiConfigured() const
{
    return sensors::hpiConfigured(hpiConfig);
}

// Pushes the verdict out through the setter, so a change of the settings shows only once this has
// run again. Unlike hpiConfigured, it asks for a valid coil entry, not just an enabled one.
void SystemBackend::updateAllowHpi()
{
    setAllowHpi(sensors::hpiAllowed(hpiConfig));
}

// Prepares a plain scan: estimates the size, takes hold of the chosen folder, and leaves the
// common checks and the start to startHpiScan. Nothing about the target is stored before those
// checks pass.
void SystemBackend::performHpiScan(QString recordingDir, QString subDir, QString proj)
{
    if (!session.system)
        return;
    const uint32_t seconds = hpiConfig.scanDurationSeconds();
    // The estimate covers twice the scan's length: a 15 s scan is checked against the room for 30
    // s.
    const uint64_t needed = session.system->EstimateRecordingSize(sensors::hpiEstimateSeconds(seconds));
    vantrel::log::get("GUIBackend")->info("Estimated HPI recording size: {}", needed);
    QString heldError;
    filesafe::SharedRoot held = recording::holdChosenFolder(recordingDir, true, heldError);
    if (!held) {
        eventLog.logError(heldError);
        return;
    }
    // The lambda captures locals by reference. That holds because startHpiScan calls it before
    // returning; it must not be stored for later.
    startHpiScan(recordingDir, seconds, needed, QStringLiteral("Start HPI scan"), [&] {
        hpiScanBids = false;
        hpiScanFolder = held;
        hpiScanDir = recording::chosenRecordingFolder(recordingDir, subDir);
        hpiScanSubDir = subDir;
        hpiScanName = proj;
    });
}

void SystemBackend::performBidsHpiScan(QVariantMap args)
{
    if (!session.system)
        return;
    const sensors::BidsHpiRequest request = sensors::bidsHpiRequestFrom(args);
    if (request.datasetRoot.isEmpty()) {
        eventLog.logError(QStringLiteral("BIDS HPI scan requires a study"));
        return;
    }
    // Subject and session become path parts of the scan's files.
    if (!sensors::hasValidBidsLabels(request)) {
        eventLog.logError(QStringLiteral("Invalid BIDS subject or session label for HPI scan"));
        return;
    }
    // The BIDS root held, the study folder a name beneath it, as for a recording.
    Vantrel::RecordingParams target;
    // Fills target with the held folder and the study's name beneath it. A returned value is the
    // reason for refusal, and target is then not used.
    if (const auto refused = recording::holdStudyFolder(target, request.datasetRoot, studyManager.bidsRoot())) {
        eventLog.logError(*refused);
        return;
    }
    const uint32_t seconds = hpiConfig.scanDurationSeconds();
    const uint64_t needed = session.system->EstimateRecordingSize(sensors::hpiEstimateSeconds(seconds));
    startHpiScan(request.datasetRoot, seconds, needed, QStringLiteral("Start BIDS HPI scan"), [&] {
        // This flag decides which set of remembered members onHpiScanReady reads. The members of
        // the other kind may still hold values from an earlier scan.
        hpiScanBids = true;
        hpiScanFolder = target.folder;
        hpiBidsStudyFolder = target.datasetFolder;
        hpiBidsRoot = request.datasetRoot.toStdString();
        hpiBidsEntities = Vantrel::BidsEntities{};
        hpiBidsEntities.subject = request.subject.toStdString();
        hpiBidsEntities.session = request.session.toStdString();
        hpiBidsEntities.task = "hpi";
        hpiBidsRunPadWidth = request.runPadWidth;
        hpiScanName = request.study;
    });
}

// Common second half of both scan kinds. Disk space and placements are checked before any state
// changes, so a refused scan leaves the remembered target, the clock and the validity as they
// were.
void SystemBackend::startHpiScan(const QString& targetDir, uint32_t seconds, uint64_t neededBytes,
                                 const QString& startText, const std::function<void()>& rememberTarget)
{
    if (const auto shortage
        = sensors::hpiDiskShortage(targetDir, neededBytes, diskUsageQuery(targetDir.toStdString()))) {
        eventLog.logError(*shortage);
        Q_EMIT notEnoughDiskSpaceForRecordingSig();
        return;
    }
    const QList<HpiPositionEntry> placements = hpiConfig.hpiPositionList();
    if (placements.isEmpty())
        return;
    eventLog.logInfo(startText);
    // An earlier result stops counting as soon as a new scan begins, not only when the new one
    // ends.
    setHpiValid(false);
    startRecordingClock(static_cast<int>(seconds));
    // Must come before SetHpiPositions: onHpiScanReady builds the recording's parameters from what
    // is remembered here.
    rememberTarget();
    setHpiActive(true);
    session.system->SetHpiPositions(placementsOf(placements));
}

// Second stage of the scan: turns the coil settings and the target remembered by startHpiScan into
// the device's start call. Frequencies, amplitudes and durations are read from the settings now,
// not when the scan was requested.
void SystemBackend::onHpiScanReady()
{
    vantrel::log::get("GUIBackend")->info("Ready for HPI");
    if (!session.system)
        return;
    std::vector<Vantrel::HpiCoilDrive> drives;
    for (const HpiConfigEntry& entry : hpiConfig.hpiConfigList())
        drives.push_back({entry.frequency, entry.amplitude, entry.duration, entry.enabled});
    Vantrel::RecordingParams params;
    params.folder = hpiScanFolder;
    if (!hpiScanBids) {
        params.directory = hpiScanDir.toStdString();
        params.subDirectory = hpiScanSubDir.toStdString();
        params.fileName = sensors::hpiScanFileName(QDateTime::currentDateTime()).toStdString();
        params.project = hpiScanName.toStdString();
    } else {
        params.bids = true;
        params.datasetRoot = hpiBidsRoot;
        params.datasetFolder = hpiBidsStudyFolder;
        params.entities = hpiBidsEntities;
        params.runPadWidth = hpiBidsRunPadWidth;
        params.project = hpiScanName.toStdString();
        if (const std::optional<double> lineFreq = ConfigSingleton<VantrelConfig>::instance()->getLineFreq())
            params.lineFreq = recording::lineFreqParameter(*lineFreq);
    }
    // The configured scan length is not passed on here; startHpiScan gave it to the recording
    // clock.
    params.lengthSec = 0;
    setRecordingGuiInfo(params);
    params.writeToDisk = true;
    session.system->StartHpiScan(std::move(drives), params, sensorPositions);
}

// Closes the scan for success and failure alike: activity ends first, then the validity takes the
// outcome, and the signal goes out last, so its receivers find both already updated.
void SystemBackend::onHpiScanComplete(QString file, bool success, QString errorMsg)
{
    eventLog.logInfo(QStringLiteral("HPI result: ") + (success ? QStringLiteral("PASS") : QStringLiteral("FAIL"))
        + QStringLiteral(" file: ") + file);
    if (!success) {
        auto logger = vantrel::log::get("GUIBackend");
        if (errorMsg.isEmpty()) {
            // The replaced text also travels with the signal, so a failure reaches its receivers
            // with a non-empty message.
            errorMsg = QStringLiteral("N/A");
            logger->error("HPI failure, no error message returned");
        } else {
            logger->error("HPI failure: {}", errorMsg.toStdString());
        }
    }
    setHpiActive(false);
    setHpiValid(success);
    Q_EMIT hpiResultsCompleteSig(success, errorMsg);
}

void SystemBackend::resetHpi()
{
    setHpiValid(false);
}

// Overrides a failed result: the validity is set without looking at the scan again, and holds
// until the next scan or resetHpi clears it.
void SystemBackend::acceptHpiResults()
{
    eventLog.logWarn(QStringLiteral("Operator accepted failed HPI scan results"));
    setHpiValid(true);
}

void SystemBackend::startRecordingClock(int seconds)
{
    recording.startClock(seconds);
}

void SystemBackend::stopRecordingClock()
{
    recording.stopClock();
}
