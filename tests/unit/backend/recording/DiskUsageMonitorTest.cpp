// The disk monitor's warning of a recording start on its own: held over the
// start's check, shown once only when the recording runs, dropped otherwise.

#include "backend/BackendTestSupport.h"

#include "backend/recording/DiskUsageMonitor.h"

#include <QSignalSpy>

#include <string>

namespace {

using namespace backend_test;

TEST(DiskUsageMonitor, AStartsWarningWaitsForTheRecordingToRun)
{
    struct Case {
        const char* what;
        double usedPercent;
        bool started;
        int warnings;
    };
    const Case cases[] = {
        {"above, started", 91, true, 1},
        {"above, refused or failed", 91, false, 0},
        {"at the threshold, started", 80, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BACKEND_ISOLATED({
            ProcessHome home;
            EventLogModel eventLog;
            DiskUsageMonitor monitor(eventLog, [&](const std::string&) {
                DiskUsage usage;
                usage.ok = true;
                usage.usedPercent = c.usedPercent;
                return usage;
            });
            monitor.setThresholdPercent(80);
            QSignalSpy warning(&monitor, &DiskUsageMonitor::recordingWarning);

            monitor.checkRecordingStart();
            EXPECT_EQ(warning.count(), 0) << "held over the start";
            monitor.releaseStartWarning(c.started);
            EXPECT_EQ(warning.count(), c.warnings);
            monitor.releaseStartWarning(true);
            EXPECT_EQ(warning.count(), c.warnings) << "released once";

            // The hold ends with the start's check: a later check warns at once.
            monitor.checkRecording();
            EXPECT_EQ(warning.count(), c.warnings + (c.usedPercent > 80 ? 1 : 0));
        });
    }
}

} // namespace
