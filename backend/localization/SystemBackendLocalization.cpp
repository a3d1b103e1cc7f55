// Sensor localisation: its start with the disk, Bz and helmet checks, the scan's
// progress, the result taken over as the session's sensor positions, and the
// check recordings make for missing positions.

#include "backend/SystemBackend.h"

#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"

#include <vantrel/System.h>

#include <algorithm>

namespace {

// The scan length a localisation is given room for on disk.
constexpr uint32_t kLocalizationScanSeconds = 180;

} // namespace

// Runs its checks before touching the current positions, so a request refused by one of them keeps
// the previous localisation. Once the positions are cleared, a start the device refuses leaves
// none. The result arrives later through onLocalizationComplete.
void SystemBackend::localizeSensors()
{
    if (checkNotBusy(QStringLiteral("localize sensors")))
        return;
    if (!session.system)
        return;
    // The folder serves only the disk query here; StartLocalization is not given a path.
    const vantrel::paths::FolderResult scanDir = helmetScanDir();
    if (!scanDir.ok()) {
        eventLog.logError(QStringLiteral("Sensor localization not started: ")
                          + QString::fromStdString(scanDir.error()));
        return;
    }
    const uint64_t needed = session.system->EstimateRecordingSize(kLocalizationScanSeconds);
    const DiskUsage disk = diskUsageQuery(scanDir.path());
    // Exactly enough space passes. A failed query leaves total at 0, which is how the branch below
    // picks the system's error text over the message about missing space.
    if (!disk.ok || disk.available < needed) {
        if (disk.total == 0)
            eventLog.logError(QStringLiteral("Errno ") + QString::fromStdString(disk.errorText));
        else
            eventLog.logError(QStringLiteral("Not enough disk space for localization"));
        Q_EMIT notEnoughDiskSpaceForLocalizationSig();
        return;
    }
    const bool anyBz = std::any_of(streamMap.begin(), streamMap.end(),
        [](const Vantrel::StreamID& s) { return s.GetBaseStreamType() == Vantrel::StreamIDBase::kBz; });
    if (!anyBz) {
        eventLog.logError(QStringLiteral("Sensor localization no Bz enabled"));
        return;
    }
    // Slot 0 is a valid slot; only a negative number means that no helmet is there.
    if (activeHelmetSlot < 0) {
        vantrel::log::get("GUIBackend")->warn("No helmet driver detected");
        return;
    }
    eventLog.logInfo(QStringLiteral("Sensor localization start"));
    // The file name belongs to the positions dropped next. It is set again only when a
    // localisation succeeds.
    if (!localizationFile.isEmpty())
        localizationFile.clear();
    clearLocalizedSensors();
    sensorInfoModel.clearAllPositions();
    if (!session.system->StartLocalization(activeHelmetSlot, localizationCoilNumbers, "gui", guiMetadataJson())) {
        eventLog.logError(QStringLiteral("Failed to start helmet scan"));
        return;
    }
    vantrel::log::get("GUIBackend")->info("Start helmet scan on slot: {}", activeHelmetSlot);
    // Set only after the device accepted the start, so a refused one needs no undoing. While this
    // is true, onHelmetScanActive leaves the status alone.
    setLocalizationActive(true);
    setSystemSensorStatus(SystemSensorStatusClass::SystemSensorStatusLocalizing);
}

// The count is refreshed last, once the map is empty, just as onLocalizationComplete refreshes it
// after filling the map.
void SystemBackend::clearLocalizedSensors()
{
    sensorPositions.clear();
    twoDViewModel.markAllWasLocalized();
    refreshNumSensorsLocalized();
}

// Follows the scan in the log and on the helmet's indicator. The end of the scan sets the status
// to ready only outside a localisation; during one, onLocalizationComplete does so after the
// result has been taken over.
void SystemBackend::onHelmetScanActive(int slot, bool active)
{
    auto logger = vantrel::log::get("GUIBackend");
    if (active) {
        logger->info("Scan start: {}", slot);
    } else {
        logger->info("Scan complete: {}", slot);
        if (!localizationActive)
            setSystemSensorStatus(SystemSensorStatusClass::SystemSensorStatusReady);
    }
    if (slot >= 0)
        showHelmetIndicator(active, slot);
}

void SystemBackend::onLocalizationComplete(QString file, bool success)
{
    Q_UNUSED(success) // the result record decides
    auto logger = vantrel::log::get("GUIBackend");
    if (file.isEmpty()) {
        logger->error("HandleHelmetRecordingComplete called with empty filepath");
        // Ends like a failed localisation: staying "localising" would refuse
        // stopping sensors, the port toggles and every new localisation.
        setLocalizationActive(false);
        eventLog.logError(QStringLiteral("Sensor localization failed"));
        setSystemSensorStatus(SystemSensorStatusClass::SystemSensorStatusReady);
        return;
    }
    // Cleared before the result is looked at, so a failed localisation ends the busy state as
    // well.
    setLocalizationActive(false);
    logger->info("Helmet recording done: {}", file.toStdString());
    if (!session.system)
        return;
    const Vantrel::LocalizationResult result = session.system->GetLocalizationResult();
    if (!result.success) {
        eventLog.logError(result.errorMessage.empty() ? QStringLiteral("Sensor localization failed")
                                                      : QString::fromStdString(result.errorMessage));
        setSystemSensorStatus(SystemSensorStatusClass::SystemSensorStatusReady);
        return;
    }
    // Failed self-tests are reported one by one but do not reject the result; the positions are
    // still taken over.
    for (const std::string& failure : result.selfTestFailures)
        eventLog.logError(QStringLiteral("Selftest failed ") + QString::fromStdString(failure));
    // Replaces the whole map, so no position from an earlier localisation survives beside the new
    // ones.
    sensorPositions = result.sensorPositions;
    twoDViewModel.updateSerials(result.locations, false);
    sensor3DModel.setPopulated(result.locations, false);
    sensorInfoModel.updatePositions(result.locations);
    // Names each Bz sensor that got no position. The stream's attribute serves as the sensor
    // number, and streams without a positive one are passed over. A missing position is only
    // logged: the localisation still counts as complete.
    for (const Vantrel::StreamID& stream : streamMap) {
        if (stream.GetBaseStreamType() != Vantrel::StreamIDBase::kBz || stream.attribute <= 0)
            continue;
        if (sensorPositions.count(stream.attribute) == 0)
            eventLog.logError(QStringLiteral("No position for s") + QString::number(stream.attribute));
    }
    eventLog.logInfo(QStringLiteral("Sensor localization complete"));
    localizationFile = file;
    refreshNumSensorsLocalized();
    setSystemSensorStatus(SystemSensorStatusClass::SystemSensorStatusReady);
}

// Returns true also when the check does not apply: the warning is switched off, or no helmet with
// a serial number is active. True therefore does not prove that positions exist.
bool SystemBackend::localizationReadyForRecording()
{
    auto logger = vantrel::log::get("GUIBackend");
    // A setting that was never stored counts as false, so the check stays on by default.
    const std::optional<bool> warningOff
        = ConfigSingleton<VantrelConfig>::instance()->getWarnOnMissingLocalizationDisable();
    if (warningOff.value_or(false)) {
        logger->info("Not showing missing localization error");
        return true;
    }
    if (activeHelmetSlot < 0 || activeHelmetSerial == 0)
        return true;
    // One localised Bz sensor is enough: with 20 Bz streams and a single known position the count
    // is 1 and the recording may go on; only 0 refuses it.
    int localizedBz = 0;
    for (const Vantrel::StreamID& stream : streamMap) {
        if (stream.GetBaseStreamType() != Vantrel::StreamIDBase::kBz)
            continue;
        int sensor = 0;
        // The order matters: sensor is looked up in the map only after SocketToNumber has
        // succeeded and filled it. Without a session nothing is counted.
        if (session.system
            && session.system->SocketToNumber(2, static_cast<int>(stream.GetChassis()),
                static_cast<int>(stream.GetAccessorySocket()), &sensor)
            && sensorPositions.count(sensor) > 0)
            ++localizedBz;
    }
    if (localizedBz == 0) {
        logger->error("No active Bz channels found for localization");
        return false;
    }
    return true;
}
