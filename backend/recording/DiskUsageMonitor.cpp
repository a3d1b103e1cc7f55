/*
 * Measures the recordings disk, compares it with a threshold and decides whether the operator is
 * warned. Each check goes through aboveThreshold, which stores the measured percentage and, when
 * usage is not above the threshold, re-enables warnings that were switched off. The start-up
 * warning is a lasting state, while the recording warning is a single signal. For a recording
 * start that signal can be held between checkRecordingStart and releaseStartWarning.
 */
#include "backend/recording/DiskUsageMonitor.h"

#include "app/AppPaths.h"
#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"

#include <cmath>
#include <utility>

namespace {

constexpr double kBytesPerGiB = 1073741824.0;

// A setting that was never stored is not false, so warnings are on until the operator declines
// them.
bool storedFalse(const std::optional<bool>& value)
{
    return value && !*value;
}

} // namespace

DiskUsageMonitor::DiskUsageMonitor(EventLogModel& eventLog, DiskUsageQuery query)
    : eventLog(eventLog)
    , diskQuery(std::move(query))
{
}

// A failed query gives 0.0, which the caller cannot tell from an empty disk.
double DiskUsageMonitor::measureUsagePercent(const std::string& path, bool logTable) const
{
    const DiskUsage usage = diskQuery(path);
    if (!usage.ok)
        return 0.0;
    if (logTable) {
        // Rounds to whole GiB for the table only: 1610612736 bytes are 1.5 GiB and show as 2G.
        const auto gib = [](uint64_t bytes) { return std::round(static_cast<double>(bytes) / kBytesPerGiB); };
        auto logger = vantrel::log::get("GUIBackend");
        logger->info("Disk space utilization for {}", path);
        logger->info("Size\tUsed\tAvail\tUse%");
        logger->info("{:.0f}G\t{:.0f}G\t{:.0f}G\t{:.0f}%", gib(usage.total), gib(usage.used), gib(usage.available),
                     usage.usedPercent);
    }
    return usage.usedPercent;
}

// More than a question: it logs the table, updates usagePercent_ and may rewrite the stored
// warning choices.
bool DiskUsageMonitor::aboveThreshold()
{
    const vantrel::paths::FolderResult recordings = vantrel::paths::defaultRecordingsDir();
    // The measurement below fails or finds the disk anyway; the folder's trouble
    // is reported again when something is written there.
    if (!recordings.ok())
        vantrel::log::get("GUIBackend")->error("Recordings folder unavailable: {}", recordings.error());
    usagePercent_ = static_cast<int>(measureUsagePercent(recordings.path(), true));
    // Usage equal to the threshold is still fine: with a threshold of 90, 90 passes and 91 warns.
    if (usagePercent_ > thresholdPercent_) {
        eventLog.logWarn(QStringLiteral("Disk usage %1% above treshold of %2%").arg(usagePercent_).arg(thresholdPercent_));
        return true;
    }
    // Reached only at or below the threshold. Only a stored false is rewritten, so an unset choice
    // stays unset.
    if (auto* config = ConfigSingleton<VantrelConfig>::instance()) {
        auto logger = vantrel::log::get("GUIBackend");
        if (storedFalse(config->getDiskSpaceMonitorOnStartEnable())) {
            logger->info("Clearing disk space monitor on start disable");
            config->setDiskSpaceMonitorOnStartEnable(true);
        }
        if (storedFalse(config->getDiskSpaceMonitorOnRecordingEnable())) {
            logger->info("Clearing disk space monitor on recording disable");
            config->setDiskSpaceMonitorOnRecordingEnable(true);
        }
    }
    return false;
}

void DiskUsageMonitor::setStartupErrorShown(bool show)
{
    if (show == startupErrorShown_)
        return;
    startupErrorShown_ = show;
    if (show)
        vantrel::log::get("GUIBackend")->info("Showing startup disk usage error");
    Q_EMIT startupErrorShownChanged();
}

void DiskUsageMonitor::checkStartup()
{
    vantrel::log::get("GUIBackend")->info("Check startup disk usage");
    if (!aboveThreshold())
        return;
    auto* config = ConfigSingleton<VantrelConfig>::instance();
    if (config && storedFalse(config->getDiskSpaceMonitorOnStartEnable()))
        vantrel::log::get("GUIBackend")->info("Not showing startup disk usage error");
    else
        setStartupErrorShown(true);
}

// Above the threshold there are three outcomes: the operator's choice silences the warning, a
// recording start in progress holds it, or it is emitted at once.
void DiskUsageMonitor::checkRecording()
{
    vantrel::log::get("GUIBackend")->info("Check recording disk usage");
    if (!aboveThreshold())
        return;
    auto* config = ConfigSingleton<VantrelConfig>::instance();
    if (config && storedFalse(config->getDiskSpaceMonitorOnRecordingEnable()))
        vantrel::log::get("GUIBackend")->info("Not showing recording disk usage error");
    else if (holdingStartWarning)
        startWarningHeld = true;
    else
        Q_EMIT recordingWarning();
}

// Holding lasts only for this call. Clearing startWarningHeld first keeps a warning left from an
// earlier start from being shown for this one.
void DiskUsageMonitor::checkRecordingStart()
{
    startWarningHeld = false;
    holdingStartWarning = true;
    checkRecording();
    holdingStartWarning = false;
}

void DiskUsageMonitor::releaseStartWarning(bool started)
{
    // The held warning is cleared before the signal, so it is shown at most once and a receiver
    // that begins another check finds a clean state. A start that failed drops it.
    const bool due = startWarningHeld && started;
    startWarningHeld = false;
    if (due)
        Q_EMIT recordingWarning();
}

void DiskUsageMonitor::checkSettings()
{
    vantrel::log::get("GUIBackend")->info("Check settings disk usage");
    // The verdict is ignored: the call is made for the fresh usagePercent_, which is sent whether
    // or not it exceeds the threshold.
    aboveThreshold();
    Q_EMIT settingsUsage(usagePercent_);
}

void DiskUsageMonitor::acceptStartupDialog(bool dontShowAgain)
{
    if (dontShowAgain)
        vantrel::log::get("GUIBackend")->info("Do not show startup disk usage error again");
    // The choice is stored either way, so accepting without the tick turns the warning on again.
    if (auto* config = ConfigSingleton<VantrelConfig>::instance())
        config->setDiskSpaceMonitorOnStartEnable(!dontShowAgain);
}

void DiskUsageMonitor::acceptRecordingDialog(bool dontShowAgain)
{
    if (dontShowAgain)
        vantrel::log::get("GUIBackend")->info("Do not show recording disk usage error again");
    if (auto* config = ConfigSingleton<VantrelConfig>::instance())
        config->setDiskSpaceMonitorOnRecordingEnable(!dontShowAgain);
}
