#pragma once

#include "vantrel/CallbackHandler.h"
#include "vantrel/Export.h"
#include "vantrel/GeoParser.h"
#include "vantrel/HpiRecords.h"
#include "vantrel/RecordingParams.h"
#include "vantrel/SensorRecords.h"
#include "vantrel/SystemConfig.h"
#include "vantrel/WavegenConfig.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vantrel {

// One session with an acquisition system. Every operation is called on the
// application's thread and answers at once; callbacks come on the library's threads.
// On a system that is not connected every operation is harmless and answers
// false, empty, null or 0.
class VANTREL_API System {
public:
    virtual ~System();

    // nullptr withdraws the handler; returns after any call into the old one returned.
    virtual void RegisterCallbackHandler(CallbackHandler* handler) = 0;
    virtual bool Start() = 0;
    // Ends the session; returns when no callback is in progress. Idempotent.
    virtual void Disconnect() = 0;
    virtual std::shared_ptr<SystemConfig> GetSystemConfig() = 0;
    virtual void RestartSensors(std::vector<int> sensors) = 0;
    virtual void StopSensors(std::vector<int> sensors) = 0;
    virtual bool InitializeSensors(std::vector<int> sensors) = 0;
    virtual void PerformUpdate(const std::string& target) = 0;
    virtual void CommitUpdate() = 0;
    virtual void Reboot(bool powerOff) = 0;
    virtual std::string GetSystemName() = 0;
    virtual void SetSystemName(const std::string& name) = 0;
    virtual SensorMap GetSensorConfig() = 0;
    virtual bool StartLocalization(int helmetSlot, std::vector<int> coilNumbers,
        const std::string& origin, const std::string& guiMetadata) = 0;
    virtual void EnableStreams(bool enable, int streamType, std::vector<int> numbers, bool exclusive) = 0;
    virtual void SetStreamMux(int streamType, unsigned value) = 0;
    virtual void SetStreamRate(int streamType, double rate) = 0;
    virtual void SetSensorMode(int mode, std::vector<int> sensors) = 0;
    virtual void RestorePrivileges() = 0;
    virtual void SetFullcal(bool enable) = 0;
    virtual void PerformFirmwareUpdate(std::set<uint32_t>& slotKeys) = 0;
    virtual void ConfigureWavegen(WavegenConfig& config) = 0;
    virtual void ResetWavegen() = 0;
    virtual void SetAnalogOutWavegen(unsigned output, uint32_t mask) = 0;
    virtual void SetHpiWavegen(unsigned driver, uint32_t mask) = 0;
    virtual bool SetAnalogOutSensorStream(unsigned output, unsigned sensor, int streamType,
        float scale, float offset) = 0;
    virtual bool DisableAnalogOutSensorStream(unsigned output) = 0;
    virtual void PullDiagnostics(const std::string& outDir, const std::vector<std::string>& extraFiles) = 0;
    virtual bool InstallParameterFile(const std::string& path) = 0;
    // Exports write `name` beneath the folder the operator chose, held as
    // `folder`: with `exclusive` as a new file, nothing standing at the name
    // touched; else replacing the file there whole, never writing through it.
    // A folder that could not be opened is its error (the operator's line),
    // logged as the export's failure.
    virtual bool SaveSensorInfo(LocalizedSensorMap positions, const filesafe::Result<filesafe::SharedRoot>& folder,
                                const std::string& name, bool exclusive) = 0;
    virtual bool SaveSystemConfig(const filesafe::Result<filesafe::SharedRoot>& folder, const std::string& name,
                                  bool exclusive) = 0;
    virtual void SyncSupportAccess() = 0;
    virtual void ClearCache() = 0;
    virtual bool GetSensorPosition(int sensor, double* x, double* y, double* z) = 0;
    virtual std::string GetSensorSerial(int sensor) = 0;
    virtual void EndSupportAccess() = 0;
    virtual bool StartRecording(const RecordingParams& params, const LocalizedSensorMap& positions) = 0;
    virtual bool StopRecording(std::string& path) = 0;
    virtual uint64_t EstimateRecordingSize(uint32_t seconds) = 0;
    virtual std::shared_ptr<GeoParser> GetGeoParser(int slotNumber) = 0;
    virtual uint64_t GetHelmetSerial(int slotNumber) = 0;
    virtual std::shared_ptr<HelmetInfo> GetHelmetInfo(int slotNumber) = 0;
    virtual std::map<std::string, LocationInfo> GetSensorLocations(uint64_t helmetSerial) = 0;
    virtual LocalizationResult GetLocalizationResult() = 0;
    virtual void SetSensorDisabled(const std::string& idText, bool disabled) = 0;
    virtual void SetSensorBad(const std::string& idText, bool bad) = 0;
    virtual void SetHpiPositions(std::vector<HpiPositionStruct> positions) = 0;
    virtual void SetHpiPositionNames(const std::vector<int>& coils, const std::map<int, std::string>& names) = 0;
    virtual void StartHpiScan(std::vector<HpiCoilDrive> drives, const RecordingParams& params,
        const LocalizedSensorMap& positions) = 0;
    virtual void ResetHpi() = 0;
    // analogInput: true for a trigger on an analog input, false for one on an analog output.
    virtual bool ConfigureAnalogTrigger(int triggerNumber, const std::string& name, int channel,
        int comparison, double threshold, bool analogInput) = 0;
    // condition: 0 BIT, 1 NOT, 2 AND, 3 OR, 4 XOR.
    virtual bool ConfigureDigitalTrigger(int triggerNumber, const std::string& name, int channel,
        int condition, uint32_t mask, bool enable) = 0;
    virtual bool DisableTrigger(int triggerNumber) = 0;
    virtual bool SocketToNumber(int cardType, int chassis, int socket, int* number) = 0;
    virtual bool NumberToSocket(int cardType, int number, int* chassis, int* socket) = 0;
    virtual bool IsTriAxisAllowed() = 0;
};

} // namespace Vantrel
