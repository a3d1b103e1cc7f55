// Indicator colours, failure lines, counts, the system sensor status rule and
// the operation guards.
#include "backend/sensors/OperationGuards.h"
#include "backend/sensors/internal/SensorStatusRules.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using sensors::SensorStatusTally;
using S = SystemSensorStatusClass;
using BlinkClass = BlinkStatusClass;

// The row's status is streamed into both checks, so a failure names the status and not just two
// colours.
TEST(SensorIndicator, ColourAndBlinkPerStatus)
{
    struct Row {
        int status;
        const char* color;
        BlinkStatus blink;
    };
    // Colour alone does not identify a status: 2 and 3 are both green, 4 and 5 both blue, and the
    // slow blink marks the lower of each pair. 0 and 6 share red without a blink. 7 and -1 lie
    // just outside 0 to 6 and must fall back to "disabled" at either end.
    const Row rows[] = {{0, "red", BlinkClass::BlinkOff}, {1, "orange", BlinkClass::BlinkOff}, {2, "green", BlinkClass::BlinkSlow},
        {3, "green", BlinkClass::BlinkOff}, {4, "blue", BlinkClass::BlinkSlow}, {5, "blue", BlinkClass::BlinkOff}, {6, "red", BlinkClass::BlinkOff},
        {7, "disabled", BlinkClass::BlinkOff}, {-1, "disabled", BlinkClass::BlinkOff}};
    for (const Row& row : rows) {
        const auto indicator = sensors::indicatorForStatus(row.status);
        EXPECT_EQ(indicator.color, row.color) << row.status;
        EXPECT_EQ(indicator.blink, row.blink) << row.status;
    }
}

TEST(SensorFailureLine, PerTransition)
{
    struct Row {
        int from;
        int to;
        bool modeChange;
        // nullopt means that the transition gives no line at all, which is not the same as an
        // empty line.
        std::optional<QString> line;
    };
    // Reaching 6 gives the failure line with or without a mode change, and so does 4 to 3 with its
    // initialization text. Only 5 to 3 depends on the flag: out of range normally, silent when the
    // mode change explains it. 2 to 3 ends in the same status as 4 to 3 but gives nothing, so the
    // starting status matters too.
    const Row rows[] = {
        {5, 6, false, "Sensor 5 failure, code 0x0000001f"},
        {1, 6, true, "Sensor 5 failure, code 0x0000001f"},
        {4, 3, false, "Sensor 5 initialization failure"},
        {4, 3, true, "Sensor 5 initialization failure"},
        {5, 3, false, "Sensor 5 field out of range"},
        {5, 3, true, std::nullopt},
        {3, 4, false, std::nullopt},
        {2, 3, false, std::nullopt},
        {5, 1, false, std::nullopt},
    };
    // Sensor 5 and code 31 are the same for each row; 31 is 0x1f, padded to eight hex digits in
    // the text. Rows that do not end in 6 leave the code out.
    for (const Row& row : rows)
        EXPECT_EQ(sensors::sensorFailureLine(5, row.from, row.to, 31, row.modeChange), row.line)
            << row.from << "->" << row.to;
}

// Builds the tally through count(), so the system status rule below is checked on counts made the
// real way. An empty list gives a tally that has counted nothing.
SensorStatusTally tally(std::initializer_list<int> statuses)
{
    SensorStatusTally t;
    for (int s : statuses)
        t.count(s);
    return t;
}

TEST(SensorStatusTally, CountsStartedReadyAndErrorsButNotNone)
{
    // Statuses 0 to 6 appear once each, with 5 and 6 given a second time, which makes ready and
    // errors 2. The total takes in all nine, status 0 included.
    const auto t = tally({0, 1, 2, 3, 4, 5, 5, 6, 6});
    EXPECT_EQ(t.total, 9);
    EXPECT_EQ(t.started, 4);
    EXPECT_EQ(t.ready, 2);
    EXPECT_EQ(t.errors, 2); // status 0 is red but no error
}

TEST(SystemSensorStatusRule, FirstRuleThatApplies)
{
    // Passed as the current status, which the rule hands back when none of its cases applies.
    const auto off = S::SystemSensorStatusOff;
    struct Row {
        std::initializer_list<int> statuses;
        bool localizing;
        SystemSensorStatus expected;
    };
    // Each row mixes in statuses that a later rule would pick, so the order is tested too.
    // Localizing wins even with no sensors; then 4 beats 2 and 5, 2 beats 5, 5 beats 3 and 1, and
    // 3 beats 1 and 6.
    const Row rows[] = {
        {{5, 4, 2}, true, S::SystemSensorStatusLocalizing},
        {{}, true, S::SystemSensorStatusLocalizing},
        {{4, 2, 5}, false, S::SystemSensorStatusFieldCompensating},
        {{2, 5, 5}, false, S::SystemSensorStatusStarting},
        {{5, 3, 1}, false, S::SystemSensorStatusReady},
        {{3, 1, 6}, false, S::SystemSensorStatusStarted},
        {{1, 0}, false, S::SystemSensorStatusOff},
        {{}, false, S::SystemSensorStatusNoSensors},
        {{0, 6}, false, off}, // unchanged
        {{6}, false, off},
    };
    for (const Row& row : rows)
        EXPECT_EQ(sensors::systemSensorStatusFor(tally(row.statuses), row.localizing, off), row.expected);
    // The same {0, 6} with Ready as the current status gives Ready, so the Off in the table was
    // the old status kept and not a result of its own.
    EXPECT_EQ(sensors::systemSensorStatusFor(tally({0, 6}), false, S::SystemSensorStatusReady),
        S::SystemSensorStatusReady);
}

// Every combination of what runs, against both guards, with the texts written
// out: one reason at most, the first of localisation, recording and LSL streaming.
TEST(OperationGuards, OneReasonInOrderOfPrecedence)
{
    struct Row {
        bool localizing, recording, lslStreaming;
        const char* busy;      // the reason busyRefusal gives, or none
        const char* streaming; // the reason streamingRefusal gives, or none
    };
    // Three flags give eight rows. Localizing and recording never fill the last column: only LSL
    // streaming blocks the streaming operations.
    const Row rows[] = {
        {false, false, false, nullptr, nullptr},
        {true, false, false, "localization", nullptr},
        {false, true, false, "active recording", nullptr},
        {false, false, true, "lsl streaming", "lsl streaming"},
        {true, true, false, "localization", nullptr},
        {true, false, true, "localization", "lsl streaming"},
        {false, true, true, "active recording", "lsl streaming"},
        {true, true, true, "localization", "lsl streaming"},
    };
    const char* busyOps[] = {"stop sensors", "localize sensors", "toggle analog input", "toggle analog output",
        "toggle digital input", "toggle HPI", "enable/disable stream"};
    const char* streamingOps[] = {"restart sensors", "initialize sensors"};
    for (const Row& row : rows) {
        const sensors::BusyState state{row.localizing, row.recording, row.lslStreaming};
        // The tag shows the three flags as digits, for example "101" for localizing while
        // streaming.
        const std::string tag = std::to_string(row.localizing) + std::to_string(row.recording)
            + std::to_string(row.lslStreaming);
        for (const char* op : busyOps) {
            const auto refusal = sensors::busyRefusal(op, state);
            if (row.busy)
                EXPECT_EQ(refusal, QStringLiteral("Unable to ") + op + QStringLiteral(" during ") + row.busy) << tag;
            else
                EXPECT_FALSE(refusal) << op << tag;
        }
        for (const char* op : streamingOps) {
            const auto refusal = sensors::streamingRefusal(op, state);
            if (row.streaming)
                EXPECT_EQ(refusal, QStringLiteral("Unable to ") + op + QStringLiteral(" during ") + row.streaming)
                    << tag;
            else
                EXPECT_FALSE(refusal) << op << tag;
        }
    }
    // Whole sentences as literals, so a mistake in the way the loop joins its pieces cannot hide
    // here.
    EXPECT_EQ(sensors::busyRefusal("stop sensors", {false, true, true}),
        QStringLiteral("Unable to stop sensors during active recording"));
    EXPECT_EQ(sensors::streamingRefusal("restart sensors", {true, true, true}),
        QStringLiteral("Unable to restart sensors during lsl streaming"));
}

} // namespace
