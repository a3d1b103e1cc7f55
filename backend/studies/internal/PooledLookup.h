#pragma once

// One kind of read run on the pool for the GUI thread, asked again and again
// with inputs (a key) that change as the operator types: an ask with the key of
// the read in flight is served by that read and one more after it (its file may
// have changed since it began); an ask with another key cancels it and starts
// its own; the last answer is kept with its key, so that a read can hand it
// back when its file has not changed. The answer is delivered on the
// GUI thread; a read cancelled, for a new key or because the application
// quits, delivers nothing. An answer can hold a table of hundreds of
// thousands of rows, which takes the GUI thread milliseconds to free: what the
// lookup lets go of (the answer a new one replaces, a cancelled read's) is let
// go of on the pool, after the receivers of the new answer dropped their copies.
// A lookup whose reads go through tables that large (Reads::Large) hands the
// heaps' free pages back to the system after each read and after each answer
// it lets go of: glibc keeps what a thread freed for that thread's next
// allocations, and Qt hands pool work to the thread idle longest, so large
// reads would otherwise leave their footprint in the heap of every pool
// thread in turn.

#include "backend/PoolHandoff.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

template <typename Result>
class PooledLookup {
public:
    using Deliver = std::function<void(const QString& key, const Result& result)>;
    using Read = std::function<Result(const Result* previous, const std::function<bool()>& cancelled)>;

    enum class Reads { Small, Large };

    // `quitting` is set when the application quits; `owner` holds the watcher.
    PooledLookup(QObject* owner, std::shared_ptr<const std::atomic_bool> quitting, Deliver deliver,
                 Reads reads = Reads::Small)
        : watcher(new QFutureWatcher<Result>(owner))
        , quitting(std::move(quitting))
        , deliver(std::move(deliver))
        , large(reads == Reads::Large)
    {
        QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [this] { onFinished(); });
    }

    ~PooledLookup() { cancelRunning(); }

    PooledLookup(const PooledLookup&) = delete;
    PooledLookup& operator=(const PooledLookup&) = delete;

    // Runs `read(previous, cancelled)` on the pool for `key`. `previous` is the
    // last answer when it was for `key`, else nullptr.
    void ask(const QString& key, Read read)
    {
        if (running && runningKey == key) {
            askedAgain = std::move(read);
            return;
        }
        cancelRunning();
        start(key, std::move(read));
    }

    // The kept answer is no longer current (the study list was read again).
    void forget() { releaseOnPool(std::exchange(kept, std::nullopt)); }

    // The last answer delivered when it was for `key`, else nullptr.
    const Result* keptFor(const QString& key) const { return kept && keptKey == key ? &*kept : nullptr; }

private:
    void start(const QString& key, Read read)
    {
        auto cancelled = std::make_shared<std::atomic_bool>(false);
        runningCancel = cancelled;
        runningKey = key;
        running = true;
        std::optional<Result> previous;
        if (kept && keptKey == key)
            previous = *kept;
        // The future replaced may hold the answer of a read cancelled, kept nowhere else.
        QFuture<Result> replaced = watcher->future();
        watcher->setFuture(vantrel::pool::run(
            [read = std::move(read), previous = std::move(previous), cancelled, quit = quitting, large = large] {
                const std::function<bool()> check = [&] { return cancelled->load() || quit->load(); };
                Result result = read(previous ? &*previous : nullptr, check);
                if (large)
                    handBackFreePages(); // what the read went through is freed by now
                return result;
            }));
        releaseOnPool(std::move(replaced));
    }

    void cancelRunning()
    {
        if (runningCancel)
            runningCancel->store(true);
        runningCancel.reset();
        running = false;
        askedAgain = nullptr;
    }

    void onFinished()
    {
        running = false;
        runningCancel.reset();
        const QString key = runningKey;
        Read again = std::move(askedAgain);
        askedAgain = nullptr;
        const std::optional<Result> result = finishedResult();
        std::optional<Result> replaced;
        if (result) {
            replaced = std::exchange(kept, result);
            keptKey = key;
        }
        if (again && !quitting->load())
            start(key, std::move(again)); // handed the answer just kept
        if (result)
            deliver(key, *result);
        // The receivers replaced their copies of the answer before: this is
        // now the last one.
        releaseOnPool(std::move(replaced));
    }

    // What `doomed` holds, where nothing else shares it, is freed on the pool,
    // off the GUI thread.
    void releaseOnPool(std::optional<Result> doomed) const
    {
        if (doomed)
            freeOnPool(std::move(*doomed), large);
    }

    static void releaseOnPool(QFuture<Result> doomed) { freeOnPool(std::move(doomed), false); }

    template <typename Doomed>
    static void freeOnPool(Doomed doomed, bool handBack)
    {
        vantrel::pool::start(QThreadPool::globalInstance(),
            [doomed = std::optional<Doomed>(std::move(doomed)), handBack]() mutable {
                doomed.reset();
                if (handBack)
                    handBackFreePages();
            });
    }

    static void handBackFreePages()
    {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }

    // The answer of the read just finished; none when it was cancelled or threw
    // (the reads catch what they can; nothing half-read is delivered).
    std::optional<Result> finishedResult() const
    {
        const QFuture<Result> future = watcher->future();
        if (future.resultCount() == 0 || quitting->load())
            return std::nullopt;
        try {
            Result result = future.result();
            if (result.cancelled)
                return std::nullopt;
            return result;
        } catch (...) {
            return std::nullopt;
        }
    }

    QFutureWatcher<Result>* watcher;
    std::shared_ptr<const std::atomic_bool> quitting;
    Deliver deliver;
    const bool large;
    bool running = false;
    QString runningKey;
    std::shared_ptr<std::atomic_bool> runningCancel;
    Read askedAgain; // asked while the read of the same key ran
    std::optional<Result> kept;
    QString keptKey;
};
