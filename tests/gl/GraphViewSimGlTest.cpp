// The time-series item on the simulated system: the real backend connected,
// the device library's blocks drawn. The first case runs in the executable's own
// process, last, since the backend stays connected for the rest of it; the
// others each run in a process of their own.
#ifndef GL_BROKEN_SHADERS

#include "GlHarness.h"
#include "QuickScene.h"

#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/BackendTestSupport.h"
#include "graphs/GraphLabelModel.h"
#include "graphs/GraphView.h"
#include "models/AvailableChannels.h"
#include "models/BadSensors.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

using namespace gltest;

namespace {

int countPixels(const QImage& img, bool (*match)(QRgb))
{
    return extent(img, 0, img.height(), 0, img.width(), match).count;
}

// A window holding one GraphView at the top left, 1000 x 650.
struct GraphWindow {
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    GraphView* graph = nullptr;

    GraphWindow()
    {
        view.resize(1000, 650);
        root = loadScene(view, "Rectangle { width: 1000; height: 650; color: 'white'\n"
                               "  GraphView { objectName: 'graph'; width: 1000; height: 650 } }");
        if (!root)
            return;
        graph = root->findChild<GraphView*>(QStringLiteral("graph"));
        graph->setViewSizeHeight(650);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    ~GraphWindow()
    {
        if (graph)
            graph->shutdown();
    }

    // Shows the sensors' channels at 0.2 s per division (about 2 s across the
    // item); true once the labels of `rows` channels are in.
    bool showSensors(const QList<int>& sensors, int rows)
    {
        graph->setTimeSpan(0.2f);
        graph->init(sensors);
        return QTest::qWaitFor([&] { return graph->getChannelListModel()->rowCount() == rows; }, 10000);
    }

    // The vertical span, in pixels, of the trace in each band: trace pixels
    // within half a band of the band's centre row, over the whole width.
    std::vector<int> bandSpans() { return bandSpans(view.grabWindow().convertToFormat(QImage::Format_RGB32)); }
    std::vector<int> bandSpans(const QImage& img)
    {
        const GraphLabelModel* labels = graph->getChannelListModel();
        std::vector<int> centres;
        for (int row = 0; row < labels->rowCount(); ++row)
            centres.push_back(labels->data(labels->index(row), GraphLabelModel::OffsetRole).toInt());
        const int half = centres.size() > 1 ? (centres[1] - centres[0]) / 2 : 24;
        std::vector<int> spans;
        for (int c : centres) {
            const Extent e = extent(img, c - half, c + half, 5, img.width() - 5, isTrace);
            spans.push_back(e.count > 0 ? e.bottom - e.top + 1 : 0);
        }
        return spans;
    }
};

// The sensor road's system with every sensor started and no scripted failures.
void sensorsStartedWithoutFailures(nlohmann::json& config)
{
    auto& system = config["systems"][0];
    system["failures"] = nlohmann::json::array();
    for (auto& slot : system["chassis"][0]["slots"])
        if (slot["card"] == "sensor")
            for (auto& sensor : slot["sensors"])
                sensor["initial"] = 5;
}

// The same carrying only the homogeneous background field, with exact sensor
// geometry and localisation: a live projection over the localised sensors clears it.
void backgroundFieldOnly(nlohmann::json& config)
{
    sensorsStartedWithoutFailures(config);
    config["systems"][0]["signal"] = {{"white_noise", 0}, {"line_amplitude", 0}, {"line_third_harmonic", 0},
        {"homogeneous_rms", 200e-12}, {"gradient", 0}, {"uncompensated_offset", 0}, {"evoked_moment", 0},
        {"stimulus", false}, {"position_jitter_m", 0}, {"direction_jitter_deg", 0}, {"localization_error_m", 0},
        {"localization_error_deg", 0}};
}

// The sensor road's system with every sensor started; each ClearCache request
// fires the given events, so a test can run them when its window is up.
std::function<void(nlohmann::json&)> sensorsReady(nlohmann::json events = nlohmann::json::array())
{
    return [events](nlohmann::json& config) {
        sensorsStartedWithoutFailures(config);
        for (auto event : events) {
            event["on_request"] = "ClearCache";
            event["at_s"] = 0;
            config["systems"][0]["events"].push_back(event);
        }
    };
}

void connectSensorRoad(SystemBackend& b)
{
    b.init();
    b.startDiscovery();
    ASSERT_TRUE(b.performConnect(QStringLiteral("SensorRoad"), QStringLiteral("127.0.0.5")));
    ASSERT_TRUE(backend_test::waitFor([&] {
        return b.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED && b.getNumSensorsAvailable() == 12
            && !b.getSensorModeChangeInProgress();
    }));
}

QStringList labelTexts(const GraphView& graph)
{
    const GraphLabelModel* labels = const_cast<GraphView&>(graph).getChannelListModel();
    QStringList texts;
    for (int row = 0; row < labels->rowCount(); ++row)
        texts.append(labels->data(labels->index(row), GraphLabelModel::LabelTextRole).toString());
    return texts;
}

// Pixels matching in the band of each label row: within half a band of its centre.
std::vector<int> bandCounts(GraphWindow& w, bool (*match)(QRgb), const QImage& img)
{
    const GraphLabelModel* labels = w.graph->getChannelListModel();
    std::vector<int> centres;
    for (int row = 0; row < labels->rowCount(); ++row)
        centres.push_back(labels->data(labels->index(row), GraphLabelModel::OffsetRole).toInt());
    const int half = centres.size() > 1 ? (centres[1] - centres[0]) / 2 : 24;
    std::vector<int> counts;
    for (int c : centres)
        counts.push_back(extent(img, c - half, c + half, 5, img.width() - 5, match).count);
    return counts;
}

// How long the drawing may take to show what a check asks of it: more than the
// sweep takes to pass the whole width twice at 0.2 s per division (about 2 s
// across the item; the blocks come in real time), with room for a loaded machine.
constexpr int kSweepsMs = 15000;

// The window's image once `shows` holds of it, polled; the last one looked at
// when kSweepsMs passed first.
template <class Check>
QImage waitForImage(GraphWindow& w, Check shows)
{
    QImage img;
    QTest::qWaitFor([&] {
        img = w.view.grabWindow().convertToFormat(QImage::Format_RGB32);
        return shows(img);
    }, kSweepsMs);
    return img;
}

} // namespace

TEST(GraphViewSimGl, LiveHfcFollowsLocalisationAndBadMarks)
{
    BACKEND_ISOLATED({
        backend_test::Scenario scenario("../sensors/scenarios/sensor_road.json", backgroundFieldOnly);
        SystemBackend& b = SystemBackend::instance();
        auto gui = loggertap::capture(vantrel::log::get("GUIBackend"));
        connectSensorRoad(b);
        if (::testing::Test::HasFatalFailure())
            return;

        GraphWindow w;
        ASSERT_NE(w.graph, nullptr);
        GraphView& graph = *w.graph;
        ASSERT_TRUE(w.showSensors({1, 2, 3, 4, 5, 6}, 12));
        const auto swaying = [](const std::vector<int>& spans) {
            return std::count_if(spans.begin(), spans.end(), [](int s) { return s >= 6; });
        };

        // Before localisation: no projector, so the request changes nothing.
        graph.setHfc(1);
        EXPECT_EQ(gui->count("Live HFC mode 1 requested, but no projector yet (localize sensors first)"), 1);
        EXPECT_EQ(graph.getHfcMaxOrder(), 0);
        QImage img = waitForImage(w, [&](const QImage& i) { return swaying(w.bandSpans(i)) >= 8; });
        img.save("graph-hfc-before.png");
        auto spans = w.bandSpans(img);
        EXPECT_GE(swaying(spans), 8) << "the background's sway shows in the bands";
        EXPECT_EQ(gui->countContaining("Live HFC projection ACTIVE"), 0);
        graph.setHfc(0);

        // Localisation: the projector is computed (hfcActive meanwhile), then serves second order.
        std::vector<bool> active;
        int orderChanges = 0;
        QObject::connect(&graph, &GraphView::hfcActiveChanged, [&] { active.push_back(graph.getHfcActive()); });
        QObject::connect(&graph, &GraphView::hfcMaxOrderChanged, [&] { ++orderChanges; });
        b.selectHelmet(QStringLiteral("H64 (Slot 4)"));
        b.localizeSensors();
        ASSERT_TRUE(backend_test::waitFor([&] {
            return b.getNumSensorsLocalized() == 11 && !b.getLocalizationActive() && b.getHfcProjector()
                && b.getHfcProjector()->isComputed() && !graph.getHfcActive();
        }, 30000));
        ASSERT_GE(active.size(), 2u);
        EXPECT_TRUE(active.front()) << "hfcActive while the projector is computed";
        EXPECT_FALSE(active.back());
        EXPECT_GE(orderChanges, 1);
        EXPECT_EQ(graph.getHfcMaxOrder(), 2);

        // Mode 2 projects every shown band: they go flat.
        const auto projector = b.getHfcProjector();
        const std::size_t n = projector->channels().size();
        EXPECT_EQ(n, 22u) << "bz and by of the eleven localised sensors";
        std::vector<Vantrel::StreamID> shown;
        graph.getDataSource()->getActiveStreams(shown);
        const std::set<uint32_t> projected(projector->channels().begin(), projector->channels().end());
        for (const auto& s : shown)
            ASSERT_TRUE(projected.count(s.Value())) << s.GetName();
        graph.setHfc(2);
        EXPECT_EQ(graph.getHfcMode(), 2);
        EXPECT_EQ(gui->count(fmt::format("Live HFC mode 2 enabled ({} channels)", n)), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return gui->count(fmt::format("Live HFC projection ACTIVE (mode 2, {} channels)", n)) == 1;
        }, 10000));
        // The earlier sway swept away: every band drawn, flat.
        const auto flat = [](const std::vector<int>& bands) {
            return bands.size() == 12u && std::all_of(bands.begin(), bands.end(), [](int b) { return b > 0 && b <= 3; });
        };
        img = waitForImage(w, [&](const QImage& i) { return flat(w.bandSpans(i)); });
        img.save("graph-hfc-projected.png");
        spans = w.bandSpans(img);
        ASSERT_EQ(spans.size(), 12u);
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_GT(spans[i], 0) << "band " << i << " still drawn";
            EXPECT_LE(spans[i], 3) << "band " << i << " flat";
        }

        // Bad marks leave three localised sensors: six channels carry first order
        // only, so mode 2 is turned off and the sway comes back.
        b.selectSensorOnly(4);
        for (int s = 5; s <= 11; ++s)
            b.sensorSelectToggle(s);
        ASSERT_EQ(b.getSelectedSensors().size(), 8);
        const int offBefore = gui->count("Live HFC turned off");
        b.setSelectedSensorsMarkedAsBad(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return graph.getHfcMaxOrder() == 1 && !graph.getHfcActive(); }, 15000));
        EXPECT_EQ(graph.getHfcMode(), 0);
        EXPECT_EQ(gui->count("Live HFC turned off"), offBefore + 1);
        img = waitForImage(w, [&](const QImage& i) { return swaying(w.bandSpans(i)) >= 8; });
        EXPECT_GE(swaying(w.bandSpans(img)), 8);
    });
}

// Settings changed in one window reach the settings file through the backend's
// save and the next window; a new time span restarts the traces from the left.
TEST(GraphViewSimGl, SettingsAreStoredAndTaken)
{
    BACKEND_ISOLATED({
        backend_test::Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        backend_test::connectSimTwo(b);
        if (::testing::Test::HasFatalFailure())
            return;
        VantrelConfig* config = ConfigSingleton<VantrelConfig>::instance();
        ASSERT_NE(config, nullptr);
        // The clock moves an hour on before each save, so the change has settled.
        auto skew = std::make_shared<std::chrono::hours>(0);
        config->setClockSource([skew] { return ConfigBase::Clock::now() + *skew; });
        const auto save = [&] {
            *skew += std::chrono::hours(1);
            b.saveDirtyConfigs();
        };
        const auto storedDataVis = [] {
            std::ifstream in(QDir::homePath().toStdString() + "/.local/share/Vantrel/config/vantrel-gui.json");
            const auto json = nlohmann::json::parse(in, nullptr, false);
            return json.is_object() && json.contains("data_vis") ? json["data_vis"] : nlohmann::json::object();
        };

        {
            GraphWindow w;
            ASSERT_NE(w.graph, nullptr);
            GraphView& graph = *w.graph;
            auto log = loggertap::capture(graph.getLogger());
            graph.init({});
            QTest::qWait(500);

            graph.changeSpacing(true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return config->getVertChannelSpacing() == 2; }, 5000))
                << "taken by the renderer";
            save();
            EXPECT_EQ(storedDataVis().value("vert_channel_spacing", 0), 2);

            ASSERT_FLOAT_EQ(graph.getVertMajorGridSpacing(), 0.5f);
            ASSERT_TRUE(graph.getShowDcOffsets());
            graph.changeVertMajorGridSpacing(false);
            EXPECT_FALSE(graph.getShowDcOffsets());
            ASSERT_TRUE(QTest::qWaitFor([&] { return config->getVertMajorGridSpacing() == 0.25f; }, 5000));
            save();
            EXPECT_EQ(storedDataVis().value("vert_major_grid_spacing", 0.0), 0.25);

            // A new span: the sweep starts again at the left edge. At 0.1 s per
            // division the blocks (in real time) fill the width in about a second.
            graph.setTimeSpan(0.1f);
            const auto traceIn = [](const QImage& img, int x0, int x1) { return extent(img, 0, 650, x0, x1, isTrace).count; };
            ASSERT_GT(traceIn(waitForImage(w, [&](const QImage& i) { return traceIn(i, 600, 1000) > 100; }), 600, 1000),
                      100);
            graph.setTimeSpan(2);
            EXPECT_EQ(log->count("setTimeSpan 2"), 1);
            EXPECT_EQ(log->count("time span value: 2"), 1);
            const QImage restarted = waitForImage(w, [&](const QImage& i) {
                return traceIn(i, 0, 600) > 20 && traceIn(i, 600, 1000) == 0;
            });
            restarted.save("graph-sim-timespan.png");
            const int left = traceIn(restarted, 0, 600);
            const int right = traceIn(restarted, 600, 1000);
            EXPECT_GT(left, 20);
            EXPECT_EQ(right, 0) << "the earlier sweep is gone";
        }
        GraphWindow next;
        ASSERT_NE(next.graph, nullptr);
        next.graph->init({});
        EXPECT_EQ(next.graph->getVertChannelSpacing(), 2);
        EXPECT_FLOAT_EQ(next.graph->getVertMajorGridSpacing(), 0.25f);
    });
}

// A window for one sensor's channels; a window for all that leaves the bad
// sensor out until the operator lists the bad ones and applies.
TEST(GraphViewSimGl, SensorWindowsAndSelections)
{
    BACKEND_ISOLATED({
        backend_test::Scenario scenario("../sensors/scenarios/sensor_road.json", sensorsReady());
        SystemBackend& b = SystemBackend::instance();
        connectSensorRoad(b);
        if (::testing::Test::HasFatalFailure())
            return;
        auto gui = loggertap::capture(vantrel::log::get("GUIBackend"));

        {
            GraphWindow w;
            ASSERT_NE(w.graph, nullptr);
            GraphView& graph = *w.graph;
            auto log = loggertap::capture(graph.getLogger());
            graph.setTimeSpan(0.2f);
            graph.init({3});
            EXPECT_EQ(log->count("Activate sensor channels"), 1);
            EXPECT_EQ(log->count("Channel to activate: s3_bz display: "), 1);
            EXPECT_EQ(log->count("Channel to activate: s3_by display: "), 1);
            EXPECT_EQ(log->countContaining("Channel to activate:"), 2);
            ASSERT_TRUE(QTest::qWaitFor([&] { return graph.getChannelListModel()->rowCount() == 2; }, 10000));
            EXPECT_EQ(labelTexts(graph), (QStringList {"s3_bz", "s3_by"}));
            QStringList fft;
            for (const GraphChannel& c : graph.getFFTChannels()) {
                fft.append(c.name);
                EXPECT_EQ(c.sensorNum, 3);
            }
            EXPECT_EQ(fft, (QStringList {"s3_bz", "s3_by"}));
            const auto bothDrawn = [&](const QImage& i) {
                const std::vector<int> counts = bandCounts(w, isTrace, i);
                return counts.size() == 2u && counts[0] > 200 && counts[1] > 200;
            };
            const QImage img = waitForImage(w, bothDrawn);
            img.save("graph-sim-sensor3.png");
            const std::vector<int> drawn = bandCounts(w, isTrace, img);
            EXPECT_EQ(drawn.size(), 2u);
            for (int count : drawn)
                EXPECT_GT(count, 200);
            // Nothing drawn below the two bands.
            const int below = w.graph->getChannelListModel()->data(
                w.graph->getChannelListModel()->index(1), GraphLabelModel::OffsetRole).toInt() + 60;
            EXPECT_EQ(extent(img, below, 650, 5, 995, isTrace).count, 0);

            // After its shutdown no block reaches the window's data source.
            const DataSourcePtr source = graph.getDataSource();
            graph.shutdown();
            EXPECT_EQ(log->count("Shutdown"), 1);
            std::atomic<int> blocks {0};
            const auto counting = QObject::connect(source.get(), &DataSource::sigDataReady, [&] { ++blocks; });
            QTest::qWait(500);
            QObject::disconnect(counting);
            EXPECT_EQ(blocks.load(), 0);
            w.graph = nullptr;
        }

        b.selectSensorOnly(2);
        b.setSelectedSensorsMarkedAsBad(true);
        ASSERT_TRUE(b.getBadSensors()->isSensorMarkedAsBad(2));

        GraphWindow w;
        ASSERT_NE(w.graph, nullptr);
        GraphView& graph = *w.graph;
        graph.init({});
        // Every bz and by of the eleven good sensors, and the digital input.
        ASSERT_TRUE(QTest::qWaitFor([&] { return graph.getChannelListModel()->rowCount() == 23; }, 10000));
        QStringList shown = labelTexts(graph);
        EXPECT_FALSE(shown.contains("s2_bz"));
        EXPECT_FALSE(shown.contains("s2_by"));
        EXPECT_TRUE(shown.contains("s1_bz"));

        AvailableChannels* chooser = graph.getAvailableChannels();
        chooser->setListBads(true);
        auto log = loggertap::capture(graph.getLogger());
        chooser->moveChannelToSelected(QStringLiteral("bz"), {QStringLiteral("s2_bz")});
        chooser->moveChannelToSelected(QStringLiteral("by"), {QStringLiteral("s2_by")});
        chooser->completeMoveChannelToSelected();
        chooser->activateSelections();
        EXPECT_EQ(graph.getLogger()->name(), std::string("DataVis2"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return graph.getChannelListModel()->rowCount() == 25; }, 10000));
        shown = labelTexts(graph);
        EXPECT_TRUE(shown.contains("s2_bz"));
        EXPECT_TRUE(shown.contains("s2_by"));
        EXPECT_EQ(gui->count("Added channel to active s2_bz"), 1);
        EXPECT_EQ(gui->count("Added channel to active s2_by"), 1);
        EXPECT_EQ(log->count("Apply selections"), 1);

        // Taking a channel out again logs its removal.
        const int row = static_cast<int>(chooser->channelsSelected().indexOf(QStringLiteral("s1_bz")));
        ASSERT_GE(row, 0);
        chooser->removeSelections({row});
        chooser->activateSelections();
        EXPECT_EQ(gui->count("Removed channel from active s1_bz"), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return graph.getChannelListModel()->rowCount() == 24; }, 10000));
        EXPECT_FALSE(labelTexts(graph).contains("s1_bz"));
    });
}

// The device takes a stream away, renames one and stops two: the removed one
// leaves the chooser at once but stays drawn in red until the next apply; the
// label takes the new name; the stopped ones are drawn red while the rest go on.
TEST(GraphViewSimGl, DeviceChangesAndFaults)
{
    BACKEND_ISOLATED({
        const nlohmann::json events = {
            {{"kind", "stream_stops"}, {"streams", {"s1_bz"}}, {"how", "removed"}, {"for_s", 1e6}},
            {{"kind", "stream_stops"}, {"streams", {"s2_bz"}}, {"how", "nan"}, {"for_s", 1e6}},
            {{"kind", "stream_stops"}, {"streams", {"s3_bz"}}, {"how", "absent"}, {"for_s", 1e6}},
            {{"kind", "rename_channel"}, {"stream", "s4_bz"}, {"name", "Frontal"}}};
        backend_test::Scenario scenario("../sensors/scenarios/sensor_road.json", sensorsReady(events));
        SystemBackend& b = SystemBackend::instance();
        connectSensorRoad(b);
        if (::testing::Test::HasFatalFailure())
            return;

        GraphWindow w;
        ASSERT_NE(w.graph, nullptr);
        GraphView& graph = *w.graph;
        ASSERT_TRUE(w.showSensors({1, 2, 3, 4, 5}, 10));
        const QStringList before = labelTexts(graph);
        // Every band drawn live (a red one would be there by now, drawn as soon as its stream stops).
        const QImage healthy = waitForImage(w, [&](const QImage& i) {
            const std::vector<int> trace = bandCounts(w, isTrace, i);
            return std::all_of(trace.begin(), trace.end(), [](int c) { return c > 200; });
        });
        for (int count : bandCounts(w, isRed, healthy))
            ASSERT_EQ(count, 0) << "no red before the faults";

        SystemBackendTestAccess::system(b)->ClearCache();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !graph.getAvailableChannels()->channels().count("s1_bz"); }, 10000))
            << "the removed stream leaves the chooser";
        ASSERT_TRUE(QTest::qWaitFor([&] { return labelTexts(graph).contains("Frontal"); }, 10000));
        EXPECT_FALSE(labelTexts(graph).contains("s4_bz"));
        EXPECT_EQ(graph.getChannelListModel()->rowCount(), 10) << "still drawn until the next apply";
        const QStringList rows = labelTexts(graph);
        const auto stoppedRow = [&](int row) {
            const QString& name = rows[row];
            return name == "s1_bz" || name == "s2_bz" || name == "s3_bz";
        };
        // The stopped ones' live traces swept away, red in their place.
        const QImage faulty = waitForImage(w, [&](const QImage& i) {
            const std::vector<int> red = bandCounts(w, isRed, i);
            const std::vector<int> trace = bandCounts(w, isTrace, i);
            if (red.size() != 10u)
                return false;
            for (int row = 0; row < 10; ++row)
                if (stoppedRow(row) ? red[row] <= 300 || trace[row] >= 100 : red[row] != 0 || trace[row] <= 200)
                    return false;
            return true;
        });
        faulty.save("graph-sim-faults.png");
        const std::vector<int> red = bandCounts(w, isRed, faulty);
        const std::vector<int> trace = bandCounts(w, isTrace, faulty);
        ASSERT_EQ(red.size(), 10u);
        for (int row = 0; row < 10; ++row) {
            const QString& name = rows[row];
            const bool stopped = name == "s1_bz" || name == "s2_bz" || name == "s3_bz";
            if (stopped) {
                EXPECT_GT(red[row], 300) << name.toStdString() << " drawn red";
                EXPECT_LT(trace[row], 100) << name.toStdString() << " has no live trace";
            } else {
                EXPECT_EQ(red[row], 0) << name.toStdString();
                EXPECT_GT(trace[row], 200) << name.toStdString() << " goes on";
            }
        }

        // The next apply drops the removed stream.
        graph.getAvailableChannels()->activateSelections();
        ASSERT_TRUE(QTest::qWaitFor([&] { return graph.getChannelListModel()->rowCount() == 9; }, 10000));
        EXPECT_FALSE(labelTexts(graph).contains("s1_bz"));
        EXPECT_EQ(before.size(), 10);
    });
}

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

    const auto grab = [&] { return view.grabWindow().convertToFormat(QImage::Format_RGB32); };
    QImage first;
    QTest::qWaitFor([&] { return countPixels(first = grab(), isTrace) > 500; }, kSweepsMs);
    const auto differingFromFirst = [&](const QImage& img) { return differingTrace(first, img, 0, 600, 150, 1000); };
    QImage second;
    QTest::qWaitFor([&] { return differingFromFirst(second = grab()) > 200; }, kSweepsMs);
    second.save("graph-sim.png");
    EXPECT_GT(countPixels(second, isTrace), 500);
    EXPECT_GT(differingFromFirst(second), 200);
    EXPECT_GT(graph->getChannelListModel()->rowCount(), 0);

    // Sensors that were never started send no samples: their bands are flat red
    // lines (padded NaN) while the analog and digital inputs go on.
    EXPECT_GT(countPixels(second, isRed), 200);

    graph->shutdown();
    EXPECT_EQ(log->count("Shutdown"), 1);
    EXPECT_EQ(log->count("Init with 0 sensors"), 1);
}

#endif
