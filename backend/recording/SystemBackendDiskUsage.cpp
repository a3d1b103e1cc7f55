// The usage monitor of the recordings disk: the start-up, recording and
// settings checks against the threshold, their warnings and the operator's
// "don't show again" choices, which a usage back at or below the threshold undoes.

#include "backend/SystemBackend.h"

#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"

#include <cmath>

namespace {

// This is 1024 cubed, so the "G" sizes in the log table are binary: a total of 536870912000 bytes
// prints as 500G.
constexpr double kBytesPerGiB = 1073741824.0;

// A setting with no stored value gives false here, so only an explicit "off" counts as switched
// off.
bool storedFalse(const std::optional<bool>& value)
{
    return value && !*value;
}

} // namespace

double SystemBackend::measureDiskUsagePercent(const std::string& path, bool logTable)
{
    const DiskUsage usage = diskUsageQuery(path);
    // A failed query reads as 0 percent and logs no table; callers get no separate error.
    if (!usage.ok)
        return 0.0;
    if (logTable) {
        const auto gib = [](uint64_t bytes) { return std::round(static_cast<double>(bytes) / kBytesPerGiB); };
        auto logger = vantrel::log::get("GUIBackend");
        logger->info("Disk space utilization for {}", path);
        logger->info("Size\tUsed\tAvail\tUse%");
        logger->info("{:.0f}G\t{:.0f}G\t{:.0f}G\t{:.0f}%", gib(usage.total), gib(usage.used), gib(usage.available),
                     usage.usedPercent);
    }
    return usage.usedPercent;
}

// More than a query: each call measures afresh, keeps the result in diskUsagePercent for the
// getter and the settings signal, and may switch both warnings back on.
bool SystemBackend::isDiskUsageAboveThreshold()
{
    const vantrel::paths::FolderResult recordings = defaultRecordingsDir();
    // The measurement below fails or finds the disk anyway; the folder's trouble
    // is reported again when something is written there.
    if (!recordings.ok())
        vantrel::log::get("GUIBackend")->error("Recordings folder unavailable: {}", recordings.error());
    // The cast drops the fraction before the comparison: with a threshold of 90, a usage of 90.9
    // becomes 90 and is not above it, while 91.0 is.
    diskUsagePercent = static_cast<int>(measureDiskUsagePercent(recordings.path(), true));
    if (diskUsagePercent > diskThreshPercent) {
        eventLog.logWarn(QStringLiteral("Disk usage %1% above treshold of %2%").arg(diskUsagePercent).arg(diskThreshPercent));
        return true;
    }
    if (auto* config = ConfigSingleton<VantrelConfig>::instance()) {
        auto logger = vantrel::log::get("GUIBackend");
        // Only a stored false is rewritten, so a setting that was never stored stays that way and
        // the log line marks a real change.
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

void SystemBackend::setShowStartupDiskUsageError(bool show)
{
    if (show == showStartupDiskUsageError)
        return;
    showStartupDiskUsageError = show;
    if (show)
        vantrel::log::get("GUIBackend")->info("Showing startup disk usage error");
    Q_EMIT showStartupDiskUsageErrorChanged();
}

void SystemBackend::checkStartupDiskUsage()
{
    vantrel::log::get("GUIBackend")->info("Check startup disk usage");
    if (!isDiskUsageAboveThreshold())
        return;
    // The measurement comes first because it also refreshes the stored percentage. Without a
    // config or a stored choice the error is shown.
    auto* config = ConfigSingleton<VantrelConfig>::instance();
    if (config && storedFalse(config->getDiskSpaceMonitorOnStartEnable()))
        vantrel::log::get("GUIBackend")->info("Not showing startup disk usage error");
    else
        setShowStartupDiskUsageError(true);
}

void SystemBackend::checkRecordingDiskUsage()
{
    vantrel::log::get("GUIBackend")->info("Check recording disk usage");
    if (!isDiskUsageAboveThreshold())
        return;
    // A stored "off" wins over everything else. Otherwise, while recordingSpaceSufficient has
    // holdingDiskUsageWarning set, the warning is only noted, and releaseDiskUsageWarning later
    // shows or drops it depending on whether the recording started.
    auto* config = ConfigSingleton<VantrelConfig>::instance();
    if (config && storedFalse(config->getDiskSpaceMonitorOnRecordingEnable()))
        vantrel::log::get("GUIBackend")->info("Not showing recording disk usage error");
    else if (holdingDiskUsageWarning)
        diskUsageWarningHeld = true;
    else
        Q_EMIT showRecordingDiskUsageError();
}

void SystemBackend::releaseDiskUsageWarning(bool started)
{
    // The held flag is read, then cleared, before the signal goes out, so a slot called directly
    // finds nothing held and the warning cannot appear twice. A refused start passes false, which
    // discards it.
    const bool due = diskUsageWarningHeld && started;
    diskUsageWarningHeld = false;
    if (due)
        Q_EMIT showRecordingDiskUsageError();
}

void SystemBackend::checkSettingsDiskUsage()
{
    vantrel::log::get("GUIBackend")->info("Check settings disk usage");
    // The verdict is ignored; the call is made to refresh diskUsagePercent, which the signal then
    // carries whether or not it exceeds the threshold.
    isDiskUsageAboveThreshold();
    Q_EMIT settingsDiskUsage(diskUsagePercent);
}

int SystemBackend::getDiskUsageInt()
{
    // This is the percentage of the last check; nothing is measured here.
    return diskUsagePercent;
}

int SystemBackend::getDiskThreshInt()
{
    return diskThreshPercent;
}

void SystemBackend::acceptStartupDiskUsageDialog(bool dontShowAgain)
{
    if (dontShowAgain)
        vantrel::log::get("GUIBackend")->info("Do not show startup disk usage error again");
    // The setting means "monitor enabled", hence the negation: a ticked box stores false, an
    // unticked one stores true.
    if (auto* config = ConfigSingleton<VantrelConfig>::instance())
        config->setDiskSpaceMonitorOnStartEnable(!dontShowAgain);
}

void SystemBackend::acceptRecordingDiskUsageDialog(bool dontShowAgain)
{
    if (dontShowAgain)
        vantrel::log::get("GUIBackend")->info("Do not show recording disk usage error again");
    // Stored apart from the start-up choice, so silencing one warning leaves the other as it was.
    if (auto* config = ConfigSingleton<VantrelConfig>::instance())
        config->setDiskSpaceMonitorOnRecordingEnable(!dontShowAgain);
}
