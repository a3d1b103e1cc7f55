// The axis modes without a device: the operator's pick, and what a new
// configuration or connect does to a pick still awaited.

#include "backend/DeviceSession.h"
#include "backend/sensors/AxisModes.h"
#include "models/EventLogModel.h"

#include <gtest/gtest.h>

namespace {

// Feeds hand-made surveys to follow(), standing in for sensor reports, and reads back the mode
// index and the change state. A pick made with requestMode() stays in progress until a settled
// report matches it, or until awaitDeviceMode() lets the next settled report decide. Modes count
// from 1 and the index from 0, so mode 2 is index 1.
sensors::AxisModeSurvey allInMode(int mode)
{
    sensors::AxisModeSurvey survey;
    survey.first = mode;
    survey.differential = false;
    return survey;
}

struct AxisFixture : ::testing::Test {
    EventLogModel eventLog;
    // Declared in order of dependence: session refers to eventLog and modes to session, so each
    // must be built before, and destroyed after, its user.
    DeviceSession session{eventLog};
    sensors::AxisModes modes{session, "1.2.3"};
    int indexChanges = 0;

    void SetUp() override
    {
        QObject::connect(&modes, &sensors::AxisModes::modeIndexChanged, [this] { ++indexChanges; });
    }
};

TEST_F(AxisFixture, APickIsRefusedWithoutTheTriAxisPermission)
{
    modes.requestMode(QStringLiteral("Rad/Tang"));
    EXPECT_FALSE(modes.changeInProgress());
    EXPECT_EQ(indexChanges, 0);
    EXPECT_EQ(modes.modeIndex(), 0);
}

TEST_F(AxisFixture, APickWaitsForTheSensorsToReportIt)
{
    modes.setAllowTriAxis(true);
    modes.requestMode(QStringLiteral("Rad/Tang"));
    EXPECT_TRUE(modes.changeInProgress());
    modes.follow(allInMode(1), true); // still restarting in the old mode
    EXPECT_TRUE(modes.changeInProgress());
    // The index already shows the pick: reported mode 1 would be index 0, yet it stays at 1.
    EXPECT_EQ(modes.modeIndex(), 1);
    modes.follow(allInMode(2), true);
    EXPECT_FALSE(modes.changeInProgress());
    EXPECT_EQ(modes.modeIndex(), 1);
}

TEST_F(AxisFixture, ANewConfigurationDropsThePickStillAwaited)
{
    modes.setAllowTriAxis(true);
    modes.requestMode(QStringLiteral("Rad/Tang"));
    modes.awaitDeviceMode();
    EXPECT_TRUE(modes.changeInProgress());
    modes.follow(allInMode(3), true); // whatever the sensors now report settles it
    EXPECT_FALSE(modes.changeInProgress());
    EXPECT_EQ(modes.modeIndex(), 2);
}

TEST_F(AxisFixture, TheMetadataTellsTheDifferentialFlagTheRefreshTook)
{
    modes.setAllowTriAxis(true);
    sensors::AxisModeSurvey survey = allInMode(1);
    survey.differential = true;
    modes.takeDifferential(survey);
    modes.follow(survey, true);
    EXPECT_EQ(modes.guiMetadataJson(), sensors::guiMetadataJson(true, 1, true, "1.2.3"));
    // Mode 0 reads "unknown" without a [DIFF] suffix, even with the flag set.
    modes.resetMode();
    EXPECT_EQ(modes.guiMetadataJson(), sensors::guiMetadataJson(true, 0, true, "1.2.3"));
}

} // namespace
