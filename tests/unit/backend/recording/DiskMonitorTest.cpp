// The usage monitor of the recordings disk with a disk of any fill: the three
// checks against the threshold, the warnings' opt-outs and their undoing, the
// dialog acceptances, the log table and the folder it measures.

#include "backend/BackendTestSupport.h"
#include "config/ConfigTestSupport.h"

#include "app/ConfigSingleton.h"
#include "app/VantrelConfig.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using namespace backend_test;

// A disk whose usage the test sets; remembers what was measured.
struct FakeDisk {
    double percent = 0;
    bool ok = true;
    std::vector<std::string> paths;
    // The returned function keeps a pointer to this disk, so a new percent or ok takes effect at
    // the next measurement without installing the query again. The disk must live as long as the
    // backend goes on measuring with it.
    DiskUsageQuery query()
    {
        return [this](const std::string& path) {
            paths.push_back(path);
            DiskUsage u;
            u.ok = ok;
            // A failed measurement leaves the size and the percentage at their defaults, as a
            // failing query would, whatever percent says.
            if (ok) {
                u.total = 1ull << 40;
                u.usedPercent = percent;
            }
            return u;
        };
    }
};

// The process-wide backend measuring the fake disk, initialised from the settings.
SystemBackend& initialisedWith(FakeDisk& disk)
{
    SystemBackend& b = SystemBackend::instance();
    // Installed before init(), so that from then on the backend measures the fake disk and not the
    // real one.
    b.setDiskUsageQuery(disk.query());
    b.init();
    return b;
}

TEST(DiskMonitor, ChecksAgainstTheThreshold)
{
    struct Case {
        const char* settings;
        int threshold;
    };
    // Without a setting the threshold is 80. A fraction is cut off and not rounded, so 85.9 gives
    // 85, and 100 is accepted as it stands.
    const Case cases[] = {
        {"{}", 80},
        {R"({"data_vis": {"recording": {"disk_space_monitor_thresh": 85.9}}})", 85},
        {R"({"data_vis": {"recording": {"disk_space_monitor_thresh": 100}}})", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        // The first part runs one point above the threshold, 81 for a threshold of 80. It makes
        // three checks: the settings check, the recording check, and the recording check again
        // after the operator opted out. Opting out silences the dialog signal, which stays at 1,
        // but not the event log, which therefore has 3 lines. The loop then moves to 80 and 79,
        // where the count must stay at 3, since a usage equal to the threshold is not above it.
        BACKEND_ISOLATED({
            ProcessHome home;
            writeSettings(c.settings);
            LogCapture log("GUIBackend");
            FakeDisk disk;
            SystemBackend& b = initialisedWith(disk);
            auto* config = ConfigSingleton<VantrelConfig>::instance();
            EXPECT_EQ(b.getDiskThreshInt(), c.threshold);
            EXPECT_EQ(b.getDiskUsageInt(), 0);
            QSignalSpy settingsUsage(&b, &SystemBackend::settingsDiskUsage);
            QSignalSpy recordingWarning(&b, &SystemBackend::showRecordingDiskUsageError);

            // Above: warned on every check, the settings page gets the figure.
            disk.percent = c.threshold + 1;
            b.checkSettingsDiskUsage();
            const QString warning = QStringLiteral("Disk usage %1% above treshold of %2%").arg(c.threshold + 1).arg(c.threshold);
            EXPECT_EQ(eventLogMessages(b), QStringList{warning});
            ASSERT_EQ(settingsUsage.count(), 1);
            EXPECT_EQ(settingsUsage.at(0).at(0).toInt(), c.threshold + 1);
            EXPECT_EQ(b.getDiskUsageInt(), c.threshold + 1);
            b.checkRecordingDiskUsage();
            EXPECT_EQ(recordingWarning.count(), 1);
            b.acceptRecordingDiskUsageDialog(true);
            b.acceptStartupDiskUsageDialog(true);
            b.checkRecordingDiskUsage();
            EXPECT_EQ(recordingWarning.count(), 1);
            EXPECT_EQ(log.count("Not showing recording disk usage error"), 1);

            EXPECT_EQ(eventLogMessages(b).size(), 3); // one warning per check
            // Equal and below: no warning, the opt-outs are undone.
            for (int usage : {c.threshold, c.threshold - 1}) {
                // Both opt-outs are set again in each pass; otherwise the second one would find
                // them already undone by the first and prove nothing.
                config->setDiskSpaceMonitorOnStartEnable(false);
                config->setDiskSpaceMonitorOnRecordingEnable(false);
                // The exact comparison below needs a log that holds the lines of this one check.
                log.clear();
                disk.percent = usage;
                // The startup check undoes the opt-out for recordings as well as its own.
                b.checkStartupDiskUsage();
                EXPECT_EQ(eventLogMessages(b).size(), 3) << usage;
                EXPECT_EQ(config->getDiskSpaceMonitorOnStartEnable(), std::optional<bool>(true));
                EXPECT_EQ(config->getDiskSpaceMonitorOnRecordingEnable(), std::optional<bool>(true));
                // The device library's thread may log for the first time meanwhile;
                // the line its logger's creation gives is not this check's.
                std::vector<std::string> texts = log.texts();
                std::erase_if(texts, [](const std::string& t) { return t.starts_with("Creating logger for component "); });
                // The whole list is compared, so the order of the lines matters too. The fake
                // disk's 2^40 bytes are 1024 GiB, and used and available read 0G because the fake
                // never sets them.
                EXPECT_EQ(texts,
                    (std::vector<std::string>{"Check startup disk usage", "Disk space utilization for " + disk.paths.back(),
                        "Size\tUsed\tAvail\tUse%", "1024G\t0G\t0G\t" + std::to_string(usage) + "%",
                        "Clearing disk space monitor on start disable",
                        "Clearing disk space monitor on recording disable"}));
            }
            EXPECT_FALSE(b.getShowStartupDiskUsageError());
            // The monitor always measures the recordings folder.
            for (const std::string& path : disk.paths)
                EXPECT_EQ(path, SystemBackend::defaultRecordingsDir().path());
        });
    }
}

// The startup warning is a flag with a change signal, unlike the recording warning, which is a
// signal for each check. Two checks at 95 percent raise the flag once, so the signal comes once.
// Passing true to an accept method means "do not show again" and stores false under the matching
// key, while passing false stores true. Accepting does not lower the flag, so the signal count is
// still 1 at the end.
TEST(DiskMonitor, StartupWarningRisesOnceAndDialogs)
{
    // In the last part the fake still has 95 percent set when ok turns false, so the usage of 0
    // comes from the failed measurement and not from an empty disk.
    BACKEND_ISOLATED({
        ProcessHome home;
        LogCapture log("GUIBackend");
        FakeDisk disk;
        SystemBackend& b = initialisedWith(disk);
        auto* config = ConfigSingleton<VantrelConfig>::instance();
        QSignalSpy shown(&b, &SystemBackend::showStartupDiskUsageErrorChanged);
        disk.percent = 95;
        // No stored key counts as enabled.
        EXPECT_FALSE(config->getDiskSpaceMonitorOnStartEnable().has_value());
        b.checkStartupDiskUsage();
        b.checkStartupDiskUsage();
        EXPECT_TRUE(b.getShowStartupDiskUsageError());
        EXPECT_EQ(shown.count(), 1);
        EXPECT_EQ(log.count("Showing startup disk usage error"), 1);
        b.acceptStartupDiskUsageDialog(true);
        EXPECT_EQ(log.count("Do not show startup disk usage error again"), 1);
        EXPECT_EQ(config->getDiskSpaceMonitorOnStartEnable(), std::optional<bool>(false));
        EXPECT_TRUE(b.getShowStartupDiskUsageError()); // left as it was
        b.checkStartupDiskUsage();
        EXPECT_EQ(log.count("Not showing startup disk usage error"), 1);
        b.acceptStartupDiskUsageDialog(false);
        EXPECT_EQ(config->getDiskSpaceMonitorOnStartEnable(), std::optional<bool>(true));
        b.acceptRecordingDiskUsageDialog(true);
        EXPECT_EQ(config->getDiskSpaceMonitorOnRecordingEnable(), std::optional<bool>(false));
        EXPECT_EQ(log.count("Do not show recording disk usage error again"), 1);
        b.acceptRecordingDiskUsageDialog(false);
        EXPECT_EQ(config->getDiskSpaceMonitorOnRecordingEnable(), std::optional<bool>(true));
        EXPECT_EQ(shown.count(), 1); // never falls

        // A failed measurement reads as 0: no warning, nothing logged of the table.
        disk.ok = false;
        log.clear();
        b.checkSettingsDiskUsage();
        EXPECT_EQ(b.getDiskUsageInt(), 0);
        EXPECT_EQ(log.countContaining("Disk space utilization"), 0);
    });
}

// Sizes in the log table are whole GiB, with halves rounded up. The three sizes here all end in a
// half, so cutting off the fraction would give 2G, 0G and 1G, and rounding halves to even would
// give 2G, 0G and 2G.
TEST(DiskMonitor, LogTableRoundsHalvesAway)
{
    BACKEND_ISOLATED({
        ProcessHome home;
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        const uint64_t gib = 1ull << 30;
        b.setDiskUsageQuery([gib](const std::string&) {
            // The fields are total, available and used, while the table prints size, used and
            // available. So 2.5, 1.5 and 0.5 GiB come out as 3G, 1G and 2G, with the last two
            // swapped.
            return DiskUsage{true, 5 * gib / 2, 3 * gib / 2, gib / 2, 25, ""};
        });
        b.init();
        b.checkSettingsDiskUsage();
        EXPECT_EQ(log.count("3G\t1G\t2G\t25%"), 1);
    });
}

TEST(DiskMonitor, BlockedRecordingsFolderIsLoggedNotThrown)
{
    // Two ways in which the folder cannot be created: its path is itself a plain file, or it lies
    // below one.
    for (const char* blocker : {"/file", "/file/below"}) {
        SCOPED_TRACE(blocker);
        // The check logs the problem and still measures, so the usage of 10 arrives. A single
        // measured path shows that init() takes no measurement of its own. The comparison of
        // rfind(blocked, 0) with 0 tests whether the measured path starts with the configured one,
        // which leaves room for something appended to it.
        BACKEND_ISOLATED({
            ProcessHome home;
            const std::string blocked = home.dir.path().toStdString() + blocker;
            QFile(home.dir.path() + "/file").open(QIODevice::WriteOnly);
            writeSettings(R"({"data_vis": {"recording": {"recording_dir": ")" + blocked + R"("}}})");
            LogCapture log("GUIBackend");
            FakeDisk disk;
            SystemBackend& b = initialisedWith(disk);
            disk.percent = 10;
            EXPECT_NO_THROW(b.checkSettingsDiskUsage());
            EXPECT_EQ(log.countContaining("Recordings folder unavailable"), 1);
            ASSERT_EQ(disk.paths.size(), 1u);
            EXPECT_EQ(disk.paths[0].rfind(blocked, 0), 0u) << disk.paths[0];
            EXPECT_EQ(b.getDiskUsageInt(), 10);
        });
    }
}

} // namespace
