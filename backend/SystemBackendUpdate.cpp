// SystemBackend's QML face for the update and the upkeep of the connected
// chassis: forwards to ChassisUpdate and ChassisUpkeep.

#include "backend/SystemBackend.h"

void SystemBackend::performUpdate(QString uri)
{
    chassisUpdate.performUpdate(uri);
}

void SystemBackend::performFirmwareUpdate()
{
    chassisUpdate.performFirmwareUpdate();
}

bool SystemBackend::upgradeSuccess()
{
    return chassisUpdate.upgradeSuccess();
}

void SystemBackend::clearUpgradeError()
{
    chassisUpdate.clearUpgradeError();
}

void SystemBackend::pullDiagnostics()
{
    chassisUpkeep.pullDiagnostics();
}

void SystemBackend::installParameterFile(QString filename)
{
    chassisUpkeep.installParameterFile(filename);
}

void SystemBackend::setSystemName(QString name)
{
    chassisUpkeep.setSystemName(name);
}

void SystemBackend::performReboot(bool poweroff)
{
    // The chassis goes away on request: its disconnect is expected.
    disconnectRequested = true;
    chassisUpkeep.reboot(poweroff);
}
