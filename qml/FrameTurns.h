#pragma once

// One data-visualiser frame drawn at a time. The software rasteriser draws the
// frames of every window of the process in one queue: eight windows each with a
// frame in it kept the queue full, and a frame of the main window (the bubble
// that answers a click) waited behind all of them. Paced windows take turns
// instead, so another window's frame waits for one frame at most. A graphics
// card draws each window's frames apart, and a turn per frame there would only
// tie the windows' swaps together (eight windows at an eighth of the display's
// rate): turns are taken only where the windows draw on a software rasteriser.
// GUI thread only, but for the rasteriser flag.

#include <QByteArrayView>
#include <QTimer>

#include <atomic>

#include <cstdint>
#include <deque>

class FramePacer;

class FrameTurns {
public:
    static FrameTurns& instance();

    // True when `pacer` may start a frame now; otherwise it waits in line and is
    // resumed when its turn comes. `first`: the frame answers the operator, and
    // goes ahead of the others waiting.
    bool take(FramePacer* pacer, bool first = false);
    // The end of `pacer`'s frame, or of its turn without one: the next in line goes on.
    void release(FramePacer* pacer);
    // A pacer going away leaves the line.
    void withdraw(FramePacer* pacer);

    FramePacer* holder() const { return owner; }

    // Whether the windows draw on a software rasteriser, as told by the renderer
    // string of a window's OpenGL context (any thread); until then, no turns.
    static bool rasteriserShared() { return shared.load(std::memory_order_relaxed); }
    static void setRasteriserShared(bool isShared) { shared.store(isShared, std::memory_order_relaxed); }
    static bool isSoftwareRasteriser(QByteArrayView glRenderer);

private:
    FrameTurns();
    void grant(FramePacer* pacer);
    void checkStarted();

    FramePacer* owner = nullptr;
    std::uint64_t ownerMark = 0;
    std::deque<FramePacer*> waiting;
    // A turn whose frame never started (the window was hidden, say) must not keep
    // the others waiting.
    QTimer startWatch;
    static inline std::atomic<bool> shared{false};
};
