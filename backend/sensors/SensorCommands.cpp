/*
 * Carries out commands on the selection kept by SensorTable and passes them to the device through
 * session.system, which is tested for null before use. Restart, stop and initialise ask the gate
 * first, then need a non-empty selection, and report to the event log. Disabling changes the mark
 * in the table, tells the device and then emits sensorDisabled. Bad marks go to BadSensors alone,
 * and sendBadMark is the separate step that tells the device.
 */
#include "backend/sensors/SensorCommands.h"

#include "app/Logging.h"
#include "backend/DeviceSession.h"
#include "backend/OperationGate.h"
#include "backend/sensors/SensorIdentifiers.h"
#include "backend/sensors/SensorPropertiesExport.h"
#include "backend/sensors/SensorStatus.h"
#include "backend/sensors/SensorTable.h"
#include "models/BadSensors.h"
#include "models/EventLogModel.h"
#include "models/SensorInfoSelectedProxyModel.h"

#include <vantrel/System.h>

#include <QDateTime>
#include <QDir>

namespace sensors {

SensorCommands::SensorCommands(DeviceSession& session, EventLogModel& eventLog, OperationGate& gate,
    SensorTable& table, SensorStatus& status, BadSensors& badSensors, SensorInfoSelectedProxyModel& selectedModel)
    : session(session)
    , eventLog(eventLog)
    , gate(gate)
    , table(table)
    , status(status)
    , badSensors(badSensors)
    , selectedModel(selectedModel)
{
}

void SensorCommands::restartSelected()
{
    if (gate.refuseWhileStreaming(QStringLiteral("restart sensors")))
        return;
    if (table.selected().empty()) {
        eventLog.logWarn(QStringLiteral("Unable to restart, no sensors selected"));
        return;
    }
    eventLog.logInfo(QStringLiteral("Restart sensors"));
    if (session.system)
        session.system->RestartSensors(table.selectedList());
}

void SensorCommands::stopSelected()
{
    if (gate.refuseWhileBusy(QStringLiteral("stop sensors")))
        return;
    if (table.selected().empty()) {
        eventLog.logWarn(QStringLiteral("Unable to stop, no sensors selected"));
        return;
    }
    eventLog.logInfo(QStringLiteral("Stop sensors"));
    if (session.system)
        session.system->StopSensors(table.selectedList());
}

void SensorCommands::initializeSelected()
{
    if (gate.refuseWhileStreaming(QStringLiteral("initialize sensors")))
        return;
    // Has to run before the emptiness test, so that a selection made up only of error sensors ends
    // in the warning below and no request goes out.
    table.deselectErrorSensors();
    if (table.selected().empty()) {
        eventLog.logWarn(QStringLiteral("Unable to initialize, no sensors selected"));
        return;
    }
    if (status.initializationActive()) {
        eventLog.logWarn(QStringLiteral("Initialization already active"));
        return;
    }
    if (session.system && session.system->InitializeSensors(table.selectedList())) {
        // Raised as soon as the device accepts the request, so the test above turns away a second
        // request before any status refresh has come in. SensorStatus::setSystemStatus sets the
        // flag anew when the system status changes.
        status.setInitializationActive(true);
        eventLog.logInfo(QStringLiteral("Initialize sensors"));
    } else {
        eventLog.logWarn(QStringLiteral("Unable to start initialization"));
    }
}

bool SensorCommands::anySelectedDisabled() const
{
    return table.anySelected([this](int n) { return table.isDisabled(n); });
}

bool SensorCommands::allSelectedDisabled() const
{
    return table.allSelected([this](int n) { return table.isDisabled(n); });
}

bool SensorCommands::anySelectedMarkedBad() const
{
    return table.anySelected([this](int n) { return badSensors.isSensorMarkedAsBad(n); });
}

bool SensorCommands::allSelectedMarkedBad() const
{
    return table.allSelected([this](int n) { return badSensors.isSensorMarkedAsBad(n); });
}

// An empty result covers both an unknown sensor and an identifier of kSensorIdLimit or more.
// Callers then skip the device call, and only the second case is logged.
std::optional<std::string> SensorCommands::sensorIdTextFor(int sensorNum) const
{
    const Vantrel::SensorConfigEntry* entry = table.entry(sensorNum);
    if (!entry)
        return std::nullopt;
    const auto text = sensorIdText(entry->sensorId);
    if (!text)
        vantrel::log::get("GUIBackend")
            ->error("Sensor {} identifier {} out of range, not sent to the device", sensorNum, entry->sensorId);
    return text;
}

bool SensorCommands::setSensorDisabled(int sensorNum, bool disable)
{
    // Stopping when the mark is unchanged matters because SensorStatusRefresh calls this for each
    // reported sensor: without it, each refresh would send the device its own state back and emit
    // the signal again.
    if (!table.markDisabled(sensorNum, disable))
        return false;
    // The device is told only if the sensor has an identifier text and a system exists. The mark
    // in the table and the signal below stand either way.
    if (const auto idText = sensorIdTextFor(sensorNum); idText && session.system)
        session.system->SetSensorDisabled(*idText, disable);
    Q_EMIT sensorDisabled(sensorNum, disable);
    return true;
}

void SensorCommands::setSelectedDisabled(bool disable)
{
    for (int n : table.selectedList())
        setSensorDisabled(n, disable);
}

void SensorCommands::setSelectedMarkedBad(bool markedAsBad)
{
    for (int n : table.selectedList())
        badSensors.setSensorBad(n, markedAsBad);
}

void SensorCommands::markBad(int sensorNum)
{
    if (sensorNum >= 0)
        badSensors.setSensorBad(sensorNum, true);
}

// Leaves BadSensors untouched, so calling it in answer to a changed mark does not change the mark
// again.
void SensorCommands::sendBadMark(int sensorNum, bool marked)
{
    vantrel::log::get("GUIBackend")->info("HandleSensorBadChanged {} to {}", sensorNum, marked);
    if (const auto idText = sensorIdTextFor(sensorNum); idText && session.system)
        session.system->SetSensorBad(*idText, marked);
}

void SensorCommands::exportProperties()
{
    const QString fileName = sensorPropertiesFileName(QDateTime::currentDateTime());
    const QByteArray csv = sensorPropertiesCsv(selectedModel);
    // The returned path can differ from fileName, because a number is added when the name is
    // taken. The success message therefore shows the path, while the failure message can only show
    // the name first tried.
    const std::optional<QString> path = writeNewCsvFile(exportDir, fileName, csv);
    if (!path) {
        eventLog.logError(QStringLiteral("Failed to save sensor properties to ") + QDir(exportDir).filePath(fileName));
        return;
    }
    eventLog.logInfo(QStringLiteral("Saving sensor properties to ") + *path);
}

} // namespace sensors
