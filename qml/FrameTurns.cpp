/*
 * Passes a single drawing turn among the pacers: take grants it or queues the caller, and release
 * hands it to the next pacer that still has an update to draw. A granted turn is not yet a frame,
 * so grant notes the pacer's frame count and starts a timer, and checkStarted moves the turn on if
 * that count has not changed when it fires. The line holds bare pointers, so a pacer must withdraw
 * before it is destroyed.
 */
#include "qml/FrameTurns.h"

#include "qml/FramePacer.h"

#include <algorithm>

namespace {

constexpr int kStartWaitMs = 100;

} // namespace

bool FrameTurns::isSoftwareRasteriser(QByteArrayView glRenderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (glRenderer.contains(QByteArrayView(name)))
            return true;
    return false;
}

FrameTurns& FrameTurns::instance()
{
    // Never destroyed: its timer must not outlive the application object's end.
    static FrameTurns* const turns = new FrameTurns;
    return *turns;
}

FrameTurns::FrameTurns()
{
    startWatch.setSingleShot(true);
    startWatch.setInterval(kStartWaitMs);
    QObject::connect(&startWatch, &QTimer::timeout, [this] { checkStarted(); });
}

bool FrameTurns::take(FramePacer* pacer, bool first)
{
    // A resumed pacer comes back here with its reposted request, already the owner since release
    // granted it the turn.
    if (owner == pacer)
        return true;
    if (!owner) {
        grant(pacer);
        return true;
    }
    const auto queued = std::find(waiting.begin(), waiting.end(), pacer);
    if (first) {
        // Moved rather than added again, so a pacer stands in the line once at most.
        if (queued != waiting.end())
            waiting.erase(queued);
        waiting.push_front(pacer);
    } else if (queued == waiting.end()) {
        waiting.push_back(pacer);
    }
    return false;
}

void FrameTurns::release(FramePacer* pacer)
{
    if (owner != pacer)
        return;
    owner = nullptr;
    startWatch.stop();
    while (!waiting.empty()) {
        FramePacer* next = waiting.front();
        waiting.pop_front();
        // Granted before resuming, so that the reposted request finds its pacer as the owner.
        grant(next);
        if (next->resumeHeldUpdate())
            return;
        owner = nullptr; // nothing to draw any more: the turn goes on
        startWatch.stop();
    }
}

void FrameTurns::withdraw(FramePacer* pacer)
{
    waiting.erase(std::remove(waiting.begin(), waiting.end(), pacer), waiting.end());
    release(pacer);
}

void FrameTurns::grant(FramePacer* pacer)
{
    owner = pacer;
    ownerMark = pacer->framesStarted();
    startWatch.start();
}

void FrameTurns::checkStarted()
{
    // A started frame always ends, and its end releases the turn.
    if (owner && owner->framesStarted() == ownerMark)
        release(owner);
}
