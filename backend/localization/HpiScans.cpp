/*
 * Runs an HPI scan in two halves joined by a device event. The perform methods check the session,
 * the target and the disk space, remember the target in members and send the coil placements.
 * onHpiScanReady() builds the recording parameters from those members and starts the scan;
 * onHpiScanComplete() stores the verdict and reports it. The state setters emit only on a real
 * change, so listeners see transitions, not repeated values.
 */
#include "backend/localization/HpiScans.h"

#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/DeviceSession.h"
#include "backend/localization/internal/HpiScanPlan.h"
#include "backend/recording/RecordingRequest.h"
#include "backend/sensors/GuiMetadata.h"
#include "backend/studies/StudyManager.h"
#include "models/EventLogModel.h"

#include <vantrel/System.h>

#include <QDateTime>

namespace {

// Disabled entries are passed on with their flag instead of being filtered out, so the result has
// one placement per entry, in the same order.
std::vector<Vantrel::HpiPositionStruct> placementsOf(const QList<HpiPositionEntry>& entries)
{
    std::vector<Vantrel::HpiPositionStruct> placements;
    placements.reserve(static_cast<std::size_t>(entries.size()));
    for (const HpiPositionEntry& entry : entries)
        placements.push_back({entry.number, entry.enabled, entry.position});
    return placements;
}

} // namespace

HpiScans::HpiScans(DeviceSession& session, EventLogModel& eventLog, StudyManager& studyManager,
    const DiskUsageQuery& diskUsageQuery, const Vantrel::LocalizedSensorMap& sensorPositions,
    const sensors::GuiMetadata& metadata)
    : session(session)
    , eventLog(eventLog)
    , studyManager(studyManager)
    , diskUsageQuery(diskUsageQuery)
    , sensorPositions(sensorPositions)
    , metadata(metadata)
{
    // Whether a scan is allowed follows first, then whoever else listens.
    connect(this, &HpiScans::configuredChanged, this, &HpiScans::updateAllowed);
    // These relay signal to signal. Qt calls slots in the order they were connected, so
    // updateAllowed() has to be connected in this constructor, before outside code can connect.
    connect(&hpiConfig, &HpiConfig::postHpiConfigAdd, this, &HpiScans::configuredChanged);
    connect(&hpiConfig, &HpiConfig::postHpiConfigRemove, this, &HpiScans::configuredChanged);
    connect(&hpiConfig, &HpiConfig::hpiFrequencyChanged, this, &HpiScans::configuredChanged);
    connect(&hpiConfig, &HpiConfig::hpiPositionDataChanged, this, &HpiScans::configuredChanged);
}

bool HpiScans::configured() const
{
    return sensors::hpiConfigured(hpiConfig);
}

// The constructor does not evaluate this, so allowed() stays false until a setting changes or this
// is called directly.
void HpiScans::updateAllowed()
{
    setAllowed(sensors::hpiAllowed(hpiConfig));
}

void HpiScans::performHpiScan(const QString& recordingDir, const QString& subDir, const QString& project)
{
    if (!session.system)
        return;
    const uint32_t seconds = hpiConfig.scanDurationSeconds();
    const uint64_t needed = session.system->EstimateRecordingSize(sensors::hpiEstimateSeconds(seconds));
    vantrel::log::get("GUIBackend")->info("Estimated HPI recording size: {}", needed);
    QString heldError;
    // A null root means the folder was refused, with the reason in heldError. No member has
    // changed yet, so returning leaves the remembered target as it was.
    filesafe::SharedRoot held = recording::holdChosenFolder(recordingDir, true, heldError);
    if (!held) {
        eventLog.logError(heldError);
        return;
    }
    // startScan() calls the lambda before it returns or not at all, so capturing locals by
    // reference holds.
    startScan(recordingDir, seconds, needed, QStringLiteral("Start HPI scan"), [&] {
        scanBids = false;
        scanFolder = held;
        scanDir = recording::chosenRecordingFolder(recordingDir, subDir);
        scanSubDir = subDir;
        scanName = project;
    });
}

void HpiScans::performBidsHpiScan(const QVariantMap& args)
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
    // A returned value is the refusal text. Otherwise target only carries the folder and the
    // dataset folder into the lambda below; the parameters for the scan itself are built afresh in
    // onHpiScanReady().
    if (const auto refused = recording::holdStudyFolder(target, request.datasetRoot, studyManager.bidsRoot())) {
        eventLog.logError(*refused);
        return;
    }
    const uint32_t seconds = hpiConfig.scanDurationSeconds();
    const uint64_t needed = session.system->EstimateRecordingSize(sensors::hpiEstimateSeconds(seconds));
    startScan(request.datasetRoot, seconds, needed, QStringLiteral("Start BIDS HPI scan"), [&] {
        scanBids = true;
        scanFolder = target.folder;
        bidsStudyFolder = target.datasetFolder;
        bidsRoot = request.datasetRoot.toStdString();
        // Starts from a default object, so nothing from an earlier scan's entities carries over.
        bidsEntities = Vantrel::BidsEntities{};
        bidsEntities.subject = request.subject.toStdString();
        bidsEntities.session = request.session.toStdString();
        bidsEntities.task = "hpi";
        bidsRunPadWidth = request.runPadWidth;
        scanName = request.study;
    });
}

// The checks come first and leave the scan state untouched when they stop the scan. After them the
// order matters: the old result is withdrawn, the clock starts, the target is stored and the scan
// becomes active. The placements go to the device last, so the target is in place before the
// device can report that it is ready.
void HpiScans::startScan(const QString& targetDir, uint32_t seconds, uint64_t neededBytes, const QString& startText,
    const std::function<void()>& rememberTarget)
{
    if (const auto shortage
        = sensors::hpiDiskShortage(targetDir, neededBytes, diskUsageQuery(targetDir.toStdString()))) {
        eventLog.logError(*shortage);
        Q_EMIT notEnoughDiskSpace();
        return;
    }
    const QList<HpiPositionEntry> placements = hpiConfig.hpiPositionList();
    if (placements.isEmpty())
        return;
    eventLog.logInfo(startText);
    setValid(false);
    Q_EMIT scanClockStarted(static_cast<int>(seconds));
    rememberTarget();
    setActive(true);
    session.system->SetHpiPositions(placementsOf(placements));
}

void HpiScans::onHpiScanReady()
{
    vantrel::log::get("GUIBackend")->info("Ready for HPI");
    // Tested again because this runs on a later event, when the session may have ended since the
    // placements were sent.
    if (!session.system)
        return;
    std::vector<Vantrel::HpiCoilDrive> drives;
    // Each drive carries its own duration, while params.lengthSec is left at 0 below.
    for (const HpiConfigEntry& entry : hpiConfig.hpiConfigList())
        drives.push_back({entry.frequency, entry.amplitude, entry.duration, entry.enabled});
    Vantrel::RecordingParams params;
    params.folder = scanFolder;
    if (!scanBids) {
        params.directory = scanDir.toStdString();
        params.subDirectory = scanSubDir.toStdString();
        // The name takes the time at which the device became ready, not the time of the operator's
        // request.
        params.fileName = sensors::hpiScanFileName(QDateTime::currentDateTime()).toStdString();
        params.project = scanName.toStdString();
    } else {
        params.bids = true;
        params.datasetRoot = bidsRoot;
        params.datasetFolder = bidsStudyFolder;
        params.entities = bidsEntities;
        params.runPadWidth = bidsRunPadWidth;
        params.project = scanName.toStdString();
        // Only BIDS scans set the line frequency; without a configured value the parameter keeps
        // its default.
        if (const std::optional<double> lineFreq = ConfigSingleton<VantrelConfig>::instance()->getLineFreq())
            params.lineFreq = recording::lineFreqParameter(*lineFreq);
    }
    params.lengthSec = 0;
    recording::addGuiInfo(params, metadata.guiMetadataJson());
    params.writeToDisk = true;
    session.system->StartHpiScan(std::move(drives), params, sensorPositions);
}

void HpiScans::onHpiScanComplete(const QString& file, bool success, QString errorMsg)
{
    eventLog.logInfo(QStringLiteral("HPI result: ") + (success ? QStringLiteral("PASS") : QStringLiteral("FAIL"))
        + QStringLiteral(" file: ") + file);
    if (!success) {
        auto logger = vantrel::log::get("GUIBackend");
        // Receivers of resultsComplete thus get a non-empty text for every failure, while a pass
        // forwards errorMsg unchanged.
        if (errorMsg.isEmpty()) {
            errorMsg = QStringLiteral("N/A");
            logger->error("HPI failure, no error message returned");
        } else {
            logger->error("HPI failure: {}", errorMsg.toStdString());
        }
    }
    // The scan ends before its result is published, so listeners to validChanged and
    // resultsComplete already find active() false. After a failure setValid(false) may change
    // nothing, since startScan() has cleared the flag; resultsComplete is emitted either way.
    setActive(false);
    setValid(success);
    Q_EMIT resultsComplete(success, errorMsg);
}

// Overrides the verdict without a new scan and without a call to the device, and leaves a warning
// in the event log.
void HpiScans::acceptResults()
{
    eventLog.logWarn(QStringLiteral("Operator accepted failed HPI scan results"));
    setValid(true);
}

void HpiScans::setValid(bool valid)
{
    // This also limits the device calls: ResetHpi() is sent only when a standing result turns
    // invalid, so two invalidate() calls in a row send one reset at most.
    if (hpiValid == valid)
        return;
    hpiValid = valid;
    if (!valid && session.system)
        session.system->ResetHpi();
    Q_EMIT validChanged();
}

void HpiScans::setActive(bool active)
{
    if (scanActive == active)
        return;
    scanActive = active;
    // The matching start signal comes from startScan(), which knows the seconds. Because of the
    // test above, a completion without an active scan does not stop the clock.
    if (!active)
        Q_EMIT scanClockStopped();
    Q_EMIT activeChanged();
}

void HpiScans::setAllowed(bool allow)
{
    if (allowHpi == allow)
        return;
    allowHpi = allow;
    Q_EMIT allowedChanged();
}
