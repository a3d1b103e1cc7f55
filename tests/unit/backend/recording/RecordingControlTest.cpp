// The recording control's trigger side on its own: which edges count as epochs,
// and the watch it keeps on the recorder trigger; and what a recording's end
// tells the HPI result and the face.

#include "backend/BackendTestSupport.h"

#include "backend/device/QtCallbackHandler.h"
#include "backend/localization/HpiState.h"
#include "backend/localization/SensorPositions.h"
#include "backend/recording/DiskUsageMonitor.h"
#include "backend/recording/RecordingControl.h"
#include "backend/sensors/GuiMetadata.h"
#include "backend/studies/StudyManager.h"
#include "backend/triggers/TriggerWatches.h"

#include <QSignalSpy>

#include <string>
#include <vector>

namespace {

using backend_test::Access;

// The features a recording reads, noting what they are asked: the trigger
// watches into `watches`, the HPI result's use into `invalidations`.
struct Neighbours final : HpiState, SensorPositions, TriggerWatches, sensors::GuiMetadata {
    bool valid() const override { return true; }
    bool useSensorsAsDigPoints() const override { return false; }
    // Counted rather than flagged, so a recording end that invalidated the result twice would show
    // as 2 and not pass for 1.
    void invalidate() override { ++invalidations; }
    const Vantrel::LocalizedSensorMap& sensorPositions() const override { return positions; }
    bool localizationActive() const override { return false; }
    void removeSensorPosition(int) override {}
    // Adds and removes go into one list as text, which keeps their order relative to each other
    // for the watch test to compare.
    void addWatch(int trig) override { watches.push_back("watch " + std::to_string(trig)); }
    void removeWatch(int trig) override { watches.push_back("unwatch " + std::to_string(trig)); }
    std::string guiMetadataJson() const override { return "{}"; }

    // sensorPositions() returns a reference to this, so it has to be a member; nothing fills it,
    // and it stays empty.
    Vantrel::LocalizedSensorMap positions;
    std::vector<std::string> watches;
    int invalidations = 0;
};

// A recording control with no system and no channels.
struct ControlFixture {
    ControlFixture()
        : session(eventLog)
        , disk(eventLog, [](const std::string&) { return DiskUsage{}; })
        , control(session, eventLog, studies, disk, callbacks,
              {.streams = streams, .hpi = near, .positions = near, .triggers = near, .metadata = near})
    {
    }

    // Members are constructed in declaration order, whatever the initializer list says. The event
    // log comes first because the session and the disk monitor are built from it, and the control
    // comes last because it is given all the others; it is also destroyed first.
    EventLogModel eventLog;
    DeviceSession session;
    StudyManager studies;
    DiskUsageMonitor disk;
    QtCallbackHandler callbacks;
    std::set<Vantrel::StreamID> streams;
    Neighbours near;
    RecordingControl control;
};

TEST(RecordingControl, OnlyRisingEdgesOfTheRecorderTriggerInRecordedBlocksCountEpochs)
{
    // One edge and the countdown expected after it. The rows share one control, so each expected
    // count builds on the row before and the order matters.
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
    // The state of a running recording is set directly, since the fixture has no system to start
    // one on. The bound is inclusive: a block starting at 999 leaves 3 epochs, one starting at
    // 1000 takes the count to 2.
    Access::epochFirstSample(f.control) = 1000;
    Access::epochsRemaining(f.control) = 3;
    for (const Edge& e : edges) {
        f.control.triggerEdge(e.trigger, e.state, e.blockFirstSample);
        EXPECT_EQ(Access::epochsRemaining(f.control), e.epochsAfter) << e.what;
    }
    // Reaching zero epochs leaves both flags false here, and the extra edge at 7000 keeps the
    // count at 0 instead of going negative.
    EXPECT_FALSE(f.control.active());
    EXPECT_FALSE(f.control.stopping());
}

TEST(RecordingControl, WithoutRecorderTriggerNoEdgeCounts)
{
    ControlFixture f;
    Access::epochsRemaining(f.control) = 2;
    f.control.triggerEdge(1, true, 0);
    EXPECT_EQ(Access::epochsRemaining(f.control), 2);

    // Setting and then clearing must bring back the state with no trigger, so the same edge on
    // trigger 1 still leaves the count at 2.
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
    // The whole list is compared, so a second removal from the repeated clear would fail as a
    // fifth entry.
    EXPECT_EQ(f.near.watches, (std::vector<std::string>{"watch 3", "unwatch 3", "watch 5", "unwatch 5"}));
}

TEST(RecordingControl, AnEndWithAFileUsesTheHpiResultUpAndAChassisLossNamesIt)
{
    using Status = Vantrel::RecordingCompleteStatus;
    struct Case {
        const char* what;
        QString file;
        Status status;
        int invalidations;
        QStringList cutFiles;
    };
    const Case cases[] = {
        {"stopped", "run.fif", Status::Stopped, 1, {}},
        {"write error", "run.fif", Status::WriteError, 1, {}},
        {"chassis lost", "run.fif", Status::ChassisLost, 1, {"run.fif"}},
        {"no file: nothing ended", "", Status::ChassisLost, 0, {}},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case starts the invalidation count at 0 again.
        ControlFixture f;
        // The spy records only what is emitted after it is connected, so it is set up before
        // onComplete().
        QSignalSpy cut(&f.control, &RecordingControl::cutByChassisLoss);
        f.control.setActive(true);
        f.control.onComplete(c.file, c.status);
        EXPECT_EQ(f.near.invalidations, c.invalidations) << c.what;
        QStringList cutFiles;
        // Each spy entry holds the arguments of one emission. Collecting the file names checks the
        // number of signals as well as their content: no emission gives an empty list.
        for (const QList<QVariant>& args : cut)
            cutFiles.append(args.at(0).toString());
        EXPECT_EQ(cutFiles, c.cutFiles) << c.what;
        // A completion with a file name clears the active flag set above; with an empty name the
        // flag stays true, as the recording has not ended.
        EXPECT_EQ(f.control.active(), c.file.isEmpty()) << c.what;
    }
}

} // namespace
