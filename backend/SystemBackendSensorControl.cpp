// The operation guards every feature shares, SystemBackend's face of the sensor
// commands (kept in sensors::SensorCommands), and the helmet indicator.

#include "backend/SystemBackend.h"

#include "app/Logging.h"
#include "backend/sensors/OperationGuards.h"

#include <vantrel/System.h>

// ---- operation guards ----

bool SystemBackend::refuseOperation(const std::optional<QString>& refusal)
{
    // An empty refusal means the operation may go ahead, and neither the log nor the signal is
    // touched.
    if (!refusal)
        return false;
    // The same text goes to the event log and out as a signal, so the record and what listeners
    // receive agree.
    features.eventLog.logWarn(*refusal);
    Q_EMIT operationRefused(*refusal);
    return true;
}

bool SystemBackend::checkNotBusy(const QString& op)
{
    // True means refused: the caller must stop on true and carry on with false, despite the
    // method's name. The flags are passed by position as localization, recording, LSL, an order
    // checkNotStreaming() repeats.
    return refuseOperation(sensors::busyRefusal(op, {features.sensorLocalization.active(), features.recording.active(), features.lsl.enabled()}));
}

bool SystemBackend::checkNotStreaming(const QString& op)
{
    // Differs from checkNotBusy() only in the rule applied; the result reads the same way, true
    // for refused.
    return refuseOperation(sensors::streamingRefusal(op, {features.sensorLocalization.active(), features.recording.active(), features.lsl.enabled()}));
}

// ---- sensor commands (sensors::SensorCommands) ----

void SystemBackend::startSensors()
{
    // Starting goes through restartSelected(); there is no separate start command behind it.
    features.sensorCommands.restartSelected();
}

void SystemBackend::stopSensors()
{
    features.sensorCommands.stopSelected();
}

void SystemBackend::initalizeSensors()
{
    features.sensorCommands.initializeSelected();
}

bool SystemBackend::isSensorDisabled(int sensorNum)
{
    return features.sensorTable.isDisabled(sensorNum);
}

bool SystemBackend::anySelectedSensorsDisabled()
{
    return features.sensorCommands.anySelectedDisabled();
}

bool SystemBackend::allSelectedSensorsDisabled()
{
    return features.sensorCommands.allSelectedDisabled();
}

bool SystemBackend::anySelectedSensorsMarkedAsBad()
{
    return features.sensorCommands.anySelectedMarkedBad();
}

bool SystemBackend::allSelectedSensorsMarkedAsBad()
{
    return features.sensorCommands.allSelectedMarkedBad();
}

void SystemBackend::setDisableSelectedSensors(bool disable)
{
    features.sensorCommands.setSelectedDisabled(disable);
    // Refreshed after the command, so that the status is read with the change already requested.
    // The two bad-mark setters below keep the same order.
    features.sensorRefresh.refresh(false);
}

void SystemBackend::setSelectedSensorsMarkedAsBad(bool markedAsBad)
{
    features.sensorCommands.setSelectedMarkedBad(markedAsBad);
    features.sensorRefresh.refresh(false);
}

void SystemBackend::setSensorMarkedAsBad(int sensorNum)
{
    features.sensorCommands.markBad(sensorNum);
    features.sensorRefresh.refresh(false);
}

bool SystemBackend::setSensorDisabled(int sensorNum, bool disable)
{
    // Unlike setDisableSelectedSensors(), this does not refresh the status; it returns the
    // command's result and leaves any refresh to the caller.
    return features.sensorCommands.setSensorDisabled(sensorNum, disable);
}

void SystemBackend::onSensorBadChanged(int sensorNum, bool marked)
{
    // Passes on a mark that has already changed, for one sensor, without a refresh here.
    features.sensorCommands.sendBadMark(sensorNum, marked);
}

// ---- helmet indicator ----

void SystemBackend::showHelmetIndicator(bool active, int number)
{
    // Negative numbers name no helmet, so nothing is emitted for them.
    if (number < 0)
        return;
    // Truncating toward zero: number 0 addresses socket -1, which no indicator has.
    const int chassis = (number - 1) / 16;
    // Numbers count from 1, with 16 sockets to a chassis: 1 gives chassis 0, socket 0; 16 gives
    // chassis 0, socket 15; 17 gives chassis 1, socket 0.
    const int socket = (number - 1) % 16;
    // Switching off emits the same signal for the same socket, with the "disabled" colour and
    // BlinkOff, so both calls must be given the same number.
    if (active)
        Q_EMIT performBlinkHelmet(chassis, socket, QStringLiteral("blue"), BlinkStatusClass::BlinkSlow);
    else
        Q_EMIT performBlinkHelmet(chassis, socket, QStringLiteral("disabled"), BlinkStatusClass::BlinkOff);
}

// ---- sensor-properties export ----

void SystemBackend::exportSensorProperties()
{
    features.sensorCommands.exportProperties();
}

// Sensor errors reach the operator through the status refresh (status 6 with its
// code); the separate report adds nothing.
void SystemBackend::onSensorError(int, uint32_t) {}
