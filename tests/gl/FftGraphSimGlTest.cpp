// A GraphView feeding an FFTGraph through newFFTConfig/addNewFFT, connected to
// the simulated system with its sensors ready: the engines reach the graph, the
// simulated 50 Hz line shows in the bz spectra, a hover finds its peak, pause and
// resume, a window-type change, a new channel selection, and a Line filter
// taking the line out. Each case runs in a process of
// its own, since the backend is process-wide and stays connected.
#ifndef GL_BROKEN_SHADERS

#include "GlHarness.h"
#include "QuickScene.h"

#include "app/Logging.h"
#include "backend/BackendTestSupport.h"
#include "graphs/FFTGraph.h"
#include "data/FilterClassWrapper.h"
#include "graphs/GraphView.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The two-chassis system with every sensor reporting ready from the start (field
// streams carry NaN while a sensor is off).
void sensorsReady(nlohmann::json& config)
{
    int id = 0x20000;
    for (auto& system : config["systems"])
        for (auto& chassis : system["chassis"])
            for (auto& slot : chassis["slots"])
                if (slot["card"] == "sensor") {
                    slot["sensors"] = nlohmann::json::array();
                    for (int p = 0; p < 4; ++p)
                        slot["sensors"].push_back({{"id", id++}, {"initial", 5}});
                }
}

struct Pane {
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    GraphView* graph = nullptr;
    FFTGraph* fft = nullptr;
    std::vector<OrFFTPointer> engines;
    int configs = 0;

    Pane()
    {
        view.resize(1000, 700);
        root = gltest::loadScene(view, "Rectangle { width: 1000; height: 700; color: 'white'\n"
                                       "  FFTGraph { objectName: 'fft'; x: 0; y: 0; width: 1000; height: 300; logLabel: '1'\n"
                                       "    maxRange: 0.3; vertLog: true; minVertVal: 1e-15; maxVertVal: 1e-10 }\n"
                                       "  GraphView { objectName: 'graph'; x: 0; y: 300; width: 1000; height: 400 } }");
        if (!root)
            return;
        graph = root->findChild<GraphView*>(QStringLiteral("graph"));
        fft = root->findChild<FFTGraph*>(QStringLiteral("fft"));
        // The signal chain FFTWidget.qml connects.
        QObject::connect(graph, &GraphView::newFFTConfig, fft, [this](uint index, std::shared_ptr<OrFFT> engine) {
            ++configs;
            if (engines.size() <= index)
                engines.resize(index + 1);
            engines[index] = engine;
            fft->addNewFFT(index, engine);
        });
        QObject::connect(fft, &FFTGraph::readyForData, graph, [this](uint index) { graph->loadFFT(index); });
        graph->setViewSizeHeight(400);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // What FFTWidget.qml does when it opens and after each applied selection.
    void handOver()
    {
        fft->postCommand(FFTGraphCommandClass::FFT_SET_CHANNELS, {QVariant::fromValue(graph->getFFTChannels())});
        graph->prepareFFT();
    }

    // Index of the first line whose channel is a bz stream.
    int firstBz() const
    {
        const auto& channels = fft->channels();
        for (int i = 0; i < channels.size(); ++i)
            if (channels[i].name.contains(QStringLiteral("bz")))
                return i;
        return -1;
    }

    // The stored amplitude nearest to f of line `index`, and the largest one in
    // [lo, hi] away from f by more than two bins.
    std::pair<float, float> peakAndNeighbourhood(unsigned index, float f, float lo, float hi) const
    {
        float at = 0.0f, around = 0.0f;
        float best = 1e9f;
        const auto it = fft->spectra().find(index);
        if (it == fft->spectra().end())
            return {0.0f, 0.0f};
        const float bin = fft->firstBinFreq();
        for (const SpectrumPoint& p : it->second) {
            if (std::abs(p.x - f) < best) {
                best = std::abs(p.x - f);
                at = p.y;
            }
            if (p.x >= lo && p.x <= hi && std::abs(p.x - f) > 2.5f * bin)
                around = std::max(around, p.y);
        }
        return {at, around};
    }

    // Every shown channel has delivered: lines enter the store with their first
    // spectrum, one engine at a time.
    bool allLinesFilled() const
    {
        const auto& store = fft->spectra();
        return !store.empty() && store.size() == static_cast<std::size_t>(fft->channels().size())
            && std::all_of(store.begin(), store.end(), [](const auto& kv) { return !kv.second.empty(); });
    }
    bool allLinesEmpty() const
    {
        const auto& store = fft->spectra();
        return std::all_of(store.begin(), store.end(), [](const auto& kv) { return kv.second.empty(); });
    }
};

} // namespace

TEST(FftGraphSimGl, LiveSpectraOfTheSimulatedSystem)
{
    BACKEND_ISOLATED({
        backend_test::Scenario scenario("two_systems.json", sensorsReady);
        SystemBackend& backend = SystemBackend::instance();
        backend_test::connectSimTwo(backend);
        if (::testing::Test::HasFatalFailure())
            return;
        auto gui = loggertap::capture(vantrel::log::get("GUIBackend"));
        // The item takes the registered logger of its label, so its first lines
        // ("Started" on the label's write) are seen.
        auto fftLog = loggertap::capture(vantrel::log::getOrCreate("FFTGraph1", nullptr));
        Pane pane;
        ASSERT_NE(pane.graph, nullptr);
        ASSERT_NE(pane.fft, nullptr);
        EXPECT_EQ(pane.fft->logger().get(), vantrel::log::getOrCreate("FFTGraph1", nullptr).get());
        pane.graph->init({});
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.graph->getFFTChannels().size() > 0; }, 10000));
        // One average: a fresh spectrum about every second.
        EXPECT_TRUE(pane.graph->setFFTNumAverages(1));

        const auto channels = pane.graph->getFFTChannels();
        pane.fft->postCommand(FFTGraphCommandClass::FFT_SET_SAMPLING_FREQUENCY, {pane.graph->getSamplingFrequency()});
        pane.handOver();
        EXPECT_EQ(pane.configs, channels.size()) << "one engine per shown channel";
        EXPECT_GT(gui->count("OrFFT: using window size of 1024"), 0);
        QTest::qWait(100);
        EXPECT_EQ(fftLog->count("Started"), 1);
        EXPECT_EQ(fftLog->count("Create FFTGraphRenderer"), 1);
        EXPECT_EQ(fftLog->count("Process command: FFT_SET_SAMPLING_FREQUENCY"), 1);
        EXPECT_EQ(fftLog->count("Set sampling frequency: 1000"), 1);
        EXPECT_EQ(fftLog->count("Process command: FFT_SET_CHANNELS"), 1);
        EXPECT_EQ(fftLog->count("Set channels with list size: " + std::to_string(channels.size())), 1);

        // Resumed: the line peaks at the 50 Hz column in the bz lines.
        pane.fft->setPaused(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.allLinesFilled(); }, 15000));
        const int bz = pane.firstBz();
        ASSERT_GE(bz, 0);
        const auto [line, around] = pane.peakAndNeighbourhood(unsigned(bz), 50.0f, 30.0f, 70.0f);
        EXPECT_GT(line, 10.0f * around) << "the 50 Hz line stands out of the bz spectrum";

        // A hover down the 50 Hz column meets the bz lines first at their peak, at
        // 50 Hz (within a bin); the analog inputs lie above the range.
        const float x = 50.0f / pane.fft->maxFreq() * float(pane.fft->width());
        QVariantMap hit;
        for (int y = 0; y < 300; ++y) {
            hit = pane.fft->setHoverPosition(QPointF(x, y));
            if (hit.value("found").toBool() && hit.value("channel").toString().contains("bz"))
                break;
        }
        ASSERT_TRUE(hit.value("found").toBool());
        EXPECT_TRUE(hit.value("channel").toString().contains("bz")) << hit.value("channel").toString().toStdString();
        EXPECT_NEAR(hit.value("freq").toDouble(), 50.0, pane.fft->firstBinFreq());
        pane.view.grabWindow().save("spectrum-sim.png");

        // Paused, the picture stays; resumed, the stores are emptied first.
        pane.fft->setPaused(true);
        const auto kept = pane.fft->spectra().at(unsigned(bz));
        QTest::qWait(2500);
        EXPECT_EQ(pane.fft->spectra().at(unsigned(bz)).size(), kept.size());
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), pane.fft->spectra().at(unsigned(bz)).begin(),
            [](const SpectrumPoint& a, const SpectrumPoint& b) { return a.x == b.x && a.y == b.y; }));
        pane.fft->setPaused(false);
        EXPECT_TRUE(pane.allLinesEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.allLinesFilled(); }, 15000));

        // A window-type change empties every line; they refill.
        pane.graph->setFFTWindowing(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.allLinesEmpty(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.allLinesFilled(); }, 15000));

        // A new selection hands the same engines over again: each delivery is
        // still taken in once (a spectrum emitted here, on the GUI thread, is taken
        // in before any queued one).
        const auto engines = pane.engines;
        pane.fft->resetFFT();
        pane.handOver();
        ASSERT_EQ(pane.engines.size(), engines.size());
        for (std::size_t i = 0; i < engines.size(); ++i)
            EXPECT_EQ(pane.engines[i], engines[i]) << i;
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.allLinesFilled(); }, 15000));
        for (std::size_t i = 0; i < pane.engines.size(); ++i) {
            const quint64 before = pane.fft->intakeCount();
            Q_EMIT pane.engines[i]->fftReady();
            EXPECT_EQ(pane.fft->intakeCount(), before + 1) << "engine " << i;
        }
        pane.graph->shutdownFFT();
        pane.fft->shutdown();
        pane.graph->shutdown();
    });
}

// A Line filter saved but disabled leaves the data alone; enabled, it takes the
// simulated 50 Hz line out of the graph's spectrum by more than 20 dB; disabled
// again, the line comes back.
TEST(FftGraphSimGl, LineFilterTakesOutTheLine)
{
    BACKEND_ISOLATED({
        backend_test::Scenario scenario("two_systems.json", sensorsReady);
        SystemBackend& backend = SystemBackend::instance();
        backend_test::connectSimTwo(backend);
        if (::testing::Test::HasFatalFailure())
            return;
        Pane pane;
        ASSERT_NE(pane.graph, nullptr);
        auto log = loggertap::capture(pane.graph->getLogger());
        pane.graph->init({});
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.graph->getFFTChannels().size() > 0; }, 10000));
        EXPECT_TRUE(pane.graph->setFFTNumAverages(1));
        pane.fft->postCommand(FFTGraphCommandClass::FFT_SET_SAMPLING_FREQUENCY, {pane.graph->getSamplingFrequency()});
        pane.handOver();
        pane.fft->setPaused(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.allLinesFilled(); }, 15000));
        const int bz = pane.firstBz();
        ASSERT_GE(bz, 0);

        // A fresh spectrum of line `bz` after the data path changed: two
        // deliveries later, the first of which may still hold older samples.
        const auto freshLine = [&] {
            const quint64 start = pane.fft->intakeCount();
            const qsizetype lines = pane.fft->channels().size();
            EXPECT_TRUE(QTest::qWaitFor([&] { return pane.fft->intakeCount() >= start + 3 * quint64(lines); }, 20000));
            return pane.peakAndNeighbourhood(unsigned(bz), 50.0f, 30.0f, 70.0f).first;
        };
        const float unfiltered = freshLine();
        pane.graph->addFilter(FilterClassWrapper::FilterClassLine);
        EXPECT_EQ(log->countContaining("Add filter: id: "), 1);
        const float stored = freshLine();
        EXPECT_GT(stored, 0.5f * unfiltered) << "a record that is not enabled changes nothing";

        pane.graph->setAllFiltersEnabled(true);
        const float filtered = freshLine();
        EXPECT_LT(filtered, 0.1f * unfiltered) << "more than 20 dB down: " << unfiltered << " -> " << filtered;

        pane.graph->setAllFiltersEnabled(false);
        const float restored = freshLine();
        EXPECT_GT(restored, 0.5f * unfiltered);
        pane.graph->shutdownFFT();
        pane.fft->shutdown();
        pane.graph->shutdown();
    });
}

#endif
