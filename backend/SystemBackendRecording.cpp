// SystemBackend's recording face: forwards to RecordingControl and the disk
// monitor.

#include "backend/SystemBackend.h"

#include "backend/recording/RecordingRequest.h"

// ---- recording ----

void SystemBackend::startRecording(QString recordingDir, QString subDir, QString filename, uint recordingLengthSec,
                                   uint epochs, QString project, QString experimenter)
{
    // The length in seconds and the epochs are neighbours of the same type, as are the three
    // leading strings, so swapped arguments would still compile. Keep the order in step with
    // startFreeForm().
    features.recording.startFreeForm(recordingDir, subDir, filename, recordingLengthSec, epochs, project, experimenter);
}

void SystemBackend::startBidsRecording(QVariantMap params)
{
    features.recording.startBids(params);
}

void SystemBackend::stopRecording()
{
    // The single way to stop: the console command and ConsoleBridge::stopRecording() come through
    // here as well.
    features.recording.stop();
}

void SystemBackend::setRecordingActive(bool active)
{
    // The operation guards read active() from this same feature.
    features.recording.setActive(active);
}

void SystemBackend::enableTriggerRecorder(int trig)
{
    features.recording.setRecorderTrigger(trig);
}

void SystemBackend::disableTriggerRecorder()
{
    features.recording.clearRecorderTrigger();
}

bool SystemBackend::recordingFileExists(QString recordingDir, QString subDir, QString filename)
{
    // A free function of the recording namespace, as is the one below: both are given only the
    // three path parts and do not go through RecordingControl.
    return recording::recordingFileExists(recordingDir, subDir, filename);
}

QStringList SystemBackend::existingRecordingParts(QString recordingDir, QString subDir, QString filename)
{
    return recording::existingRecordingParts(recordingDir, subDir, filename);
}

// ---- disk usage ----

void SystemBackend::checkStartupDiskUsage()
{
    // Startup, recording and settings each have their own check in the monitor, so a change to one
    // needs a look at the other two.
    features.diskMonitor.checkStartup();
}

void SystemBackend::checkRecordingDiskUsage()
{
    features.diskMonitor.checkRecording();
}

void SystemBackend::checkSettingsDiskUsage()
{
    features.diskMonitor.checkSettings();
}

int SystemBackend::getDiskUsageInt()
{
    return features.diskMonitor.usagePercent();
}

int SystemBackend::getDiskThreshInt()
{
    return features.diskMonitor.thresholdPercent();
}

void SystemBackend::acceptStartupDiskUsageDialog(bool dontShowAgain)
{
    // The "don't show again" choice is passed on for this dialog alone; the recording dialog hands
    // over its own.
    features.diskMonitor.acceptStartupDialog(dontShowAgain);
}

void SystemBackend::acceptRecordingDiskUsageDialog(bool dontShowAgain)
{
    features.diskMonitor.acceptRecordingDialog(dontShowAgain);
}
