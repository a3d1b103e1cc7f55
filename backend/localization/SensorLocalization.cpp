/*
 * Device reports fill a helmet list keyed by slot, and choosing a helmet by its display name
 * stores the slot and serial that later geometry lookups, region selections and scans rely on.
 * localizeSensors checks its preconditions, drops the old positions and starts the device scan;
 * onLocalizationComplete later fetches the result and hands it to the views, the sensor table and
 * the status. The localizing flag spans the time between the two. Outside reset, a change to the
 * positions map is followed by refreshLocalizedCount, which keeps the count, the scan file name
 * and the listeners in step.
 */
#include "backend/localization/SensorLocalization.h"

#include "app/AppPaths.h"
#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/DeviceSession.h"
#include "backend/OperationGate.h"
#include "backend/sensors/GuiMetadata.h"
#include "backend/sensors/SensorCounts.h"
#include "backend/sensors/SensorSelection.h"
#include "models/EventLogModel.h"
#include "models/Sensor3DModel.h"
#include "models/SensorInfoModel.h"
#include "models/TwoDViewModel.h"
#include "qml/EnumHolders.h"

#include <vantrel/GeoParser.h>
#include <vantrel/System.h>
#include <vantrel/VantrelUtils.h>

#include <algorithm>

namespace {

// The scan length a localisation is given room for on disk.
constexpr uint32_t kLocalizationScanSeconds = 180;

} // namespace

// The collaborators, the stream set and the disk query are held by reference, so they must outlive
// this object. The stream set is read anew at each use, so streams enabled or disabled later are
// seen without a notification.
SensorLocalization::SensorLocalization(DeviceSession& session, EventLogModel& eventLog, OperationGate& gate,
    TwoDViewModel& twoDView, Sensor3DModel& sensor3D, SensorInfoModel& sensorInfo,
    const std::set<Vantrel::StreamID>& streams, const DiskUsageQuery& diskUsageQuery,
    sensors::SensorSelection& selection, sensors::SensorCounts& counts, const sensors::GuiMetadata& metadata)
    : session(session)
    , eventLog(eventLog)
    , gate(gate)
    , twoDView(twoDView)
    , sensor3D(sensor3D)
    , sensorInfo(sensorInfo)
    , streams(streams)
    , diskUsageQuery(diskUsageQuery)
    
    , selection(selection)
    , counts(counts)
    , metadata(metadata)
{
    // These two signals end in event log lines only; the positions map is not touched by them.
    connect(&twoDView, &TwoDViewModel::sensorMoved, this, &SensorLocalization::onTwoDSensorMoved);
    connect(&twoDView, &TwoDViewModel::serialAtPositionChanged, this,
        &SensorLocalization::onTwoDSerialAtPositionChanged);
}

// ---- helmets ----

void SensorLocalization::addHelmet(int slotNumber, std::shared_ptr<Vantrel::HelmetInfo> info)
{
    if (!info)
        return;
    vantrel::log::get("GUIBackend")
        ->info("Adding helmet in slot: {} type: {} version: {}", slotNumber, info->type, info->version);
    const Vantrel::GeoParser geometry(info->type, info->version);
    // The slot number keeps names apart, because selectHelmet finds a helmet by this text alone.
    // Two helmets of the same geometry in slots 1 and 2 get names ending in "(Slot 1)" and "(Slot
    // 2)".
    const QString displayName
        = QString::fromStdString(geometry.GetName()) + QStringLiteral(" (Slot ") + QString::number(slotNumber) + ')';
    // try_emplace leaves an existing entry as it is, so a second report for a slot keeps the first
    // name, type and version until reset empties the map. The list signal goes out either way.
    helmets.try_emplace(slotNumber,
        HelmetEntry{displayName, QString::fromStdString(info->type), QString::fromStdString(info->version)});
    Q_EMIT helmetListChanged();
}

// The flag plays no part: the device is asked what sits in the slot, and a null answer leaves the
// list unchanged. No entry is removed here.
void SensorLocalization::onHelmetAdded(int slot, bool added)
{
    Q_UNUSED(added)
    vantrel::log::get("GUIBackend")->info("HelmetAdded slot: {}", slot);
    if (!session.system)
        return;
    if (auto info = session.system->GetHelmetInfo(slot))
        addHelmet(slot, std::move(info));
}

// The map's key order gives ascending slots, whatever order the helmets were reported in.
QStringList SensorLocalization::availableHelmetList() const
{
    QStringList names;
    for (const auto& [slot, helmet] : helmets)
        names.append(helmet.displayName);
    return names;
}

// The match is on the exact display name. A name that is not in the list leaves the active helmet
// as it was and emits nothing.
void SensorLocalization::selectHelmet(const QString& displayName)
{
    auto logger = vantrel::log::get("GUIBackend");
    logger->info("Select helmet {}", displayName.toStdString());
    for (const auto& [slot, helmet] : helmets) {
        if (helmet.displayName != displayName)
            continue;
        readHelmetSerial(slot);
        logger->info("Selected active helmet slot {}", helmetSlot);
        return;
    }
}

// The return value is always true; a serial that could not be read shows only as a helmetSerial of
// 0 and a warning, and readyForRecording then treats the helmet as unknown. reset passes -1 to
// drop the active helmet.
bool SensorLocalization::readHelmetSerial(int slot)
{
    helmetSlot = slot;
    if (slot <= 0) {
        helmetSerial = 0;
        twoDView.clear();
        sensor3D.clear();
    } else if (session.system) {
        auto logger = vantrel::log::get("GUIBackend");
        helmetSerial = session.system->GetHelmetSerial(slot);
        if (helmetSerial == 0)
            logger->warn("Failed to get helmet serial for slot {}", slot);
        else
            logger->info("Helmet slot: {} serial: {}", slot, Vantrel::VantrelUtils::Uint64ToHexString(helmetSerial));
        // The views are filled only for a slot that addHelmet has already recorded, so a helmet
        // must be added before it is made active.
        if (helmets.count(slot) > 0) {
            // Without a geometry for the slot the views keep what they show.
            if (const auto geometry = session.system->GetGeoParser(slot)) {
                const auto locations = session.system->GetSensorLocations(helmetSerial);
                // Each view is given the geometry first and then the sensor locations that belong
                // to it.
                twoDView.setGeometry(geometry);
                twoDView.updateSerials(locations, true);
                sensor3D.setGeometry(geometry);
                sensor3D.setPopulated(locations, true);
                sensorInfo.updatePositions(locations);
            }
        }
    }
    // This goes out even if the slot is the same as before or the serial read failed, so listeners
    // must re-read the state rather than assume a new helmet.
    Q_EMIT activeHelmetChanged();
    return true;
}

// A negative slot gives the text "none", a slot without a list entry gives empty strings, and a
// listed slot gives its stored entry.
SmartDeviceInfo SensorLocalization::activeSmartDevice() const
{
    if (helmetSlot < 0)
        return SmartDeviceInfo{QStringLiteral("none"), QStringLiteral("none"), QString()};
    const auto it = helmets.find(helmetSlot);
    if (it == helmets.end())
        return SmartDeviceInfo{};
    return SmartDeviceInfo{it->second.displayName, it->second.type, it->second.version};
}

// Null stands for no session, no active slot or no geometry; callers test for it and then return
// an empty region list or leave the selection alone.
std::shared_ptr<Vantrel::GeoParser> SensorLocalization::activeHelmetGeometry() const
{
    if (!session.system || helmetSlot < 0)
        return nullptr;
    return session.system->GetGeoParser(helmetSlot);
}

QStringList SensorLocalization::smartDeviceRegions() const
{
    QStringList regions;
    if (const auto geometry = activeHelmetGeometry()) {
        for (const std::string& region : geometry->GetRegions())
            regions.append(QString::fromStdString(region));
    }
    return regions;
}

// The region is turned into helmet locations by the geometry, and the 2D view turns those into the
// sensor numbers placed there. With {3, 5} selected and a region holding {5, 8}, adding gives {3,
// 5, 8} and replacing gives {5, 8}.
void SensorLocalization::selectSmartDeviceRegion(const QString& region, bool add)
{
    vantrel::log::get("GUIBackend")->info("Select region {} (add={})", region.toStdString(), add);
    const auto geometry = activeHelmetGeometry();
    if (!geometry)
        return;
    std::set<int> regionSensors = twoDView.sensorsInLocations(geometry->GetCoilsByRegion(region.toStdString()));
    // Unselectable sensors are dropped before the merge, so a region click cannot bring them into
    // the selection.
    std::erase_if(regionSensors, [this](int n) { return !selection.selectable(n); });
    if (add) {
        std::set<int> selected = selection.selected();
        selected.insert(regionSensors.begin(), regionSensors.end());
        selection.setSelection(std::move(selected));
    } else {
        // An empty set is passed on as well, so a region without selectable sensors clears the
        // selection.
        selection.setSelection(std::move(regionSensors));
    }
}

void SensorLocalization::highlightSensors(const QString& region, bool highlight)
{
    twoDView.setSensorHighlighted(region, highlight);
}

// The selection is edited as a local copy and handed back in one call, so it changes once and not
// sensor by sensor.
void SensorLocalization::clearSelectedSensorsWithoutLocations()
{
    const std::set<int> placed = twoDView.placedSensorNumbers();
    std::set<int> selected = selection.selected();
    for (auto it = selected.begin(); it != selected.end();) {
        if (placed.count(*it) > 0) {
            ++it;
            continue;
        }
        vantrel::log::get("GUIBackend")->info("Clearing selection without location for {}", *it);
        // erase returns the next iterator; advancing the erased one would be undefined behaviour.
        it = selected.erase(it);
    }
    selection.setSelection(std::move(selected));
}

void SensorLocalization::onTwoDSensorMoved(const QString& serial, const QString& from, const QString& to)
{
    eventLog.logInfo(QStringLiteral("Sensor ") + serial + QStringLiteral(" moved from ") + from + QStringLiteral(" to ") + to);
}

void SensorLocalization::onTwoDSerialAtPositionChanged(const QString& position, const QString& from, const QString& to)
{
    eventLog.logInfo(
        QStringLiteral("Sensor at ") + position + QStringLiteral(" changed from ") + from + QStringLiteral(" to ") + to);
}

// ---- localisation ----

void SensorLocalization::localizeSensors()
{
    // Everything from here to the helmet slot test runs before any state changes, so a refused
    // request keeps the earlier positions and their scan file.
    if (gate.refuseWhileBusy(QStringLiteral("localize sensors")))
        return;
    if (!session.system)
        return;
    const vantrel::paths::FolderResult scanDir = vantrel::paths::helmetScanDir();
    if (!scanDir.ok()) {
        eventLog.logError(QStringLiteral("Sensor localization not started: ")
                          + QString::fromStdString(scanDir.error()));
        return;
    }
    const uint64_t needed = session.system->EstimateRecordingSize(kLocalizationScanSeconds);
    const DiskUsage disk = diskUsageQuery(scanDir.path());
    if (!disk.ok || disk.available < needed) {
        // A total of 0 is taken as a failed query and reports its error text; otherwise the
        // message is about space. The signal below follows in both cases.
        if (disk.total == 0)
            eventLog.logError(QStringLiteral("Errno ") + QString::fromStdString(disk.errorText));
        else
            eventLog.logError(QStringLiteral("Not enough disk space for localization"));
        Q_EMIT notEnoughDiskSpace();
        return;
    }
    const bool anyBz = std::any_of(streams.begin(), streams.end(),
        [](const Vantrel::StreamID& s) { return s.GetBaseStreamType() == Vantrel::StreamIDBase::kBz; });
    if (!anyBz) {
        eventLog.logError(QStringLiteral("Sensor localization no Bz enabled"));
        return;
    }
    if (helmetSlot < 0) {
        vantrel::log::get("GUIBackend")->warn("No helmet driver detected");
        return;
    }
    eventLog.logInfo(QStringLiteral("Sensor localization start"));
    if (!localizationFile.isEmpty())
        localizationFile.clear();
    // The old positions go before the device is asked to start, so a start it refuses also leaves
    // none. The sensor table has to be cleared separately, since clearLocalizedSensors reaches
    // only the map, the 2D view and the count.
    clearLocalizedSensors();
    sensorInfo.clearAllPositions();
    if (!session.system->StartLocalization(helmetSlot, coilNumbers, "gui", metadata.guiMetadataJson())) {
        eventLog.logError(QStringLiteral("Failed to start helmet scan"));
        return;
    }
    vantrel::log::get("GUIBackend")->info("Start helmet scan on slot: {}", helmetSlot);
    // The flag is set only once the device has accepted the scan, so the failure path above has
    // nothing to undo.
    setActive(true);
    counts.setSystemStatus(SystemSensorStatusClass::SystemSensorStatusLocalizing);
}

// A call that changes nothing emits nothing, so completion and reset may both clear the flag.
void SensorLocalization::setActive(bool active)
{
    if (localizing == active)
        return;
    localizing = active;
    Q_EMIT activeChanged();
}

void SensorLocalization::onHelmetScanActive(int slot, bool active)
{
    auto logger = vantrel::log::get("GUIBackend");
    if (active) {
        logger->info("Scan start: {}", slot);
    } else {
        logger->info("Scan complete: {}", slot);
        // While a localisation runs, the end of the scan does not make the system ready;
        // onLocalizationComplete does that once it has dealt with the result.
        if (!localizing)
            counts.setSystemStatus(SystemSensorStatusClass::SystemSensorStatusReady);
    }
    if (slot >= 0)
        Q_EMIT helmetIndicatorChanged(active, slot);
}

void SensorLocalization::onLocalizationComplete(const QString& file, bool success)
{
    Q_UNUSED(success) // the result record decides
    auto logger = vantrel::log::get("GUIBackend");
    if (file.isEmpty()) {
        logger->error("HandleHelmetRecordingComplete called with empty filepath");
        // Ends like a failed localisation: staying "localising" would refuse
        // stopping sensors, the port toggles and every new localisation.
        setActive(false);
        eventLog.logError(QStringLiteral("Sensor localization failed"));
        counts.setSystemStatus(SystemSensorStatusClass::SystemSensorStatusReady);
        return;
    }
    // Cleared before the session and the result are looked at, so neither early return below
    // leaves the localisation marked as running.
    setActive(false);
    logger->info("Helmet recording done: {}", file.toStdString());
    if (!session.system)
        return;
    const Vantrel::LocalizationResult result = session.system->GetLocalizationResult();
    if (!result.success) {
        eventLog.logError(result.errorMessage.empty() ? QStringLiteral("Sensor localization failed")
                                                      : QString::fromStdString(result.errorMessage));
        counts.setSystemStatus(SystemSensorStatusClass::SystemSensorStatusReady);
        return;
    }
    for (const std::string& failure : result.selfTestFailures)
        eventLog.logError(QStringLiteral("Selftest failed ") + QString::fromStdString(failure));
    // The result replaces the whole map instead of being merged into it.
    positions = result.sensorPositions;
    twoDView.updateSerials(result.locations, false);
    sensor3D.setPopulated(result.locations, false);
    sensorInfo.updatePositions(result.locations);
    // Here a Bz stream's attribute serves as its sensor number. With positions for 1 and 2 and Bz
    // streams 1, 2 and 3, the log gets "No position for s3", yet the localisation still counts as
    // complete.
    for (const Vantrel::StreamID& stream : streams) {
        if (stream.GetBaseStreamType() != Vantrel::StreamIDBase::kBz || stream.attribute <= 0)
            continue;
        if (positions.count(stream.attribute) == 0)
            eventLog.logError(QStringLiteral("No position for s") + QString::number(stream.attribute));
    }
    eventLog.logInfo(QStringLiteral("Sensor localization complete"));
    // The file name must be set before the refresh, which clears it again if the result holds no
    // positions.
    localizationFile = file;
    refreshLocalizedCount();
    counts.setSystemStatus(SystemSensorStatusClass::SystemSensorStatusReady);
}

bool SensorLocalization::readyForRecording() const
{
    auto logger = vantrel::log::get("GUIBackend");
    const std::optional<bool> warningOff
        = ConfigSingleton<VantrelConfig>::instance()->getWarnOnMissingLocalizationDisable();
    // A setting that is absent counts as false, so the check stays on unless it was switched off
    // explicitly.
    if (warningOff.value_or(false)) {
        logger->info("Not showing missing localization error");
        return true;
    }
    if (helmetSlot < 0 || helmetSerial == 0)
        return true;
    int localizedBz = 0;
    // One Bz channel with a position is enough: with two Bz streams and a position for one, the
    // count is 1 and the recording may go ahead.
    for (const Vantrel::StreamID& stream : streams) {
        if (stream.GetBaseStreamType() != Vantrel::StreamIDBase::kBz)
            continue;
        int sensor = 0;
        if (session.system
            && session.system->SocketToNumber(2, static_cast<int>(stream.GetChassis()),
                static_cast<int>(stream.GetAccessorySocket()), &sensor)
            && positions.count(sensor) > 0)
            ++localizedBz;
    }
    if (localizedBz == 0) {
        logger->error("No active Bz channels found for localization");
        return false;
    }
    return true;
}

// ---- sensor positions ----

LocalizedSensorInfoMap SensorLocalization::sensorPositionList() const
{
    LocalizedSensorInfoMap list;
    if (!session.system)
        return list;
    // If sensors 12 and 40 share a location, 12 is visited first and takes the entry, and 40 is
    // skipped before the device is asked about it.
    for (const auto& [number, record] : positions) {
        if (list.count(record.location) > 0)
            continue; // the lower sensor number keeps the location
        LocalizedSensorInfo info;
        info.serial = QString::fromStdString(session.system->GetSensorSerial(number));
        session.system->GetSensorPosition(number, &info.x, &info.y, &info.z);
        list.emplace(record.location, info);
    }
    return list;
}

// A sensor without a position returns early, so callers may pass any number without causing
// signals or view updates.
void SensorLocalization::removeSensorPosition(int sensorNum)
{
    if (positions.erase(sensorNum) == 0)
        return;
    vantrel::log::get("GUIBackend")->info("Sensor position removed: {}", sensorNum);
    twoDView.markWasLocalized(sensorNum);
    sensorInfo.clearPosition(sensorNum);
    refreshLocalizedCount();
}

void SensorLocalization::clearLocalizedSensors()
{
    positions.clear();
    twoDView.markAllWasLocalized();
    refreshLocalizedCount();
}

void SensorLocalization::refreshLocalizedCount()
{
    const int count = static_cast<int>(positions.size());
    // The scan file describes the positions held, so removing the last one drops its name too.
    if (count == 0 && !localizationFile.isEmpty())
        localizationFile.clear();
    counts.setNumLocalized(count);
    Q_EMIT positionsChanged();
}

// The active helmet is dropped before the list is emptied, so listeners of the list signal already
// find no active slot. The negative slot also clears the 2D and 3D views.
void SensorLocalization::reset()
{
    positions.clear();
    localizationFile = QString();
    readHelmetSerial(-1);
    setActive(false);
    helmets.clear();
    Q_EMIT helmetListChanged();
}
