// The recording control's trigger side on its own: which edges count as epochs,
// and the watch it keeps on the recorder trigger through SystemBackend's hooks.

#include "backend/BackendTestSupport.h"

#include "backend/device/QtCallbackHandler.h"
#include "backend/recording/DiskUsageMonitor.h"
#include "backend/recording/RecordingControl.h"
#include "backend/studies/StudyManager.h"

#include <string>
#include <vector>

namespace {

using backend_test::Access;

// A recording control with no system and no channels; the trigger hooks write
// what they are asked into `watches`.
struct ControlFixture {
    ControlFixture()
        : session(eventLog)
        , disk(eventLog, [](const std::string&) { return DiskUsage{}; })
        , control(session, eventLog, studies, disk, callbacks, hooks())
    {
    }

    RecordingHooks hooks()
    {
        RecordingHooks h;
        h.hasChannels = [] { return false; };
        h.watchTrigger = [this](int trig) { watches.push_back("watch " + std::to_string(trig)); };
        h.unwatchTrigger = [this](int trig) { watches.push_back("unwatch " + std::to_string(trig)); };
        return h;
    }

    EventLogModel eventLog;
    DeviceSession session;
    StudyManager studies;
    DiskUsageMonitor disk;
    QtCallbackHandler callbacks;
    std::vector<std::string> watches;
    RecordingControl control;
};

TEST(RecordingControl, OnlyRisingEdgesOfTheRecorderTriggerInRecordedBlocksCountEpochs)
{
    struct Edge {
        const char* what;
        int trigger;
        bool state;
        int64_t blockFirstSample;
        int epochsAfter;
    };
    // Recorder trigger 2, recording from sample 1000, three epochs to go.
    const Edge edges[] = {
        {"block queued before the start", 2, true, 999, 3},
        {"first recorded block", 2, true, 1000, 2},
        {"falling edge", 2, false, 1100, 2},
        {"another trigger", 1, true, 1200, 2},
        {"later block", 2, true, 5000, 1},
        {"last epoch, no system to stop", 2, true, 6000, 0},
        {"countdown over", 2, true, 7000, 0},
    };
    ControlFixture f;
    f.control.setRecorderTrigger(2);
    Access::epochFirstSample(f.control) = 1000;
    Access::epochsRemaining(f.control) = 3;
    for (const Edge& e : edges) {
        f.control.triggerEdge(e.trigger, e.state, e.blockFirstSample);
        EXPECT_EQ(Access::epochsRemaining(f.control), e.epochsAfter) << e.what;
    }
    EXPECT_FALSE(f.control.active());
    EXPECT_FALSE(f.control.stopping());
}

TEST(RecordingControl, WithoutRecorderTriggerNoEdgeCounts)
{
    ControlFixture f;
    Access::epochsRemaining(f.control) = 2;
    f.control.triggerEdge(1, true, 0);
    EXPECT_EQ(Access::epochsRemaining(f.control), 2);

    f.control.setRecorderTrigger(1);
    f.control.clearRecorderTrigger();
    f.control.triggerEdge(1, true, 0);
    EXPECT_EQ(Access::epochsRemaining(f.control), 2);
}

TEST(RecordingControl, RecorderTriggerHoldsOneWatchAtATime)
{
    ControlFixture f;
    f.control.setRecorderTrigger(3);
    f.control.setRecorderTrigger(5); // the earlier trigger's watch goes first
    f.control.clearRecorderTrigger();
    f.control.clearRecorderTrigger(); // none left to remove
    EXPECT_EQ(f.watches, (std::vector<std::string>{"watch 3", "unwatch 3", "watch 5", "unwatch 5"}));
}

} // namespace
