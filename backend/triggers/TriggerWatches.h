#pragma once

// The watches on trigger states other features hold (the recorder's epoch
// trigger). Watches are counted per watcher: a trigger stays watched until it
// was removed as often as added. TriggerControl holds them; any thread.

class TriggerWatches {
public:
    virtual void addWatch(int trigger) = 0;
    virtual void removeWatch(int trigger) = 0;

protected:
    ~TriggerWatches() = default;
};
