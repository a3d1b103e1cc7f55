#pragma once

// What the console drives in the other features: the sensor selection, the
// helmet and localisation, the recording, the chassis upkeep, and the console's
// own enabled state. The backend hands the console one of these.

#include <vantrel/SensorRecords.h>

#include <QString>

#include <set>
#include <vector>

class ConsoleActions {
public:
    // ---- sensor selection ----
    virtual std::vector<int> knownSensorNumbers() const = 0;
    virtual bool isKnownSensor(int sensorNum) const = 0;
    virtual std::set<int> selectedSensorNumbers() const = 0;
    virtual void clearSelection() = 0;
    // A disabled sensor is selected too when `includeDisabled`.
    virtual void select(int sensorNum, bool includeDisabled) = 0;
    // Tells the views the selection that the calls above left.
    virtual void announceSelection() = 0;

    // ---- helmet and localisation ----
    virtual void setLocalizationCoils(std::vector<int> coilNumbers) = 0;
    virtual void localize() = 0;
    // Reads the helmet in `slot`; a slot of 0 or less clears the active helmet.
    virtual bool readHelmet(int slot) = 0;
    virtual Vantrel::LocalizedSensorMap sensorPositions() const = 0;

    // ---- recording and chassis upkeep ----
    virtual void stopRecording() = 0;
    virtual void pullDiagnostics() = 0;
    virtual void installParameters(const QString& fileName) = 0;

    // The console's input is off while a script runs.
    virtual void setConsoleEnabled(bool enabled) = 0;

protected:
    ~ConsoleActions() = default;
};
