#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vantrel {

// One sensor as GetSensorConfig reports it.
struct SensorConfigEntry {
    uint32_t sensorId = 0;     // unique, below 36^6; its text is six base-36 digits
    double bxField = 0.0;      // nulled static field in nT, valid with fieldsValid
    double byField = 0.0;
    double bzField = 0.0;
    bool fieldsValid = false;
    int32_t statusCode = 0;    // SensorStatus
    uint32_t failureCode = 0;  // with status 6
    int32_t operatingMode = 0; // 8 to 11 are differential modes
    int32_t axisMode = 0;      // 0 to 3
    bool isDisabled = false;
    bool isMarkedBad = false;
};

// Sensor number to its record, ascending.
using SensorMap = std::map<uint32_t, SensorConfigEntry>;

// A helmet location's occupant.
struct LocationInfo {
    int sensorNumber = 0;
    std::string serial; // the sensor's six-character id text
};

// One localised sensor: location name, position (m) and unit sensing directions.
struct LocalizedSensorRecord {
    std::string location;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::array<double, 3> xDir{};
    std::array<double, 3> yDir{}; // By sensing direction
    std::array<double, 3> zDir{}; // Bz sensing direction
};

// Sensor number to its localised record.
using LocalizedSensorMap = std::map<int, LocalizedSensorRecord>;

struct LocalizationResult {
    bool success = false;
    LocalizedSensorMap sensorPositions;
    std::map<std::string, LocationInfo> locations;
    std::vector<std::string> selfTestFailures;
    std::string errorMessage;
    std::string file;
    std::string helmetType;
    int numLocalized = 0;
};

} // namespace Vantrel
