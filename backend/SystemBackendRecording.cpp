// Recording, disk and console side of the backend. What the device session
// relies on is here; the rest of the flows is still to come and changes nothing
// for now.

#include "backend/SystemBackend.h"

#include "app/Logging.h"

#include <vantrel/System.h>

#include <string>

// ---- recording ----
void SystemBackend::startRecording(QString, QString, QString, uint, uint, QString, QString) {}
bool SystemBackend::recordingFileExists(QString, QString, QString) { return false; }
void SystemBackend::startBidsRecording(QVariantMap) {}

void SystemBackend::stopRecording()
{
    if (!system)
        return;
    std::string path;
    if (system->StopRecording(path))
        vantrel::log::get("GUIBackend")->info("Stop recording");
}

void SystemBackend::updateRecordingClock()
{
    const int elapsed = static_cast<int>(recordingStartTime.secsTo(QDateTime::currentDateTime()));
    emit recordingTimeElapsedSig(elapsed);
    if (recordingLengthSec > 0)
        emit recordingTimeRemainingSig(recordingLengthSec - elapsed);
    else if (epochsRemaining > 0)
        emit recordingEpochRemainingSig(epochsRemaining);
}

void SystemBackend::onRecordingComplete(QString file, Vantrel::RecordingCompleteStatus status)
{
    stopRecordingClock();
    if (file.isEmpty())
        return;
    eventLog.logInfo(QStringLiteral("Recording complete: ") + file);
    setHpiValid(false);
    setRecordingActive(false);
    if (status == Vantrel::RecordingCompleteStatus::DiskFull) {
        eventLog.logWarn(QStringLiteral("Recording ended due to being out of disk space"));
        emit notEnoughDiskSpaceForRecordingToCompleteSig();
    }
}

void SystemBackend::refreshNumSensorsLocalized()
{
    const int count = static_cast<int>(sensorPositions.size());
    if (count == 0 && !localizationFile.isEmpty())
        localizationFile.clear();
    setNumSensorsLocalized(count);
    emit sensorPositionsChanged();
}

// ---- diagnostics ----
void SystemBackend::setDiagnosticsActive(bool active)
{
    if (diagnosticsActive == active)
        return;
    diagnosticsActive = active;
    emit diagnosticsActiveChanged();
}

// ---- console ----
void SystemBackend::handleConsoleCommand(QString) {}

// ---- disk usage ----
void SystemBackend::checkStartupDiskUsage() {}
void SystemBackend::checkRecordingDiskUsage() {}
int SystemBackend::getDiskUsageInt() { return diskUsagePercent; }
int SystemBackend::getDiskThreshInt() { return diskThreshPercent; }
void SystemBackend::acceptStartupDiskUsageDialog(bool) {}
void SystemBackend::acceptRecordingDiskUsageDialog(bool) {}
void SystemBackend::checkSettingsDiskUsage() {}

