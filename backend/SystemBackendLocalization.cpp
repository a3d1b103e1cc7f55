// SystemBackend's face for helmets, localisation, HPI scans and the HFC
// projector: the work is in SensorLocalization, HpiScans and HfcControl.

#include "backend/SystemBackend.h"

// Passes each call on to one of three features and hands back whatever it answers. Helmets, smart
// device regions, sensor positions and localization runs go to sensorLocalization, HPI scans to
// hpiScans and the projector to hfcControl. Nothing is checked, stored or announced on the way, so
// a rule about when a call is allowed belongs in the feature, not here.
void SystemBackend::addHelmet(int slotNumber, std::shared_ptr<Vantrel::HelmetInfo> info)
{
    // Moved on, since the pointer was taken by value; info is empty after this line.
    features.sensorLocalization.addHelmet(slotNumber, std::move(info));
}

QStringList SystemBackend::availableHelmetList() const
{
    return features.sensorLocalization.availableHelmetList();
}

void SystemBackend::selectHelmet(QString s)
{
    features.sensorLocalization.selectHelmet(s);
}

bool SystemBackend::readHelmetSerial(int slot)
{
    // The console's readHelmet() arrives here too and returns this same result.
    return features.sensorLocalization.readHelmetSerial(slot);
}

SmartDeviceInfo SystemBackend::getActiveSmartDevice() const
{
    return features.sensorLocalization.activeSmartDevice();
}

QStringList SystemBackend::smartDeviceRegions()
{
    return features.sensorLocalization.smartDeviceRegions();
}

void SystemBackend::selectSmartDeviceRegion(QString region, bool add)
{
    features.sensorLocalization.selectSmartDeviceRegion(region, add);
}

void SystemBackend::highlightSensors(QString region, bool highlight)
{
    features.sensorLocalization.highlightSensors(region, highlight);
}

void SystemBackend::clearSelectedSensorsWithoutLocations()
{
    features.sensorLocalization.clearSelectedSensorsWithoutLocations();
}

LocalizedSensorInfoMap SystemBackend::sensorPositionList()
{
    return features.sensorLocalization.sensorPositionList();
}

void SystemBackend::localizeSensors()
{
    // Also reached from the console through ConsoleBridge::localize().
    features.sensorLocalization.localizeSensors();
}

void SystemBackend::onLocalizationComplete(QString file, bool success)
{
    features.sensorLocalization.onLocalizationComplete(file, success);
}

bool SystemBackend::localizationReadyForRecording()
{
    return features.sensorLocalization.readyForRecording();
}

void SystemBackend::setLocalizationActive(bool active)
{
    // checkNotBusy() and checkNotStreaming() read active() from this same feature when they decide
    // on a refusal.
    features.sensorLocalization.setActive(active);
}

bool SystemBackend::hpiConfigured() const
{
    return features.hpiScans.configured();
}

void SystemBackend::updateAllowHpi()
{
    features.hpiScans.updateAllowed();
}

void SystemBackend::performHpiScan(QString recordingDir, QString subDir, QString proj)
{
    features.hpiScans.performHpiScan(recordingDir, subDir, proj);
}

void SystemBackend::performBidsHpiScan(QVariantMap args)
{
    features.hpiScans.performBidsHpiScan(args);
}

void SystemBackend::resetHpi()
{
    // Resetting does no more than mark the result as not valid; no scan is started or stopped from
    // here.
    features.hpiScans.setValid(false);
}

void SystemBackend::acceptHpiResults()
{
    features.hpiScans.acceptResults();
}

void SystemBackend::requestHfcRecompute()
{
    features.hfcControl.requestRecompute();
}

void SystemBackend::recomputeHfcProjector()
{
    features.hfcControl.recompute();
}
