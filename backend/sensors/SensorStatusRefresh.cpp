/*
 * Fetches the sensor configuration from the device and brings the models, marks, counters, axis
 * mode and indicators in line with it. Each fresh entry is compared with the one SensorTable still
 * holds, so the table may be replaced only after the loop. The loop also tallies the status codes,
 * and the counters, the axis mode and the system status are then worked out from that tally.
 */
#include "backend/sensors/SensorStatusRefresh.h"

#include "app/Logging.h"
#include "backend/DeviceSession.h"
#include "backend/localization/SensorPositions.h"
#include "backend/sensors/AxisModes.h"
#include "backend/sensors/SensorCommands.h"
#include "backend/sensors/SensorIndicators.h"
#include "backend/sensors/SensorModes.h"
#include "backend/sensors/SensorStatus.h"
#include "backend/sensors/SensorTable.h"
#include "backend/sensors/internal/SensorStatusRules.h"
#include "models/BadSensors.h"
#include "models/EventLogModel.h"
#include "models/SensorInfoModel.h"
#include "models/SensorInfoSelectedProxyModel.h"

#include <vantrel/System.h>

#include <utility>

namespace sensors {

SensorStatusRefresh::SensorStatusRefresh(Parts parts, SensorPositions& positions, SensorIndicators& indicators)
    : parts(parts)
    , positions(positions)
    , indicators(indicators)
{
}

void SensorStatusRefresh::refresh(bool force)
{
    if (!parts.session.system)
        return;
    auto logger = vantrel::log::get("GUIBackend");
    logger->info("Getting sensor config");
    SensorTable& table = parts.table;
    // Has to be read before replaceEntries fills the table, since it is used again for the axis
    // modes and, at the end, for the first sorting and selection.
    const bool firstRefresh = table.empty();
    Vantrel::SensorMap fresh = parts.session.system->GetSensorConfig();

    // Axis modes, as the sensors report them in ascending order.
    const AxisModeSurvey survey = surveyAxisModes(fresh);
    parts.axisModes.takeDifferential(survey);

    SensorStatusTally tally;
    for (const auto& [number, entry] : fresh) {
        const int n = static_cast<int>(number);
        if (parts.axisModes.changeInProgress())
            logger->info("Sensor {} sensorAxisMode: {}", n, entry.axisMode);
        const Vantrel::SensorConfigEntry* previous = table.entry(n);
        parts.infoModel.updateSensorStatus(n, entry);
        if (!previous) {
            logger->info("New sensor status for {} status: {}", n, entry.statusCode);
            showIndicatorFor(n, entry.statusCode);
        } else if (force) {
            // Forced, a known sensor is shown again whether or not its status changed, and the
            // handling of a change below does not run.
            showIndicatorFor(n, entry.statusCode);
        } else if (previous->statusCode != entry.statusCode) {
            const int was = previous->statusCode;
            // The stored position is dropped on a change in either direction, not only when the
            // sensor fails.
            positions.removeSensorPosition(n);
            logger->info("Sensor status changed for {} from: {} to: {}", n, was, entry.statusCode);
            if (const auto line = sensorFailureLine(n, was, entry.statusCode, entry.failureCode,
                    parts.axisModes.changeInProgress()))
                parts.eventLog.logError(*line);
            showIndicatorFor(n, entry.statusCode);
        }
        tally.count(entry.statusCode);
        // The table still holds the old entries here. For a sensor new in this refresh the
        // identifier lookup finds nothing, so its mark is set without a call to the device.
        parts.commands.setSensorDisabled(n, entry.isDisabled);
        parts.badSensors.setSensorBad(n, entry.isMarkedBad);
    }

    SensorStatus& status = parts.status;
    // Counts each reported sensor, whatever its status or marks.
    status.setNumAvailable(static_cast<int>(fresh.size()));
    status.setNumStarted(tally.started);
    status.setNumInitialized(tally.ready);
    status.setNumError(tally.errors);

    // Needs the complete tally, hence its place after the loop. The condition holds when no sensor
    // is ready or when there was no earlier table to compare with.
    parts.axisModes.follow(survey, tally.ready == 0 || firstRefresh);

    // The present status is itself an input, so the result can depend on the state before as well
    // as on the tally. Coming after the counters, its change signal finds them up to date.
    status.setSystemStatus(systemSensorStatusFor(
        tally, positions.localizationActive(), static_cast<SystemSensorStatus>(status.systemStatus())));

    // Ends the use of fresh, which is moved from. The selection below must come later, as it needs
    // the new entries.
    table.replaceEntries(std::move(fresh));
    // Limited to the first table so that later refreshes do not undo the operator's sorting and
    // selection.
    if (firstRefresh) {
        parts.selectedModel.setSortRole(SensorInfoModel::SensorNumRole);
        parts.selectedModel.sort(0, Qt::AscendingOrder);
        table.selectAll();
    }
}

void SensorStatusRefresh::showIndicatorFor(int sensorNum, int status)
{
    const SensorIndicator indicator = indicatorForStatus(status);
    indicators.showSensorIndicator(sensorNum, indicator.color, indicator.blink);
}

} // namespace sensors
