/*
 * Turns numeric sensor codes into an indicator, an optional failure line and one overall status.
 * Nothing is remembered between calls: the previous code and the current overall status come in as
 * arguments. A tally has to be filled through count() before systemSensorStatusFor reads it,
 * because that function sees only the collected flags and the total.
 */
#include "backend/sensors/internal/SensorStatusRules.h"

#include "backend/sensors/SensorIdentifiers.h"

namespace sensors {

SensorIndicator indicatorForStatus(int status)
{
    switch (status) {
    case 0:
        return {QStringLiteral("red"), BlinkStatusClass::BlinkOff};
    case 1:
        return {QStringLiteral("orange"), BlinkStatusClass::BlinkOff};
    case 2:
        return {QStringLiteral("green"), BlinkStatusClass::BlinkSlow};
    case 3:
        return {QStringLiteral("green"), BlinkStatusClass::BlinkOff};
    case 4:
        return {QStringLiteral("blue"), BlinkStatusClass::BlinkSlow};
    case 5:
        return {QStringLiteral("blue"), BlinkStatusClass::BlinkOff};
    case 6:
        return {QStringLiteral("red"), BlinkStatusClass::BlinkOff};
    // Codes outside 0 to 6 end here, so an unknown code still gets a steady indicator.
    default:
        return {QStringLiteral("disabled"), BlinkStatusClass::BlinkOff};
    }
}

std::optional<QString> sensorFailureLine(int sensorNumber, int previousStatus, int newStatus, uint32_t failureCode,
    bool modeChangeInProgress)
{
    const QString sensor = QStringLiteral("Sensor ") + QString::number(sensorNumber);
    // Checked first and without regard to the previous status, so a call with 6 as both old and
    // new status returns the line again.
    if (newStatus == 6)
        return sensor + QStringLiteral(" failure") + QStringLiteral(", code ") + failureCodeText(failureCode);
    if (previousStatus == 4 && newStatus == 3)
        return sensor + QStringLiteral(" initialization failure");
    if (previousStatus == 5 && newStatus == 3 && !modeChangeInProgress)
        return sensor + QStringLiteral(" field out of range");
    return std::nullopt;
}

void SensorStatusTally::count(int status)
{
    ++total;
    // The range test keeps the index inside the six-element array; code 6 is counted below, and 0
    // or an unknown code raises only the total.
    if (status >= 1 && status <= 5)
        seen[static_cast<std::size_t>(status)] = true;
    if (status == 6)
        ++errors;
    // The counters overlap: codes 3, 5 and 6 give total 3, started 2, ready 1 and errors 1.
    if (status >= 3 && status <= 5)
        ++started;
    if (status == 5)
        ++ready;
}

SystemSensorStatus systemSensorStatusFor(const SensorStatusTally& tally, bool localizing, SystemSensorStatus current)
{
    if (localizing)
        return SystemSensorStatusClass::SystemSensorStatusLocalizing;
    // From here the order of the tests is the priority, not the number of sensors: codes 5, 5 and
    // 2 give Starting, because seen[2] is tested before seen[5].
    if (tally.seen[4])
        return SystemSensorStatusClass::SystemSensorStatusFieldCompensating;
    if (tally.seen[2])
        return SystemSensorStatusClass::SystemSensorStatusStarting;
    if (tally.seen[5])
        return SystemSensorStatusClass::SystemSensorStatusReady;
    if (tally.seen[3])
        return SystemSensorStatusClass::SystemSensorStatusStarted;
    if (tally.seen[1])
        return SystemSensorStatusClass::SystemSensorStatusOff;
    if (tally.total == 0)
        return SystemSensorStatusClass::SystemSensorStatusNoSensors;
    // Reached when sensors were counted but none had a code from 1 to 5, for example when all are
    // at 6.
    return current;
}

} // namespace sensors
