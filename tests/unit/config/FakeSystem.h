/*
 * Stands in for the device library in tests that need a system but no hardware. A test first
 * describes the chassis, their cards and the coil sockets; code under test then reads that
 * description through the overridden library calls, and the test inspects what was asked of it.
 * The setters and the layout queries work on one private layout, while the coil sockets and the
 * call records are public members that a test fills or reads directly. The chassis must be set
 * before a slot in them can be filled.
 */
#pragma once

// A device-library system for the per-system configuration tests: a chosen
// chassis layout, coil sockets that hold coils, and a record of the numbering
// and placement-name calls made. Every other operation does nothing.

#include <vantrel/System.h>
#include <vantrel/SystemConfig.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace fakesystem {
using namespace Vantrel;

class FakeSystem : public Vantrel::System {
public:

    // One call of SetHpiPositionNames, both arguments kept as given, so a test can compare the
    // coil list and the names separately.
    struct NamesCall {
        std::vector<int> coils;
        std::map<int, std::string> names;
    };

    // Chassis with these serials, each with 16 empty slots.
    void setChassis(const std::vector<uint64_t>& serials)
    {
        // Replaces the layout instead of adding to it, so cards set earlier with setSlot are gone
        // after a second call.
        layout.chassis.clear();
        for (uint64_t serial : serials) {
            Vantrel::ChassisInfo chassis;
            chassis.serial = serial;
            chassis.slots.resize(16);
            layout.chassis.push_back(chassis);
        }
    }
    // Both indices count from 0 and are checked by at(), so a chassis not yet created or a slot
    // above 15 throws std::out_of_range instead of growing the layout.
    void setSlot(std::size_t chassis, std::size_t slot, int cardType, uint64_t serial)
    {
        layout.chassis.at(chassis).slots.at(slot).cardType = cardType;
        layout.chassis.at(chassis).slots.at(slot).serial = serial;
    }
    std::vector<uint64_t> chassisSerials() const
    {
        std::vector<uint64_t> serials;
        for (const auto& chassis : layout.chassis)
            serials.push_back(chassis.serial);
        return serials;
    }
    // (chassis index, slot index, slot record) of every slot holding a card type above 1.
    std::vector<std::tuple<unsigned, unsigned, Vantrel::SlotInfo>> occupiedSlots() const
    {
        std::vector<std::tuple<unsigned, unsigned, Vantrel::SlotInfo>> occupied;
        for (std::size_t c = 0; c < layout.chassis.size(); ++c) {
            const auto& slotList = layout.chassis[c].slots;
            for (std::size_t s = 0; s < slotList.size(); ++s) {
                // Card types 0 and 1 both count as unoccupied here; a slot set to type 1 with a
                // serial is still left out.
                if (slotList[s].cardType > 1)
                    occupied.emplace_back(static_cast<unsigned>(c), static_cast<unsigned>(s), slotList[s]);
            }
        }
        return occupied;
    }

    // Sockets that hold a coil; coil number = chassis * 1000 + socket + 1.
    std::set<int> coilSockets;
    std::vector<std::tuple<int, int, int>> socketToNumberCalls; // card type, chassis, socket
    std::vector<NamesCall> namesCalls;

    // Each call builds a new object from the present layout. A pointer fetched before a setSlot or
    // setChassis call therefore doesn't show that change, and the caller has to ask again.
    std::shared_ptr<Vantrel::SystemConfig> GetSystemConfig() override
    {
        return std::make_shared<Vantrel::SystemConfig>(layout);
    }
    // Answers from coilSockets alone: the card type is recorded but doesn't affect the result, and
    // a socket in the set holds a coil in every chassis. Chassis 1, socket 4 gives 1 * 1000 + 4 +
    // 1 = 1005. Numbers of different chassis stay distinct as long as sockets are below 1000.
    bool SocketToNumber(int cardType, int chassis, int socket, int* number) override
    {
        // Recorded before the lookup, so queries for empty sockets appear in the list too. On
        // those the caller's number is left untouched.
        socketToNumberCalls.emplace_back(cardType, chassis, socket);
        if (!coilSockets.count(socket))
            return false;
        *number = chassis * 1000 + socket + 1;
        return true;
    }
    void SetHpiPositionNames(const std::vector<int>& coils, const std::map<int, std::string>& names) override
    {
        namesCalls.push_back({coils, names});
    }

    // From here on, overrides that return a value return a value-initialized one: false, zero, an
    // empty string or container, or a null pointer. Code that depends on such a call succeeding
    // sees it fail.
    void RegisterCallbackHandler(CallbackHandler*) override {}
    bool Start() override { return {}; }
    void Disconnect() override {}
    void RestartSensors(std::vector<int>) override {}
    void StopSensors(std::vector<int>) override {}
    bool InitializeSensors(std::vector<int>) override { return {}; }
    void PerformUpdate(const std::string&) override {}
    void CommitUpdate() override {}
    void Reboot(bool) override {}
    std::string GetSystemName() override { return {}; }
    void SetSystemName(const std::string&) override {}
    SensorMap GetSensorConfig() override { return {}; }
    bool StartLocalization(int, std::vector<int>, const std::string&, const std::string&) override { return {}; }
    void EnableStreams(bool, int, std::vector<int>, bool) override {}
    void SetStreamMux(int, unsigned) override {}
    void SetStreamRate(int, double) override {}
    void SetSensorMode(int, std::vector<int>) override {}
    void RestorePrivileges() override {}
    void SetFullcal(bool) override {}
    void PerformFirmwareUpdate(std::set<uint32_t>&) override {}
    void ConfigureWavegen(WavegenConfig&) override {}
    void ResetWavegen() override {}
    void SetAnalogOutWavegen(unsigned, uint32_t) override {}
    void SetHpiWavegen(unsigned, uint32_t) override {}
    bool SetAnalogOutSensorStream(unsigned, unsigned, int, float, float) override { return {}; }
    bool DisableAnalogOutSensorStream(unsigned) override { return {}; }
    void PullDiagnostics(const std::string&, const std::vector<std::string>&) override {}
    bool InstallParameterFile(const std::string&) override { return {}; }
    bool SaveSensorInfo(LocalizedSensorMap, const std::string&) override { return {}; }
    bool SaveSystemConfig(const std::string&) override { return {}; }
    void SyncSupportAccess() override {}
    void ClearCache() override {}
    // Returns false and leaves the three output coordinates unwritten.
    bool GetSensorPosition(int, double*, double*, double*) override { return {}; }
    std::string GetSensorSerial(int) override { return {}; }
    void EndSupportAccess() override {}
    bool StartRecording(const RecordingParams&, const LocalizedSensorMap&) override { return {}; }
    bool StopRecording(std::string&) override { return {}; }
    uint64_t EstimateRecordingSize(uint32_t) override { return {}; }
    // Yields a null pointer, as GetHelmetInfo does, so callers must check before use.
    std::shared_ptr<GeoParser> GetGeoParser(int) override { return {}; }
    uint64_t GetHelmetSerial(int) override { return {}; }
    std::shared_ptr<HelmetInfo> GetHelmetInfo(int) override { return {}; }
    std::map<std::string, LocationInfo> GetSensorLocations(uint64_t) override { return {}; }
    LocalizationResult GetLocalizationResult() override { return {}; }
    void SetSensorDisabled(const std::string&, bool) override {}
    void SetSensorBad(const std::string&, bool) override {}
    void SetHpiPositions(std::vector<HpiPositionStruct>) override {}
    void StartHpiScan(std::vector<HpiCoilDrive>, const RecordingParams&, const LocalizedSensorMap&) override {}
    void ResetHpi() override {}
    bool ConfigureAnalogTrigger(int, const std::string&, int, int, double, bool) override { return {}; }
    bool ConfigureDigitalTrigger(int, const std::string&, int, int, uint32_t, bool) override { return {}; }
    bool DisableTrigger(int) override { return {}; }
    // Not the inverse of SocketToNumber: it reports failure even for numbers handed out there.
    bool NumberToSocket(int, int, int*, int*) override { return {}; }
    bool IsTriAxisAllowed() override { return {}; }

private:
    Vantrel::SystemConfig layout;
};

} // namespace fakesystem

using fakesystem::FakeSystem;
