#pragma once

// The update controller of the connected chassis: the system update served from
// the update folder, the per-card firmware update, their steps and label, the
// countdown and the time-out, and the rediscovery while the chassis restarts.

#include "backend/DeviceSession.h"
#include "models/EventLogModel.h"

#include <vantrel/SystemConfig.h>

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class QProcess;
class RecordingState;
struct SystemBackendTestAccess;

// "1.4.2", with "-dirty" for a modified build.
std::string formatVersion(const Vantrel::VersionInfo& version);
// The version in a release text such as "vantrel-1.4.2-3-gabc" (an update
// file's stem, a chassis's version); all zero when it holds none.
Vantrel::VersionInfo parseVersionText(const QString& text);

class ChassisUpdate : public QObject {
    Q_OBJECT

public:
    // The steps of an update; kIdle when none runs, kError once one failed.
    enum Step {
        kPerforming = 0,
        kFlashing = 1,
        kWaitingOnReboot = 2,
        kFinalizing = 3,
        kWaitingOnSecondReboot = 4,
        kIdle = 5,
        kError = 6,
    };

    // No update starts while a recording runs: the reboot would cut it.
    ChassisUpdate(DeviceSession& session, EventLogModel& eventLog, const RecordingState& recording);
    ~ChassisUpdate() override;

    // ---- the operator's operations ----
    void performUpdate(const QString& uri);
    void performFirmwareUpdate();
    bool upgradeSuccess() const;
    void clearUpgradeError();

    // ---- the device library's reports ----
    void onUpgradeComplete(bool success);
    void onPendingUpdateCommit();
    void onUpdateCommitComplete(bool success);

    // ---- what the session and the chassis view ask and tell ----
    // Reads the update folder for the version offered.
    void checkUpdateDirectory();
    Vantrel::VersionInfo offeredVersion() const { return updateVersion; }
    bool idle() const { return updateStep == kIdle; }
    bool waitingOnRestart() const { return updateStep == kWaitingOnReboot || updateStep == kWaitingOnSecondReboot; }
    // True while a restart is awaited and `name` is the restarting chassis.
    bool awaitsRestartOf(const QString& name) const { return waitingOnRestart() && name == restartChassisName; }
    // The restarting chassis is listed again, before it is connected to; then
    // whether connecting to it succeeded.
    void onRestartedChassisListed();
    void onRestartedChassisConnected(bool connected);
    // The chassis was lost without being asked to restart: an update it was
    // installing or flashing ends.
    void abandonOnChassisLoss();
    // A card whose firmware is older than the one available ((chassis << 24) | slot).
    void addSlotToUpdate(uint32_t slot) { slotsToUpdate.insert(slot); }
    bool firmwareUpdateRequired() const { return !slotsToUpdate.empty(); }
    // A session's end: the cards awaiting firmware are the next session's to list.
    void reset() { slotsToUpdate.clear(); }
    void startRediscovery();
    void stopRediscovery() { discoveryTimer.stop(); }
    void stopUpdateServer();

    QString stepLabel() const { return updateStepLabel; }
    QString remainingTime() const { return remainingTimeText; }

    // ---- steps and countdown ----
    void setUpdateStep(int step);
    void finishUpdate(bool success);
    void startUpdateCountdown(int seconds);
    void stopUpdateCountdown();
    void updateRemainingTime();
    void startUpdateTimeout();
    void onUpdateTimeout();

Q_SIGNALS:
    void updateStepLabelChanged();
    void remainingTimeChanged();
    void upgradeErrorSig();
    // The connect page offers Reconnect while an update restarts the chassis.
    void reconnectShown(bool shown);
    // The rediscovery interval has passed: one discovery is due.
    void discoveryDue();

private:
    friend struct SystemBackendTestAccess;

    // True, with the event-log warning, when the operation cannot run now.
    bool updateRefused(const QString& operation);
    // Starts the update file server, serving as `servedName` only the file open
    // at `servedFile`, which it is handed (nothing when the name is empty or
    // the descriptor is -1).
    bool startUpdateServer(const QString& servedName, int servedFile);
    void onUpdateServerEnded(QProcess* server);
    // The system reboots into what it installed; it is looked for until it is back.
    void awaitRestart();

    DeviceSession& session;
    EventLogModel& eventLog;
    const RecordingState& recording;

    int updateStep = kIdle;
    QString updateStepLabel;
    bool upgradeSucceeded = false;
    bool firmwareFlashing = false;
    std::set<uint32_t> slotsToUpdate;
    std::unique_ptr<QProcess> updateServer;
    Vantrel::VersionInfo updateVersion;
    // The update file whose version is offered: the one a system update serves.
    QString updateFileName;
    QString restartChassisName;
    int updateRemainingSec = -1;
    QString remainingTimeText;
    QTimer updateCountdownTimer;
    QTimer updateTimeoutTimer;
    QTimer discoveryTimer;
    // Shipped values; tests shorten them.
    int updateTimeoutMs = 900 * 1000;
    int rediscoveryIntervalMs = 15000;
};
