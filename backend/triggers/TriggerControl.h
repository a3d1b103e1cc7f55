#pragma once

// The triggers of the connected system: their definitions (TriggerConfig, what
// QML edits) kept in step with the device, and the watching of trigger states
// in the sample blocks while anyone watches a trigger.

#include "app/TriggerConfig.h"
#include "backend/triggers/TriggerWatches.h"

#include <vantrel/SampleBlock.h>

#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

class DeviceSession;
class QtCallbackHandler;
struct SystemBackendTestAccess;

class TriggerControl : public QObject, public TriggerWatches {
    Q_OBJECT

public:
    TriggerControl(DeviceSession& session, QtCallbackHandler& callbacks);

    TriggerConfig& config() { return triggerConfig; }
    const TriggerConfig& config() const { return triggerConfig; }

    // Hands the definition at `idx` of the config's list to the device.
    void configureAnalog(int idx);
    void configureDigital(int idx);

    // The operator's trigger test toggle: a watch added or removed.
    void toggleTest(int trigger, bool enable);
    // Watches are counted per watcher: a trigger stays watched until it was
    // removed as often as added. Any thread.
    void addWatch(int trigger) override;
    void removeWatch(int trigger) override;

Q_SIGNALS:
    // Every change of a watched trigger, in order, before triggerValueChanged,
    // with the first sample of the block it came in.
    void watchedEdge(int trigger, bool state, int64_t blockFirstSample);
    void triggerValueChanged(int trig, bool val);

private:
    friend struct SystemBackendTestAccess;

    void onAnalogRemoved(int idx);
    void onDigitalRemoved(int idx);
    // Called with `mutex` held.
    void updateDataConnection();
    void onData(const Vantrel::SampleBlock& block);

    DeviceSession& session;
    QtCallbackHandler& callbacks;
    TriggerConfig triggerConfig;

    // Guards the watches, the states and the data connection: watches may
    // change on any thread while the blocks are read on the GUI thread.
    std::mutex mutex;
    std::map<int, int> watches;          // trigger -> watchers
    std::unordered_map<int, bool> states; // last state of each watched trigger
    bool dataConnected = false;
    QMetaObject::Connection dataConnection;
};
