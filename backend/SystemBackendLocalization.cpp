// SystemBackend's face for helmets, localisation, HPI scans and the HFC
// projector: the work is in SensorLocalization, HpiScans and HfcControl.

#include "backend/SystemBackend.h"

void SystemBackend::addHelmet(int slotNumber, std::shared_ptr<Vantrel::HelmetInfo> info)
{
    sensorLocalization.addHelmet(slotNumber, std::move(info));
}

QStringList SystemBackend::availableHelmetList() const
{
    return sensorLocalization.availableHelmetList();
}

void SystemBackend::selectHelmet(QString s)
{
    sensorLocalization.selectHelmet(s);
}

bool SystemBackend::readHelmetSerial(int slot)
{
    return sensorLocalization.readHelmetSerial(slot);
}

SmartDeviceInfo SystemBackend::getActiveSmartDevice() const
{
    return sensorLocalization.activeSmartDevice();
}

QStringList SystemBackend::smartDeviceRegions()
{
    return sensorLocalization.smartDeviceRegions();
}

void SystemBackend::selectSmartDeviceRegion(QString region, bool add)
{
    sensorLocalization.selectSmartDeviceRegion(region, add);
}

void SystemBackend::highlightSensors(QString region, bool highlight)
{
    sensorLocalization.highlightSensors(region, highlight);
}

void SystemBackend::clearSelectedSensorsWithoutLocations()
{
    sensorLocalization.clearSelectedSensorsWithoutLocations();
}

LocalizedSensorInfoMap SystemBackend::sensorPositionList()
{
    return sensorLocalization.sensorPositionList();
}

void SystemBackend::removeSensorPosition(int sensorNum)
{
    sensorLocalization.removeSensorPosition(sensorNum);
}

void SystemBackend::localizeSensors()
{
    sensorLocalization.localizeSensors();
}

void SystemBackend::onLocalizationComplete(QString file, bool success)
{
    sensorLocalization.onLocalizationComplete(file, success);
}

bool SystemBackend::localizationReadyForRecording()
{
    return sensorLocalization.readyForRecording();
}

void SystemBackend::setLocalizationActive(bool active)
{
    sensorLocalization.setActive(active);
}

bool SystemBackend::hpiConfigured() const
{
    return hpiScans.configured();
}

void SystemBackend::updateAllowHpi()
{
    hpiScans.updateAllowed();
}

void SystemBackend::performHpiScan(QString recordingDir, QString subDir, QString proj)
{
    hpiScans.performHpiScan(recordingDir, subDir, proj);
}

void SystemBackend::performBidsHpiScan(QVariantMap args)
{
    hpiScans.performBidsHpiScan(args);
}

void SystemBackend::resetHpi()
{
    hpiScans.setValid(false);
}

void SystemBackend::acceptHpiResults()
{
    hpiScans.acceptResults();
}

void SystemBackend::setHpiValid(bool valid)
{
    hpiScans.setValid(valid);
}

void SystemBackend::requestHfcRecompute()
{
    hfcControl.requestRecompute();
}

void SystemBackend::recomputeHfcProjector()
{
    hfcControl.recompute();
}
