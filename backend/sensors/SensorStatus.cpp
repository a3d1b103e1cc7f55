/*
 * Stores the sensor counters and the system state for display and emits a signal when a value
 * really changes. Each setter stores its own value before emitting, so a slot that reads it back
 * sees the new one. setSystemStatus also drives the initialisation flag.
 */
#include "backend/sensors/SensorStatus.h"

#include "app/Logging.h"

#include <QMetaEnum>

#include <string>
#include <utility>

namespace sensors {

void SensorStatus::setNumAvailable(int n)
{
    if (available == n)
        return;
    available = n;
    Q_EMIT numAvailableChanged();
}

void SensorStatus::setNumStarted(int n)
{
    if (started == n)
        return;
    started = n;
    Q_EMIT numStartedChanged();
}

void SensorStatus::setNumInitialized(int n)
{
    if (initialized == n)
        return;
    initialized = n;
    Q_EMIT numInitializedChanged();
}

void SensorStatus::setNumLocalized(int n)
{
    if (localized == n)
        return;
    localized = n;
    // A negative count is treated as none as well. The new count is already stored when this
    // signal goes out.
    if (n <= 0)
        Q_EMIT noneLocalized();
    Q_EMIT numLocalizedChanged();
}

void SensorStatus::setNumError(int n)
{
    if (errors == n)
        return;
    errors = n;
    Q_EMIT numErrorChanged();
}

void SensorStatus::setSystemStatus(int status)
{
    if (status == system)
        return;
    // Runs before the new status is stored, so slots of initializationActiveChanged still read the
    // old system status. A repeated status returns above and leaves the flag as it is, even if
    // SensorCommands raised it.
    setInitializationActive(status == SystemSensorStatusClass::SystemSensorStatusFieldCompensating);
    const QMetaEnum names = QMetaEnum::fromType<SystemSensorStatusClass::SystemSensorStatusEnum>();
    auto name = [&names](int value) {
        // valueToKey returns null for a number outside the enum, and a std::string must not be
        // built from null.
        const char* key = names.valueToKey(value);
        return std::string(key ? key : "");
    };
    vantrel::log::get("GUIBackend")->info("SystemSensorStatus transition from {} to {}", name(system), name(status));
    system = status;
    Q_EMIT systemStatusChanged();
}

void SensorStatus::setInitializationActive(bool active)
{
    if (initializing == active)
        return;
    initializing = active;
    Q_EMIT initializationActiveChanged();
}

} // namespace sensors
