#pragma once

#include <chrono>
#include <functional>
#include <mutex>

// In-memory copy of one JSON configuration file with write-behind saving: a real
// change marks the object dirty; saveIfDirty writes it once it has been quiet for
// long enough. Derived classes implement load and save and take `mutex` in every
// accessor (it is recursive because accessors call typed helpers that take it again).
class ConfigBase
{
public:
    using Clock = std::chrono::steady_clock;
    // Source of "now"; tests replace it so that they never have to wait.
    using ClockSource = std::function<Clock::time_point()>;

    ConfigBase();
    virtual ~ConfigBase() = default;

    ConfigBase(const ConfigBase&) = delete;
    ConfigBase& operator=(const ConfigBase&) = delete;

    // Reads the object's file into memory; true when it was read (or created).
    // Called with `mutex` held.
    virtual bool load() = 0;
    // Writes the in-memory content to the object's file; true when every step of
    // the write succeeded. Called with `mutex` held.
    virtual bool save() = 0;

    // Runs load under `mutex`.
    bool loadLocked();

    // Saves when dirty and the last change lies at least minimumQuiet back. A
    // successful save makes the object clean; a failed one keeps it dirty, so the
    // next call tries again.
    void saveIfDirty(std::chrono::nanoseconds minimumQuiet);

    bool isDirty();
    Clock::time_point lastChangeTime();
    void setClockSource(ClockSource source);

protected:
    // A stored value really changed. Callers normally hold `mutex`.
    void markDirty();
    Clock::time_point now();
    // True while the saves through saveIfDirty keep failing, so that a derived
    // save reports only the first failure of a run.
    bool inFailedSaveRun() const { return saveFailing; }

    std::recursive_mutex mutex;
    bool dirty = false;
    Clock::time_point lastChange;

private:
    ClockSource clock;
    bool saveFailing = false;
};
