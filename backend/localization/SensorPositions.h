#pragma once

// The sensor positions the localisation gives, as the other features see
// them: a recording hands them to the device, and the status refresh asks
// whether a localisation runs and drops the position of a sensor whose status
// changed. SensorLocalization holds them.

#include <vantrel/SensorRecords.h>

class SensorPositions {
public:
    virtual const Vantrel::LocalizedSensorMap& sensorPositions() const = 0;
    virtual bool localizationActive() const = 0;
    // The sensor is no longer where it was localised.
    virtual void removeSensorPosition(int sensorNum) = 0;

protected:
    ~SensorPositions() = default;
};
