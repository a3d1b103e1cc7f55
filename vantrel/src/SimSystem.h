/*
 * Declares the concrete, non-derivable implementation of the System interface for a simulated
 * system, so callers can work through System alone. An object is built from a shared manager and
 * shared hardware, and it also holds a Session. Connection checks and log messages are forwarded
 * to that Session, while named operations with JSON arguments go through one private helper. The
 * three shared pointers keep their objects alive for at least as long as this object holds them.
 */
#pragma once

#include "Session.h"

#include "vantrel/System.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace Vantrel::Sim {

// A session with one simulated system, as the application sees it.
class SimSystem final : public System {
public:
    SimSystem(std::shared_ptr<ManagerCore> manager, std::shared_ptr<Hardware> hardware);
    ~SimSystem() override;

    void RegisterCallbackHandler(CallbackHandler* handler) override;
    bool Start() override;
    void Disconnect() override;
    std::shared_ptr<SystemConfig> GetSystemConfig() override;
    // The list is taken by value, so changes made to it inside the call never reach the caller's
    // vector.
    void RestartSensors(std::vector<int> sensors) override;
    void StopSensors(std::vector<int> sensors) override;
    bool InitializeSensors(std::vector<int> sensors) override;
    void PerformUpdate(const std::string& target) override;
    void CommitUpdate() override;
    void Reboot(bool powerOff) override;
    std::string GetSystemName() override;
    void SetSystemName(const std::string& name) override;
    SensorMap GetSensorConfig() override;
    bool StartLocalization(int helmetSlot, std::vector<int> coilNumbers, const std::string& origin,
        const std::string& guiMetadata) override;
    void EnableStreams(bool enable, int streamType, std::vector<int> numbers, bool exclusive) override;
    void SetStreamMux(int streamType, unsigned value) override;
    void SetStreamRate(int streamType, double rate) override;
    void SetSensorMode(int mode, std::vector<int> sensors) override;
    void RestorePrivileges() override;
    void SetFullcal(bool enable) override;
    // The set is a non-const reference, unlike the by-value sensor lists, so the caller must pass
    // a named set and may find it changed afterwards.
    void PerformFirmwareUpdate(std::set<uint32_t>& slotKeys) override;
    void ConfigureWavegen(WavegenConfig& config) override;
    void ResetWavegen() override;
    void SetAnalogOutWavegen(unsigned output, uint32_t mask) override;
    void SetHpiWavegen(unsigned driver, uint32_t mask) override;
    bool SetAnalogOutSensorStream(unsigned output, unsigned sensor, int streamType, float scale, float offset) override;
    bool DisableAnalogOutSensorStream(unsigned output) override;
    void PullDiagnostics(const std::string& outDir, const std::vector<std::string>& extraFiles) override;
    bool InstallParameterFile(const std::string& path) override;
    // The folder arrives still wrapped in its Result, so unwrapping it falls to this method and
    // not to the caller.
    bool SaveSensorInfo(LocalizedSensorMap positions, const filesafe::Result<filesafe::SharedRoot>& folder, const std::string& name,
                        bool exclusive) override;
    bool SaveSystemConfig(const filesafe::Result<filesafe::SharedRoot>& folder, const std::string& name,
                          bool exclusive) override;
    void SyncSupportAccess() override;
    void ClearCache() override;
    bool GetSensorPosition(int sensor, double* x, double* y, double* z) override;
    std::string GetSensorSerial(int sensor) override;
    void EndSupportAccess() override;
    bool StartRecording(const RecordingParams& params, const LocalizedSensorMap& positions) override;
    bool StopRecording(std::string& path) override;
    // The result is wider than the argument because the product can pass 32 bits: 3600 seconds at
    // 2,000,000 units per second gives 7,200,000,000, above the 4,294,967,295 limit.
    uint64_t EstimateRecordingSize(uint32_t seconds) override;
    std::shared_ptr<GeoParser> GetGeoParser(int slotNumber) override;
    uint64_t GetHelmetSerial(int slotNumber) override;
    std::shared_ptr<HelmetInfo> GetHelmetInfo(int slotNumber) override;
    std::map<std::string, LocationInfo> GetSensorLocations(uint64_t helmetSerial) override;
    LocalizationResult GetLocalizationResult() override;
    void SetSensorDisabled(const std::string& idText, bool disabled) override;
    void SetSensorBad(const std::string& idText, bool bad) override;
    void SetHpiPositions(std::vector<HpiPositionStruct> positions) override;
    void SetHpiPositionNames(const std::vector<int>& coils, const std::map<int, std::string>& names) override;
    void StartHpiScan(std::vector<HpiCoilDrive> drives, const RecordingParams& params,
        const LocalizedSensorMap& positions) override;
    void ResetHpi() override;
    bool ConfigureAnalogTrigger(int triggerNumber, const std::string& name, int channel, int comparison,
        double threshold, bool analogInput) override;
    bool ConfigureDigitalTrigger(int triggerNumber, const std::string& name, int channel, int condition,
        uint32_t mask, bool enable) override;
    bool DisableTrigger(int triggerNumber) override;
    bool SocketToNumber(int cardType, int chassis, int socket, int* number) override;
    // Takes the number as input and has pointers for chassis and socket, the reverse of
    // SocketToNumber; cardType is an input in both directions.
    bool NumberToSocket(int cardType, int number, int* chassis, int* socket) override;
    bool IsTriAxisAllowed() override;

private:
    // Asks the session each time and keeps no copy of the state here, so the answer can differ
    // between two calls. m_session must not be null.
    bool Connected() { return m_session->Connected(); }
    void Request(const std::string& op, const nlohmann::json& args);
    // Taking the message by value and moving it on avoids a further copy here when the caller
    // passes a temporary. This also dereferences m_session unchecked.
    void Log(int level, std::string message) { m_session->Log(level, std::move(message)); }

    // Declaration order matters: members are initialized top to bottom and destroyed in reverse,
    // so this object's hold on the session is released before its holds on the hardware and
    // manager.
    std::shared_ptr<ManagerCore> m_manager;
    std::shared_ptr<Hardware> m_hw;
    // Not a constructor parameter, unlike the two pointers above.
    std::shared_ptr<Session> m_session;
};

} // namespace Vantrel::Sim
