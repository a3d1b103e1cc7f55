// Axis-mode list, index and descriptions, the following of the sensors'
// reported modes, and the metadata text.
#include "backend/sensors/SensorModes.h"

#include <gtest/gtest.h>

namespace {

// Checks the path from sensor reports to the mode shown: surveyAxisModes condenses a sensor map
// into one survey, and decideAxisMode weighs that against the current mode, a change in progress
// and whether the sensors have settled. The name, index, description and metadata helpers turn the
// resulting mode number into what is displayed. The functions are called with plain values, so the
// tables below spell out the whole input of each case.
TEST(SensorModes, ListAndIndex)
{
    EXPECT_EQ(sensors::sensorModeNames(false), QStringList{"Rad"});
    EXPECT_EQ(sensors::sensorModeNames(true), (QStringList{"Rad", "Rad/Tang", "Rad/Tang+1"}));
    // With three names listed, the index is the mode minus one, so mode 0 gives -1, no entry. With
    // the single-name list, each mode tried gives 0.
    EXPECT_EQ(sensors::sensorModeIndex(2, true), 1);
    EXPECT_EQ(sensors::sensorModeIndex(0, true), -1);
    EXPECT_EQ(sensors::sensorModeIndex(0, false), 0);
    EXPECT_EQ(sensors::sensorModeIndex(2, false), 0);
    EXPECT_EQ(sensors::sensorModeIndex(1, false), 0);
}

TEST(SensorModes, Descriptions)
{
    EXPECT_EQ(sensors::sensorModeDescription("Rad/Tang+1"), "Radial + Tangential [2 + 1 Axis]");
    EXPECT_EQ(sensors::sensorModeDescription("Rad"), "Radial [Single Axis]");
    // Lookup needs the exact list name: "Radial" yields an empty description, and "rad" in lower
    // case yields no number.
    EXPECT_EQ(sensors::sensorModeDescription("Radial"), "");
    EXPECT_EQ(sensors::sensorModeNumber("Rad/Tang"), 2);
    EXPECT_FALSE(sensors::sensorModeNumber("rad"));
}

TEST(SensorModes, MetadataText)
{
    // Without the tri-axis permission, mode 2 is not described as "Rad/Tang"; the text is the
    // [Cross] one.
    EXPECT_EQ(sensors::guiMetadataJson(false, 2, false, "0.12.18"),
        R"({"axis_mode":"Radial [Cross]","version":"0.12.18"})");
    EXPECT_EQ(sensors::guiMetadataJson(true, 1, true, "0.12.18"),
        R"({"axis_mode":"Radial [Single Axis][DIFF]","version":"0.12.18"})");
    EXPECT_EQ(sensors::guiMetadataJson(true, 0, true, "0.12.18"), R"({"axis_mode":"unknown","version":"0.12.18"})");
    EXPECT_EQ(sensors::guiMetadataJson(true, 3, false, "1.2.3"),
        R"({"axis_mode":"Radial + Tangential [2 + 1 Axis]","version":"1.2.3"})");
}

// Keys run from 1 in list order and the map iterates by key, so the first mode in the list is the
// first one surveyed. Only the last sensor gets the operating mode; the others keep the default.
Vantrel::SensorMap sensorsWithModes(std::initializer_list<int> modes, int operatingModeOfLast = 0)
{
    Vantrel::SensorMap map;
    uint32_t n = 1;
    for (int mode : modes) {
        Vantrel::SensorConfigEntry e;
        e.axisMode = mode;
        map[n++] = e;
    }
    // An empty map has no last element, and dereferencing rbegin() on it would be undefined.
    if (!map.empty())
        map.rbegin()->second.operatingMode = operatingModeOfLast;
    return map;
}

TEST(SensorModes, SurveyOfReportedModes)
{
    // Zeros ahead of the first non-zero mode are skipped, so 0, 2, 2 counts as agreement on 2. A
    // zero after it, as in 2, 0, counts as a mix.
    const auto leadingZero = sensors::surveyAxisModes(sensorsWithModes({0, 2, 2}));
    EXPECT_EQ(leadingZero.first, 2);
    EXPECT_TRUE(leadingZero.allSame);
    const auto mixed = sensors::surveyAxisModes(sensorsWithModes({2, 0}));
    EXPECT_EQ(mixed.first, 2);
    EXPECT_FALSE(mixed.allSame);
    const auto empty = sensors::surveyAxisModes({});
    EXPECT_EQ(empty.first, 0);
    EXPECT_TRUE(empty.allSame);
    EXPECT_FALSE(empty.differential.has_value());
    EXPECT_EQ(sensors::surveyAxisModes(sensorsWithModes({1, 1}, 9)).differential, true);
    // 12 contains the bit of value 8 yet is not differential, so testing that bit alone would fail
    // here.
    EXPECT_EQ(sensors::surveyAxisModes(sensorsWithModes({1, 1}, 12)).differential, false);
    EXPECT_EQ(sensors::surveyAxisModes(sensorsWithModes({1, 1}, 8)).differential, true);
}

TEST(SensorModes, DecisionFollowsTheSettledRule)
{
    struct Row {
        const char* name;
        sensors::AxisModeSurvey survey;
        int current;
        bool inProgress;
        bool settled;
        sensors::AxisModeDecision expected;
    };
    auto d = [](int mode, bool changed, bool completed, bool mixed) {
        sensors::AxisModeDecision r;
        r.mode = mode;
        r.modeChanged = changed;
        r.completed = completed;
        r.mixedCancelled = mixed;
        return r;
    };
    // Columns after the survey are the current mode, change in progress and settled. An agreed
    // mode is adopted even before settling, but completes a change only once settled. A settled
    // mix drops mode 2 to 0 and cancels the change; an unsettled mix leaves everything as it was.
    const Row rows[] = {
        {"adopt and complete", {2, true, {}}, 0, true, true, d(2, true, true, false)},
        {"adopt, not settled", {2, true, {}}, 0, true, false, d(2, true, false, false)},
        {"same mode, nothing in progress", {2, true, {}}, 2, false, true, d(2, false, false, false)},
        {"mixed settled", {2, false, {}}, 2, true, true, d(0, true, false, true)},
        {"mixed settled at 0", {2, false, {}}, 0, false, true, d(0, false, false, false)},
        {"mixed not settled", {2, false, {}}, 2, true, false, d(2, false, false, false)},
    };
    for (const Row& row : rows) {
        const auto got = sensors::decideAxisMode(row.survey, row.current, row.inProgress, row.settled);
        EXPECT_EQ(got.mode, row.expected.mode) << row.name;
        EXPECT_EQ(got.modeChanged, row.expected.modeChanged) << row.name;
        EXPECT_EQ(got.completed, row.expected.completed) << row.name;
        EXPECT_EQ(got.mixedCancelled, row.expected.mixedCancelled) << row.name;
    }
}

// The operator chose mode 3 with the sensors in mode 2: they restart (none ready, so
// settled) still reporting 2 or a mix before they report 3.
TEST(SensorModes, DecisionAwaitsTheChosenMode)
{
    struct Row {
        const char* name;
        sensors::AxisModeSurvey survey;
        bool inProgress;
        bool settled;
        int awaited;
        int mode;
        bool changed;
        bool completed;
        bool mixed;
    };
    // With a change in progress and 3 awaited, a report of 2 or a mix neither moves the mode nor
    // cancels, even when settled. The awaited value counts only during a change: with none in
    // progress, 2 replaces 3 without completing anything. Awaiting 0 means no particular mode, so
    // the settled 2 is adopted and completes the change.
    const Row rows[] = {
        {"old mode while restarting", {2, true, {}}, true, true, 3, 3, false, false, false},
        {"mix while restarting", {2, false, {}}, true, true, 3, 3, false, false, false},
        {"chosen mode, settled", {3, true, {}}, true, true, 3, 3, false, true, false},
        {"chosen mode, not settled", {3, true, {}}, true, false, 3, 3, false, false, false},
        {"nothing in progress follows the sensors", {2, true, {}}, false, true, 3, 2, true, false, false},
        {"no pick awaited adopts the old mode", {2, true, {}}, true, true, 0, 2, true, true, false},
    };
    for (const Row& row : rows) {
        // The current mode is fixed at 3 because the pick is already shown while the sensors still
        // report the old mode.
        const auto got = sensors::decideAxisMode(row.survey, 3, row.inProgress, row.settled, row.awaited);
        EXPECT_EQ(got.mode, row.mode) << row.name;
        EXPECT_EQ(got.modeChanged, row.changed) << row.name;
        EXPECT_EQ(got.completed, row.completed) << row.name;
        EXPECT_EQ(got.mixedCancelled, row.mixed) << row.name;
    }
}

} // namespace
