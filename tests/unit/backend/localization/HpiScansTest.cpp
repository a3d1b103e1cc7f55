// HPI scans apart from the device: whether a scan is allowed follows the
// settings before anyone else hears of them, and a scan with no connected
// system starts nothing.
#include "backend/DeviceSession.h"
#include "backend/localization/HpiScans.h"
#include "backend/sensors/GuiMetadata.h"
#include "backend/studies/StudyManager.h"
#include "models/EventLogModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Amplitude and duration are fixed, so the frequency alone decides whether a coil is valid.
HpiConfigEntry coil(double hz, bool enabled = true)
{
    HpiConfigEntry e;
    e.frequency = hz;
    e.amplitude = 1.0;
    e.duration = 1000;
    e.enabled = enabled;
    return e;
}

struct NoMetadata final : sensors::GuiMetadata {
    std::string guiMetadataJson() const override { return "{}"; }
};

// Members are built in the order they are declared, whatever the initialiser list says. The scans
// come last because they are handed all the others, and so they are also destroyed first. The
// event log likewise has to precede the session that takes it.
struct Fixture {
    Fixture()
        : hpi(session, eventLog, studies, disk, positions, metadata)
    {
        QObject::connect(&hpi, &HpiScans::scanClockStarted, [this](int seconds) { clockStarts.push_back(seconds); });
        QObject::connect(&hpi, &HpiScans::scanClockStopped, [this] { ++clockStops; });
    }
    EventLogModel eventLog;
    DeviceSession session{eventLog};
    StudyManager studies;
    // A disk of 1 TiB, half of it available, so a lack of space cannot be the reason why a scan
    // does not start.
    DiskUsageQuery disk = [](const std::string&) { return DiskUsage{true, 1ull << 40, 1ull << 39, 1ull << 39, 50, ""}; };
    Vantrel::LocalizedSensorMap positions;
    NoMetadata metadata;
    std::vector<int> clockStarts;
    int clockStops = 0;
    HpiScans hpi;
};

} // namespace

TEST(HpiScans, AllowedIsSettledWhenListenersHearOfTheSettings)
{
    Fixture f;
    HpiConfig& config = f.hpi.config();
    std::vector<std::pair<bool, bool>> heard; // configured, allowed, as a listener saw them
    // Both values are read inside the signal. If the verdict were updated after the signal, the
    // pair would hold the old value of allowed() and the checks below would fail.
    QObject::connect(&f.hpi, &HpiScans::configuredChanged,
        [&] { heard.emplace_back(f.hpi.configured(), f.hpi.allowed()); });
    QSignalSpy allowedChanges(&f.hpi, &HpiScans::allowedChanged);

    // The default coil goes after the listeners are connected, so these steps may be heard too;
    // the checks therefore look at the last entry and not at the number of them.
    while (!config.hpiConfigList().isEmpty())
        config.hpiRemoveConfig(0);
    config.hpiAppendConfig(coil(70)); // not a valid coil frequency
    config.addHpiPositions({1}, {});
    config.hpiPositionSetEnabled(0, true);
    // Stops the test here if nothing was heard, since back() on an empty vector is undefined.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), std::make_pair(true, false)) << "configured, but no valid coil";
    config.hpiAppendConfig(coil(20));
    EXPECT_EQ(heard.back(), std::make_pair(true, true));
    // Counted from the start of the test: the steps before the 20 Hz coil did not change the
    // verdict, and adding it changed it once.
    EXPECT_EQ(allowedChanges.count(), 1);
    // Index 1 is the 20 Hz coil, added after the 70 Hz one, so the invalid coil is left alone
    // again.
    config.hpiRemoveConfig(1);
    EXPECT_EQ(heard.back(), std::make_pair(true, false));
    EXPECT_EQ(allowedChanges.count(), 2);
}

TEST(HpiScans, WithoutASystemAScanStartsNothing)
{
    Fixture f;
    QSignalSpy active(&f.hpi, &HpiScans::activeChanged);
    f.hpi.performHpiScan(QDir::tempPath(), QStringLiteral("sub"), QStringLiteral("proj"));
    f.hpi.performBidsHpiScan({{"datasetRoot", QDir::tempPath()}, {"subject", "01"}, {"study", "S"}});
    // The ready notice is given without a scan under way, and it must not start the clock either.
    f.hpi.onHpiScanReady();
    EXPECT_TRUE(f.clockStarts.empty());
    EXPECT_EQ(f.clockStops, 0);
    EXPECT_EQ(active.count(), 0);
    EXPECT_EQ(f.eventLog.rowCount(), 0);
}

TEST(HpiScans, ResultStandsUntilWithdrawnOrAccepted)
{
    Fixture f;
    QSignalSpy valid(&f.hpi, &HpiScans::validChanged);
    QSignalSpy results(&f.hpi, &HpiScans::resultsComplete);
    // The scan failed and brought an empty message, which reaches the listeners as "N/A".
    f.hpi.onHpiScanComplete(QStringLiteral("scan.fif"), false, QString());
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.at(0).value(1).toString(), "N/A") << "a failure always says something";
    EXPECT_FALSE(f.hpi.valid());
    EXPECT_EQ(valid.count(), 0);
    // Accepting makes the result valid although the scan failed; this is the first change of the
    // flag.
    f.hpi.acceptResults();
    EXPECT_TRUE(f.hpi.valid());
    f.hpi.setValid(false); // no system to withdraw it from: only the flag
    // Repeating the same value raises no signal, so the count below is 2: one rise and one fall.
    f.hpi.setValid(false);
    EXPECT_FALSE(f.hpi.valid());
    EXPECT_EQ(valid.count(), 2);
    const QStringList lines = [&] {
        QStringList out;
        for (int row = 0; row < f.eventLog.rowCount(); ++row)
            out.append(f.eventLog.data(f.eventLog.index(row), EventLogModel::MessageRole).toString());
        return out;
    }();
    // Withdrawing the result leaves no line in the event log; the failure and its acceptance do.
    EXPECT_EQ(lines, (QStringList{"HPI result: FAIL file: scan.fif", "Operator accepted failed HPI scan results"}));
}
