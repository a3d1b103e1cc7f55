// Trigger watching in TriggerControl on its own: what the receivers of
// watchedEdge and of triggerValueChanged hear of a block, and in what order, and
// watches that change while a change is being told.
#include "backend/DeviceSession.h"
#include "backend/device/QtCallbackHandler.h"
#include "backend/triggers/TriggerControl.h"
#include "data/LogCapture.h"

#include <vantrel/StreamID.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Vantrel::SampleEntry triggerEntry(int trigger, std::vector<double> samples)
{
    return {Vantrel::StreamIDBase::MakeValue(Vantrel::StreamIDBase::kTrig, 0, static_cast<uint32_t>(trigger - 1)),
        std::move(samples)};
}

Vantrel::SampleBlock block(uint64_t firstSample, std::vector<Vantrel::SampleEntry> entries)
{
    Vantrel::SampleBlock b;
    b.firstSample = firstSample;
    b.entries = std::move(entries);
    return b;
}

// What the listener and the signal's receiver heard, one line each, in order.
struct Heard {
    std::vector<std::string> lines;
    void edge(int trigger, bool state, int64_t first)
    {
        lines.push_back("edge " + std::to_string(trigger) + (state ? " on @" : " off @") + std::to_string(first));
    }
    // The edges as the recording hears them: directly, before the value signal.
    void hearEdges(TriggerControl& control)
    {
        QObject::connect(&control, &TriggerControl::watchedEdge, [this](int trigger, bool state, int64_t first) {
            edge(trigger, state, first);
        });
    }
    void hearSignal(TriggerControl& control)
    {
        QObject::connect(&control, &TriggerControl::triggerValueChanged, [this](int trigger, bool state) {
            lines.push_back("signal " + std::to_string(trigger) + (state ? " on" : " off"));
        });
    }
};

struct Fixture {
    EventLogModel eventLog;
    DeviceSession session{eventLog};
    QtCallbackHandler callbacks;
};

TEST(TriggerControl, ListenerHearsEachChangeWithItsBlockBeforeTheSignal)
{
    Fixture f;
    Heard heard;
    TriggerControl control(f.session, f.callbacks);
    heard.hearEdges(control);
    heard.hearSignal(control);
    control.addWatch(5);
    control.addWatch(6);

    Q_EMIT f.callbacks.dataReadySig(block(100, {triggerEntry(5, {0, 1, 1, 0}), triggerEntry(6, {1})}));
    Q_EMIT f.callbacks.dataReadySig(block(104, {triggerEntry(5, {1}), triggerEntry(7, {1})})); // 7: not watched
    EXPECT_EQ(heard.lines, (std::vector<std::string>{
                               "edge 5 on @100", "signal 5 on", "edge 5 off @100", "signal 5 off",
                               "edge 6 on @100", "signal 6 on", "edge 5 on @104", "signal 5 on"}));
}

TEST(TriggerControl, ReceiversMayChangeTheWatchesWhileAChangeIsTold)
{
    LogCapture log("GUIBackend");
    Fixture f;
    Heard heard;
    TriggerControl* self = nullptr;
    bool watching6 = false;
    // The listener starts watching trigger 6 on trigger 5's first edge; the
    // receiver ends the watch of 5 on its second: neither waits on the lock.
    TriggerControl control(f.session, f.callbacks);
    QObject::connect(&control, &TriggerControl::watchedEdge, [&](int trigger, bool state, int64_t first) {
        heard.edge(trigger, state, first);
        if (trigger == 5 && state && !watching6) {
            watching6 = true;
            self->addWatch(6);
        }
    });
    self = &control;
    heard.hearSignal(control);
    QObject::connect(&control, &TriggerControl::triggerValueChanged, [&](int trigger, bool state) {
        if (trigger == 5 && !state)
            control.removeWatch(5);
    });
    control.addWatch(5);

    Q_EMIT f.callbacks.dataReadySig(block(0, {triggerEntry(5, {1, 0, 1}), triggerEntry(6, {1})}));
    // The whole block was read under the old watches: 6 was not watched yet,
    // and 5's last rising edge is still told.
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"edge 5 on @0", "signal 5 on", "edge 5 off @0", "signal 5 off",
                               "edge 5 on @0", "signal 5 on"}));
    heard.lines.clear();
    Q_EMIT f.callbacks.dataReadySig(block(3, {triggerEntry(5, {0}), triggerEntry(6, {1, 0})}));
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"edge 6 on @3", "signal 6 on", "edge 6 off @3", "signal 6 off"}));

    // The data stay connected while any trigger is watched, once.
    control.removeWatch(6);
    EXPECT_EQ(log.count("Connect trigger data"), 1);
    EXPECT_EQ(log.count("Disconnect trigger data"), 1);
    heard.lines.clear();
    Q_EMIT f.callbacks.dataReadySig(block(5, {triggerEntry(6, {1})}));
    EXPECT_TRUE(heard.lines.empty());
}

// A freshly watched trigger starts low: a block that begins high is an edge.
TEST(TriggerControl, AWatchStartsFromLowAgain)
{
    Fixture f;
    Heard heard;
    TriggerControl control(f.session, f.callbacks);
    heard.hearEdges(control);
    control.addWatch(2);
    Q_EMIT f.callbacks.dataReadySig(block(0, {triggerEntry(2, {1})}));
    control.removeWatch(2);
    control.addWatch(2);
    Q_EMIT f.callbacks.dataReadySig(block(1, {triggerEntry(2, {1})}));
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"edge 2 on @0", "edge 2 on @1"}));
}

} // namespace
