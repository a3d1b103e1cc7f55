#pragma once

// Work for Qt's thread pool with hand-offs ThreadSanitizer can see. Qt passes a
// task to its thread and the result back through futex locks TSan cannot
// observe, so the TSan build orders them itself: a task is made whole before the
// release its run() acquires, and a result is reported under the hand-off lock
// the test application takes before it delivers the watcher's event. Outside the
// TSan build these are plain QRunnable and QFutureInterface calls.

#include "backend/TsanAnnotations.h"

#include <QFuture>
#include <QFutureInterface>
#include <QRunnable>
#include <QThreadPool>

#include <exception>
#include <type_traits>
#include <utility>

namespace vantrel::pool {

template <typename Fn>
class HandedOffTask final : public QRunnable {
public:
    explicit HandedOffTask(Fn fn)
        : fn(std::move(fn))
    {
    }

    void run() override
    {
        VANTREL_TSAN_ACQUIRE(this);
        fn();
    }

private:
    Fn fn;
};

// Queues `fn` on `pool`.
template <typename Fn>
void start(QThreadPool* pool, Fn fn)
{
    auto* task = new HandedOffTask<Fn>(std::move(fn));
    VANTREL_TSAN_RELEASE(task);
    pool->start(task);
}

// Starts `fn` on a free thread of `pool`; false, with nothing started, when none is free.
template <typename Fn>
bool tryStart(QThreadPool* pool, Fn fn)
{
    auto* task = new HandedOffTask<Fn>(std::move(fn));
    VANTREL_TSAN_RELEASE(task);
    if (pool->tryStart(task))
        return true;
    delete task;
    return false;
}

// Runs `fn` on the global pool as QtConcurrent::run does: its result, or the
// exception it threw, in the returned future.
template <typename Fn>
auto run(Fn fn) -> QFuture<std::invoke_result_t<Fn&>>
{
    using Result = std::invoke_result_t<Fn&>;
    QFutureInterface<Result> promise;
    promise.reportStarted();
    QFuture<Result> future = promise.future();
    start(QThreadPool::globalInstance(), [promise, fn = std::move(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                fn();
                VANTREL_TSAN_HANDOFF_LOCK();
                promise.reportFinished();
            } else {
                Result result = fn();
                VANTREL_TSAN_HANDOFF_LOCK();
                promise.reportAndMoveResult(std::move(result));
                promise.reportFinished();
            }
        } catch (...) {
            VANTREL_TSAN_HANDOFF_LOCK();
            promise.reportException(std::current_exception());
            promise.reportFinished();
        }
    });
    return future;
}

// After a wait on a future made by run(): its worker's last writes are ordered
// before what follows, for TSan too (the wait itself passes through Qt's locks).
inline void afterWait()
{
    VANTREL_TSAN_HANDOFF_LOCK();
}

} // namespace vantrel::pool
