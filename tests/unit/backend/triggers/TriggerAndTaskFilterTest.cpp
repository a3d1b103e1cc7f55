// Trigger states out of sample blocks and the peripheral channel names of
// study tasks.
#include "backend/triggers/TaskChannelFilter.h"
#include "backend/triggers/internal/TriggerExtraction.h"

#include <vantrel/StreamID.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using sensors::TriggerChange;

// Sockets count from 0 and trigger numbers from 1, so socket 4 here is trigger 5 in the state map
// and in the reported changes.
Vantrel::SampleEntry socketTriggerEntry(uint32_t socket, std::vector<double> samples)
{
    return {Vantrel::StreamIDBase::MakeValue(Vantrel::StreamIDBase::kTrig, 0, socket), std::move(samples)};
}

TEST(TriggerExtraction, ReportsChangesOfWatchedTriggersOnly)
{
    // The keys are the watched triggers and the values their last known levels. The map is input
    // and output at once: a change found is written back.
    std::unordered_map<int, bool> states{{5, false}};
    Vantrel::SampleBlock block;
    block.entries.push_back(socketTriggerEntry(4, {0, 0, 1, 1, 0}));
    block.entries.push_back(socketTriggerEntry(5, {1, 1}));                                           // trigger 6: not watched
    block.entries.push_back({Vantrel::StreamIDBase::MakeValue(Vantrel::StreamIDBase::kDin, 0, 4), {1, 0}}); // not a trigger
    EXPECT_EQ(sensors::extractTriggerChanges(block, states),
        (std::vector<TriggerChange>{{5, true}, {5, false}}));
    EXPECT_FALSE(states.at(5));
    // The high samples of trigger 6 must not add a key, since a key would make it watched from the
    // next block on.
    EXPECT_EQ(states.count(6), 0u);
}

// Levels other than 0 and 1 count once per change, not once per sample.
TEST(TriggerExtraction, NonUnitLevelsCountChanges)
{
    std::unordered_map<int, bool> states{{5, false}};
    Vantrel::SampleBlock block;
    block.entries.push_back(socketTriggerEntry(4, {0, 2.5, 2.5, 0}));
    EXPECT_EQ(sensors::extractTriggerChanges(block, states),
        (std::vector<TriggerChange>{{5, true}, {5, false}}));

    // From low, the three samples give one rise: the -3.0 after 1.0 is no fall, so a negative
    // level counts as high.
    block.entries = {socketTriggerEntry(4, {std::numeric_limits<double>::quiet_NaN(), 1.0, -3.0})};
    EXPECT_EQ(sensors::extractTriggerChanges(block, states), (std::vector<TriggerChange>{{5, true}}));
    EXPECT_TRUE(states.at(5));
    // The state carries over into the next block.
    block.entries = {socketTriggerEntry(4, {1, 0})};
    // The 1 matches the level kept from the block before and tells nothing; only the 0 is a
    // change.
    EXPECT_EQ(sensors::extractTriggerChanges(block, states), (std::vector<TriggerChange>{{5, false}}));
}

TEST(TaskChannelNames, Parsing)
{
    using sensors::PeripheralKind;
    const auto ai3 = sensors::parsePeripheralChannelName("AI3");
    ASSERT_TRUE(ai3);
    EXPECT_EQ(ai3->kind, PeripheralKind::AnalogInput);
    EXPECT_EQ(ai3->number, 3);
    const auto di12 = sensors::parsePeripheralChannelName("DI12");
    ASSERT_TRUE(di12);
    EXPECT_EQ(di12->kind, PeripheralKind::DigitalInput);
    EXPECT_EQ(di12->number, 12);
    EXPECT_EQ(sensors::parsePeripheralChannelName("AO1")->kind, PeripheralKind::AnalogOutput);
    // Refused are a zero, missing, signed or spaced number, one too large for a 32-bit int, a
    // lower-case or unknown prefix, and extra text at either end.
    for (const char* ignored : {"AI0", "AIx", "AI", "ai3", "AI-1", "AI 3", "AI99999999999", "DO1", "XAI3", "AI3x"})
        EXPECT_FALSE(sensors::parsePeripheralChannelName(ignored)) << ignored;
}

} // namespace
