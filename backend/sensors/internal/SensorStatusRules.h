#pragma once

// How per-sensor status codes (0 none, 1 off, 2 starting, 3 started, 4 field
// compensating, 5 ready, 6 error) turn into what the operator sees: indicator
// colour and blink, failure lines, counts and the system sensor status.

#include "qml/EnumHolders.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace sensors {

struct SensorIndicator {
    QString color;
    BlinkStatus blink = BlinkStatusClass::BlinkOff;
};
SensorIndicator indicatorForStatus(int status);

// The error line for a status change, if it deserves one.
std::optional<QString> sensorFailureLine(int sensorNumber, int previousStatus, int newStatus, uint32_t failureCode,
    bool modeChangeInProgress);

// Tally of one refresh.
struct SensorStatusTally {
    std::array<bool, 6> seen{}; // statuses 1 to 5 (index = status)
    int total = 0;
    int started = 0; // 3 to 5
    int ready = 0;   // 5
    int errors = 0;  // 6

    void count(int status);
};

// The system sensor status a refresh leads to; current when nothing decides.
SystemSensorStatus systemSensorStatusFor(const SensorStatusTally& tally, bool localizing, SystemSensorStatus current);

} // namespace sensors
