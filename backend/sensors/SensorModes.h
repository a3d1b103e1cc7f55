#pragma once

// Sensor axis modes: the table of selectable modes, what the mode drop-down
// offers, how the sensors' reported modes are followed, and the metadata text
// stored with recordings, HPI scans and localisations.

#include <vantrel/SensorRecords.h>

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sensors {

struct SensorModeText {
    QString name;
    QString description;
};

// Mode number to name and description, in mode-number order 1, 2, 3.
const std::map<int, SensorModeText>& sensorModeTable();
// 1, 2, 3.
const std::vector<int>& allSensorModes();

// The modes that may be chosen: all of them with tri-axis allowed, else 1 only.
std::vector<int> allowedSensorModes(bool allowTriAxis);
QStringList sensorModeNames(bool allowTriAxis);
// Position of the mode among the allowed ones; when absent 0 without tri-axis, -1 with it.
int sensorModeIndex(int mode, bool allowTriAxis);
// The number of the mode of that name, if the table has one.
std::optional<int> sensorModeNumber(const QString& name);
// The description of the mode of that name; empty when none has it.
QString sensorModeDescription(const QString& name);

// Compact JSON {"axis_mode":...,"version":...}.
std::string guiMetadataJson(bool allowTriAxis, int mode, bool differential, const std::string& version);

// What one walk over a new sensor table says about the sensors' axis modes.
struct AxisModeSurvey {
    int first = 0;        // first non-zero mode in ascending sensor number, 0 if none
    bool allSame = true;  // every entry after the first non-zero one reports that same mode
    std::optional<bool> differential; // decided by the last entry; unset for an empty table
};
AxisModeSurvey surveyAxisModes(const Vantrel::SensorMap& sensors);

// The consequence of a survey for the tracked mode.
struct AxisModeDecision {
    int mode = 0;               // the tracked mode afterwards
    bool modeChanged = false;   // the tracked mode was replaced
    bool completed = false;     // "update complete" (only with a change in progress)
    bool mixedCancelled = false; // "mixed axis modes" (only with a change in progress)
};
// awaitedMode: the mode the operator chose while that change is in progress, else 0.
// Until the sensors report it, what they report is the change under way (the old mode
// while they restart, or a mix), not its result.
AxisModeDecision decideAxisMode(const AxisModeSurvey& survey, int currentMode, bool changeInProgress, bool settled,
                                int awaitedMode = 0);

} // namespace sensors
