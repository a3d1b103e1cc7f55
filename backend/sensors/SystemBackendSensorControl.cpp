// Sensor commands: the operation guards, restart, stop and initialise of the
// selected sensors, disabling and bad-marking kept in step with the device, the
// predicates of the sensor menu, the port indicators and the sensor-properties
// export.

#include "backend/SystemBackend.h"

#include "app/Logging.h"
#include "backend/sensors/OperationGuards.h"
#include "backend/sensors/SensorIdentifiers.h"
#include "backend/sensors/SensorPropertiesExport.h"

#include <vantrel/System.h>

#include <QDir>

#include <algorithm>

// ---- operation guards ----

bool SystemBackend::refuseOperation(const std::optional<QString>& refusal)
{
    // No refusal text means the operation may go on. Otherwise the same text goes to the event log
    // and to the listeners of operationRefused.
    if (!refusal)
        return false;
    eventLog.logWarn(*refusal);
    Q_EMIT operationRefused(*refusal);
    return true;
}

// Returns true when the operation is refused, so callers return on true. The refusal is already
// logged and signalled by then.
bool SystemBackend::checkNotBusy(const QString& op)
{
    return refuseOperation(sensors::busyRefusal(op, {sensorLocalization.active(), recording.active(), lsl.enabled()}));
}

bool SystemBackend::checkNotStreaming(const QString& op)
{
    // Passes the same three activities as checkNotBusy; only the rule that weighs them differs.
    return refuseOperation(sensors::streamingRefusal(op, {sensorLocalization.active(), recording.active(), lsl.enabled()}));
}

// ---- sensor commands ----

std::vector<int> SystemBackend::selectedSensorList() const
{
    // A copy in ascending order, so a loop over it is unaffected if the selection changes
    // meanwhile.
    return {selectedSensors.begin(), selectedSensors.end()};
}

void SystemBackend::startSensors()
{
    // The guard comes before the selection test, so during a refusing activity the operator is
    // told of that activity and not of a missing selection.
    if (checkNotStreaming(QStringLiteral("restart sensors")))
        return;
    if (selectedSensors.empty()) {
        eventLog.logWarn(QStringLiteral("Unable to restart, no sensors selected"));
        return;
    }
    eventLog.logInfo(QStringLiteral("Restart sensors"));
    if (session.system)
        session.system->RestartSensors(selectedSensorList());
}

void SystemBackend::stopSensors()
{
    if (checkNotBusy(QStringLiteral("stop sensors")))
        return;
    if (selectedSensors.empty()) {
        eventLog.logWarn(QStringLiteral("Unable to stop, no sensors selected"));
        return;
    }
    eventLog.logInfo(QStringLiteral("Stop sensors"));
    if (session.system)
        session.system->StopSensors(selectedSensorList());
}

void SystemBackend::initalizeSensors()
{
    if (checkNotStreaming(QStringLiteral("initialize sensors")))
        return;
    // Sensors in error are dropped first, and the new selection is published. The empty test has
    // to follow: a selection made up only of failed sensors ends there with a warning.
    deselectErrorSensors();
    if (selectedSensors.empty()) {
        eventLog.logWarn(QStringLiteral("Unable to initialize, no sensors selected"));
        return;
    }
    if (initializationActive) {
        eventLog.logWarn(QStringLiteral("Initialization already active"));
        return;
    }
    // The flag is set only once the device has accepted the command, so a refused start does not
    // block the next attempt. setSystemSensorStatus sets the flag again whenever the system status
    // changes.
    if (session.system && session.system->InitializeSensors(selectedSensorList())) {
        setInitializationActive(true);
        eventLog.logInfo(QStringLiteral("Initialize sensors"));
    } else {
        eventLog.logWarn(QStringLiteral("Unable to start initialization"));
    }
}

bool SystemBackend::isSensorDisabled(int sensorNum)
{
    return disabledSensors.count(sensorNum) > 0;
}

// False for an empty selection.
bool SystemBackend::anySelectedSensorsDisabled()
{
    return std::any_of(selectedSensors.begin(), selectedSensors.end(),
        [this](int n) { return disabledSensors.count(n) > 0; });
}

// True for an empty selection, since no sensor contradicts it; a caller that needs at least one
// sensor must test for that separately.
bool SystemBackend::allSelectedSensorsDisabled()
{
    return std::all_of(selectedSensors.begin(), selectedSensors.end(),
        [this](int n) { return disabledSensors.count(n) > 0; });
}

bool SystemBackend::anySelectedSensorsMarkedAsBad()
{
    return std::any_of(selectedSensors.begin(), selectedSensors.end(),
        [this](int n) { return badSensors.isSensorMarkedAsBad(n); });
}

// As with the disabled test, an empty selection gives true.
bool SystemBackend::allSelectedSensorsMarkedAsBad()
{
    return std::all_of(selectedSensors.begin(), selectedSensors.end(),
        [this](int n) { return badSensors.isSensorMarkedAsBad(n); });
}

// Each mark is set here and sent to the device first; the refresh then reads the device's table
// back, so where the device reports another state, its state wins.
void SystemBackend::setDisableSelectedSensors(bool disable)
{
    for (int n : selectedSensorList())
        setSensorDisabled(n, disable);
    refreshSensorConfig(false);
}

void SystemBackend::setSelectedSensorsMarkedAsBad(bool markedAsBad)
{
    for (int n : selectedSensorList())
        badSensors.setSensorBad(n, markedAsBad);
    // One refresh after the loop, not one for each sensor, since each refresh fetches the whole
    // table.
    refreshSensorConfig(false);
}

void SystemBackend::setSensorMarkedAsBad(int sensorNum)
{
    // A negative number marks nothing, but the refresh below still runs.
    if (sensorNum >= 0)
        badSensors.setSensorBad(sensorNum, true);
    refreshSensorConfig(false);
}

// Gives nothing for a sensor that is not in the table and for an identifier out of range; only the
// second is logged. Callers then skip the call to the device.
std::optional<std::string> SystemBackend::sensorIdTextFor(int sensorNum) const
{
    const auto entry = sensorTable.find(static_cast<uint32_t>(sensorNum));
    if (entry == sensorTable.end())
        return std::nullopt;
    const auto text = sensors::sensorIdText(entry->second.sensorId);
    if (!text)
        vantrel::log::get("GUIBackend")
            ->error("Sensor {} identifier {} out of range, not sent to the device", sensorNum, entry->second.sensorId);
    return text;
}

// Serves both the operator's command and the marks read back by the refresh. Returns whether the
// mark changed.
bool SystemBackend::setSensorDisabled(int sensorNum, bool disable)
{
    // An unchanged mark ends here, so a refresh that finds nothing new sends no command and emits
    // no signal.
    if ((disabledSensors.count(sensorNum) > 0) == disable)
        return false;
    if (disable)
        disabledSensors.insert(sensorNum);
    else
        disabledSensors.erase(sensorNum);
    // The identifier is looked up in sensorTable, which still holds the previous report during a
    // refresh. A sensor not yet in it gets its mark and signal, but nothing is sent to the device.
    if (const auto idText = sensorIdTextFor(sensorNum); idText && session.system)
        session.system->SetSensorDisabled(*idText, disable);
    Q_EMIT sensorDisabled(sensorNum, disable);
    return true;
}

void SystemBackend::onSensorBadChanged(int sensorNum, bool marked)
{
    vantrel::log::get("GUIBackend")->info("HandleSensorBadChanged {} to {}", sensorNum, marked);
    if (const auto idText = sensorIdTextFor(sensorNum); idText && session.system)
        session.system->SetSensorBad(*idText, marked);
}

// ---- port indicators ----

void SystemBackend::showPortIndicator(int cardType, bool active, int number, void (SystemBackend::*blink)(int, int, QString, BlinkStatus))
{
    // The device translates the port number to a place, so without a session, or for a number it
    // cannot place, no indicator changes.
    if (!session.system)
        return;
    int chassis = 0;
    int socket = 0;
    if (!session.system->NumberToSocket(cardType, number, &chassis, &socket))
        return;
    // blink points to the signal to emit, which lets the analog and digital ports share this
    // lookup.
    Q_EMIT (this->*blink)(chassis, socket, active ? QStringLiteral("blue") : QStringLiteral("disabled"),
        BlinkStatusClass::BlinkOff);
}

void SystemBackend::showAnalogInputIndicator(bool active, int number)
{
    showPortIndicator(4, active, number, &SystemBackend::performBlinkAnalog);
}

// Uses the same signal as the inputs; the card type alone leads to a different socket.
void SystemBackend::showAnalogOutputIndicator(bool active, int number)
{
    showPortIndicator(5, active, number, &SystemBackend::performBlinkAnalog);
}

void SystemBackend::showDigitalInputIndicator(bool active, int number)
{
    showPortIndicator(6, active, number, &SystemBackend::performBlinkDigital);
}

// Works out the place by arithmetic instead of asking the device, so it also works without a
// session.
void SystemBackend::showHelmetIndicator(bool active, int number)
{
    if (number < 0)
        return;
    // Truncating toward zero: number 0 addresses socket -1, which no indicator has.
    const int chassis = (number - 1) / 16;
    // Numbers from 1, 16 to a chassis: 16 gives chassis 0, socket 15, and 17 gives chassis 1,
    // socket 0.
    const int socket = (number - 1) % 16;
    if (active)
        Q_EMIT performBlinkHelmet(chassis, socket, QStringLiteral("blue"), BlinkStatusClass::BlinkSlow);
    else
        Q_EMIT performBlinkHelmet(chassis, socket, QStringLiteral("disabled"), BlinkStatusClass::BlinkOff);
}

// ---- sensor-properties export ----

void SystemBackend::exportSensorProperties()
{
    const QString fileName = sensors::sensorPropertiesFileName(QDateTime::currentDateTime());
    // The rows come from the proxy model, so they follow the selection last handed to it by
    // getSensorInfoSelectedModel.
    const QByteArray csv = sensors::sensorPropertiesCsv(sensorInfoSelectedModel);
    const std::optional<QString> path = sensors::writeNewCsvFile(sensorExportDir, fileName, csv);
    // No path means the file was not written; the error then names the path that was tried, while
    // success logs the path returned.
    if (!path) {
        eventLog.logError(QStringLiteral("Failed to save sensor properties to ") + QDir(sensorExportDir).filePath(fileName));
        return;
    }
    eventLog.logInfo(QStringLiteral("Saving sensor properties to ") + *path);
}

// Sensor errors reach the operator through the status refresh (status 6 with its
// code); the separate report adds nothing.
void SystemBackend::onSensorError(int, uint32_t) {}
