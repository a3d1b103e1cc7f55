#pragma once

// Turns each device event, called on one of the device library's threads, into
// one Qt signal with copied arguments. Receivers decide through their connection
// whether they run on the library's thread (direct) or on the GUI thread (queued).

#include "qml/DeviceMetaTypes.h"

#include <vantrel/CallbackHandler.h>

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <string>

class QtCallbackHandler : public QObject, public Vantrel::CallbackHandler {
    Q_OBJECT

public:
    explicit QtCallbackHandler(QObject* parent = nullptr);

    // First sample index of the latest block the library has handed over, or
    // -1 before the first. Queued receivers compare a block against it to tell
    // data that came before a moment (a recording's start) from data after.
    int64_t latestBlockFirstSample() const { return latestFirstSample.load(std::memory_order_acquire); }

    void DataReady(Vantrel::SampleBlock block) override;
    void HaveChassisConfig() override;
    void AddChannel(const Vantrel::StreamID& stream) override;
    void RemoveChannel(const Vantrel::StreamID& stream) override;
    void UpgradeComplete(bool success) override;
    void IgnoredNotification(int code, const std::string& text) override;
    void SensorConfigChanged() override;
    void ChassisDisconnected(Vantrel::ChassisDisconnectReason reason) override;
    void SensorRemoved(int sensorNum) override;
    void HelmetScanActive(int slot, bool active) override;
    void PendingUpdateCommit() override;
    void UpdateCommitComplete(bool success) override;
    void SensorStatusChanged(int sensorNum, Vantrel::SensorStatus status) override;
    void DiagnosticsComplete(const std::string& file) override;
    void RecordingComplete(const std::string& path, Vantrel::RecordingCompleteStatus status) override;
    void RecordingStarted(const std::string& path) override;
    void AlternateChannelNameChanged(const Vantrel::StreamID& stream, const std::string& name) override;
    void SensorError(int sensorNum, uint32_t error) override;
    void HpiScanReady() override;
    void HpiScanComplete(const std::string& file, bool success, const std::string& error) override;
    void LocalizationComplete(const std::string& file, bool success) override;
    void HelmetAdded(int slot, bool added) override;

Q_SIGNALS:
    void haveChassisConfigSig();
    void dataReadySig(Vantrel::SampleBlock b);
    void addChannelSig(Vantrel::StreamID s);
    void removeChannelSig(Vantrel::StreamID s);
    void upgradeCompleteSig(bool success);
    void sensorConfigChangedSig();
    void sensorRemovedSig(int sensorNum);
    void helmetScanActiveSig(int slot, bool active);
    void chassisDisconnectedSig(Vantrel::ChassisDisconnectReason reason);
    void pendingUpdateCommitSig();
    void updateCommitCompleteSig(bool success);
    void sensorStatusChangedSig(int sensorNum, Vantrel::SensorStatus status);
    void diagnosticsCompleteSig(QString file);
    void recordingCompleteSig(QString filepath, Vantrel::RecordingCompleteStatus status);
    void alternateChannelNameChangedSig(Vantrel::StreamID s, QString alternateName);
    void sensorErrorSig(int sensorNum, uint32_t error);
    void hpiScanReadySig();
    void hpiScanCompleteSig(QString file, bool success, QString errorMsg);
    void localizationCompleteSig(QString file, bool success);
    void helmetAddedSig(int slot, bool added);
    void recordingStartedSig(QString filepath);

private:
    std::atomic<int64_t> latestFirstSample{-1};
};
