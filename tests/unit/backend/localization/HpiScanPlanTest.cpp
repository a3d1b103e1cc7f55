// HPI settings verdicts, BIDS arguments and labels, file names and disk verdicts.
#include "app/HpiConfig.h"
#include "backend/localization/internal/HpiScanPlan.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

// The amplitude is the same for every coil, so the tests vary just the frequency, the duration and
// the enabled flag.
HpiConfigEntry plannedCoil(double hz, uint32_t ms, bool enabled = true)
{
    HpiConfigEntry e;
    e.frequency = hz;
    e.amplitude = 1.0;
    e.duration = ms;
    e.enabled = enabled;
    return e;
}

// The settings start with one default plannedCoil entry; these tests bring their own.
void removeDefaultCoil(HpiConfig& config)
{
    // Entry 0 is removed until the list is empty, because a removal shortens the list and an index
    // counting up would skip entries.
    while (!config.hpiConfigList().isEmpty())
        config.hpiRemoveConfig(0);
}

TEST(HpiScanPlan, DurationAndEstimate)
{
    HpiConfig config;
    removeDefaultCoil(config);
    config.hpiAppendConfig(plannedCoil(20, 1000));
    config.addHpiPositions({1, 2, 3}, {});
    // Placements start out disabled and have to be switched on one by one before they count.
    for (int i = 0; i < 3; ++i)
        config.hpiPositionSetEnabled(i, true);
    // One coil of 1000 ms at three enabled placements makes 3 s of scanning, for which the
    // estimate is 6 s.
    EXPECT_EQ(config.scanDurationSeconds(), 3u);
    EXPECT_EQ(sensors::hpiEstimateSeconds(config.scanDurationSeconds()), 6u);
}

TEST(HpiScanPlan, ConfiguredIgnoresValidityAllowedDoesNot)
{
    HpiConfig config;
    removeDefaultCoil(config);
    config.hpiAppendConfig(plannedCoil(70, 1000));
    config.addHpiPositions({1}, {});
    EXPECT_FALSE(sensors::hpiConfigured(config)); // no placement enabled
    config.hpiPositionSetEnabled(0, true);
    EXPECT_TRUE(sensors::hpiConfigured(config));
    EXPECT_FALSE(sensors::hpiAllowed(config)); // 70 Hz is not a valid plannedCoil
    // One valid coil is enough for a scan to be allowed, even beside the invalid 70 Hz one. The
    // new coil is added disabled, so the verdict looks at its frequency and not at its enabled
    // flag.
    config.hpiAppendConfig(plannedCoil(20, 1000, false));
    EXPECT_TRUE(sensors::hpiAllowed(config));
}

TEST(HpiScanPlan, BidsArguments)
{
    // Keys left out of the map get defaults: a run number padded to 2 digits and an empty session.
    const auto defaults = sensors::bidsHpiRequestFrom({{"datasetRoot", "/s"}, {"subject", "01"}, {"study", "S"}});
    EXPECT_EQ(defaults.runPadWidth, 2);
    EXPECT_EQ(defaults.datasetRoot, "/s");
    EXPECT_EQ(defaults.session, "");
    EXPECT_EQ(sensors::bidsHpiRequestFrom({{"runPadWidth", 3}}).runPadWidth, 3);
}

TEST(HpiScanPlan, BidsLabels)
{
    // The lambda sets just the two labels under test; the remaining fields keep their defaults.
    auto request = [](QString subject, QString session) {
        sensors::BidsHpiRequest r;
        r.subject = std::move(subject);
        r.session = std::move(session);
        return r;
    };
    EXPECT_TRUE(sensors::hasValidBidsLabels(request("01", "")));
    EXPECT_TRUE(sensors::hasValidBidsLabels(request("Ab9", "pre1")));
    // The subject is required while the session may be empty, as the first accepted request shows.
    // Path parts, hyphens, underscores, spaces and letters outside ASCII are refused. Each request
    // has one bad label, so a failure points to the rule that broke.
    for (const auto& bad : {request("", ""), request("../x", ""), request("a-b", ""), request("a_b", "1"),
             request("01", "../../etc"), request("01", "a b"), request("caf\u00e9", "")})
        EXPECT_FALSE(sensors::hasValidBidsLabels(bad)) << bad.subject.toStdString() << "/" << bad.session.toStdString();
}

TEST(HpiScanPlan, FileName)
{
    // The name starts with year, month and day, then hours, minutes and seconds, each padded to a
    // fixed width, so names sort by time.
    EXPECT_EQ(sensors::hpiScanFileName(QDateTime(QDate(2024, 3, 15), QTime(14, 25, 30))), "20240315_142530_hpi");
}

TEST(HpiScanPlan, DiskVerdicts)
{
    DiskUsage usage;
    usage.ok = true;
    usage.total = 1000;
    usage.available = 600;
    // The result tests false when there is room and otherwise holds the message for the operator.
    // With 600 bytes available, a need of 600 passes and 601 does not.
    EXPECT_FALSE(sensors::hpiDiskShortage("/r", 600, usage)); // equal is enough
    EXPECT_EQ(sensors::hpiDiskShortage("/r", 601, usage),
        QStringLiteral("Not enough disk space to start HPI recording; need: 601 avail: 600"));
    DiskUsage failed;
    failed.errorText = "No such file or directory";
    // A failed query is reported with its path and its own error text, not as a shortage, even for
    // a need of 1 byte.
    EXPECT_EQ(sensors::hpiDiskShortage("/r", 1, failed), QStringLiteral("DiskUsage: /r Errno: No such file or directory"));
}

TEST(DiskUsageQuery, RealAndFailingPaths)
{
    // The figures of a real disk vary from machine to machine, so the checks are limited to what
    // holds for any of them.
    const DiskUsage home = queryDiskUsageOf(QDir::homePath().toStdString());
    EXPECT_TRUE(home.ok);
    EXPECT_GT(home.total, 0u);
    EXPECT_LE(home.available, home.total);
    EXPECT_GE(home.usedPercent, 0.0);
    EXPECT_LE(home.usedPercent, 100.0);
    const DiskUsage missing = queryDiskUsageOf("/nonexistent/path/for/sure");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.total, 0u);
    EXPECT_FALSE(missing.errorText.empty());
}

} // namespace
