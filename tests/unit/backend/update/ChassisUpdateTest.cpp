// The update controller on its own, beside a recording that never runs: what
// it tells the face and when it reads what the session holds.

#include "backend/BackendTestSupport.h"
#include "backend/recording/RecordingState.h"
#include "backend/update/ChassisUpdate.h"

#include <QSignalSpy>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using namespace backend_test;

struct NoRecording final : RecordingState {
    bool active() const override { return false; }
};

// A controller with no open session, connected by name and address; what it
// tells is noted in its fields.
struct UpdateFixture {
    UpdateFixture()
    {
        session.address = QStringLiteral("127.0.0.1");
        session.systemName = QStringLiteral("Lab A");
        QObject::connect(&update, &ChassisUpdate::reconnectShown, [this](bool show) { reconnectShown.push_back(show); });
        QObject::connect(&update, &ChassisUpdate::discoveryDue, [this] { ++discoveries; });
    }

    EventLogModel eventLog;
    DeviceSession session{eventLog};
    NoRecording recording;
    std::vector<bool> reconnectShown;
    int discoveries = 0;
    ChassisUpdate update{session, eventLog, recording};

    QStringList events() const
    {
        QStringList out;
        for (int row = 0; row < eventLog.rowCount(); ++row)
            out.append(eventLog.data(eventLog.index(row), EventLogModel::MessageRole).toString());
        return out;
    }
};

// The restart awaited is the one of the chassis connected when the device
// reported, not of whatever the session names later; a second reboot is
// awaited for the chassis connected at the commit.
TEST(ChassisUpdate, RestartIsAwaitedForTheChassisConnectedAtTheReport)
{
    UpdateFixture f;
    f.update.onUpgradeComplete(true);
    EXPECT_TRUE(f.update.waitingOnRestart());
    f.session.systemName = QStringLiteral("Lab B");
    EXPECT_TRUE(f.update.awaitsRestartOf(QStringLiteral("Lab A")));
    EXPECT_FALSE(f.update.awaitsRestartOf(QStringLiteral("Lab B")));

    f.update.onRestartedChassisListed();
    EXPECT_EQ(Access::updateStep(f.update), ChassisUpdate::kFinalizing);
    EXPECT_EQ(f.update.stepLabel(), QStringLiteral("Finalizing Update"));
    EXPECT_FALSE(f.update.awaitsRestartOf(QStringLiteral("Lab A")));
    f.update.onRestartedChassisConnected(true); // not the second reboot: nothing ends
    EXPECT_EQ(Access::updateStep(f.update), ChassisUpdate::kFinalizing);

    f.update.onUpdateCommitComplete(true);
    EXPECT_TRUE(f.update.awaitsRestartOf(QStringLiteral("Lab B")));
    EXPECT_FALSE(f.update.awaitsRestartOf(QStringLiteral("Lab A")));
    f.update.onRestartedChassisListed();
    f.update.onRestartedChassisConnected(false);
    EXPECT_EQ(Access::updateStep(f.update), ChassisUpdate::kWaitingOnSecondReboot);
    EXPECT_TRUE(f.reconnectShown.empty());

    f.update.onRestartedChassisConnected(true);
    EXPECT_TRUE(f.update.idle());
    EXPECT_EQ(f.reconnectShown, std::vector<bool>{false});
    EXPECT_EQ(f.events().count(QStringLiteral("Update complete")), 1);
}

// Rediscovery runs the backend's discovery once per interval asked for, and
// not once stopped.
TEST(ChassisUpdate, RediscoveryRunsTheBackendsDiscovery)
{
    UpdateFixture f;
    Access::setRediscoveryIntervalMs(f.update, 20);
    f.update.startRediscovery();
    ASSERT_TRUE(waitFor([&] { return f.discoveries == 1; }));
    f.update.startRediscovery();
    f.update.stopRediscovery();
    QTest::qWait(100);
    EXPECT_EQ(f.discoveries, 1);
}

struct LossCase {
    const char* name;
    int step;
    int stepAfter;
    // What the reconnect notice is told; nothing when the update goes on.
    std::optional<bool> reconnect;
    // Whether the countdown still runs; nothing where the loss leaves it to
    // whatever ends the installing system's wait.
    std::optional<bool> countdownAfter;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class ChassisUpdateLoss : public ::testing::TestWithParam<LossCase> {};

// A lost chassis ends an update only while the system installs or flashes; a
// restart, a commit or an error already shown stay as they are.
TEST_P(ChassisUpdateLoss, EndsOnlyAnInstallOrAFlash)
{
    const LossCase c = GetParam();
    UpdateFixture f;
    f.update.setUpdateStep(c.step);
    f.update.startUpdateCountdown(30);
    QSignalSpy label(&f.update, &ChassisUpdate::updateStepLabelChanged);

    f.update.abandonOnChassisLoss();
    EXPECT_EQ(Access::updateStep(f.update), c.stepAfter);
    EXPECT_EQ(label.count(), c.stepAfter == c.step ? 0 : 1);
    if (c.reconnect)
        EXPECT_EQ(f.reconnectShown, std::vector<bool>{*c.reconnect});
    else
        EXPECT_TRUE(f.reconnectShown.empty());
    if (c.countdownAfter)
        EXPECT_EQ(Access::updateCountdownActive(f.update), *c.countdownAfter);
    EXPECT_TRUE(f.events().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ChassisUpdateLoss,
    ::testing::Values(LossCase{"installing", ChassisUpdate::kPerforming, ChassisUpdate::kIdle, false, false},
                      LossCase{"flashing", ChassisUpdate::kFlashing, ChassisUpdate::kIdle, false, false},
                      LossCase{"rebooting", ChassisUpdate::kWaitingOnReboot, ChassisUpdate::kWaitingOnReboot,
                               std::nullopt, true},
                      LossCase{"finalizing", ChassisUpdate::kFinalizing, ChassisUpdate::kFinalizing, std::nullopt,
                               true},
                      LossCase{"second reboot", ChassisUpdate::kWaitingOnSecondReboot,
                               ChassisUpdate::kWaitingOnSecondReboot, std::nullopt, true},
                      LossCase{"error shown", ChassisUpdate::kError, ChassisUpdate::kError, std::nullopt, true}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace
