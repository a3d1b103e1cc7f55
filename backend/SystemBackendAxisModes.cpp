// SystemBackend's face of the sensor axis modes (sensors::AxisModes).

#include "backend/SystemBackend.h"

QStringList SystemBackend::sensorModeList() const
{
    return features.axisModes.modeList();
}

int SystemBackend::sensorModeIndex() const
{
    return features.axisModes.modeIndex();
}

QString SystemBackend::getSensorModeDescription(QString mode)
{
    return sensors::sensorModeDescription(mode);
}

// Passes the choice on as a request and stores nothing here; the list and index above are read
// from axisModes on each call.
void SystemBackend::updateSensorMode(QString mode)
{
    features.axisModes.requestMode(mode);
}
