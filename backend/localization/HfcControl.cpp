/*
 * Recomputes the HFC projector without blocking the calling thread on the mathematics. A request
 * starts a single-shot timer, whose timeout calls recompute(); that gathers the inputs for a pool
 * task, and the watcher's finished signal leads to onProjectorReady(). recomputePending marks a
 * request not yet gathered, recomputeRunning a task not yet collected.
 */
#include "backend/localization/HfcControl.h"

#include "app/Logging.h"
#include "backend/TsanAnnotations.h"
#include "models/BadSensors.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kHfcRecomputeDebounceMs = 300;

} // namespace

HfcControl::HfcControl(const Vantrel::LocalizedSensorMap& sensorPositions, const BadSensors& badSensors,
    const std::set<Vantrel::StreamID>& streams)
    : sensorPositions(sensorPositions)
    , badSensors(badSensors)
    , streams(streams)
    , watcher(new QFutureWatcher<sensors::HfcProjectorPtr>(this))
{
    connect(watcher, &QFutureWatcher<sensors::HfcProjectorPtr>::finished, this, &HfcControl::onProjectorReady);
    recomputeTimer.setSingleShot(true);
    recomputeTimer.setInterval(kHfcRecomputeDebounceMs);
    connect(&recomputeTimer, &QTimer::timeout, this, &HfcControl::onRecomputeTimeout);
}

void HfcControl::requestRecompute()
{
    recomputePending = true;
    setComputing(true);
    // Starting an active timer restarts it: requests at 0, 200 and 400 ms give one timeout at
    // about 700 ms.
    recomputeTimer.start();
}

void HfcControl::onRecomputeTimeout()
{
    // A running computation re-arms the timer when it ends.
    if (!recomputeRunning && recomputePending)
        recompute();
}

void HfcControl::recompute()
{
    // Cleared before gathering, so a request made while the task runs sets it again and gets its
    // own round.
    recomputePending = false;
    sensors::HfcInputGatherer gatherer(sensorPositions, badSensors.sensors());
    for (const Vantrel::StreamID& stream : streams)
        gatherer.consider(stream);
    sensors::HfcInputs inputs = gatherer.take();
    vantrel::log::get("GUIBackend")
        ->info("recomputeHfcProjector: {} valid mag channels ({} mag streams, {} positions)", inputs.channels.size(),
            inputs.magStreams, sensorPositions.size());
    // Without channels no task is started, so the state and signal are handled here instead of in
    // onProjectorReady().
    if (inputs.channels.empty()) {
        hfcProjector = std::make_shared<const hfc::HfcProjector>();
        setComputing(false);
        Q_EMIT projectorChanged();
        return;
    }
    recomputeRunning = true;
    setComputing(true);
    // The pool thread's task and its result pass through Qt's own locks.
    VANTREL_TSAN_RELEASE(watcher);
    watcher->setFuture(QtConcurrent::run([inputs = std::move(inputs), handoff = watcher]() mutable {
        VANTREL_TSAN_ACQUIRE(handoff);
        sensors::HfcProjectorPtr result = sensors::computeHfcProjector(std::move(inputs));
        VANTREL_TSAN_RELEASE(handoff);
        return result;
    }));
}

void HfcControl::onProjectorReady()
{
    VANTREL_TSAN_ACQUIRE(watcher);
    // Null only when not even an empty projector could be allocated; a failed computation gives an
    // empty one, which replaces the previous projector too.
    hfcProjector = watcher->future().result();
    if (hfcProjector && hfcProjector->isComputed())
        vantrel::log::get("GUIBackend")
            ->info("HFC projector ready: {} sensors, usable 1st-order={} 1st+2nd-order={}",
                hfcProjector->channels().size(), hfcProjector->isOrderReady(1), hfcProjector->isOrderReady(2));
    // A timeout during the task started nothing and left recomputePending set, so the timer is
    // armed again below and computing stays true.
    recomputeRunning = false;
    Q_EMIT projectorChanged();
    if (recomputePending)
        recomputeTimer.start();
    else
        setComputing(false);
}

void HfcControl::setComputing(bool computing)
{
    if (hfcComputing == computing)
        return;
    hfcComputing = computing;
    Q_EMIT computingChanged();
}
