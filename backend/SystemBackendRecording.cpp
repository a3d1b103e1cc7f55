// Recording, firmware update, diagnostics, disk and console side of the
// backend. What the device session relies on is here; the rest of the flows is
// still to come and changes nothing for now.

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

// ---- firmware update ----
void SystemBackend::performUpdate(QString) {}
bool SystemBackend::upgradeSuccess() { return upgradeSucceeded; }
void SystemBackend::performReboot(bool) {}
void SystemBackend::performFirmwareUpdate() {}
void SystemBackend::clearUpgradeError() {}
void SystemBackend::onUpdateTimeout() {}
void SystemBackend::updateRemainingTime() {}
void SystemBackend::onUpgradeComplete(bool) {}
void SystemBackend::onPendingUpdateCommit() {}
void SystemBackend::onUpdateCommitComplete(bool) {}
void SystemBackend::stopUpdateServer() {}

void SystemBackend::setUpdateStep(int step)
{
    if (step == updateStep)
        return;
    updateStep = step;
    switch (step) {
    case 0:
        updateStepLabel = QStringLiteral("Performing Update");
        break;
    case 1:
        updateStepLabel = QStringLiteral("Flashing firmware");
        firmwareFlashing = true;
        break;
    case 2:
    case 4:
        updateStepLabel = QStringLiteral("Waiting on Reboot");
        break;
    case 3:
        updateStepLabel = QStringLiteral("Finalizing Update");
        break;
    case 5:
        updateStepLabel = QString();
        firmwareFlashing = false;
        updateTimeoutTimer.stop();
        break;
    case 6:
        updateStepLabel = QStringLiteral("Update error!");
        discoveryTimer.stop();
        updateTimeoutTimer.stop();
        break;
    default:
        break;
    }
    emit updateStepLabelChanged();
}

void SystemBackend::finishUpdate(bool success)
{
    if (success)
        eventLog.logInfo(QStringLiteral("Update complete"));
    else
        eventLog.logError(QStringLiteral("Update complete with error"));
    setUpdateStep(5);
    setShowReconnect(false);
}

void SystemBackend::stopUpdateCountdown()
{
    updateCountdownTimer.stop();
    updateRemainingSec = -1;
    emit remainingTimeChanged();
}

// ---- system name, diagnostics, parameters, cache ----
void SystemBackend::setSystemName(QString) {}
void SystemBackend::pullDiagnostics() {}
void SystemBackend::onDiagnosticsComplete(QString) {}
void SystemBackend::installParameterFile(QString) {}
void SystemBackend::clearCache() {}

void SystemBackend::setDiagnosticsActive(bool active)
{
    if (diagnosticsActive == active)
        return;
    diagnosticsActive = active;
    emit diagnosticsActiveChanged();
}

// ---- console, LSL, documents ----
// Intake of a console line: the line is recorded as typed, then run. No command
// is known yet, so every line is answered with the error echo.
void SystemBackend::handleConsoleCommand(QString cmdline)
{
    // The line is an argument, never the format: braces in it stay literal.
    vantrel::log::get("GUIBackend")->info("Console cmd: {}", cmdline.toStdString());
    eventLog.addEntry(3, cmdline);
    // Tokens lie between single blanks; empty pieces are tokens too.
    const QStringList tokens = cmdline.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    Q_UNUSED(tokens);
    eventLog.addEntry(0, QStringLiteral("cmd: ") + cmdline);
}
void SystemBackend::toggleLsl() {}
QString SystemBackend::getReleaseNotes() { return {}; }
void SystemBackend::launchUserManual() {}
void SystemBackend::launchReleaseNotes() {}
void SystemBackend::launchLicenses() {}

// ---- disk usage ----
void SystemBackend::checkStartupDiskUsage() {}
void SystemBackend::checkRecordingDiskUsage() {}
int SystemBackend::getDiskUsageInt() { return diskUsagePercent; }
int SystemBackend::getDiskThreshInt() { return diskThreshPercent; }
void SystemBackend::acceptStartupDiskUsageDialog(bool) {}
void SystemBackend::acceptRecordingDiskUsageDialog(bool) {}
void SystemBackend::checkSettingsDiskUsage() {}
void SystemBackend::resetWarnings() {}

// ---- appearance and features ----
int SystemBackend::colorblindMode() const { return 0; }
void SystemBackend::setColorblindMode(int) {}
bool SystemBackend::recorderBidsMode() const { return false; }
void SystemBackend::setRecorderBidsMode(bool) {}
bool SystemBackend::analysisFeatureEnabled() const { return false; }
bool SystemBackend::bidsFeatureEnabled() const { return false; }
