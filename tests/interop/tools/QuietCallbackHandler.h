/*
 * Gives the callbacks of the Vantrel handler empty bodies, so that a derived class states only
 * what it reacts to and the rest is dropped without a trace.
 */
#pragma once

// A callback handler that ignores every callback: drivers and benchmarks derive
// from it and override only the callbacks they watch.

#include <vantrel/CallbackHandler.h>

#include <cstdint>
#include <string>

// Disconnects, sensor errors and completion results are swallowed as well: a driver that waits for
// one of them must override it, or it gets no sign that it happened. The override keyword makes
// the build fail if a signature no longer matches the base class.
class QuietCallbackHandler : public Vantrel::CallbackHandler {
public:
    void DataReady(Vantrel::SampleBlock) override {}
    void HaveChassisConfig() override {}
    void AddChannel(const Vantrel::StreamID&) override {}
    void RemoveChannel(const Vantrel::StreamID&) override {}
    void UpgradeComplete(bool) override {}
    void IgnoredNotification(int, const std::string&) override {}
    void SensorConfigChanged() override {}
    void ChassisDisconnected(Vantrel::ChassisDisconnectReason) override {}
    void SensorRemoved(int) override {}
    void HelmetScanActive(int, bool) override {}
    void PendingUpdateCommit() override {}
    void UpdateCommitComplete(bool) override {}
    void SensorStatusChanged(int, Vantrel::SensorStatus) override {}
    void DiagnosticsComplete(const std::string&) override {}
    void RecordingComplete(const std::string&, Vantrel::RecordingCompleteStatus) override {}
    void AlternateChannelNameChanged(const Vantrel::StreamID&, const std::string&) override {}
    void SensorError(int, uint32_t) override {}
    void HpiScanReady() override {}
    void HpiScanComplete(const std::string&, bool, const std::string&) override {}
    void LocalizationComplete(const std::string&, bool) override {}
    void HelmetAdded(int, bool) override {}
};
