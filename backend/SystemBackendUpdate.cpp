// SystemBackend's QML face for the update and the upkeep of the connected
// chassis: forwards to ChassisUpdate and ChassisUpkeep.

#include "backend/SystemBackend.h"

void SystemBackend::performUpdate(QString uri)
{
    features.chassisUpdate.performUpdate(uri);
}

void SystemBackend::performFirmwareUpdate()
{
    features.chassisUpdate.performFirmwareUpdate();
}

bool SystemBackend::upgradeSuccess()
{
    return features.chassisUpdate.upgradeSuccess();
}

void SystemBackend::clearUpgradeError()
{
    features.chassisUpdate.clearUpgradeError();
}

void SystemBackend::pullDiagnostics()
{
    features.chassisUpkeep.pullDiagnostics();
}

void SystemBackend::installParameterFile(QString filename)
{
    features.chassisUpkeep.installParameterFile(filename);
}

void SystemBackend::setSystemName(QString name)
{
    features.chassisUpkeep.setSystemName(name);
}

void SystemBackend::performReboot(bool poweroff)
{
    // The chassis goes away on request: its disconnect is expected.
    disconnectRequested = true;
    features.chassisUpkeep.reboot(poweroff);
}
