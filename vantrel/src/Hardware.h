#pragma once

#include "Numbering.h"
#include "SimConfig.h"

#include "vantrel/DeviceInfo.h"
#include "vantrel/HpiRecords.h"
#include "vantrel/SensorRecords.h"
#include "vantrel/SystemConfig.h"

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Vantrel::Sim {

using Clock = std::chrono::steady_clock;
using Vec3 = std::array<double, 3>;

class Session;

// One sensor of the simulated hardware.
struct SimSensor {
    int number = 0;
    int chassis = 0;
    int slot = 0;
    SensorConfigEntry entry;
    bool removed = false;
    std::string location;
    Vec3 position{};              // true position (m)
    Vec3 xDir{}, yDir{}, zDir{};  // true sensing directions
    Vec3 staticField{};           // field nulled by compensation (T), in x, y, z sensing axes

    struct Step {
        Clock::time_point at;
        int status = -1;
        int axisMode = -1;
    };
    std::deque<Step> steps;
    Clock::time_point compensationStart{};
    Clock::time_point compensationEnd{};
};

// A change the hardware went through, for the active session to report.
struct HardwareEvent {
    enum class Kind { Status, AxisMode };
    Kind kind = Kind::Status;
    int sensor = 0;
    int status = 0;
    uint32_t failureCode = 0;
};

// The state of one simulated system that outlives sessions: sensors, flags, names,
// versions, results, and whether the system is up.
class Hardware {
public:
    Hardware(const SystemSpec& spec, uint64_t seed, double speed, std::string helmetScanDir);

    const SystemSpec& Spec() const { return m_spec; }
    bool HasRequestedEvents() const { return m_hasRequestedEvents; }
    double Speed() const { return m_speed; }
    uint64_t Seed() const { return m_seed; }
    Clock::duration Scaled(double nominalSeconds) const;
    Clock::duration Spread(double nominalSeconds, int sensor); // +-25 %, seeded
    const std::string& HelmetScanDir() const { return m_helmetScanDir; }

    std::mutex mutex; // guards everything below and the sensors

    // Discovery and availability.
    bool IsUp(Clock::time_point now);
    std::optional<DeviceInfoStruct> DiscoveryRow(Clock::time_point now);
    void TakeDown(Clock::time_point until, bool rebootStages);
    void PowerOff();

    // Sensors.
    std::map<int, SimSensor> sensors;
    SimSensor* FindSensor(int number);
    SimSensor* FindSensorById(const std::string& idText);
    SensorMap SensorConfig() const;
    std::vector<HardwareEvent> Advance(Clock::time_point now);
    void ClearFields(SimSensor& s);

    // Configuration records.
    SystemConfig config;
    std::shared_ptr<const Numbering> GetNumbering() const;
    void RebuildNumbering(); // under mutex
    std::string name;
    std::map<int, std::map<std::string, int>> plugMaps; // helmet slot number -> location -> sensor
    int FirstHelmetSlot() const;
    std::shared_ptr<HelmetInfo> HelmetAt(int slotNumber) const;
    // Re-plugs a sensor into another location of the helmet it sits in (under mutex).
    // Returns why it cannot, else nothing; from: where it was, displaced: the sensor
    // pulled out of that location (0: none).
    std::string MoveSensor(int number, const std::string& location, std::string& from, int& displaced);

    // Results and pending work.
    LocalizationResult localization;
    bool localizing = false;
    std::vector<HpiPositionStruct> hpiPositions;
    std::map<int, std::string> hpiPositionNames;
    bool hpiReady = false;
    std::map<int, Vec3> hpiResult; // fitted coil positions
    bool updatePending = false;      // installed, waiting for the reboot
    bool updateNeedsCommit = false;  // rebooted into it, waiting for the commit
    std::string updateVersion;
    std::set<uint32_t> firmwarePending;

    // Injected failures: answers whether this call of op fails, counting it.
    const FailureSpec* TakeFailure(const std::string& op);

    std::weak_ptr<Session> activeSession;
    uint64_t commandCounter = 0;

private:
    void BuildSensors();
    // True position and directions at a helmet location, or below the helmet without one.
    void PlaceSensor(SimSensor& sensor, const HelmetLocation* location) const;

    SystemSpec m_spec;
    bool m_hasRequestedEvents = false;
    uint64_t m_seed;
    double m_speed;
    std::string m_helmetScanDir;
    std::map<std::string, int> m_failureUses;
    mutable std::mutex m_numberingMutex;
    std::shared_ptr<const Numbering> m_numbering;

    enum class Power { Up, Down, Starting, Off };
    Power m_power = Power::Up;
    Clock::time_point m_downUntil{};
    Clock::time_point m_startingUntil{};
    bool m_rebootStages = false;
};

Vec3 Normalize(const Vec3& v);
Vec3 Cross(const Vec3& a, const Vec3& b);
double Dot(const Vec3& a, const Vec3& b);

} // namespace Vantrel::Sim
