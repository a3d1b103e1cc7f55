#pragma once

// The status refresh: the sensor table re-read from the device, and what it
// leads to: indicator colours and failure lines of the sensors whose status
// changed, the sensor models, the device's disabled and bad marks, the
// counters, the axis mode and the system sensor status.

#include "qml/EnumHolders.h"

#include <QString>

#include <functional>

class BadSensors;
class DeviceSession;
class EventLogModel;
class SensorInfoModel;
class SensorInfoSelectedProxyModel;

namespace sensors {

class AxisModes;
class SensorCommands;
class SensorStatus;
class SensorTable;

// What the refresh needs of the localisation.
struct LocalizationHooks {
    std::function<bool()> localizationActive;
    // A sensor whose status changed is no longer where it was localised.
    std::function<void(int sensorNum)> forgetSensorPosition;
};

// Shows a sensor's indicator colour and blink. A plain call, not a signal of
// this class relayed by SystemBackend's: a refresh tells every sensor, and the
// relay would add a second signal activation per sensor to it.
using ShowSensorIndicator = std::function<void(int sensorNum, const QString& color, BlinkStatus blink)>;

class SensorStatusRefresh {
public:
    struct Parts {
        DeviceSession& session;
        EventLogModel& eventLog;
        SensorTable& table;
        SensorStatus& status;
        SensorCommands& commands;
        AxisModes& axisModes;
        SensorInfoModel& infoModel;
        SensorInfoSelectedProxyModel& selectedModel;
        BadSensors& badSensors;
    };
    SensorStatusRefresh(Parts parts, LocalizationHooks localization, ShowSensorIndicator showIndicator);

    // Indicators are told of new and changed statuses, or of every sensor when forced.
    void refresh(bool force);

private:
    void showIndicatorFor(int sensorNum, int status);

    Parts parts;
    LocalizationHooks localization;
    ShowSensorIndicator showIndicator;
};

} // namespace sensors
