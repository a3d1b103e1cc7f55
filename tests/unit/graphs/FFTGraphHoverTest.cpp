// Hover query and median line of the spectrum item, on flat lines from real
// engines (every point of a flat line reads its level).
#include <gtest/gtest.h>

#include "SpectrumFixture.h"

#include <cmath>

using namespace spectrumtest;

namespace {

// 1000 x 300 px, "AmpSpec", RMS off, linear axes, 0 ... 4e-13: the level
// L x 1e-13 lies at row 300 - 75 L.
struct HoverFixture : Fixture {
    HoverFixture()
    {
        graph.setSpectrumSelected(2);
        graph.setRms(0);
        graph.setMinVertVal(0.0f);
        graph.setMaxVertVal(4e-13f);
    }
    QVariantMap hover(double x, double y) { return graph.setHoverPosition(QPointF(x, y)); }
};

float columnFrequency(float x) // linear axis, 0.977 ... 500 Hz over 1000 px
{
    const float fMin = 0.9765625f;
    return fMin + (500.0f - fMin) * (x / 1000.0f);
}

} // namespace

TEST(FFTGraphHover, FlatLinesReadTheirLevel)
{
    HoverFixture f;
    f.setFlatLines({1e-13, 3e-13, 2e-13});
    for (const auto& [index, line] : f.graph.spectra())
        for (const auto& p : line)
            ASSERT_NEAR(p.y, (index == 0 ? 1 : index == 1 ? 3 : 2) * 1e-13, 1e-19);
}

TEST(FFTGraphHover, DistanceAndRange)
{
    HoverFixture f;
    f.setFlatLines({1e-13, 3e-13, 2e-13});
    struct Case {
        const char* name;
        double x, y;
        bool found;
        int index;
    };
    const Case cases[] = {
        {"on the 2e-13 line", 500, 150, true, 2},
        {"10 px above", 500, 140, true, 2},
        {"11 px above", 500, 139, false, -1},
        {"10 px below", 500, 160, true, 2},
        {"on the 3e-13 line", 700, 75, true, 1},
        {"at the first point", 0, 150, false, -1},
        {"left of the plot", -50, 150, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap r = f.hover(c.x, c.y);
        EXPECT_EQ(r.value("found").toBool(), c.found);
        EXPECT_EQ(f.graph.highlightIndex(), c.index);
        if (c.found) {
            EXPECT_EQ(r.value("channel").toString(), QString("ch%1").arg(c.index));
            EXPECT_EQ(r.value("sensorNum").toInt(), 100 + c.index);
            EXPECT_NEAR(r.value("freq").toFloat(), columnFrequency(float(c.x)), 1e-3);
            EXPECT_NEAR(r.value("amp").toFloat(), (c.index == 1 ? 3 : 2) * 1e-13, 1e-19);
        } else {
            EXPECT_EQ(r.size(), 1);
        }
    }
    // A view reaching past the Nyquist point: the pointer above the last point finds nothing.
    f.graph.setMaxRange(1.2f);
    EXPECT_FALSE(f.hover(1000, 150).value("found").toBool());
    EXPECT_TRUE(f.hover(800, 150).value("found").toBool());
}

TEST(FFTGraphHover, HeldHighlightIsTheOnlyCandidate)
{
    HoverFixture f;
    f.setFlatLines({1e-13, 3e-13, 2e-13});
    f.graph.setHighlightIndex(1);
    f.graph.setHoldHighlight(true);
    EXPECT_FALSE(f.hover(500, 150).value("found").toBool()); // line 2 is not a candidate
    EXPECT_EQ(f.graph.highlightIndex(), 1);
    const QVariantMap r = f.hover(500, 75);
    EXPECT_TRUE(r.value("found").toBool());
    EXPECT_EQ(r.value("channel").toString(), "ch1");
    EXPECT_EQ(f.graph.highlightIndex(), 1);
}

TEST(FFTGraphHover, MedianIsTheOnlyCandidateAndBelongsToNoSensor)
{
    HoverFixture f;
    f.setFlatLines({1e-13, 3e-13, 2e-13});
    f.graph.setShowMedian(true);
    EXPECT_FALSE(f.hover(500, 75).value("found").toBool()); // the 3e-13 channel line
    const QVariantMap r = f.hover(500, 150);
    ASSERT_TRUE(r.value("found").toBool());
    EXPECT_EQ(r.value("channel").toString(), "Median");
    EXPECT_EQ(r.value("sensorNum").toInt(), -1);
    EXPECT_NEAR(r.value("amp").toFloat(), 2e-13, 1e-19);
}

TEST(FFTGraphHover, HitWithoutAChannelIsNoHit)
{
    HoverFixture f;
    f.setFlatLines({1e-13, 3e-13, 2e-13});
    f.graph.setHighlightIndex(0);
    // A shorter channel set without a reset: the lines stay, their channels go.
    f.graph.postCommand(FFTGraphCommandClass::FFT_SET_CHANNELS, {QVariant::fromValue(channelList(1))});
    f.sync();
    const QVariantMap r = f.hover(500, 150);
    EXPECT_FALSE(r.value("found").toBool());
    EXPECT_EQ(r.size(), 1);
    EXPECT_EQ(f.graph.highlightIndex(), -1);
}

TEST(FFTGraphHover, TiesKeepTheLowerIndex)
{
    HoverFixture f;
    f.setFlatLines({1e-13, 2e-13, 2e-13});
    EXPECT_EQ(f.hover(500, 150).value("channel").toString(), "ch1");
}

TEST(FFTGraphHover, LogarithmicAxes)
{
    HoverFixture f;
    f.graph.setHorzLog(true);
    f.graph.setVertLog(true);
    f.graph.setMinVertVal(1e-14f);
    f.graph.setMaxVertVal(1e-12f);
    f.setFlatLines({1e-13, 5e-13});
    // 1e-13 is half way up the decades: row 150.
    const QVariantMap r = f.hover(300, 150);
    ASSERT_TRUE(r.value("found").toBool());
    EXPECT_EQ(r.value("channel").toString(), "ch0");
    const double g0 = std::log(0.9765625 + 1.0);
    const double g1 = std::log(501.0);
    EXPECT_NEAR(r.value("freq").toDouble(), std::exp(g0 + (g1 - g0) * 0.3) - 1.0, 1e-3);
    EXPECT_FALSE(f.hover(300, 139).value("found").toBool());
    // 5e-13: log-interpolated level at row 300 (1 - log10(50)/2).
    const double row = 300.0 * (1.0 - std::log10(50.0) / 2.0);
    EXPECT_TRUE(f.hover(300, row).value("found").toBool());
    EXPECT_EQ(f.graph.highlightIndex(), 1);
}

// Display units: RMS x spectrum type x density (B = fs / N for the Boxcar window).
TEST(FFTGraphHover, ScalingTable)
{
    // Power of a 1e-13 level would be below the row mapping's 1e-25 span guard
    // on a linear axis: take a level whose square has room.
    const double a = 1e-3;
    const double bandwidth = 1.5; // 1536 Hz, N = 1024
    for (int rms : {0, 1}) {
        for (int type = 0; type < 4; ++type) {
            SCOPED_TRACE(testing::Message() << "rms " << rms << " type " << type);
            Fixture f(1536.0, 1024);
            f.setFlatLines({a});
            // Announce the window (as a window change does), then feed again.
            f.engines[0]->init(1024, kBoxcar, 1, true);
            f.engines[0]->start();
            const auto frame = flatFrame(a, 1024);
            f.engines[0]->addSamples(frame.data(), 1024);
            f.sync();
            ASSERT_NEAR(f.graph.densityStore().at(0), bandwidth, 1e-12);

            float y = float(a);
            if (rms)
                y *= 0.70710677f;
            double expected = y;
            if (type == 1 || type == 3)
                expected = double(y) * double(y);
            if (type == 0)
                expected /= std::sqrt(bandwidth);
            if (type == 1)
                expected /= bandwidth;
            f.graph.setRms(rms);
            f.graph.setSpectrumSelected(type);
            f.graph.setMinVertVal(0.0f);
            f.graph.setMaxVertVal(float(2.0 * expected));
            const QVariantMap r = f.graph.setHoverPosition(QPointF(500, 150));
            ASSERT_TRUE(r.value("found").toBool());
            EXPECT_NEAR(r.value("amp").toDouble() / expected, 1.0, 1e-5);
        }
    }
}

TEST(FFTGraphMedian, PointByPoint)
{
    struct Case {
        std::vector<double> levels;
        double median;
    };
    const Case cases[] = {
        {{3e-13, 1e-13, 2e-13}, 2e-13},
        {{4e-13, 1e-13, 3e-13, 2e-13}, 3e-13}, // upper middle
        {{5e-13}, 5e-13},
    };
    for (const auto& c : cases) {
        Fixture f(1000.0, 64);
        f.setFlatLines(c.levels);
        f.graph.setShowMedian(true);
        const auto& median = f.graph.medianStore().at(0);
        ASSERT_EQ(median.size(), 32u);
        for (std::size_t i = 0; i < median.size(); ++i) {
            EXPECT_NEAR(median[i].y, c.median, 1e-19);
            EXPECT_EQ(median[i].x, f.graph.spectra().at(0)[i].x);
        }
        // The renderer takes it at its next synchronisation.
        f.sync();
        EXPECT_EQ(f.renderer.medianLine().size(), 32u);
    }
}

TEST(FFTGraphMedian, LinesOfDifferentLengths)
{
    Fixture f(1000.0, 128);
    f.graph.postCommand(FFTGraphCommandClass::FFT_SET_CHANNELS, {QVariant::fromValue(channelList(3))});
    f.sync();
    const int sizes[] = {128, 64, 128};
    const double levels[] = {1e-13, 9e-13, 4e-13};
    for (uint k = 0; k < 3; ++k) {
        auto engine = makeEngine(1000.0, sizes[k]);
        f.graph.addNewFFT(k, engine);
        const auto frame = flatFrame(levels[k], sizes[k]);
        engine->addSamples(frame.data(), sizes[k]);
        f.engines.push_back(engine);
    }
    f.graph.setShowMedian(true);
    const auto& median = f.graph.medianStore().at(0);
    ASSERT_EQ(median.size(), 64u);
    EXPECT_NEAR(median[0].y, 4e-13, 1e-19);  // 1, 9, 4
    EXPECT_NEAR(median[40].y, 4e-13, 1e-19); // 1, 4: the upper of two
}

TEST(FFTGraphMedian, EmptyStore)
{
    Fixture f;
    f.graph.setShowMedian(true);
    EXPECT_TRUE(f.graph.medianStore().empty());
    f.sync();
    EXPECT_TRUE(f.renderer.medianLine().empty());
}

TEST(FFTGraphMedian, RecomputedWhenNewSpectraArrive)
{
    Fixture f(1000.0, 64);
    f.setFlatLines({1e-13, 2e-13, 3e-13});
    f.graph.setShowMedian(true);
    const auto frame = flatFrame(9e-13, 64);
    f.engines[0]->addSamples(frame.data(), 64); // cumulative: (1 + 9) / 2 = 5
    f.sync();
    EXPECT_NEAR(f.renderer.medianLine()[3].y, 3e-13, 1e-19);
    // Switching the median off empties it and gives the hover index back.
    f.graph.setHighlightIndex(2);
    f.graph.setShowMedian(false);
    f.sync();
    EXPECT_TRUE(f.renderer.medianLine().empty());
    EXPECT_EQ(f.renderer.hoverIndex(), 2);
}
