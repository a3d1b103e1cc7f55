#pragma once

// The session's HFC projector: requests debounced by 300 ms, one computation at
// a time on Qt's global pool, the result published on the GUI thread.

#include "backend/localization/HfcRecompute.h"

#include <vantrel/SensorRecords.h>
#include <vantrel/StreamID.h>

#include <QObject>
#include <QTimer>

#include <set>

class BadSensors;
struct SystemBackendTestAccess;
template <typename T>
class QFutureWatcher;

class HfcControl : public QObject {
    Q_OBJECT

public:
    HfcControl(const Vantrel::LocalizedSensorMap& sensorPositions, const BadSensors& badSensors,
        const std::set<Vantrel::StreamID>& streams);

    // A new computation once the requests have paused.
    void requestRecompute();
    // Gathers the inputs now and starts their computation (or publishes an
    // empty projector when there are none).
    void recompute();
    sensors::HfcProjectorPtr projector() const { return hfcProjector; }
    // From a request until its projector is published.
    bool computing() const { return hfcComputing; }

Q_SIGNALS:
    void projectorChanged();
    void computingChanged();

private:
    friend struct SystemBackendTestAccess;

    void onRecomputeTimeout();
    void onProjectorReady();
    void setComputing(bool computing);

    const Vantrel::LocalizedSensorMap& sensorPositions;
    const BadSensors& badSensors;
    const std::set<Vantrel::StreamID>& streams;

    sensors::HfcProjectorPtr hfcProjector;
    QFutureWatcher<sensors::HfcProjectorPtr>* watcher = nullptr;
    QTimer recomputeTimer;
    bool recomputeRunning = false;
    bool recomputePending = false;
    bool hfcComputing = false;
};
