// SystemBackend's recording face: forwards to RecordingControl and the disk
// monitor, and the hooks through which the recording reaches the features
// beside it.

#include "backend/SystemBackend.h"

#include "backend/recording/RecordingRequest.h"

// ---- recording ----

RecordingHooks SystemBackend::recordingHooks()
{
    RecordingHooks hooks;
    hooks.hasChannels = [this] { return !streamMap.empty(); };
    hooks.guiMetadata = [this] { return guiMetadataJson(); };
    hooks.addLocalization = [this](Vantrel::RecordingParams& params) {
        params.hpiValid = hpiScans.valid();
        params.useSensorsAsDigPoints = hpiScans.config().getUseSensorsAsDigPoints();
    };
    hooks.sensorPositions = [this]() -> const Vantrel::LocalizedSensorMap& {
        return sensorLocalization.sensorPositions();
    };
    hooks.invalidateHpi = [this] { setHpiValid(false); };
    hooks.cutByChassisLoss = [this](const QString& file) {
        cutRecordingFile = file;
        refreshConnectNotice();
    };
    hooks.watchTrigger = [this](int trig) { addTriggerWatch(trig); };
    hooks.unwatchTrigger = [this](int trig) { removeTriggerWatch(trig); };
    return hooks;
}

void SystemBackend::startRecording(QString recordingDir, QString subDir, QString filename, uint recordingLengthSec,
                                   uint epochs, QString project, QString experimenter)
{
    recording.startFreeForm(recordingDir, subDir, filename, recordingLengthSec, epochs, project, experimenter);
}

void SystemBackend::startBidsRecording(QVariantMap params)
{
    recording.startBids(params);
}

void SystemBackend::stopRecording()
{
    recording.stop();
}

void SystemBackend::setRecordingActive(bool active)
{
    recording.setActive(active);
}

void SystemBackend::startRecordingClock(int seconds)
{
    recording.startClock(seconds);
}

void SystemBackend::stopRecordingClock()
{
    recording.stopClock();
}

void SystemBackend::setRecordingGuiInfo(Vantrel::RecordingParams& params) const
{
    recording.addGuiInfo(params);
}

void SystemBackend::enableTriggerRecorder(int trig)
{
    recording.setRecorderTrigger(trig);
}

void SystemBackend::disableTriggerRecorder()
{
    recording.clearRecorderTrigger();
}

bool SystemBackend::recordingFileExists(QString recordingDir, QString subDir, QString filename)
{
    return recording::recordingFileExists(recordingDir, subDir, filename);
}

QStringList SystemBackend::existingRecordingParts(QString recordingDir, QString subDir, QString filename)
{
    return recording::existingRecordingParts(recordingDir, subDir, filename);
}

// ---- disk usage ----

void SystemBackend::checkStartupDiskUsage()
{
    diskMonitor.checkStartup();
}

void SystemBackend::checkRecordingDiskUsage()
{
    diskMonitor.checkRecording();
}

void SystemBackend::checkSettingsDiskUsage()
{
    diskMonitor.checkSettings();
}

int SystemBackend::getDiskUsageInt()
{
    return diskMonitor.usagePercent();
}

int SystemBackend::getDiskThreshInt()
{
    return diskMonitor.thresholdPercent();
}

void SystemBackend::acceptStartupDiskUsageDialog(bool dontShowAgain)
{
    diskMonitor.acceptStartupDialog(dontShowAgain);
}

void SystemBackend::acceptRecordingDiskUsageDialog(bool dontShowAgain)
{
    diskMonitor.acceptRecordingDialog(dontShowAgain);
}
