#pragma once

// The usage monitor of the recordings disk: the start-up, recording and
// settings checks against the threshold, their warnings and the operator's
// "don't show again" choices, which a usage back at or below the threshold
// undoes. A recording start holds its warning until the recording runs.

#include "backend/recording/DiskUsage.h"
#include "models/EventLogModel.h"

#include <QObject>

#include <string>

class DiskUsageMonitor : public QObject {
    Q_OBJECT

public:
    DiskUsageMonitor(EventLogModel& eventLog, DiskUsageQuery query);

    // The disk of `path`, as the monitor measures it.
    DiskUsage query(const std::string& path) const { return diskQuery(path); }

    void setThresholdPercent(int percent) { thresholdPercent_ = percent; }
    int thresholdPercent() const { return thresholdPercent_; }
    // The usage the last check measured.
    int usagePercent() const { return usagePercent_; }
    bool startupErrorShown() const { return startupErrorShown_; }

    void checkStartup();
    void checkRecording();
    void checkSettings();
    void acceptStartupDialog(bool dontShowAgain);
    void acceptRecordingDialog(bool dontShowAgain);

    // The check of a recording start: a warning it finds waits for
    // releaseStartWarning, which shows it only when the recording started.
    void checkRecordingStart();
    void releaseStartWarning(bool started);

Q_SIGNALS:
    void startupErrorShownChanged();
    void recordingWarning();
    void settingsUsage(int usagePercent);

private:
    // Usage of the file system holding `path` (0 when it cannot be read), with
    // the df-like table in the log when asked.
    double measureUsagePercent(const std::string& path, bool logTable) const;
    bool aboveThreshold();
    void setStartupErrorShown(bool show);

    EventLogModel& eventLog;
    DiskUsageQuery diskQuery;
    bool startupErrorShown_ = false;
    int usagePercent_ = 0;
    int thresholdPercent_ = 0;
    bool holdingStartWarning = false;
    bool startWarningHeld = false;
};
