#pragma once

// One spectrum engine per shown channel over the whole working data, fed on
// Qt's pool; the engines' memory is booked with the spectrum-memory ledger.
// Settings and engines belong to the GUI thread.

#include "data/OrFFT.h"

#include <Eigen/Core>

#include <QFutureWatcher>
#include <QObject>

#include <atomic>
#include <memory>
#include <vector>

class EventLogModel;

namespace analysis {

class Recording;
class TraceView;

class SpectrumEngines : public QObject {
    Q_OBJECT
public:
    SpectrumEngines(const Recording& recording, const TraceView& traces, QObject* parent = nullptr);
    ~SpectrumEngines() override;

    // Where refusals are reported to the operator (may be null).
    void setEventLog(EventLogModel* log) { eventLog = log; }

    bool empty() const { return engines.empty(); }
    // True when applied or unchanged; false when the memory budget refused it.
    bool setWindowSize(int size);
    // 0..5; others are ignored.
    void setWindowing(int window);
    // New engines for the shown channels (newEngine for each), then fed.
    void prepare();
    // The engines fed again from the working data.
    void reload();
    // Waits for a running feed to stop.
    void stop();
    // Stops and drops the engines and their booking.
    void shutdown();

Q_SIGNALS:
    void newEngine(uint index, OrFFTPointer fft);

private:
    bool book(int windowSize, int channelCount);

    struct Item {
        OrFFTPointer fft;
        std::shared_ptr<const Eigen::MatrixXd> data;  // the snapshot the engine reads
        int row = -1;
        int count = 0;
    };

    const Recording& recording;
    const TraceView& traces;
    EventLogModel* eventLog = nullptr;
    int windowSize = 1024;
    int windowing = 0;
    std::vector<OrFFTPointer> engines;
    QFutureWatcher<void> watcher;
    std::shared_ptr<std::vector<Item>> work;
    std::shared_ptr<std::atomic<bool>> cancel;
};

} // namespace analysis
