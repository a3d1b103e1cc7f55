#pragma once

// Keeps the GUI thread from waiting on a window's render thread. Under the
// threaded render loop a window's synchronise step waits until its render thread
// has finished the frame it is drawing; on the software rasteriser, with several
// data-visualiser windows open, that is a large part of a second per frame, and
// the GUI thread spent it blocked instead of answering the operator. The pacer
// holds the window's update requests while a frame is being drawn and passes one
// on as soon as that frame ends, so each synchronise step finds the render
// thread idle and costs only the copy of the window's changes. The window then
// draws as often as its render thread can, and never stops: every held request
// is passed on at the end of the frame it waited for. Windows that take turns
// (FrameTurns) also wait for the other such windows' frames; the first frame
// after the operator's input to the window goes ahead of them.

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>
#include <memory>

class FramePacer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool takesTurns READ takesTurns WRITE setTakesTurns NOTIFY takesTurnsChanged)

public:
    explicit FramePacer(QObject* parent = nullptr);
    ~FramePacer() override;

    QQuickWindow* window() const { return paced; }
    void setWindow(QQuickWindow* window);
    bool takesTurns() const { return turnTaker; }
    void setTakesTurns(bool takes);

    // Frames the window's render thread has begun (any thread).
    std::uint64_t framesStarted() const { return shared ? shared->started.load() : 0; }
    // The turn came: passes the held update request on; false when none was held.
    bool resumeHeldUpdate();

    // For tests: whether an update request waits for a frame to end.
    bool holdsUpdate() const { return updateHeld; }

Q_SIGNALS:
    void windowChanged();
    void takesTurnsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the render thread touches: the drawing flag, and the pacer to call
    // back on the GUI thread, which only the GUI thread reads or clears.
    struct Shared {
        std::atomic<bool> drawing{false};
        std::atomic<std::uint64_t> started{0};
        FramePacer* owner = nullptr;
    };

    void detach();
    void onFrameEnded(); // GUI thread, after each frame the window's render thread ends

    QPointer<QQuickWindow> paced;
    std::shared_ptr<Shared> shared;
    QMetaObject::Connection beginConnection;
    QMetaObject::Connection initConnection;
    QMetaObject::Connection endConnection;
    bool updateHeld = false;
    // A frame whose end is never told (one the render loop gave up on) must not
    // stop the window: a request is held this long at most.
    QTimer holdWatch;
    bool turnTaker = true;
    bool answersInput = false; // input arrived since the last frame was let through
};
