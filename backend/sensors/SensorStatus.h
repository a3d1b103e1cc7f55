#pragma once

// What the operator sees of the sensors as a whole: the counters, the system
// sensor status and whether field compensation (initialisation) runs. Each
// setter notifies only on a change.

#include "qml/EnumHolders.h"

#include <QObject>

#include <functional>

namespace sensors {

class SensorStatus : public QObject {
    Q_OBJECT

public:
    // `noneLocalized` runs when the localised count drops to zero, before its
    // change is told.
    explicit SensorStatus(std::function<void()> noneLocalized);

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
    void setNumLocalized(int n);
    void setNumError(int n);
    // Initialisation is active exactly while the system is field-compensating.
    void setSystemStatus(int status);
    void setInitializationActive(bool active);

Q_SIGNALS:
    void numAvailableChanged();
    void numStartedChanged();
    void numInitializedChanged();
    void numLocalizedChanged();
    void numErrorChanged();
    void systemStatusChanged();
    void initializationActiveChanged();

private:
    std::function<void()> noneLocalized;
    int available = 0;
    int started = 0;
    int initialized = 0;
    int localized = 0;
    int errors = 0;
    int system = SystemSensorStatusClass::SystemSensorStatusNoSensors;
    bool initializing = false;
};

} // namespace sensors
