// The sensor table as the device reports it, and the sensor-state properties the
// refresh and the session reset set: counters, system sensor status, HPI and
// axis-mode flags.

#include "backend/SystemBackend.h"

#include "app/Logging.h"

#include <vantrel/System.h>

#include <QMetaEnum>

void SystemBackend::refreshSensorConfig(bool force)
{
    Q_UNUSED(force)
    if (!system)
        return;
    vantrel::log::get("GUIBackend")->info("Getting sensor config");
    const bool firstRefresh = sensorTable.empty();
    Vantrel::SensorMap fresh = system->GetSensorConfig();
    for (const auto& [number, entry] : fresh)
        sensorInfoModel.updateSensorStatus(static_cast<int>(number), entry);
    sensorTable = std::move(fresh);
    if (firstRefresh) {
        sensorInfoSelectedModel.setSortRole(SensorInfoModel::SensorNumRole);
        sensorInfoSelectedModel.sort(0, Qt::AscendingOrder);
        selectAllSensors();
    }
}

void SystemBackend::setSystemSensorStatus(int status)
{
    if (status == systemSensorStatus)
        return;
    setInitializationActive(status == SystemSensorStatusClass::SystemSensorStatusFieldCompensating);
    const QMetaEnum names = QMetaEnum::fromType<SystemSensorStatusClass::SystemSensorStatusEnum>();
    auto name = [&names](int value) {
        const char* key = names.valueToKey(value);
        return std::string(key ? key : "");
    };
    vantrel::log::get("GUIBackend")
        ->info("SystemSensorStatus transition from {} to {}", name(systemSensorStatus), name(status));
    systemSensorStatus = status;
    emit systemSensorStatusChanged();
}

void SystemBackend::setNumSensorsAvailable(int n)
{
    if (numSensorsAvailable == n)
        return;
    numSensorsAvailable = n;
    emit numSensorsAvailableChanged();
}

void SystemBackend::setNumSensorsStarted(int n)
{
    if (numSensorsStarted == n)
        return;
    numSensorsStarted = n;
    emit numSensorsStartedChanged();
}

void SystemBackend::setNumSensorsInitialized(int n)
{
    if (numSensorsInitialized == n)
        return;
    numSensorsInitialized = n;
    emit numSensorsInitializedChanged();
}

void SystemBackend::setNumSensorsLocalized(int n)
{
    if (numSensorsLocalized == n)
        return;
    numSensorsLocalized = n;
    if (n <= 0)
        setHpiValid(false);
    emit numSensorsLocalizedChanged();
}

void SystemBackend::setNumSensorsError(int n)
{
    if (numSensorsError == n)
        return;
    numSensorsError = n;
    emit numSensorsErrorChanged();
}

void SystemBackend::setHpiValid(bool valid)
{
    if (hpiValid == valid)
        return;
    hpiValid = valid;
    if (!valid && system)
        system->ResetHpi();
    emit hpiValidChanged();
}

void SystemBackend::setHpiActive(bool active)
{
    if (hpiActive == active)
        return;
    hpiActive = active;
    if (!active)
        stopRecordingClock();
    emit hpiActiveChanged();
}

void SystemBackend::setAllowHpi(bool allow)
{
    if (allowHpi == allow)
        return;
    allowHpi = allow;
    emit allowHpiChanged();
}

void SystemBackend::setAllowTriAxis(bool allow)
{
    if (allowTriAxis == allow)
        return;
    allowTriAxis = allow;
    emit allowTriAxisChanged();
}

void SystemBackend::setSensorModeChangeInProgress(bool inProgress)
{
    if (sensorModeChangeInProgress == inProgress)
        return;
    sensorModeChangeInProgress = inProgress;
    emit sensorModeChangeInProgressChanged();
}

bool SystemBackend::readHelmetSerial(int slot)
{
    activeHelmetSlot = slot;
    if (slot <= 0) {
        activeHelmetSerial = 0;
        twoDViewModel.clear();
        sensor3DModel.clear();
    }
    // A positive slot selects a helmet through the device; that comes with the
    // helmet handling.
    emit hasHelmetChanged();
    emit activeSmartDeviceChanged();
    return true;
}
