#pragma once

// The time-series item's framebuffer renderer: on the render thread it copies
// the item's settings and one-shot requests into GraphRenderer at each
// synchronise step, hands the renderer's results back to the item and draws.
// An OpenGL set-up failure leaves it clearing to the background only.

#include "graphs/GraphRenderer.h"

#include <QObject>
#include <QQuickFramebufferObject>

#include <spdlog/spdlog.h>

#include <memory>

class GraphView;

// Asks the item, on the GUI thread, for another synchronise step. A queued signal
// because the render thread draws while the item may be going away: the
// connection and its pending calls end with their receiver.
class SyncRequest : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void requested();
};

class GraphViewRenderer : public QQuickFramebufferObject::Renderer {
public:
    GraphViewRenderer(DataSourcePtr source, std::shared_ptr<spdlog::logger> log, GraphView* item);
    ~GraphViewRenderer() override;

    void render() override;
    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override;
    void synchronize(QQuickFramebufferObject* item) override;

    bool failed() const { return broken; }
    const GraphRenderer& graphRenderer() const { return renderer; }

private:
    GraphRenderer renderer;
    GraphView* item;
    std::shared_ptr<spdlog::logger> logger;
    SyncRequest syncRequest;
    bool broken = false; // Init failed: no drawing beyond the background
};
