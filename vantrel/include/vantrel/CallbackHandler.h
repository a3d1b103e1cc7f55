#pragma once

#include "vantrel/Enums.h"
#include "vantrel/Export.h"
#include "vantrel/SampleBlock.h"
#include "vantrel/StreamID.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace Vantrel {

// Device events and data of a session, called on the library's own threads.
// The destructor is protected: the library never deletes a handler.
class VANTREL_API CallbackHandler {
public:
    virtual void DataReady(SampleBlock block) = 0;
    virtual void HaveChassisConfig() = 0;
    virtual void AddChannel(const StreamID& stream) = 0;
    virtual void RemoveChannel(const StreamID& stream) = 0;
    virtual void UpgradeComplete(bool success) = 0;
    virtual void IgnoredNotification(int code, const std::string& text) = 0;
    virtual void SensorConfigChanged() = 0;
    virtual void ChassisDisconnected(ChassisDisconnectReason reason) = 0;
    virtual void SensorRemoved(int sensorNum) = 0;
    virtual void HelmetScanActive(int slot, bool active) = 0;
    virtual void PendingUpdateCommit() = 0;
    virtual void UpdateCommitComplete(bool success) = 0;
    virtual void SensorStatusChanged(int sensorNum, SensorStatus status) = 0;
    virtual void DiagnosticsComplete(const std::string& file) = 0;
    virtual void RecordingComplete(const std::string& path, RecordingCompleteStatus status) = 0;
    // A started recording runs: its files stand and hold the data from the
    // start on. Comes before its RecordingComplete; a start whose files cannot
    // be made has only the completion. A handler may ignore it.
    virtual void RecordingStarted(const std::string& path) { (void)path; }
    virtual void AlternateChannelNameChanged(const StreamID& stream, const std::string& name) = 0;
    virtual void SensorError(int sensorNum, uint32_t error) = 0;
    virtual void HpiScanReady() = 0;
    virtual void HpiScanComplete(const std::string& file, bool success, const std::string& error) = 0;
    virtual void LocalizationComplete(const std::string& file, bool success) = 0;
    virtual void HelmetAdded(int slot, bool added) = 0;

protected:
    ~CallbackHandler() = default;
};

// The library's log lines. Levels: 0 trace, 1 debug, 2 info, 3 warning, 4 error,
// 5 critical.
class VANTREL_API CallbackHandlerLogger {
public:
    virtual void Log(std::chrono::system_clock::time_point time, int level,
        const std::string& component, const std::string& message) = 0;
    virtual void Flush() = 0;

protected:
    ~CallbackHandlerLogger() = default;
};

} // namespace Vantrel
