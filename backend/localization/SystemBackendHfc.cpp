// The HFC projector of the session: requests debounced by 300 ms, one
// computation at a time on Qt's global pool, the result published on the GUI
// thread.

#include "backend/SystemBackend.h"

#include "app/Logging.h"
#include "backend/localization/HfcRecompute.h"
#include "backend/TsanAnnotations.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

void SystemBackend::requestHfcRecompute()
{
    hfcRecomputePending = true;
    setHfcComputing(true);
    hfcRecomputeTimer.start();
}

void SystemBackend::onHfcRecomputeTimeout()
{
    // A running computation re-arms the timer when it ends.
    if (!hfcRecomputeRunning && hfcRecomputePending)
        recomputeHfcProjector();
}

void SystemBackend::recomputeHfcProjector()
{
    hfcRecomputePending = false;
    sensors::HfcInputGatherer gatherer(sensorPositions, badSensors.sensors());
    for (const Vantrel::StreamID& stream : streamMap)
        gatherer.consider(stream);
    sensors::HfcInputs inputs = gatherer.take();
    vantrel::log::get("GUIBackend")
        ->info("recomputeHfcProjector: {} valid mag channels ({} mag streams, {} positions)", inputs.channels.size(),
            inputs.magStreams, sensorPositions.size());
    if (inputs.channels.empty()) {
        hfcProjector = std::make_shared<const hfc::HfcProjector>();
        setHfcComputing(false);
        Q_EMIT hfcProjectorChanged();
        return;
    }
    hfcRecomputeRunning = true;
    setHfcComputing(true);
    // The pool thread's task and its result pass through Qt's own locks.
    VANTREL_TSAN_RELEASE(hfcWatcher);
    hfcWatcher->setFuture(QtConcurrent::run([inputs = std::move(inputs), watcher = hfcWatcher]() mutable {
        VANTREL_TSAN_ACQUIRE(watcher);
        HfcProjectorPtr result = sensors::computeHfcProjector(std::move(inputs));
        VANTREL_TSAN_RELEASE(watcher);
        return result;
    }));
}

void SystemBackend::onHfcProjectorReady()
{
    VANTREL_TSAN_ACQUIRE(hfcWatcher);
    hfcProjector = hfcWatcher->future().result();
    if (hfcProjector && hfcProjector->isComputed())
        vantrel::log::get("GUIBackend")
            ->info("HFC projector ready: {} sensors, usable 1st-order={} 1st+2nd-order={}",
                hfcProjector->channels().size(), hfcProjector->isOrderReady(1), hfcProjector->isOrderReady(2));
    hfcRecomputeRunning = false;
    Q_EMIT hfcProjectorChanged();
    if (hfcRecomputePending)
        hfcRecomputeTimer.start();
    else
        setHfcComputing(false);
}

void SystemBackend::setHfcComputing(bool computing)
{
    if (hfcComputing == computing)
        return;
    hfcComputing = computing;
    Q_EMIT hfcComputingChanged();
}
