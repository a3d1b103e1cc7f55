// Sensor control: sensor commands, helmets and regions, localisation, axis
// modes, HPI scans, triggers and peripheral channels, and the HFC projector.
// The session, chassis and channel code already call and connect these; their
// behaviour is still to come, so for now they change nothing.

#include "backend/SystemBackend.h"

namespace {

// Axis-mode names offered by the mode drop-down, by mode number 1 to 3.
const QStringList kSensorModeNames = {QStringLiteral("Rad"), QStringLiteral("Rad/Tang"), QStringLiteral("Rad/Tang+1")};

} // namespace

// ---- sensor commands and status ----
void SystemBackend::startSensors() {}
void SystemBackend::stopSensors() {}
void SystemBackend::initalizeSensors() {}
bool SystemBackend::isSensorDisabled(int sensorNum) { return disabledSensors.count(sensorNum) > 0; }
bool SystemBackend::anySelectedSensorsDisabled() { return false; }
bool SystemBackend::allSelectedSensorsDisabled() { return true; }
void SystemBackend::setDisableSelectedSensors(bool) {}
bool SystemBackend::anySelectedSensorsMarkedAsBad() { return false; }
bool SystemBackend::allSelectedSensorsMarkedAsBad() { return true; }
void SystemBackend::setSelectedSensorsMarkedAsBad(bool) {}
void SystemBackend::setSensorMarkedAsBad(int) {}
bool SystemBackend::setSensorDisabled(int, bool) { return false; }
void SystemBackend::onSensorBadChanged(int, bool) {}
void SystemBackend::onSensorError(int, uint32_t) {}
void SystemBackend::showAnalogInputIndicator(bool, int) {}
void SystemBackend::showAnalogOutputIndicator(bool, int) {}
void SystemBackend::showDigitalInputIndicator(bool, int) {}
void SystemBackend::showHelmetIndicator(bool, int) {}
void SystemBackend::exportSensorProperties() {}

// ---- helmets, regions, localisation ----
void SystemBackend::addHelmet(int, std::shared_ptr<Vantrel::HelmetInfo>) {}
void SystemBackend::onHelmetAdded(int, bool) {}
void SystemBackend::removeSensorPosition(int) {}
void SystemBackend::onHelmetScanActive(int, bool) {}
void SystemBackend::onLocalizationComplete(QString, bool) {}
void SystemBackend::onTwoDSensorMoved(const QString&, const QString&, const QString&) {}
void SystemBackend::onTwoDSerialAtPositionChanged(const QString&, const QString&, const QString&) {}
void SystemBackend::selectHelmet(QString) {}
QStringList SystemBackend::smartDeviceRegions() { return {}; }
void SystemBackend::selectSmartDeviceRegion(QString, bool) {}
void SystemBackend::clearSelectedSensorsWithoutLocations() {}
void SystemBackend::highlightSensors(QString, bool) {}
void SystemBackend::localizeSensors() {}
bool SystemBackend::localizationReadyForRecording() { return false; }

QStringList SystemBackend::availableHelmetList() const
{
    QStringList names;
    for (const auto& [slot, helmet] : helmets)
        names.append(helmet.displayName);
    return names;
}

SmartDeviceInfo SystemBackend::getActiveSmartDevice() const
{
    if (activeHelmetSlot < 0)
        return SmartDeviceInfo{QStringLiteral("none"), QStringLiteral("none"), QString()};
    const auto it = helmets.find(activeHelmetSlot);
    if (it == helmets.end())
        return SmartDeviceInfo{};
    return SmartDeviceInfo{it->second.displayName, it->second.type, it->second.version};
}

LocalizedSensorInfoMap SystemBackend::sensorPositionList() { return {}; }

// ---- axis modes ----
void SystemBackend::updateSensorMode(QString) {}
QString SystemBackend::getSensorModeDescription(QString) { return {}; }

QStringList SystemBackend::sensorModeList() const
{
    return allowTriAxis ? kSensorModeNames : QStringList{kSensorModeNames.first()};
}

int SystemBackend::sensorModeIndex() const
{
    const int count = allowTriAxis ? static_cast<int>(kSensorModeNames.size()) : 1;
    if (sensorAxisMode >= 1 && sensorAxisMode <= count)
        return sensorAxisMode - 1;
    return allowTriAxis ? -1 : 0;
}

// ---- HPI ----
bool SystemBackend::hpiConfigured() const { return false; }
void SystemBackend::updateAllowHpi() {}
void SystemBackend::onHpiScanReady() {}
void SystemBackend::onHpiScanComplete(QString, bool, QString) {}
void SystemBackend::performHpiScan(QString, QString, QString) {}
void SystemBackend::performBidsHpiScan(QVariantMap) {}
void SystemBackend::resetHpi() {}
void SystemBackend::acceptHpiResults() {}
void SystemBackend::startRecordingClock(int) {}
void SystemBackend::stopRecordingClock() {}

// ---- triggers and peripheral channels ----
void SystemBackend::setAnalogInChannelEnabled(bool, const uint32_t&) {}
void SystemBackend::setAnalogOutChannelEnabled(bool, const uint32_t&) {}
void SystemBackend::setDigitalInChannelEnabled(bool, const uint32_t&) {}
void SystemBackend::setHpiChannelEnabled(bool, const uint32_t&) {}
void SystemBackend::showHpiIndicator(bool, int) {}
void SystemBackend::configureAnalogTrigger(int) {}
void SystemBackend::configureDigitalTrigger(int) {}
void SystemBackend::onAnalogTriggerRemoved(int) {}
void SystemBackend::onDigitalTriggerRemoved(int) {}
void SystemBackend::onTriggerValueChanged(int, bool) {}
void SystemBackend::toggleAnalogInput(int, int) {}
void SystemBackend::toggleAnalogOutput(int, int) {}
void SystemBackend::toggleDigitalInput(int, int) {}
void SystemBackend::toggleHpi(int, int) {}
void SystemBackend::toggleTriggerTest(int, bool) {}
void SystemBackend::enableTriggerRecorder(int) {}
void SystemBackend::disableTriggerRecorder() {}
void SystemBackend::applyTaskChannelFilter(QStringList, bool) {}

// ---- HFC projector ----
void SystemBackend::requestHfcRecompute() {}
void SystemBackend::recomputeHfcProjector() {}
void SystemBackend::onHfcRecomputeTimeout() {}
void SystemBackend::onHfcProjectorReady() {}

void SystemBackend::setHfcComputing(bool computing)
{
    if (hfcComputing == computing)
        return;
    hfcComputing = computing;
    emit hfcComputingChanged();
}
