#pragma once

// HPI scans, plain into the recordings folder or into a BIDS study: the HPI
// settings, the disk check, the coil placements handed to the device, the
// recording clock run for the scan's length, the start once the device is
// ready, and the result with its acceptance.

#include "app/HpiConfig.h"
#include "backend/localization/HpiState.h"
#include "backend/recording/DiskUsage.h"

#include <vantrel/RecordingParams.h>
#include <vantrel/SensorRecords.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <string>

class DeviceSession;
class EventLogModel;
class StudyManager;
struct SystemBackendTestAccess;

namespace sensors {
class GuiMetadata;
}

class HpiScans : public QObject, public HpiState {
    Q_OBJECT

public:
    HpiScans(DeviceSession& session, EventLogModel& eventLog, StudyManager& studyManager,
        const DiskUsageQuery& diskUsageQuery, const Vantrel::LocalizedSensorMap& sensorPositions,
        const sensors::GuiMetadata& metadata);

    HpiConfig& config() { return hpiConfig; }
    const HpiConfig& config() const { return hpiConfig; }
    // Some coil entry and some placement enabled.
    bool configured() const;
    bool active() const { return scanActive; }
    bool allowed() const { return allowHpi; }
    // The last scan's result stands (passed, or accepted by the operator).
    bool valid() const override { return hpiValid; }
    bool useSensorsAsDigPoints() const override { return hpiConfig.getUseSensorsAsDigPoints(); }
    void invalidate() override { setValid(false); }
    // An invalid result is withdrawn on the device too.
    void setValid(bool valid);

    void performHpiScan(const QString& recordingDir, const QString& subDir, const QString& project);
    void performBidsHpiScan(const QVariantMap& args);
    void onHpiScanReady();
    void onHpiScanComplete(const QString& file, bool success, QString errorMsg);
    void acceptResults();
    void updateAllowed();

Q_SIGNALS:
    void configuredChanged();
    void activeChanged();
    void allowedChanged();
    void validChanged();
    void resultsComplete(bool success, QString errorMsg);
    void notEnoughDiskSpace();
    // The recorder windows' clock runs for the scan's length: started with the
    // scan, stopped when it ends (before activeChanged).
    void scanClockStarted(int seconds);
    void scanClockStopped();

private:
    friend struct SystemBackendTestAccess;

    // The steps both scan kinds share once their target is known: the disk
    // check for the scan's recording, the start message and clock, where the
    // result goes (rememberTarget), and the coil placements handed to the device.
    void startScan(const QString& targetDir, uint32_t seconds, uint64_t neededBytes, const QString& startText,
        const std::function<void()>& rememberTarget);
    void setActive(bool active);
    void setAllowed(bool allow);

    DeviceSession& session;
    EventLogModel& eventLog;
    StudyManager& studyManager;
    const DiskUsageQuery& diskUsageQuery;
    const Vantrel::LocalizedSensorMap& sensorPositions;
    const sensors::GuiMetadata& metadata;

    HpiConfig hpiConfig;
    bool scanActive = false;
    bool allowHpi = false;
    bool hpiValid = false;
    // Where the running scan's result goes.
    QString scanDir;
    QString scanSubDir; // beneath scanDir
    QString scanName;
    bool scanBids = false;
    std::string bidsRoot;
    // What the scan goes beneath, held from its start: the recordings folder,
    // or the BIDS root with the study folder's name beneath it.
    filesafe::SharedRoot scanFolder;
    std::string bidsStudyFolder;
    Vantrel::BidsEntities bidsEntities;
    int bidsRunPadWidth = 2;
};
