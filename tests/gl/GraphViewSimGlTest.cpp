// The time-series item on the simulated system: the real backend connected,
// the device library's blocks drawn. Runs last in its executable, since the
// backend stays connected for the rest of the process.
#ifndef GL_BROKEN_SHADERS

#include "GlHarness.h"

#include "backend/BackendTestSupport.h"
#include "graphs/GraphView.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace gltest;

namespace {

int countPixels(const QImage& img, bool (*match)(QRgb))
{
    return extent(img, 0, img.height(), 0, img.width(), match).count;
}

} // namespace

TEST(GraphViewSimGl, LiveTracesOnTheSimulatedSystem)
{
    backend_test::Scenario scenario("two_systems.json");
    SystemBackend& backend = SystemBackend::instance();
    backend_test::connectSimTwo(backend);
    if (HasFatalFailure())
        return;

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/orlentaworks"));
    view.resize(1000, 600);
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport Backend\n"
                      "Rectangle { width: 1000; height: 600; color: 'white'\n"
                      "  GraphView { objectName: 'graph'; x: 150; y: 0; width: 850; height: 600 }\n"
                      "  Column { x: 0; y: 0; Repeater { model: parent.parent.children[0].channelListModel\n"
                      "    delegate: Text { required property string labelText; required property int offset;\n"
                      "      text: labelText; font.pixelSize: 11 } } } }",
                      QUrl());
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create(view.engine()->rootContext())));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    root->setParentItem(view.contentItem());
    auto* graph = root->findChild<GraphView*>(QStringLiteral("graph"));
    ASSERT_NE(graph, nullptr);
    auto log = loggertap::capture(graph->getLogger());
    graph->setViewSizeHeight(600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    graph->init({});

    QTest::qWait(1200);
    const QImage first = view.grabWindow().convertToFormat(QImage::Format_RGB32);
    QTest::qWait(1000);
    const QImage second = view.grabWindow().convertToFormat(QImage::Format_RGB32);
    second.save("graph-sim.png");
    EXPECT_GT(countPixels(second, isTrace), 500);
    int differing = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 150; x < 1000; ++x)
            differing += isTrace(first.pixel(x, y)) != isTrace(second.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(differing, 200);
    EXPECT_GT(graph->getChannelListModel()->rowCount(), 0);

    // Sensors that were never started send no samples: their bands are flat red
    // lines (padded NaN) while the analog and digital inputs go on.
    EXPECT_GT(countPixels(second, isRed), 200);

    graph->shutdown();
    EXPECT_EQ(log->count("Shutdown"), 1);
    EXPECT_EQ(log->count("Init with 0 sensors"), 1);
}

#endif
