// The time-series item with its bridge: synchronise steps driven by hand in an
// offscreen context, and the item in a real Qt Quick window.

#include "GlHarness.h"

#include "app/VantrelConfig.h"
#include "models/EventLogModel.h"
#include "backend/SystemBackend.h"
#include "graphs/GraphView.h"
#include "graphs/GraphViewRenderer.h"
#include "graphs/ShaderProgram.h"

#include <gtest/gtest.h>

#include <QOpenGLShaderProgram>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace gltest;

namespace {

constexpr double kViewRate = 960.0;

// A window with one GraphView of the given size, under the Backend module.
struct Window {
    explicit Window(int w = 800, int h = 400)
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/orlentaworks"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setColor(Qt::white);
        view.setWidth(w + 40);
        view.setHeight(h + 40);
        QQmlComponent component(view.engine());
        component.setData(QByteArray("import QtQuick\nimport Backend\nItem { GraphView { objectName: 'graph'; x: 20; y: 20; width: ")
                              + QByteArray::number(w) + "; height: " + QByteArray::number(h) + " } }",
                          QUrl());
        root = qobject_cast<QQuickItem*>(component.create(view.engine()->rootContext()));
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(w + 40, h + 40));
        graph = root->findChild<GraphView*>(QStringLiteral("graph"));
        graph->setViewSizeHeight(h);
    }
    void show()
    {
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            ADD_FAILURE() << "the graph window was not exposed";
    }
    ~Window()
    {
        if (graph)
            graph->shutdown();
        delete root;
    }
    QImage grab() { return view.grabWindow().convertToFormat(QImage::Format_RGB32); }

    QQuickView view;
    QQuickItem* root = nullptr;
    GraphView* graph = nullptr;
};

std::vector<Vantrel::StreamID> addStreams(DataSource& source, int count)
{
    std::vector<Vantrel::StreamID> streams;
    for (int i = 0; i < count; ++i) {
        streams.push_back(bzStream(i + 1, kViewRate));
        source.addChannel(streams.back());
    }
    return streams;
}

} // namespace

#ifndef GL_BROKEN_SHADERS

TEST(GraphViewGl, BridgeHandsOverOnlyWhatChanged)
{
    GlContext gl;
    ASSERT_TRUE(gl.ok);
    GraphView view;
    auto log = loggertap::capture(view.getLogger());
    addStreams(*view.getDataSource(), 12);
    view.setWidth(800);
    view.setHeight(400);
    view.setViewSizeHeight(400);
    view.init({});
    VantrelConfig* config = VantrelConfig::instance();
    ASSERT_NE(config, nullptr);

    GraphViewRenderer bridge(view.getDataSource(), view.getLogger(), &view);
    ASSERT_FALSE(bridge.failed());
    QSignalSpy height(&view, &GraphView::contentHeightChanged);
    bridge.synchronize(&view);
    // 12 channels at 48 px: 13 x 48 - 1 px of content, reported in this step.
    EXPECT_EQ(height.count(), 1);
    EXPECT_DOUBLE_EQ(view.getContentHeight(), 13 * 48.0 - 1);

    SCOPED_TRACE("unchanged settings: no grid rebuild, no settings write");
    const int layouts = log->countContaining("Num channels:");
    const int labelVersion = bridge.graphRenderer().getLabelVersion();
    bridge.synchronize(&view);
    EXPECT_EQ(log->countContaining("Num channels:"), layouts);
    EXPECT_EQ(bridge.graphRenderer().getLabelVersion(), labelVersion);
    EXPECT_EQ(height.count(), 1);

    SCOPED_TRACE("channel spacing 1 -> 2 -> 1 is stored each time the renderer takes it");
    view.changeSpacing(true);
    bridge.synchronize(&view);
    EXPECT_EQ(config->getVertChannelSpacing(), 2);
    EXPECT_EQ(height.count(), 2);
    EXPECT_DOUBLE_EQ(view.getContentHeight(), 13 * 2 * 48.0 - 1);
    view.changeSpacing(false);
    bridge.synchronize(&view);
    EXPECT_EQ(config->getVertChannelSpacing(), 1);

    SCOPED_TRACE("two pending scalings arrive in one step");
    view.getScalingModel()->addDataType("bz");
    view.getScalingModel()->addDataType("ain");
    view.getScalingModel()->increaseScale("ain");
    view.getScalingModel()->increaseScale("bz");
    const float rowScale = bridge.graphRenderer().getVerticalScale(Vantrel::StreamIDBase::kBz);
    bridge.synchronize(&view);
    EXPECT_FLOAT_EQ(bridge.graphRenderer().getVerticalScale(Vantrel::StreamIDBase::kBz), 2 * rowScale);
    EXPECT_GT(bridge.graphRenderer().getVerticalScale(Vantrel::StreamIDBase::kAin), 0.0f);

    SCOPED_TRACE("a reset request is logged once");
    view.resetGraph();
    bridge.synchronize(&view);
    bridge.synchronize(&view);
    EXPECT_EQ(log->count("synchronize: Reset graph"), 1);

    SCOPED_TRACE("two play toggles before a step reset instead of pausing");
    view.togglePlay();
    view.togglePlay();
    bridge.synchronize(&view);
    EXPECT_FALSE(bridge.graphRenderer().isPaused());
    EXPECT_EQ(log->count("synchronize: Reset graph"), 2);

    SCOPED_TRACE("labels come back to the item");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.getChannelListModel()->rowCount() == 12; }, 10000));
    EXPECT_EQ(view.getChannelListModel()->data(view.getChannelListModel()->index(0), GraphLabelModel::OffsetRole).toInt(),
              bridge.graphRenderer().getLabelOffsets()[0].offset);
}

TEST(GraphViewGl, WindowShowsMovingLabelledTraces)
{
    for (const char* loop : {"threaded", "basic"}) {
        SCOPED_TRACE(loop);
        qputenv("QSG_RENDER_LOOP", loop);
        Window w;
        ASSERT_NE(w.graph, nullptr);
        w.show();
        DataSourcePtr source = w.graph->getDataSource();
        const auto streams = addStreams(*source, 4);
        w.graph->init({});
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.graph->getChannelListModel()->rowCount() == 4; }, 10000));
        double t = 0.0;
        const auto sine = [](std::size_t s, double x) { return 0.5e-9 * std::sin(2 * std::numbers::pi * (1 + s) * x); };
        const auto traced = [](const QImage& img) { return extent(img, 20, 420, 20, 820, isTrace).count; };
        // The data comes in blocks over time, as from a device: each drawn as it comes.
        const auto feedOverTime = [&](int blocks) {
            for (int i = 0; i < blocks; ++i) {
                feed(*source, streams, kViewRate, t, 0.2, sine);
                t += 0.2;
                QTest::qWait(50);
            }
        };
        QImage first;
        feedOverTime(6);
        // The first 1.2 s drawn, then more data drawn over them.
        EXPECT_TRUE(QTest::qWaitFor([&] { return traced(first = w.grab()) > 100; }, 10000));
        feedOverTime(4);
        const auto differingFromFirst = [&](const QImage& img) { return differingTrace(first, img, 20, 420, 20, 820); };
        QImage second;
        QTest::qWaitFor([&] { return differingFromFirst(second = w.grab()) > 50; }, 10000);
        second.save(QStringLiteral("graph-window-%1.png").arg(loop));
        EXPECT_GT(traced(second), 100);
        EXPECT_GT(differingFromFirst(second), 50);
        // Labels at the renderer's rows, DC offsets filled in.
        const GraphLabelModel* labels = w.graph->getChannelListModel();
        EXPECT_GT(labels->data(labels->index(1), GraphLabelModel::OffsetRole).toInt(),
                  labels->data(labels->index(0), GraphLabelModel::OffsetRole).toInt());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !labels->data(labels->index(0), GraphLabelModel::DcOffsetRole).toString().isEmpty(); }, 10000));
    }
    qunsetenv("QSG_RENDER_LOOP");
}

// New DC offsets reach the labels without waiting for more data: the frame that
// computed them asks for another, whose synchronise step hands them over. Data
// that stops right after the start or a reset must not leave the labels stale.
TEST(GraphViewGl, DcOffsetsReachTheLabelsWhenDataStops)
{
    Window w;
    ASSERT_NE(w.graph, nullptr);
    w.show();
    DataSourcePtr source = w.graph->getDataSource();
    const auto streams = addStreams(*source, 2);
    w.graph->init({});
    const GraphLabelModel* labels = w.graph->getChannelListModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels->rowCount() == 2; }, 5000));
    const auto dcOf = [labels](int row) {
        return labels->data(labels->index(row), GraphLabelModel::DcOffsetRole).toString().toStdString();
    };
    const auto level = [](double base) {
        return [base](std::size_t s, double) { return base * static_cast<double>(s + 1); };
    };

    QTest::qWait(200); // the frames of the start are over
    feed(*source, streams, kViewRate, 0.0, 0.1, level(2e-9)); // one block, then nothing
    EXPECT_TRUE(QTest::qWaitFor([&] { return dcOf(1) == "4.000e-09"; }, 3000)) << dcOf(1);
    EXPECT_EQ(dcOf(0), "2.000e-09");

    // New data is drawn with the old offsets until a reset (or a sweep wrap).
    feed(*source, streams, kViewRate, 0.1, 0.1, level(3e-9));
    QTest::qWait(200);
    EXPECT_EQ(dcOf(1), "4.000e-09");
    w.graph->resetGraph(); // and no data after it
    EXPECT_TRUE(QTest::qWaitFor([&] { return dcOf(1) == "6.000e-09"; }, 3000)) << dcOf(1);
    EXPECT_EQ(dcOf(0), "3.000e-09");
}

// Run by ctest once more with QT_SCALE_FACTOR=2: the framebuffer is in device
// pixels, the layout in logical ones, and the drawing must cover the whole item.
TEST(GraphViewGl, GridAndTracesFillTheItem)
{
    Window w(400, 200);
    ASSERT_NE(w.graph, nullptr);
    w.show();
    const auto streams = addStreams(*w.graph->getDataSource(), 3);
    w.graph->init({});
    const auto sine = [](std::size_t, double x) { return 0.5e-9 * std::sin(2 * std::numbers::pi * 3 * x); };
    // The data comes in blocks over time, as from a device: each drawn as it comes.
    for (double t = 0.0; t < 5.0; t += 0.2) {
        feed(*w.graph->getDataSource(), streams, kViewRate, t, 0.2, sine);
        QTest::qWait(30);
    }
    const double dpr = w.view.devicePixelRatio();
    const int x0 = int(20 * dpr), y0 = int(20 * dpr), x1 = int(420 * dpr), y1 = int(220 * dpr);
    // The traces drawn across the item (5 s of 4.2 s shown: wrapped).
    const auto acrossTheItem = [&](const QImage& grabbed) {
        const Extent e = extent(grabbed, y0, y1, x0, x1, isTrace);
        return e.count > 100 && e.bottom - e.top > int(60 * dpr);
    };
    QImage img;
    QTest::qWaitFor([&] { return acrossTheItem(img = w.grab()); }, 10000);
    ASSERT_EQ(img.width(), int(440 * dpr));
    img.save(QStringLiteral("graph-scale-%1.png").arg(dpr));
    const auto grey = [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) < 235; };
    // Grid lines in the item's bottom-right quarter, and none outside the item.
    int gridInCorner = 0, gridOutside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            if (!grey(img.pixel(x, y)))
                continue;
            if (x >= (x0 + x1) / 2 && x < x1 && y >= (y0 + y1) / 2 && y < y1)
                ++gridInCorner;
            else if (x < x0 - 1 || x > x1 || y < y0 - 1 || y > y1)
                ++gridOutside;
        }
    EXPECT_GT(gridInCorner, int(100 * dpr));
    EXPECT_EQ(gridOutside, 0);
    // The traces reach across the item in the time direction.
    const Extent traces = extent(img, y0, y1, x0, x1, isTrace);
    EXPECT_GT(traces.count, 100);
    EXPECT_GT(traces.bottom - traces.top, int(60 * dpr));
}

#else // GL_BROKEN_SHADERS

TEST(GraphViewGlBroken, FragmentShaderFailureIsOnePair)
{
    GlContext gl;
    ASSERT_TRUE(gl.ok);
    ShaderProgramDesc desc{":/shaders/graph.vert", ":/shaders/graph.frag", {"color"}, {}, nullptr};
    try {
        BuildShaderProgram(desc);
        ADD_FAILURE() << "no exception";
    } catch (const OpenGLException& e) {
        ASSERT_EQ(e.errors.size(), 1u);
        const QString message = e.errors.front().first;
        EXPECT_TRUE(message.startsWith("Error compiling fragment shader :/shaders/graph.frag:\n")) << message.toStdString();
        EXPECT_GT(message.size(), QString("Error compiling fragment shader :/shaders/graph.frag:\n").size());
        EXPECT_EQ(e.errors.front().second, "create");
    }
    delete desc.program;
}

TEST(GraphViewGlBroken, WindowStaysUpWithABlankGraph)
{
    EventLogModel* events = SystemBackend::instance().getEventLog();
    const int eventsBefore = events->rowCount();
    {
        Window w;
        ASSERT_NE(w.graph, nullptr);
        auto log = loggertap::capture(w.graph->getLogger());
        w.show();
        const auto streams = addStreams(*w.graph->getDataSource(), 3);
        w.graph->init({});
        feed(*w.graph->getDataSource(), streams, kViewRate, 0.0, 1.0, [](std::size_t, double x) { return 1e-9 * std::sin(9 * x); });
        // The renderer has failed once the window says so; it stays blank after.
        EXPECT_TRUE(QTest::qWaitFor([&] { return events->rowCount() == eventsBefore + 1; }, 10000));
        const QImage img = w.grab();
        img.save("graph-broken.png");
        for (int y = 25; y < 415; y += 7)
            for (int x = 25; x < 815; x += 7)
                ASSERT_TRUE(near(img.pixel(x, y), 0xF5, 0xF6, 0xF6, 1)) << x << "," << y;
        // The window keeps working: it still takes settings and requests.
        w.graph->changeSpacing(true);
        w.graph->togglePlay();
        QTest::qWait(100);
        EXPECT_TRUE(w.view.isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return events->rowCount() == eventsBefore + 1; }, 10000));
        const QString event = events->data(events->index(eventsBefore), EventLogModel::MessageRole).toString();
        EXPECT_EQ(event, QStringLiteral("Time-series graph %1 cannot be drawn: OpenGL set-up failed").arg(w.graph->getWindowNum()));
        EXPECT_EQ(log->countContaining("Graph renderer failed (create): Error compiling fragment shader :/shaders/graph.frag:"), 1);
    }
    // Closed cleanly: nothing left to check but that we got here.
    SUCCEED();
}

#endif
