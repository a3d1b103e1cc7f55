// SystemBackend's face of the status refresh (sensors::SensorStatusRefresh), the
// counters and the system sensor status (sensors::SensorStatus) and the
// axis-mode setters (sensors::AxisModes).

#include "backend/SystemBackend.h"

// Passes each call on to the feature that owns the value, so the backend keeps no sensor state for
// these methods. The setters raise no signal themselves: the constructor connects the change
// signals of sensorStatus and axisModes to the backend's own. resetSession() calls the count
// setters with 0 when a session is closed.
void SystemBackend::refreshSensorConfig(bool force)
{
    features.sensorRefresh.refresh(force);
}

void SystemBackend::setSystemSensorStatus(int status)
{
    features.sensorStatus.setSystemStatus(status);
}

void SystemBackend::setNumSensorsAvailable(int n)
{
    features.sensorStatus.setNumAvailable(n);
}

void SystemBackend::setNumSensorsStarted(int n)
{
    features.sensorStatus.setNumStarted(n);
}

void SystemBackend::setNumSensorsInitialized(int n)
{
    features.sensorStatus.setNumInitialized(n);
}

void SystemBackend::setNumSensorsLocalized(int n)
{
    features.sensorStatus.setNumLocalized(n);
}

void SystemBackend::setNumSensorsError(int n)
{
    features.sensorStatus.setNumError(n);
}

void SystemBackend::setAllowTriAxis(bool allow)
{
    features.axisModes.setAllowTriAxis(allow);
}

void SystemBackend::setSensorModeChangeInProgress(bool inProgress)
{
    features.axisModes.setChangeInProgress(inProgress);
}
