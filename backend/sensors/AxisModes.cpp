/*
 * Keeps the axis mode shown to the operator in step with what the sensors report. A pick changes
 * the shown mode at once, is remembered as awaited and goes to the device if a system is present
 * and allows it. Later surveys reach follow, where decideAxisMode weighs them against that state
 * and the wait ends on completion or on mixed modes. The tri-axis permission shapes the mode list
 * and gates picks.
 */
#include "backend/sensors/AxisModes.h"

#include "app/Logging.h"
#include "backend/DeviceSession.h"

#include <vantrel/System.h>

#include <utility>

namespace sensors {

AxisModes::AxisModes(DeviceSession& session, std::string applicationVersion)
    : session(session)
    , applicationVersion(std::move(applicationVersion))
{
}

QStringList AxisModes::modeList() const
{
    return sensorModeNames(triAxisAllowed);
}

int AxisModes::modeIndex() const
{
    return sensorModeIndex(mode, triAxisAllowed);
}

std::string AxisModes::guiMetadataJson() const
{
    return sensors::guiMetadataJson(triAxisAllowed, mode, differential, applicationVersion);
}

void AxisModes::setAllowTriAxis(bool allow)
{
    if (triAxisAllowed == allow)
        return;
    // Stored before the signals, so that slots reading modeList or modeIndex already see the new
    // permission.
    triAxisAllowed = allow;
    Q_EMIT allowTriAxisChanged();
    // The mode list and the position of the current mode in it follow the permission.
    Q_EMIT modeListChanged();
    Q_EMIT modeIndexChanged();
}

void AxisModes::setChangeInProgress(bool inProgress)
{
    if (changing == inProgress)
        return;
    changing = inProgress;
    Q_EMIT changeInProgressChanged();
}

void AxisModes::awaitDeviceMode()
{
    setChangeInProgress(true);
    awaitedMode = 0;
}

void AxisModes::requestMode(const QString& name)
{
    auto logger = vantrel::log::get("GUIBackend");
    if (!triAxisAllowed) {
        logger->error("Unable to update sensor mode to {}", name.toStdString());
        return;
    }
    const std::optional<int> number = sensorModeNumber(name);
    // An unknown name or the mode already shown is dropped before any state changes, so no wait
    // begins.
    if (!number || *number == mode)
        return;
    mode = *number;
    logger->info("Setting sensor axis mode to {}", sensorModeTable().at(*number).name.toStdString());
    setChangeInProgress(true);
    awaitedMode = *number;
    Q_EMIT modeIndexChanged();
    if (session.system && session.system->IsTriAxisAllowed())
        session.system->SetSensorMode(*number, {});
}

void AxisModes::takeDifferential(const AxisModeSurvey& survey)
{
    // A survey without a value keeps the last known flag.
    if (survey.differential)
        differential = *survey.differential;
}

void AxisModes::follow(const AxisModeSurvey& survey, bool settled)
{
    auto logger = vantrel::log::get("GUIBackend");
    // Decided once from the state before any update below.
    const AxisModeDecision decision = decideAxisMode(survey, mode, changing, settled, awaitedMode);
    if (decision.modeChanged) {
        // Logged before the assignment, while mode still holds the old value.
        if (survey.allSame)
            logger->info("Sensor axis mode update from {} to {}", mode, decision.mode);
        mode = decision.mode;
        Q_EMIT modeIndexChanged();
    }
    if (decision.completed) {
        logger->info("Sensor axis mode update complete to mode {}", mode);
        awaitedMode = 0;
        setChangeInProgress(false);
    }
    // Mixed modes end the wait too, and the pending pick is forgotten.
    if (decision.mixedCancelled) {
        logger->info("Sensors report mixed axis modes; leaving mode dropdown selectable");
        awaitedMode = 0;
        setChangeInProgress(false);
    }
}

} // namespace sensors
