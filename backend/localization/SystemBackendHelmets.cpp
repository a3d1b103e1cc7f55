// Helmets and their geometry: the helmet list and the active helmet, the helmet
// views filled from the geometry and the device's location table, region
// selection and highlighting, the sensor-position list and moved-sensor lines.

#include "backend/SystemBackend.h"

#include "app/Logging.h"

#include <vantrel/GeoParser.h>
#include <vantrel/System.h>
#include <vantrel/VantrelUtils.h>

void SystemBackend::addHelmet(int slotNumber, std::shared_ptr<Vantrel::HelmetInfo> info)
{
    // A null info is ignored without a log line or a signal.
    if (!info)
        return;
    vantrel::log::get("GUIBackend")
        ->info("Adding helmet in slot: {} type: {} version: {}", slotNumber, info->type, info->version);
    const Vantrel::GeoParser geometry(info->type, info->version);
    // selectHelmet identifies a helmet by this text alone, so the slot number is part of it: equal
    // helmets in slots 1 and 3 differ only in "(Slot 1)" and "(Slot 3)".
    const QString displayName
        = QString::fromStdString(geometry.GetName()) + QStringLiteral(" (Slot ") + QString::number(slotNumber) + ')';
    // The first entry for a slot wins; a repeated report does not overwrite it, though the list
    // signal is still emitted.
    helmets.try_emplace(slotNumber,
        HelmetEntry{displayName, QString::fromStdString(info->type), QString::fromStdString(info->version)});
    Q_EMIT availableHelmetListChanged();
}

// Whether a helmet is added depends on the info the device returns for the slot, not on the flag.
void SystemBackend::onHelmetAdded(int slot, bool added)
{
    Q_UNUSED(added)
    vantrel::log::get("GUIBackend")->info("HelmetAdded slot: {}", slot);
    if (!session.system)
        return;
    if (auto info = session.system->GetHelmetInfo(slot))
        addHelmet(slot, std::move(info));
}

// Names come out in ascending slot order, because the map is keyed by slot.
QStringList SystemBackend::availableHelmetList() const
{
    QStringList names;
    for (const auto& [slot, helmet] : helmets)
        names.append(helmet.displayName);
    return names;
}

// An unknown name falls through the loop without changing the active helmet or emitting a signal.
void SystemBackend::selectHelmet(QString s)
{
    auto logger = vantrel::log::get("GUIBackend");
    logger->info("Select helmet {}", s.toStdString());
    for (const auto& [slot, helmet] : helmets) {
        if (helmet.displayName != s)
            continue;
        readHelmetSerial(slot);
        logger->info("Selected active helmet slot {}", activeHelmetSlot);
        return;
    }
}

// True is returned on every path, so callers cannot tell from it whether the serial was read;
// activeHelmetSerial is 0 after a failed read.
bool SystemBackend::readHelmetSerial(int slot)
{
    activeHelmetSlot = slot;
    if (slot <= 0) {
        activeHelmetSerial = 0;
        twoDViewModel.clear();
        sensor3DModel.clear();
    } else if (session.system) {
        auto logger = vantrel::log::get("GUIBackend");
        activeHelmetSerial = session.system->GetHelmetSerial(slot);
        if (activeHelmetSerial == 0)
            logger->warn("Failed to get helmet serial for slot {}", slot);
        else
            logger->info("Helmet slot: {} serial: {}", slot, Vantrel::VantrelUtils::Uint64ToHexString(activeHelmetSerial));
        // A slot missing from the helmet list still becomes active and has its serial read, but
        // the views are not filled for it.
        if (helmets.count(slot) > 0) {
            // Without a geometry for the slot the views keep what they show.
            if (const auto geometry = session.system->GetGeoParser(slot)) {
                const auto locations = session.system->GetSensorLocations(activeHelmetSerial);
                twoDViewModel.setGeometry(geometry);
                twoDViewModel.updateSerials(locations, true);
                sensor3DModel.setGeometry(geometry);
                sensor3DModel.setPopulated(locations, true);
                sensorInfoModel.updatePositions(locations);
            }
        }
    }
    // Both properties depend on the active slot, so both are announced after the slot, the serial
    // and the views have been updated.
    Q_EMIT hasHelmetChanged();
    Q_EMIT activeSmartDeviceChanged();
    return true;
}

// "none" means no slot is active, while empty strings mean the slot has no entry in the helmet
// list.
SmartDeviceInfo SystemBackend::getActiveSmartDevice() const
{
    if (activeHelmetSlot < 0)
        return SmartDeviceInfo{QStringLiteral("none"), QStringLiteral("none"), QString()};
    const auto it = helmets.find(activeHelmetSlot);
    if (it == helmets.end())
        return SmartDeviceInfo{};
    return SmartDeviceInfo{it->second.displayName, it->second.type, it->second.version};
}

// The geometry is asked for at each call rather than kept, so the answer follows the current slot
// and session. Callers must handle null.
std::shared_ptr<Vantrel::GeoParser> SystemBackend::activeHelmetGeometry() const
{
    if (!session.system || activeHelmetSlot < 0)
        return nullptr;
    return session.system->GetGeoParser(activeHelmetSlot);
}

QStringList SystemBackend::smartDeviceRegions()
{
    QStringList regions;
    if (const auto geometry = activeHelmetGeometry()) {
        for (const std::string& region : geometry->GetRegions())
            regions.append(QString::fromStdString(region));
    }
    return regions;
}

// The path runs from region to helmet locations to the sensors the 2D view shows there. If a
// region holds 5, 8 and a disabled 9, only 5 and 8 reach the selection.
void SystemBackend::selectSmartDeviceRegion(QString region, bool add)
{
    vantrel::log::get("GUIBackend")->info("Select region {} (add={})", region.toStdString(), add);
    const auto geometry = activeHelmetGeometry();
    if (!geometry)
        return;
    std::set<int> regionSensors = twoDViewModel.sensorsInLocations(geometry->GetCoilsByRegion(region.toStdString()));
    // A number without a table entry is dropped like a disabled sensor, because a location may
    // name a sensor the table does not hold.
    std::erase_if(regionSensors, [this](int n) {
        const auto* entry = sensorTable.entry(n);
        return !entry || entry->isDisabled;
    });
    // Adding keeps what was selected before; replacing discards it, even when the region set has
    // become empty.
    if (add)
        sensorTable.addToSelection(regionSensors);
    else
        sensorTable.replaceSelection(std::move(regionSensors));
    emitSelectionState();
}

void SystemBackend::highlightSensors(QString region, bool highlight)
{
    twoDViewModel.setSensorHighlighted(region, highlight);
}

// The placed numbers are fetched once before the pass, and the predicate returns true for the
// sensors to deselect.
void SystemBackend::clearSelectedSensorsWithoutLocations()
{
    const std::set<int> placed = twoDViewModel.placedSensorNumbers();
    sensorTable.deselectIf([&placed](int n) {
        if (placed.count(n) > 0)
            return false;
        vantrel::log::get("GUIBackend")->info("Clearing selection without location for {}", n);
        return true;
    });
    emitSelectionState();
}

// Without a session the list is empty. Otherwise a location shared by sensors 4 and 7 is filled by
// 4, with the serial and coordinates read from the device at the time of the call.
LocalizedSensorInfoMap SystemBackend::sensorPositionList()
{
    LocalizedSensorInfoMap list;
    if (!session.system)
        return list;
    for (const auto& [number, record] : sensorPositions) {
        if (list.count(record.location) > 0)
            continue; // the lower sensor number keeps the location
        LocalizedSensorInfo info;
        info.serial = QString::fromStdString(session.system->GetSensorSerial(number));
        session.system->GetSensorPosition(number, &info.x, &info.y, &info.z);
        list.emplace(record.location, info);
    }
    return list;
}

// Only a sensor that had a position passes the first test. The map entry is erased before the
// count is refreshed, so the new count no longer includes it.
void SystemBackend::removeSensorPosition(int sensorNum)
{
    if (sensorPositions.erase(sensorNum) == 0)
        return;
    vantrel::log::get("GUIBackend")->info("Sensor position removed: {}", sensorNum);
    twoDViewModel.markWasLocalized(sensorNum);
    sensorInfoModel.clearPosition(sensorNum);
    refreshNumSensorsLocalized();
}

// A move in the 2D view is recorded in the event log only; the stored sensor positions stay as
// they are.
void SystemBackend::onTwoDSensorMoved(const QString& serial, const QString& from, const QString& to)
{
    eventLog.logInfo(QStringLiteral("Sensor ") + serial + QStringLiteral(" moved from ") + from + QStringLiteral(" to ") + to);
}

// Reports the change from the location's side, with the old and new values at one position, and
// likewise alters no stored position.
void SystemBackend::onTwoDSerialAtPositionChanged(const QString& position, const QString& from, const QString& to)
{
    eventLog.logInfo(
        QStringLiteral("Sensor at ") + position + QStringLiteral(" changed from ") + from + QStringLiteral(" to ") + to);
}
