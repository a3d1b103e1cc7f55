// SystemBackend's face of the status refresh (sensors::SensorStatusRefresh), the
// counters and the system sensor status (sensors::SensorStatus), the axis-mode
// setters (sensors::AxisModes), and the HPI state setters.

#include "backend/SystemBackend.h"

#include <vantrel/System.h>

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

void SystemBackend::setHpiValid(bool valid)
{
    if (hpiValid == valid)
        return;
    hpiValid = valid;
    if (!valid && session.system)
        session.system->ResetHpi();
    Q_EMIT hpiValidChanged();
}

void SystemBackend::setHpiActive(bool active)
{
    if (hpiActive == active)
        return;
    hpiActive = active;
    if (!active)
        stopRecordingClock();
    Q_EMIT hpiActiveChanged();
}

void SystemBackend::setAllowHpi(bool allow)
{
    if (allowHpi == allow)
        return;
    allowHpi = allow;
    Q_EMIT allowHpiChanged();
}

void SystemBackend::setAllowTriAxis(bool allow)
{
    axisModes.setAllowTriAxis(allow);
}

void SystemBackend::setSensorModeChangeInProgress(bool inProgress)
{
    axisModes.setChangeInProgress(inProgress);
}
