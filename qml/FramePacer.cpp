#include "qml/FramePacer.h"

#include "qml/FrameTurns.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QEvent>

namespace {

constexpr int kLongestHoldMs = 1000;

} // namespace

FramePacer::FramePacer(QObject* parent)
    : QObject(parent)
{
    holdWatch.setSingleShot(true);
    holdWatch.setInterval(kLongestHoldMs);
    connect(&holdWatch, &QTimer::timeout, this, [this] {
        if (!updateHeld || !shared)
            return;
        shared->drawing.store(false);
        if (turnTaker)
            FrameTurns::instance().release(this);
        resumeHeldUpdate();
    });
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
                                  [state] {
            state->started.fetch_add(1);
            state->drawing.store(true);
        }, Qt::DirectConnection);
        initConnection = connect(window, &QQuickWindow::sceneGraphInitialized, window, [] {
            if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
                const auto* renderer = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
                FrameTurns::setRasteriserShared(renderer && FrameTurns::isSoftwareRasteriser(renderer));
            }
        }, Qt::DirectConnection);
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

void FramePacer::setTakesTurns(bool takes)
{
    if (takes == turnTaker)
        return;
    if (!takes)
        FrameTurns::instance().withdraw(this);
    turnTaker = takes;
    Q_EMIT takesTurnsChanged();
}

void FramePacer::detach()
{
    FrameTurns::instance().withdraw(this);
    QObject::disconnect(beginConnection);
    QObject::disconnect(initConnection);
    QObject::disconnect(endConnection);
    if (paced)
        paced->removeEventFilter(this);
    // A request held for the old window is its own again.
    if (updateHeld && paced)
        paced->requestUpdate();
    updateHeld = false;
    holdWatch.stop();
    if (shared)
        shared->owner = nullptr;
    shared.reset();
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != paced || !shared)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
        answersInput = true;
        return false;
    case QEvent::UpdateRequest:
        if (shared->drawing.load() || (turnTaker && FrameTurns::rasteriserShared() && !FrameTurns::instance().take(this, answersInput))) {
            if (!updateHeld)
                holdWatch.start();
            updateHeld = true;
            return true;
        }
        answersInput = false;
        return false;
    default:
        return false;
    }
}

void FramePacer::onFrameEnded()
{
    if (turnTaker)
        FrameTurns::instance().release(this);
    // Back in line behind the windows that waited for this frame.
    resumeHeldUpdate();
}

bool FramePacer::resumeHeldUpdate()
{
    if (!updateHeld || !paced)
        return false;
    updateHeld = false;
    holdWatch.stop();
    // Posted at once rather than through requestUpdate, whose platform timer would
    // leave the render thread idle for its interval after every frame.
    QCoreApplication::postEvent(paced, new QEvent(QEvent::UpdateRequest));
    return true;
}
