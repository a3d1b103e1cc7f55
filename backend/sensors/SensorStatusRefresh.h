#pragma once

// The status refresh: the sensor table re-read from the device, and what it
// leads to: indicator colours and failure lines of the sensors whose status
// changed, the sensor models, the device's disabled and bad marks, the
// counters, the axis mode and the system sensor status.

class BadSensors;
class DeviceSession;
class EventLogModel;
class SensorInfoModel;
class SensorInfoSelectedProxyModel;
class SensorPositions;

namespace sensors {

class AxisModes;
class SensorCommands;
class SensorIndicators;
class SensorStatus;
class SensorTable;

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
    // Whether a localisation runs and the positions of sensors whose status
    // changed are the localisation's; the indicators are shown by the face.
    SensorStatusRefresh(Parts parts, SensorPositions& positions, SensorIndicators& indicators);

    // Indicators are told of new and changed statuses, or of every sensor when forced.
    void refresh(bool force);

private:
    void showIndicatorFor(int sensorNum, int status);

    Parts parts;
    SensorPositions& positions;
    SensorIndicators& indicators;
};

} // namespace sensors
