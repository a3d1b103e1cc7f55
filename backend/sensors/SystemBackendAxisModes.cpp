// Sensor axis modes: what the mode drop-down offers, the operator's choice, the
// following of the modes the sensors report, and the metadata text stored with
// recordings, HPI scans and localisations.

#include "backend/SystemBackend.h"

#include "app/Logging.h"
#include "backend/sensors/SensorModes.h"

#include <vantrel/System.h>

QStringList SystemBackend::sensorModeList() const
{
    return sensors::sensorModeNames(allowTriAxis);
}

// The position depends on the permission as well as on the mode, because the permission decides
// which modes are listed.
int SystemBackend::sensorModeIndex() const
{
    return sensors::sensorModeIndex(sensorAxisMode, allowTriAxis);
}

QString SystemBackend::getSensorModeDescription(QString mode)
{
    return sensors::sensorModeDescription(mode);
}

// Shows the chosen mode at once and marks the change as running; followSensorAxisModes ends it
// later, when a refresh surveys what the sensors report.
void SystemBackend::updateSensorMode(QString mode)
{
    auto logger = vantrel::log::get("GUIBackend");
    if (!allowTriAxis) {
        logger->error("Unable to update sensor mode to {}", mode.toStdString());
        return;
    }
    const std::optional<int> number = sensors::sensorModeNumber(mode);
    // An unknown name and the mode already in force are both ignored, so no change is started that
    // would have to be waited for.
    if (!number || *number == sensorAxisMode)
        return;
    sensorAxisMode = *number;
    logger->info("Setting sensor axis mode to {}", sensors::sensorModeTable().at(*number).name.toStdString());
    setSensorModeChangeInProgress(true);
    awaitedSensorMode = *number;
    Q_EMIT sensorModeIndexChanged();
    // The device's own permission is asked as well as the flag tested above.
    if (session.system && session.system->IsTriAxisAllowed())
        session.system->SetSensorMode(*number, {});
}

// Called on each refresh of the sensor table; the decision is computed once from the state before
// any of the changes below.
void SystemBackend::followSensorAxisModes(const sensors::AxisModeSurvey& survey, bool settled)
{
    auto logger = vantrel::log::get("GUIBackend");
    const sensors::AxisModeDecision decision
        = sensors::decideAxisMode(survey, sensorAxisMode, sensorModeChangeInProgress, settled, awaitedSensorMode);
    if (decision.modeChanged) {
        // Logged before the assignment below, while sensorAxisMode still holds the old value.
        if (survey.allSame)
            logger->info("Sensor axis mode update from {} to {}", sensorAxisMode, decision.mode);
        sensorAxisMode = decision.mode;
        Q_EMIT sensorModeIndexChanged();
    }
    // Comes after the mode was taken over, so the log line names the new mode.
    if (decision.completed) {
        logger->info("Sensor axis mode update complete to mode {}", sensorAxisMode);
        awaitedSensorMode = 0;
        setSensorModeChangeInProgress(false);
    }
    if (decision.mixedCancelled) {
        logger->info("Sensors report mixed axis modes; leaving mode dropdown selectable");
        // Ending the wait here keeps the change from staying in progress when the sensors
        // disagree.
        awaitedSensorMode = 0;
        setSensorModeChangeInProgress(false);
    }
}

std::string SystemBackend::guiMetadataJson() const
{
    return sensors::guiMetadataJson(allowTriAxis, sensorAxisMode, sensorModeDifferential,
        getApplicationVersionSemantic().toStdString());
}
