// The sensor table as the device reports it, and what the refresh derives from
// it: indicator colours, failure lines, counters, the system sensor status, the
// axis mode and the device's disabled and bad marks; the sensor-state setters.

#include "backend/SystemBackend.h"

#include "app/Logging.h"
#include "backend/sensors/SensorModes.h"
#include "backend/sensors/SensorStatusRules.h"

#include <vantrel/System.h>

#include <QMetaEnum>

// Compares the fresh report with the previous one, sensor by sensor, and replaces the stored table
// only after the loop. Counters, axis mode and system status follow from the totals.
void SystemBackend::refreshSensorConfig(bool force)
{
    if (!session.system)
        return;
    auto logger = vantrel::log::get("GUIBackend");
    logger->info("Getting sensor config");
    // Judged by the stored table, so it stays true on later calls until the device has reported at
    // least one sensor.
    const bool firstRefresh = sensorTable.empty();
    Vantrel::SensorMap fresh = session.system->GetSensorConfig();

    // Axis modes, as the sensors report them in ascending order.
    const sensors::AxisModeSurvey survey = sensors::surveyAxisModes(fresh);
    // Without a value in the survey, the last known setting is kept.
    if (survey.differential)
        sensorModeDifferential = *survey.differential;

    sensors::SensorStatusTally tally;
    for (const auto& [number, entry] : fresh) {
        const int n = static_cast<int>(number);
        if (sensorModeChangeInProgress)
            logger->info("Sensor {} sensorAxisMode: {}", n, entry.axisMode);
        // Points into the old table, which must stay in place until the old status has been read
        // below.
        const auto previous = sensorTable.find(number);
        sensorInfoModel.updateSensorStatus(n, entry);
        if (previous == sensorTable.end()) {
            logger->info("New sensor status for {} status: {}", n, entry.statusCode);
            // The first report of a sensor only colours its indicator: there is no earlier status
            // to compare, so no failure line is written.
            emitSensorIndicator(n, entry.statusCode);
        } else if (force) {
            // A forced refresh takes this branch even when the status changed, so it skips the
            // position removal and the failure line below.
            emitSensorIndicator(n, entry.statusCode);
        } else if (previous->second.statusCode != entry.statusCode) {
            const int was = previous->second.statusCode;
            // A position belongs to the status it was found under, so any change, such as 5 to 4,
            // drops it.
            removeSensorPosition(n);
            logger->info("Sensor status changed for {} from: {} to: {}", n, was, entry.statusCode);
            if (const auto line
                = sensors::sensorFailureLine(n, was, entry.statusCode, entry.failureCode, sensorModeChangeInProgress))
                eventLog.logError(*line);
            emitSensorIndicator(n, entry.statusCode);
        }
        tally.count(entry.statusCode);
        // The device's marks are taken over for each sensor; an unchanged disabled mark has no
        // effect.
        setSensorDisabled(n, entry.isDisabled);
        badSensors.setSensorBad(n, entry.isMarkedBad);
    }

    setNumSensorsAvailable(static_cast<int>(fresh.size()));
    setNumSensorsStarted(tally.started);
    setNumSensorsInitialized(tally.ready);
    setNumSensorsError(tally.errors);

    // The last argument, settled, is true when no sensor is ready or when this is the first
    // report.
    followSensorAxisModes(survey, tally.ready == 0 || firstRefresh);

    // Set after the counters, so listeners to the status change already see the new numbers.
    setSystemSensorStatus(sensors::systemSensorStatusFor(tally, sensorLocalization.active(), getSystemSensorStatus()));

    sensorTable = std::move(fresh);
    if (firstRefresh) {
        sensorInfoSelectedModel.setSortRole(SensorInfoModel::SensorNumRole);
        sensorInfoSelectedModel.sort(0, Qt::AscendingOrder);
        // Needs the new table and the disabled marks set in the loop: run before the move it would
        // find no sensors, and without the marks it would select disabled ones.
        selectAllSensors();
    }
}

void SystemBackend::emitSensorIndicator(int sensorNum, int status)
{
    const sensors::SensorIndicator indicator = sensors::indicatorForStatus(status);
    Q_EMIT performSensorBlink(sensorNum, indicator.color, indicator.blink);
}

void SystemBackend::setSystemSensorStatus(int status)
{
    if (status == systemSensorStatus)
        return;
    // Runs only on a change of status, so a repeated status leaves the flag set by
    // initalizeSensors alone.
    setInitializationActive(status == SystemSensorStatusClass::SystemSensorStatusFieldCompensating);
    const QMetaEnum names = QMetaEnum::fromType<SystemSensorStatusClass::SystemSensorStatusEnum>();
    auto name = [&names](int value) {
        const char* key = names.valueToKey(value);
        // valueToKey gives null for a value outside the enum, and a std::string must not be built
        // from null.
        return std::string(key ? key : "");
    };
    vantrel::log::get("GUIBackend")
        ->info("SystemSensorStatus transition from {} to {}", name(systemSensorStatus), name(status));
    systemSensorStatus = status;
    Q_EMIT systemSensorStatusChanged();
}

void SystemBackend::setNumSensorsAvailable(int n)
{
    if (numSensorsAvailable == n)
        return;
    numSensorsAvailable = n;
    Q_EMIT numSensorsAvailableChanged();
}

void SystemBackend::setNumSensorsStarted(int n)
{
    if (numSensorsStarted == n)
        return;
    numSensorsStarted = n;
    Q_EMIT numSensorsStartedChanged();
}

void SystemBackend::setNumSensorsInitialized(int n)
{
    if (numSensorsInitialized == n)
        return;
    numSensorsInitialized = n;
    Q_EMIT numSensorsInitializedChanged();
}

void SystemBackend::setNumSensorsLocalized(int n)
{
    if (numSensorsLocalized == n)
        return;
    numSensorsLocalized = n;
    // Cleared before the signal, so listeners that read the count also find the HPI state updated.
    // A count that was already 0 returns above and leaves it alone.
    if (n <= 0)
        setHpiValid(false);
    Q_EMIT numSensorsLocalizedChanged();
}

void SystemBackend::setNumSensorsError(int n)
{
    if (numSensorsError == n)
        return;
    numSensorsError = n;
    Q_EMIT numSensorsErrorChanged();
}

void SystemBackend::setAllowTriAxis(bool allow)
{
    if (allowTriAxis == allow)
        return;
    allowTriAxis = allow;
    Q_EMIT allowTriAxisChanged();
    // The mode list and the position of the current mode in it follow the permission.
    Q_EMIT sensorModeListChanged();
    Q_EMIT sensorModeIndexChanged();
}

void SystemBackend::setSensorModeChangeInProgress(bool inProgress)
{
    if (sensorModeChangeInProgress == inProgress)
        return;
    sensorModeChangeInProgress = inProgress;
    Q_EMIT sensorModeChangeInProgressChanged();
}
