// SystemBackend's face of the status refresh (sensors::SensorStatusRefresh), the
// counters and the system sensor status (sensors::SensorStatus) and the
// axis-mode setters (sensors::AxisModes).

#include "backend/SystemBackend.h"

void SystemBackend::refreshSensorConfig(bool force)
{
    sensorRefresh.refresh(force);
}

void SystemBackend::setSystemSensorStatus(int status)
{
    sensorStatus.setSystemStatus(status);
}

void SystemBackend::setNumSensorsAvailable(int n)
{
    sensorStatus.setNumAvailable(n);
}

void SystemBackend::setNumSensorsStarted(int n)
{
    sensorStatus.setNumStarted(n);
}

void SystemBackend::setNumSensorsInitialized(int n)
{
    sensorStatus.setNumInitialized(n);
}

void SystemBackend::setNumSensorsLocalized(int n)
{
    sensorStatus.setNumLocalized(n);
}

void SystemBackend::setNumSensorsError(int n)
{
    sensorStatus.setNumError(n);
}

void SystemBackend::setAllowTriAxis(bool allow)
{
    axisModes.setAllowTriAxis(allow);
}

void SystemBackend::setSensorModeChangeInProgress(bool inProgress)
{
    axisModes.setChangeInProgress(inProgress);
}
