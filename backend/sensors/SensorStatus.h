#pragma once

// What the operator sees of the sensors as a whole: the counters, the system
// sensor status and whether field compensation (initialisation) runs. Each
// setter notifies only on a change.

#include "backend/sensors/SensorCounts.h"
#include "qml/EnumHolders.h"

#include <QObject>

namespace sensors {

class SensorStatus : public QObject, public SensorCounts {
    Q_OBJECT

public:
    SensorStatus() = default;

    int numAvailable() const { return available; }
    int numStarted() const { return started; }
    int numInitialized() const { return initialized; }
    int numLocalized() const { return localized; }
    int numError() const { return errors; }
    int systemStatus() const { return system; }
    bool initializationActive() const { return initializing; }

    void setNumAvailable(int n);
    void setNumStarted(int n);
    void setNumInitialized(int n);
    void setNumLocalized(int n) override;
    void setNumError(int n);
    // Initialisation is active exactly while the system is field-compensating.
    void setSystemStatus(int status) override;
    void setInitializationActive(bool active);

Q_SIGNALS:
    // The localised count dropped to zero; told before its change is.
    void noneLocalized();
    void numAvailableChanged();
    void numStartedChanged();
    void numInitializedChanged();
    void numLocalizedChanged();
    void numErrorChanged();
    void systemStatusChanged();
    void initializationActiveChanged();

private:
    int available = 0;
    int started = 0;
    int initialized = 0;
    int localized = 0;
    int errors = 0;
    int system = SystemSensorStatusClass::SystemSensorStatusNoSensors;
    bool initializing = false;
};

} // namespace sensors
