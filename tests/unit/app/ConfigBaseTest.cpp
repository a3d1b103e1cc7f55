/*
 * Runs the delayed save of ConfigBase through scripted timelines on a fake clock, then checks how
 * ConfigSingleton creates and releases its one object. Each timeline step sets the time, performs
 * one action and compares the successful writes and the dirty flag with the expected state; the
 * totals of save attempts and error lines are compared once the script ends. The singleton tests
 * use real threads and a process-wide object, so they skip when an earlier run has already
 * released it.
 */
#include "app/ConfigBase.h"
#include "app/ConfigSingleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A configuration object whose save can be made to fail; it counts what happens.
class ScriptedConfig : public ConfigBase
{
public:
    bool load() override { return true; }
    bool save() override
    {
        std::lock_guard lock(mutex);
        ++attempts;
        if (failSaves) {
            // Asked before this attempt returns its result, so the answer covers earlier attempts
            // only: the first failure of a run counts an error line and the following ones do not.
            if (!inFailedSaveRun())
                ++errorLines;
            return false;
        }
        ++writes;
        return true;
    }

    void setValue(int newValue)
    {
        std::lock_guard lock(mutex);
        // An equal value leaves before markDirty(), so neither the dirty flag nor the time of the
        // last change moves.
        if (value == newValue)
            return;
        value = newValue;
        markDirty();
    }

    int value = 0;
    int attempts = 0;
    int writes = 0;
    int errorLines = 0;
    bool failSaves = false;
};

enum class Action {
    Change,       // a setter storing a new value
    SameValue,    // a setter storing the value already held
    Tick,         // the periodic save, 10 s quiet time
    Shutdown,     // the save at shutdown, no quiet time
    StartFailing, // saves fail from now on
    StopFailing,
};

struct Step {
    // Counted from the start of the case, not from the previous step; several steps may share one
    // time.
    int atSeconds;
    Action action;
    // Running total of successful writes; a failed attempt does not raise it.
    int writesAfter;
    bool dirtyAfter;
};

struct WriteBehindCase {
    std::string name;
    std::vector<Step> steps;
    int attempts;
    int errorLines;
};

class WriteBehindTest : public ::testing::TestWithParam<WriteBehindCase>
{
};

TEST_P(WriteBehindTest, WritesOnlyAfterTheQuietTime)
{
    // One hour past the clock's epoch, so no time in a case equals a default-constructed time
    // point.
    const auto start = ConfigBase::Clock::time_point{} + 1h;
    auto now = start;
    ScriptedConfig config;
    // Captures now by reference, so assigning it in the loop moves the object's clock. It is
    // declared before config and therefore outlives it.
    config.setClockSource([&now] { return now; });

    // Starts above the initial value 0 and grows with each use, so a Change step never stores the
    // value already held.
    int nextValue = 1;
    for (const Step& step : GetParam().steps) {
        now = start + std::chrono::seconds(step.atSeconds);
        // Read after the clock has moved: a setter that wrongly renewed the time would then show,
        // as in the step at 9 s after a change at 0 s.
        const auto lastChangeBefore = config.lastChangeTime();
        switch (step.action) {
        case Action::Change:
            config.setValue(nextValue++);
            break;
        case Action::SameValue:
            config.setValue(config.value);
            EXPECT_EQ(config.lastChangeTime(), lastChangeBefore) << "at " << step.atSeconds << " s";
            break;
        case Action::Tick:
            config.saveIfDirty(10s);
            break;
        case Action::Shutdown:
            config.saveIfDirty(0s);
            break;
        case Action::StartFailing:
            config.failSaves = true;
            break;
        case Action::StopFailing:
            config.failSaves = false;
            break;
        }
        EXPECT_EQ(config.writes, step.writesAfter) << "at " << step.atSeconds << " s";
        EXPECT_EQ(config.isDirty(), step.dirtyAfter) << "at " << step.atSeconds << " s";
    }
    // The per-step checks see only successful writes; this total also exposes a needless save or a
    // missing retry.
    EXPECT_EQ(config.attempts, GetParam().attempts);
    EXPECT_EQ(config.errorLines, GetParam().errorLines);
}

using A = Action;
// A tick 9 s after the change writes nothing and one at 10 s does, so the limit itself counts as
// quiet. With changes every 5 s, the ticks at 15 s and 30 s each come 5 s after the latest change
// and wait; the one at 45 s comes 20 s after it and writes. In the failure case the attempts fall
// at 10, 25, 26, 40 and 55 s, five in all; the success at 40 s ends the first failed run, so the
// failure at 55 s adds the second error line. GoogleTest needs the names to be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    ConfigBase, WriteBehindTest,
    ::testing::Values(
        WriteBehindCase{"TickBeforeTenSecondsWritesNothing",
                        {{0, A::Change, 0, true}, {9, A::Tick, 0, true}, {10, A::Tick, 1, false}, {25, A::Tick, 1, false}},
                        1, 0},
        WriteBehindCase{"ChangesEveryFiveSecondsWaitForTenSecondsOfQuiet",
                        {{0, A::Change, 0, true},
                         {5, A::Change, 0, true},
                         {10, A::Change, 0, true},
                         {15, A::Tick, 0, true},
                         {15, A::Change, 0, true},
                         {20, A::Change, 0, true},
                         {25, A::Change, 0, true},
                         {30, A::Tick, 0, true},
                         {45, A::Tick, 1, false}},
                        1, 0},
        WriteBehindCase{"ShutdownWritesADirtyObjectAtOnce",
                        {{0, A::Change, 0, true}, {5, A::Change, 0, true}, {6, A::Shutdown, 1, false}, {7, A::Shutdown, 1, false}},
                        1, 0},
        WriteBehindCase{"ZeroQuietTimeWritesAtOnce", {{0, A::Change, 0, true}, {0, A::Shutdown, 1, false}}, 1, 0},
        WriteBehindCase{"CleanObjectIsNeverWritten",
                        {{0, A::Tick, 0, false}, {100, A::Tick, 0, false}, {100, A::Shutdown, 0, false}},
                        0, 0},
        WriteBehindCase{"EqualSetterLeavesDirtyAndLastChangeAlone",
                        {{0, A::SameValue, 0, false},
                         {0, A::Change, 0, true},
                         {9, A::SameValue, 0, true},
                         {10, A::Tick, 1, false},
                         {11, A::SameValue, 1, false},
                         {12, A::Shutdown, 1, false}},
                        1, 0},
        WriteBehindCase{"FailedSaveStaysDirtyIsRetriedAndReportedOncePerRun",
                        {{0, A::StartFailing, 0, false},
                         {0, A::Change, 0, true},
                         {10, A::Tick, 0, true},
                         {25, A::Tick, 0, true},
                         {26, A::Shutdown, 0, true},
                         {27, A::StopFailing, 0, true},
                         {40, A::Tick, 1, false},
                         {41, A::StartFailing, 1, false},
                         {41, A::Change, 1, true},
                         {55, A::Tick, 1, true}},
                        5, 2}),
    [](const ::testing::TestParamInfo<WriteBehindCase>& info) { return info.param.name; });

// Singleton types: each test has its own, since a singleton lives once per process.
class CountingConfig : public ConfigSingleton<CountingConfig>, public ConfigBase
{
public:
    CountingConfig() { ++constructed; }
    bool load() override
    {
        ++loads;
        std::this_thread::sleep_for(5ms); // widens the window in which the other thread arrives
        return true;
    }
    bool save() override { return true; }

    // Static, to count across objects should a second one be made, and atomic because two threads
    // may then construct or load at once.
    static inline std::atomic<int> constructed{0};
    static inline std::atomic<int> loads{0};
};

TEST(ConfigSingleton, FirstCallsFromTwoThreadsGetOneObjectLoadedOnce)
{
    std::latch bothReady(2);
    CountingConfig* seen[2] = {nullptr, nullptr};
    auto call = [&](int i) {
        // Holds each thread until the other has arrived, so that both make their first call as
        // close together as possible.
        bothReady.arrive_and_wait();
        // Each thread writes its own element and the test reads them after both joins, so the
        // array needs no lock.
        seen[i] = CountingConfig::instance();
    };
    std::thread first(call, 0);
    std::thread second(call, 1);
    first.join();
    second.join();

    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(CountingConfig::constructed, 1);
    EXPECT_EQ(CountingConfig::loads, 1);
}

// The number only makes distinct types: each one gets a ConfigSingleton base, and so an object, of
// its own.
template <int Variant>
class ReleasableConfig : public ConfigSingleton<ReleasableConfig<Variant>>, public ConfigBase
{
public:
    bool load() override { return true; }
    bool save() override
    {
        ++saves;
        return true;
    }
    void change()
    {
        std::lock_guard lock(mutex);
        markDirty();
    }
    int saves = 0;
};

TEST(ConfigSingleton, ReleaseWritesADirtyObjectAndInstanceIsNullAfterwards)
{
    using Config = ReleasableConfig<1>;
    Config* config = Config::instance();
    // A release is final for the process, so a repeated run in the same process finds null here
    // and has nothing left to test.
    if (!config)
        GTEST_SKIP() << "released by an earlier run in this process";
    config->change();

    Config::release();
    // Reads through the old pointer, which relies on release() leaving the object alive.
    EXPECT_EQ(config->saves, 1) << "released at once, without a quiet time";
    EXPECT_EQ(Config::instance(), nullptr);

    // A user that fetched the object before the release may still touch it.
    config->change();
    // The object is dirty again at this point, so a release that went by the dirty flag alone
    // would raise the count to 2.
    Config::release();
    EXPECT_EQ(config->saves, 1) << "a released object is not written again";
    EXPECT_EQ(Config::instance(), nullptr);
}

TEST(ConfigSingleton, ReleaseDoesNotWriteACleanObject)
{
    using Config = ReleasableConfig<2>;
    Config* config = Config::instance();
    if (!config)
        GTEST_SKIP() << "released by an earlier run in this process";
    // Nothing has changed since the load, so even a release, which does not wait for quiet, has no
    // reason to save.
    Config::release();
    EXPECT_EQ(config->saves, 0);
    EXPECT_EQ(Config::instance(), nullptr);
}

} // namespace
