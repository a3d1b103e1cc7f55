#include "qml/FramePacer.h"

#include <QEvent>

FramePacer::FramePacer(QObject* parent)
    : QObject(parent)
{
}

FramePacer::~FramePacer()
{
    detach();
}

void FramePacer::setWindow(QQuickWindow* window)
{
    if (window == paced)
        return;
    detach();
    paced = window;
    if (window) {
        // State of its own per window: a frame of an earlier one may still be ending.
        shared = std::make_shared<Shared>();
        shared->owner = this;
        window->installEventFilter(this);
        // Both signals come on the render thread (on the GUI thread under the
        // basic loop, where no request can arrive mid-frame). The lambdas touch
        // only the shared state and the window, which outlives its render thread.
        const std::shared_ptr<Shared> state = shared;
        beginConnection = connect(window, &QQuickWindow::beforeFrameBegin, window,
                                  [state] { state->drawing.store(true); }, Qt::DirectConnection);
        endConnection = connect(window, &QQuickWindow::afterFrameEnd, window, [state, window] {
            state->drawing.store(false);
            QMetaObject::invokeMethod(window, [state] {
                if (state->owner)
                    state->owner->onFrameEnded();
            }, Qt::QueuedConnection);
        }, Qt::DirectConnection);
    }
    Q_EMIT windowChanged();
}

void FramePacer::detach()
{
    QObject::disconnect(beginConnection);
    QObject::disconnect(endConnection);
    if (paced)
        paced->removeEventFilter(this);
    // A request held for the old window is its own again.
    if (updateHeld && paced)
        paced->requestUpdate();
    updateHeld = false;
    if (shared)
        shared->owner = nullptr;
    shared.reset();
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == paced && event->type() == QEvent::UpdateRequest && shared && shared->drawing.load()) {
        updateHeld = true;
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void FramePacer::onFrameEnded()
{
    if (!updateHeld || !paced)
        return;
    updateHeld = false;
    paced->requestUpdate();
}
