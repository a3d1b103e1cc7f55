/*
 * Tracks unsaved changes under one lock and writes them after a quiet period, which each markDirty
 * call restarts.
 */
#include "app/ConfigBase.h"

#include <utility>

ConfigBase::ConfigBase()
    : lastChange(Clock::now())
{
}

bool ConfigBase::loadLocked()
{
    std::lock_guard lock(mutex);
    return load();
}

void ConfigBase::saveIfDirty(std::chrono::nanoseconds minimumQuiet)
{
    std::lock_guard lock(mutex);
    const Clock::time_point current = now();
    if (!dirty || current - lastChange < minimumQuiet)
        return;
    // A failed save leaves lastChange alone, so the next call retries without a new quiet period.
    // saveFailing is updated after save returns, so the first failing save still sees it false.
    if (save()) {
        dirty = false;
        lastChange = current;
        saveFailing = false;
    } else {
        saveFailing = true;
    }
}

bool ConfigBase::isDirty()
{
    std::lock_guard lock(mutex);
    return dirty;
}

ConfigBase::Clock::time_point ConfigBase::lastChangeTime()
{
    std::lock_guard lock(mutex);
    return lastChange;
}

void ConfigBase::setClockSource(ClockSource source)
{
    std::lock_guard lock(mutex);
    clock = std::move(source);
}

void ConfigBase::markDirty()
{
    std::lock_guard lock(mutex);
    dirty = true;
    lastChange = now();
}

ConfigBase::Clock::time_point ConfigBase::now()
{
    return clock ? clock() : Clock::now();
}
