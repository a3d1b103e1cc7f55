/*
 * Filters log lines by level, component and time stamp through a small state machine guarded by
 * one mutex. While Running, matching lines are held; end() posts them on failure and drops them on
 * success. In Failed, a late line is posted at once if its stamp lies inside the span. The next
 * begin() closes the previous span to late lines.
 */
#include "backend/device/LibraryErrorWatch.h"

#include <utility>

namespace {
constexpr int kLibraryErrorLevel = 4; // 4 error, 5 critical
constexpr size_t kMaxHeldLines = 16;  // the reasons of one call, not a flood
} // namespace

LibraryErrorWatch::LibraryErrorWatch(Report report, QObject* parent)
    : LibraryErrorWatch(std::move(report), std::string(), parent)
{
}

LibraryErrorWatch::LibraryErrorWatch(Report report, std::string component, QObject* parent)
    : QObject(parent)
    , report(std::move(report))
    , component(std::move(component))
{
}

void LibraryErrorWatch::begin()
{
    std::lock_guard lock(mutex);
    state = State::Running;
    heldLines.clear();
    from = Clock::now();
}

void LibraryErrorWatch::end(bool failed)
{
    std::lock_guard lock(mutex);
    to = Clock::now();
    state = failed ? State::Failed : State::Idle;
    if (failed)
        for (const std::string& line : heldLines)
            post(line);
    heldLines.clear();
}

void LibraryErrorWatch::offer(Clock::time_point time, int level, const std::string& lineComponent,
                              const std::string& message)
{
    if (level < kLibraryErrorLevel || level > 5)
        return;
    if (!component.empty() && lineComponent != component)
        return;
    std::lock_guard lock(mutex);
    if (state == State::Idle || time < from)
        return;
    if (state == State::Running) {
        // The first 16 lines are kept and a 17th is dropped, so the earliest reasons survive.
        if (heldLines.size() < kMaxHeldLines)
            heldLines.push_back(message);
    } else if (time <= to) {
        post(message);
    }
}

void LibraryErrorWatch::post(const std::string& message)
{
    // Queued even from this object's own thread, so report never runs while the mutex is held.
    QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(message)] { report(text); }, Qt::QueuedConnection);
}
