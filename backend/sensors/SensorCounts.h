#pragma once

// What the localisation sets of the sensors' status as a whole: the system
// sensor status (localising, ready) and the count of localised sensors.
// SensorStatus holds them.

namespace sensors {

class SensorCounts {
public:
    virtual void setSystemStatus(int status) = 0;
    virtual void setNumLocalized(int n) = 0;

protected:
    ~SensorCounts() = default;
};

} // namespace sensors
