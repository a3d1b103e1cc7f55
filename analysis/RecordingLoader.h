#pragma once

// Reading a recording on Qt's pool, one load at a time. `loading()` spans the
// whole load, from begin() until the owner calls finish() once the load's
// follow-up (a restored filtering or HFC job, event detection) is done.

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

Q_MOC_INCLUDE("analysis/AnalysisTasks.h")

namespace analysis {

struct LoadResult;

class RecordingLoader : public QObject {
    Q_OBJECT
public:
    explicit RecordingLoader(QObject* parent = nullptr);
    ~RecordingLoader() override;

    bool loading() const { return loadingFlag; }
    // Whether a read still runs on the pool.
    bool reading() const { return watcher.isRunning(); }

    // Marks a load as begun (loading() turns true).
    void begin();
    // Starts reading `path` on the pool; its result comes as loaded() or failed().
    void start(const QString& path, bool applySession);
    // The running read's result is dropped; loading() stays as it is.
    void cancel();
    // The load is over: loading() turns false.
    void finish();
    // Teardown: cancels the read and forgets its result; wait() then waits for it.
    void abandon();
    void wait();

Q_SIGNALS:
    void loadingChanged();
    // A read of the current load that succeeded.
    void loaded(std::shared_ptr<analysis::LoadResult> result);
    // A read of the current load that failed: the operator's line. finish() follows.
    void failed(const QString& text);

private:
    void onReadFinished();

    QFutureWatcher<std::shared_ptr<LoadResult>> watcher;
    std::shared_ptr<std::atomic<bool>> readCancel;
    uint64_t generation = 0;  // bumped by cancel; older results are dropped
    bool loadingFlag = false;
};

} // namespace analysis
