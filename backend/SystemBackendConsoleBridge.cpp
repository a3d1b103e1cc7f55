// The console's line intake, and what the console drives, forwarded to the
// features that hold it.

#include "backend/SystemBackend.h"

// Passes a typed line to the console feature, and gives the console its way back into the rest of
// the backend through ConsoleBridge. Its sensor queries, sensorPositions() and
// setLocalizationCoils() go straight to the sensor table or the localization feature, while its
// actions run SystemBackend's own methods and so share their path with other callers. Selecting
// and announcing are separate calls here: after clearSelection() or select(), announceSelection()
// is the one that publishes.
void SystemBackend::handleConsoleCommand(QString cmdline)
{
    features.console.handleLine(cmdline);
}

std::vector<int> SystemBackend::ConsoleBridge::knownSensorNumbers() const
{
    std::vector<int> numbers;
    // Reserved to the table's size, so the loop fills the vector without growing it.
    numbers.reserve(backend.features.sensorTable.entries().size());
    for (const auto& [number, entry] : backend.features.sensorTable.entries())
        numbers.push_back(static_cast<int>(number));
    return numbers;
}

bool SystemBackend::ConsoleBridge::isKnownSensor(int sensorNum) const
{
    // A negative number is turned away before the lookup, so the table is not asked about it.
    return sensorNum >= 0 && backend.features.sensorTable.contains(sensorNum);
}

// Returned by value, so the caller can clear the selection and still hold the old set.
std::set<int> SystemBackend::ConsoleBridge::selectedSensorNumbers() const { return backend.features.sensorTable.selected(); }
void SystemBackend::ConsoleBridge::clearSelection() { backend.clearSensorSelection(); }
void SystemBackend::ConsoleBridge::select(int sensorNum, bool includeDisabled)
{
    backend.selectSensor(sensorNum, includeDisabled);
}
void SystemBackend::ConsoleBridge::announceSelection() { backend.emitSelectionState(); }

void SystemBackend::ConsoleBridge::setLocalizationCoils(std::vector<int> coilNumbers)
{
    backend.features.sensorLocalization.setCoilNumbers(std::move(coilNumbers));
}
void SystemBackend::ConsoleBridge::localize() { backend.localizeSensors(); }
bool SystemBackend::ConsoleBridge::readHelmet(int slot) { return backend.readHelmetSerial(slot); }
Vantrel::LocalizedSensorMap SystemBackend::ConsoleBridge::sensorPositions() const
{
    return backend.features.sensorLocalization.sensorPositions();
}

void SystemBackend::ConsoleBridge::stopRecording() { backend.stopRecording(); }
void SystemBackend::ConsoleBridge::pullDiagnostics() { backend.pullDiagnostics(); }
void SystemBackend::ConsoleBridge::installParameters(const QString& fileName) { backend.installParameterFile(fileName); }
void SystemBackend::ConsoleBridge::setConsoleEnabled(bool enabled) { backend.setConsoleEnabled(enabled); }
