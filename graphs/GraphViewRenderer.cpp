#include "graphs/GraphViewRenderer.h"

#include "app/VantrelConfig.h"
#include "backend/SystemBackend.h"
#include "graphs/GraphView.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>

#include <cmath>

GraphViewRenderer::GraphViewRenderer(DataSourcePtr source, std::shared_ptr<spdlog::logger> log, GraphView* graphItem)
    : item(graphItem)
    , logger(std::move(log))
{
    // Made on the render thread while the GUI thread waits: the item is safe to reach.
    QObject::connect(&syncRequest, &SyncRequest::requested, item, &QQuickItem::update, Qt::QueuedConnection);
    try {
        renderer.Init(std::move(source), logger);
    } catch (const OpenGLException& e) {
        // A graph that cannot be drawn must not take the operator's interface
        // (and a recording in this process) down with it.
        broken = true;
        for (const auto& [message, operation] : e.errors)
            logger->error("Graph renderer failed ({}): {}", operation.toStdString(), message.toStdString());
        const QString text = QStringLiteral("Time-series graph %1 cannot be drawn: OpenGL set-up failed")
                                 .arg(item->getWindowNum());
        QMetaObject::invokeMethod(
            &SystemBackend::instance(), [text]() { SystemBackend::instance().getEventLog()->logError(text); },
            Qt::QueuedConnection);
    }
    QQuickOpenGLUtils::resetOpenGLState();
}

GraphViewRenderer::~GraphViewRenderer() = default;

QOpenGLFramebufferObject* GraphViewRenderer::createFramebufferObject(const QSize& size)
{
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
    format.setSamples(4);
    return new QOpenGLFramebufferObject(size, format);
}

void GraphViewRenderer::render()
{
    if (broken) {
        const QColor& bg = GraphRenderer::backgroundColor();
        QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
        f->glClearColor(bg.redF(), bg.greenF(), bg.blueF(), bg.alphaF());
        f->glClear(GL_COLOR_BUFFER_BIT);
    } else {
        renderer.Render();
        // New DC offsets reach the labels in a synchronise step, which only an
        // update of the item brings (the renderer's own update only redraws);
        // without it they would wait for the next data block, which may never come.
        if (renderer.takeDcOffsetsChanged())
            Q_EMIT syncRequest.requested();
    }
    QQuickOpenGLUtils::resetOpenGLState();
}

void GraphViewRenderer::synchronize(QQuickFramebufferObject* frameItem)
{
    if (broken)
        return;
    auto* view = static_cast<GraphView*>(frameItem);
    GraphRenderer& g = renderer;

    g.Resize(view->visibleHeight, view->width());
    if (view->timeSpanPending) {
        g.SetTimeSpan(view->timeSpan);
        view->timeSpanPending = false;
    }
    if (view->channelRefreshRequest) {
        g.RefreshChannels();
        view->channelRefreshRequest = false;
    }
    VantrelConfig* config = VantrelConfig::instance(); // null once shut-down released it
    if (g.SetNumTicksPerGraph(view->channelSpacing) && config)
        config->setVertChannelSpacing(view->channelSpacing);
    if (g.UpdateVertGridSpacing(view->vertMajorGridSpacing) && config)
        config->setVertMajorGridSpacing(view->vertMajorGridSpacing);
    g.SetVertMinorGridEnabled(view->vertMinorGridEnabled);
    g.SetHorzMinorGridEnabled(view->horzMinorGridEnabled);
    g.SetVertMajorGridEnabled(view->vertMajorGridEnabled);
    g.SetHorzMajorGridEnabled(view->horzMajorGridEnabled);
    std::map<uint32_t, ScalingType> scalings;
    {
        std::lock_guard lock(view->scalingMutex);
        scalings.swap(view->pendingScalings);
    }
    for (const auto& [type, scaling] : scalings)
        g.SetScaling(type, scaling);
    // Until the item has a screen its densities are 0, which no layout can divide by.
    if (view->pixelDensityX > 0.0f && view->pixelDensityY > 0.0f)
        g.SetPixelDensity(view->pixelDensityX, view->pixelDensityY);
    g.setScrollPosition(view->scrollPosition);
    g.setCullOffscreen(view->cullOffscreen);

    if (!GraphView::fuzzyEqual(g.getContentHeight(), view->contentHeight)) {
        view->contentHeight = g.getContentHeight();
        Q_EMIT view->contentHeightChanged();
    }
    if (g.getLabelVersion() != view->labelVersionSeen) {
        const std::vector<LabelOffset> offsets = g.getLabelOffsets();
        view->labelVersionSeen = g.getLabelVersion();
        view->publishChannelList(offsets);
    }
    if (g.getDcOffsetVersion() != view->dcOffsetVersionSeen) {
        view->postDcOffsets(g.GetDcOffsets());
        view->dcOffsetVersionSeen = g.getDcOffsetVersion();
    }
    if (view->playToggleRequest) {
        view->playToggleRequest = false;
        g.TogglePlay();
    }
    if (view->resetRequest) {
        view->resetRequest = false;
        logger->debug("synchronize: Reset graph");
        g.Reset();
    }
    if (view->sweepToggleRequest) {
        view->sweepToggleRequest = false;
        g.ToggleSweep();
    }
    // The setters above may have uploaded buffers in Qt Quick's context.
    QQuickOpenGLUtils::resetOpenGLState();
}
