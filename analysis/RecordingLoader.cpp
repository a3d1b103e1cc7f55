/*
 * Runs reads on the thread pool and reports their outcome through the future watcher. Each read
 * carries the generation it started under and a cancel flag of its own; cancel() raises the flag
 * and moves the generation on, so a late result no longer matches and is dropped. The loading flag
 * is kept apart from the read: a failed or dropped read clears it here, but after loaded() the
 * owner has to call finish().
 */
#include "analysis/RecordingLoader.h"

#include "analysis/AnalysisTasks.h"
#include "app/ShownText.h"
#include "backend/PoolHandoff.h"

namespace analysis {

RecordingLoader::RecordingLoader(QObject* parent)
    : QObject(parent)
{
    connect(&watcher, &QFutureWatcherBase::finished, this, &RecordingLoader::onReadFinished);
}

RecordingLoader::~RecordingLoader()
{
    // Disconnects before waiting, so a read that ends now is not delivered to a half-destroyed
    // object.
    abandon();
    wait();
}

void RecordingLoader::begin()
{
    loadingFlag = true;
    Q_EMIT loadingChanged();
}

void RecordingLoader::start(const QString& path, bool applySession)
{
    // A new flag for each read: the pool's lambda shares ownership, so an older read keeps its
    // raised flag when another starts.
    readCancel = std::make_shared<std::atomic<bool>>(false);
    const uint64_t gen = generation;
    watcher.setFuture(vantrel::pool::run([path, applySession, gen, cancel = readCancel] {
        return loadRecording(path, applySession, gen, *cancel);
    }));
}

void RecordingLoader::cancel()
{
    // The generation also catches a read that has finished but is not delivered yet, where the
    // flag comes too late.
    ++generation;
    if (readCancel)
        readCancel->store(true);
}

void RecordingLoader::finish()
{
    loadingFlag = false;
    Q_EMIT loadingChanged();
}

void RecordingLoader::abandon()
{
    if (readCancel)
        readCancel->store(true);
    watcher.disconnect(this);
}

void RecordingLoader::wait()
{
    watcher.waitForFinished();
}

void RecordingLoader::onReadFinished()
{
    const auto future = watcher.future();
    std::shared_ptr<LoadResult> result = future.resultCount() > 0 ? future.result() : nullptr;
    if (!result || result->generation != generation) {
        // Cancelled while it ran: the result is dropped, only the flag clears.
        finish();
        return;
    }
    if (!result->ok) {
        // Emitted before finish(), so directly connected slots still see loading() as true.
        Q_EMIT failed(result->errorIsBudget
                ? result->error
                : QStringLiteral("Failed to load FIF file %1: %2")
                      .arg(quotedOutside(result->path, filesafe::kShownPathLimit), result->error));
        finish();
        return;
    }
    Q_EMIT loaded(result);
}

} // namespace analysis
