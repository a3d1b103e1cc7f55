/*
 * Holds the table of sensor axis modes and the rules built on it: which modes may be chosen, how
 * names, numbers and list positions convert, and what the metadata JSON says. Following the modes
 * that sensors report takes two steps: surveyAxisModes reduces a sensor map to a survey, and
 * decideAxisMode weighs that survey against the tracked mode. Apart from constant tables nothing
 * is kept here, so the caller has to store the decision.
 */
#include "backend/sensors/SensorModes.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace sensors {

const std::map<int, SensorModeText>& sensorModeTable()
{
    static const std::map<int, SensorModeText> table{
        {1, {QStringLiteral("Rad"), QStringLiteral("Radial [Single Axis]")}},
        {2, {QStringLiteral("Rad/Tang"), QStringLiteral("Radial + Tangential [Dual Axis]")}},
        {3, {QStringLiteral("Rad/Tang+1"), QStringLiteral("Radial + Tangential [2 + 1 Axis]")}},
    };
    return table;
}

const std::vector<int>& allSensorModes()
{
    static const std::vector<int> modes{1, 2, 3};
    return modes;
}

std::vector<int> allowedSensorModes(bool allowTriAxis)
{
    return allowTriAxis ? allSensorModes() : std::vector<int>{1};
}

QStringList sensorModeNames(bool allowTriAxis)
{
    QStringList names;
    for (int mode : allowedSensorModes(allowTriAxis))
        names.append(sensorModeTable().at(mode).name);
    return names;
}

int sensorModeIndex(int mode, bool allowTriAxis)
{
    const std::vector<int> allowed = allowedSensorModes(allowTriAxis);
    // With tri-axis allowed, mode 2 gives position 1 and mode 0 gives -1. Without it the list is
    // just {1}, so any mode gives 0.
    const auto found = std::find(allowed.begin(), allowed.end(), mode);
    if (found != allowed.end())
        return static_cast<int>(found - allowed.begin());
    return allowTriAxis ? -1 : 0;
}

std::optional<int> sensorModeNumber(const QString& name)
{
    for (const auto& [number, text] : sensorModeTable()) {
        if (text.name == name)
            return number;
    }
    return std::nullopt;
}

QString sensorModeDescription(const QString& name)
{
    const std::optional<int> number = sensorModeNumber(name);
    return number ? sensorModeTable().at(*number).description : QString();
}

std::string guiMetadataJson(bool allowTriAxis, int mode, bool differential, const std::string& version)
{
    // Stays "unknown" for a mode outside the table, such as the 0 of mixed sensors, and then gets
    // no [DIFF] suffix. Without tri-axis both the mode and the differential flag are ignored.
    std::string axisText = "unknown";
    if (!allowTriAxis) {
        axisText = "Radial [Cross]";
    } else if (const auto entry = sensorModeTable().find(mode); entry != sensorModeTable().end()) {
        axisText = entry->second.description.toStdString();
        if (differential)
            axisText += "[DIFF]";
    }
    nlohmann::json metadata = nlohmann::json::object();
    metadata["version"] = version;
    metadata["axis_mode"] = axisText;
    return metadata.dump(); // compact, keys in name order
}

AxisModeSurvey surveyAxisModes(const Vantrel::SensorMap& sensors)
{
    AxisModeSurvey survey;
    for (const auto& [number, entry] : sensors) {
        // Zeros ahead of the first non-zero mode are passed over, but a later zero counts as a
        // difference: 0, 2, 2 is uniform and 2, 0 is not.
        if (survey.first == 0)
            survey.first = entry.axisMode;
        else if (entry.axisMode != survey.first)
            survey.allSame = false;
        survey.differential = entry.operatingMode >= 8 && entry.operatingMode <= 11;
    }
    return survey;
}

AxisModeDecision decideAxisMode(const AxisModeSurvey& survey, int currentMode, bool changeInProgress, bool settled,
                                int awaitedMode)
{
    AxisModeDecision decision;
    decision.mode = currentMode;
    // With 2 awaited, sensors that all report 1, or a mix of 1 and 2, end here with nothing
    // changed, even when settled. Only a uniform 2 goes on.
    if (changeInProgress && awaitedMode != 0 && !(survey.allSame && survey.first == awaitedMode))
        return decision;
    // An empty map, or one with only zeros, also counts as uniform with mode 0, and so replaces a
    // non-zero tracked mode.
    if (survey.allSame) {
        if (survey.first != currentMode) {
            decision.mode = survey.first;
            decision.modeChanged = true;
        }
        decision.completed = changeInProgress && settled;
    } else if (settled) {
        // A mix resets the tracked mode to 0 only once settled; before that the mode is kept and
        // no flag is set.
        if (currentMode != 0) {
            decision.mode = 0;
            decision.modeChanged = true;
        }
        decision.mixedCancelled = changeInProgress;
    }
    return decision;
}

} // namespace sensors
