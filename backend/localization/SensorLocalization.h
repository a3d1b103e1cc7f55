#pragma once

// The session's helmets and the localisation of its sensors: the helmets the
// chassis reported and the active one, the helmet views filled from its
// geometry, the localisation scan, and the sensor positions it gives, which
// recordings, HPI scans, the console and the HFC projector read.

#include "backend/localization/LocalizationTypes.h"
#include "backend/localization/SensorPositions.h"
#include "backend/recording/DiskUsage.h"

#include <vantrel/SensorRecords.h>
#include <vantrel/StreamID.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DeviceSession;
class EventLogModel;
class OperationGate;
class Sensor3DModel;
class SensorInfoModel;
class TwoDViewModel;
struct SystemBackendTestAccess;

namespace Vantrel {
class GeoParser;
struct HelmetInfo;
}

namespace sensors {
class GuiMetadata;
class SensorCounts;
class SensorSelection;
}

class SensorLocalization : public QObject, public SensorPositions {
    Q_OBJECT

public:
    // The sensor table's selection, the sensor status and the metadata text are
    // the sensors'; a region selects, a localisation sets the status and the
    // localised count, and its scan file carries the text.
    SensorLocalization(DeviceSession& session, EventLogModel& eventLog, OperationGate& gate, TwoDViewModel& twoDView,
        Sensor3DModel& sensor3D, SensorInfoModel& sensorInfo, const std::set<Vantrel::StreamID>& streams,
        const DiskUsageQuery& diskUsageQuery, sensors::SensorSelection& selection, sensors::SensorCounts& counts,
        const sensors::GuiMetadata& metadata);

    // ---- helmets ----
    void addHelmet(int slotNumber, std::shared_ptr<Vantrel::HelmetInfo> info);
    void onHelmetAdded(int slot, bool added);
    QStringList availableHelmetList() const;
    void selectHelmet(const QString& displayName);
    // Makes `slot` the active helmet (none for 0 or less) and fills the views
    // from its geometry.
    bool readHelmetSerial(int slot);
    SmartDeviceInfo activeSmartDevice() const;
    bool hasHelmet() const { return helmetSlot > 0; }
    int activeHelmetSlot() const { return helmetSlot; }
    QStringList smartDeviceRegions() const;
    void selectSmartDeviceRegion(const QString& region, bool add);
    void highlightSensors(const QString& region, bool highlight);
    void clearSelectedSensorsWithoutLocations();

    // ---- localisation ----
    void localizeSensors();
    // The coils the next localisation drives; empty for all.
    void setCoilNumbers(std::vector<int> coils) { coilNumbers = std::move(coils); }
    bool active() const { return localizing; }
    bool localizationActive() const override { return localizing; }
    void setActive(bool active);
    void onHelmetScanActive(int slot, bool active);
    void onLocalizationComplete(const QString& file, bool success);
    // False when an active helmet is known but no Bz channel has a position.
    bool readyForRecording() const;

    // ---- sensor positions ----
    const Vantrel::LocalizedSensorMap& sensorPositions() const override { return positions; }
    // One entry per location, the lower sensor number keeping it.
    LocalizedSensorInfoMap sensorPositionList() const;
    void removeSensorPosition(int sensorNum) override;
    void clearLocalizedSensors();

    // The session's end: no positions, no localisation file, no active helmet,
    // not localising, no helmets.
    void reset();

Q_SIGNALS:
    void activeChanged();
    void helmetListChanged();
    // The active helmet's slot was set (also to none).
    void activeHelmetChanged();
    void positionsChanged();
    void notEnoughDiskSpace();
    // The helmet indicator of `slot` shows a scan running, or none.
    void helmetIndicatorChanged(bool active, int slot);

private:
    friend struct SystemBackendTestAccess;

    std::shared_ptr<Vantrel::GeoParser> activeHelmetGeometry() const;
    void onTwoDSensorMoved(const QString& serial, const QString& from, const QString& to);
    void onTwoDSerialAtPositionChanged(const QString& position, const QString& from, const QString& to);
    // The count of localised sensors for the sensor status, and the news that
    // the positions changed.
    void refreshLocalizedCount();

    DeviceSession& session;
    EventLogModel& eventLog;
    OperationGate& gate;
    TwoDViewModel& twoDView;
    Sensor3DModel& sensor3D;
    SensorInfoModel& sensorInfo;
    const std::set<Vantrel::StreamID>& streams;
    const DiskUsageQuery& diskUsageQuery;
    sensors::SensorSelection& selection;
    sensors::SensorCounts& counts;
    const sensors::GuiMetadata& metadata;

    std::map<int, HelmetEntry> helmets;
    int helmetSlot = -1;
    uint64_t helmetSerial = 0;
    std::vector<int> coilNumbers;
    bool localizing = false;
    // The scan file of the positions held; cleared when they are gone.
    QString localizationFile;
    Vantrel::LocalizedSensorMap positions;
};
