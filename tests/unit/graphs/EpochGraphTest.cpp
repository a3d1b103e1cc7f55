// Epoch graph item and its grid rule, without drawing.
#include <gtest/gtest.h>

#include "graphs/EpochGraph.h"
#include "NonFinite.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace {


// Checks the epoch item's curves, ranges and signals, then the static grid functions of its
// renderer, without drawing anything. Data enters through setEpochData as a matrix and comes back
// as point curves plus a time range and a padded value range; the grid tests call niceStep and
// buildGrid directly and need no item. A spy counts from its construction, so a test that wants
// the signals of one call creates its spies after the setup and before that call. Items are local
// to a test or a loop pass, so no state carries over.
struct Spies {
    explicit Spies(EpochGraph& g)
        : range(&g, &EpochGraph::rangeChanged), minV(&g, &EpochGraph::minVertValChanged),
          maxV(&g, &EpochGraph::maxVertValChanged), count(&g, &EpochGraph::channelCountChanged)
    {
    }
    QSignalSpy range, minV, maxV, count;
};

} // namespace

TEST(EpochGraph, FreshItem)
{
    EpochGraph g;
    EXPECT_EQ(g.minTimeMs(), 0.0f);
    EXPECT_EQ(g.maxTimeMs(), 0.0f);
    // VerticalWritersCompareFuzzily starts from this -1 to 1 default and expects no signal for
    // values close to it, so a new default has to be changed there too.
    EXPECT_EQ(g.minVertVal(), -1.0f);
    EXPECT_EQ(g.maxVertVal(), 1.0f);
    EXPECT_EQ(g.channelCount(), 0);
    EXPECT_FALSE(g.hasData());
    EXPECT_TRUE(g.mirrorVertically());
}

TEST(EpochGraph, SetEpochDataBuildsCurvesAndRange)
{
    EpochGraph g;
    Spies s(g);
    // Rows are channels and columns are samples: two channels with three samples each.
    Eigen::MatrixXd m(2, 3);
    m << 0.0, 1.0, 2.0,
        -2.0, 4.0, 8.0;
    g.setEpochData(m, 1000.0f, -100.0f, 400.0f);
    ASSERT_EQ(g.channelCount(), 2);
    EXPECT_TRUE(g.hasData());
    const auto& c1 = g.channels()[1];
    ASSERT_EQ(c1.size(), 3);
    EXPECT_FLOAT_EQ(c1[0].x(), -100.0f);
    // At 1000 Hz the samples lie 1 ms apart, so sample 2 sits at -100 + 2 = -98 ms. The end of the
    // time range is still the 400 ms passed in, not the time of the last sample.
    EXPECT_FLOAT_EQ(c1[2].x(), -98.0f);
    EXPECT_FLOAT_EQ(c1[2].y(), 8.0f);
    EXPECT_EQ(g.minTimeMs(), -100.0f);
    EXPECT_EQ(g.maxTimeMs(), 400.0f);
    // 5 % of the 10-wide span on each side.
    EXPECT_FLOAT_EQ(g.minVertVal(), -2.5f);
    EXPECT_FLOAT_EQ(g.maxVertVal(), 8.5f);
    EXPECT_EQ(s.range.count(), 1);
    EXPECT_EQ(s.minV.count(), 1);
    EXPECT_EQ(s.maxV.count(), 1);
    EXPECT_EQ(s.count.count(), 1);
}

// What each unusual input changes: curves, time range and value range.
TEST(EpochGraph, SetEpochDataEdgeCases)
{
    struct Case {
        const char* name;
        Eigen::MatrixXd data;
        float rate;
        bool curvesReplaced;
        float expectMin, expectMax; // value range afterwards
        int expectChannels;
    };
    // A flat signal has no span to pad. The expected 2.5 ± 1.1 equals one unit on each side plus 5
    // % of the resulting span of 2.
    Eigen::MatrixXd constant = Eigen::MatrixXd::Constant(3, 4, 2.5);
    Eigen::MatrixXd withNaN(1, 4);
    // NaN samples do not count for the value range: 1 to 3 spans 2, and 5 % of that gives 0.9 to
    // 3.1. They still occupy their place in the curve.
    withNaN << kNaN, 1.0, kNaN, 3.0;
    Eigen::MatrixXd allNaN = Eigen::MatrixXd::Constant(2, 3, kNaN);
    Eigen::MatrixXd twoByTwo(2, 2);
    twoByTwo << 0.0, 10.0, 0.0, 10.0;
    // Curves and value range follow different rules. An unusable rate keeps the old curves but
    // still takes the range from the data, 0 to 10 padded to -0.5 to 10.5; a matrix of only NaN
    // replaces the curves but leaves the range at 10 to 20.
    const Case cases[] = {
        {"constant", constant, 500.0f, true, 2.5f - 1.1f, 2.5f + 1.1f, 3},
        {"no samples", Eigen::MatrixXd(2, 0), 1000.0f, false, 10.0f, 20.0f, 2},
        {"no rows", Eigen::MatrixXd(0, 5), 1000.0f, false, 10.0f, 20.0f, 0},
        {"zero rate", twoByTwo, 0.0f, false, -0.5f, 10.5f, 2},
        {"negative rate", twoByTwo, -5.0f, false, -0.5f, 10.5f, 2},
        {"NaN samples", withNaN, 1000.0f, true, 0.9f, 3.1f, 1},
        {"only NaN", allNaN, 1000.0f, true, 10.0f, 20.0f, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EpochGraph g;
        g.setMinVertVal(10.0f);
        g.setMaxVertVal(20.0f);
        Eigen::MatrixXd old = Eigen::MatrixXd::Constant(2, 2, 7.0);
        g.setEpochData(old, 1000.0f, 0.0f, 1.0f);
        // Set again because storing the old epoch has just refitted the range around 7. Without
        // this, the cases that expect an untouched range would not find 10 to 20.
        g.setMinVertVal(10.0f);
        g.setMaxVertVal(20.0f);
        Spies s(g);

        g.setEpochData(c.data, c.rate, -50.0f, 250.0f);
        EXPECT_EQ(g.minTimeMs(), -50.0f);
        EXPECT_EQ(g.maxTimeMs(), 250.0f);
        EXPECT_FLOAT_EQ(g.minVertVal(), c.expectMin);
        EXPECT_FLOAT_EQ(g.maxVertVal(), c.expectMax);
        EXPECT_EQ(g.channelCount(), c.expectChannels);
        // The matrix without rows leaves no channel, so there is no first curve to index.
        if (c.expectChannels > 0) {
            const auto& first = g.channels()[0];
            if (c.curvesReplaced) {
                EXPECT_EQ(first.size(), c.data.cols());
                EXPECT_FLOAT_EQ(first[0].x(), -50.0f);
            } else {
                // Kept from the earlier epoch (or left empty when the vector grew).
                EXPECT_TRUE(first.isEmpty() || first[0].y() == 7.0f);
            }
        }
        EXPECT_EQ(s.range.count(), 1);
        // Signalled even where the number stays at two, as in the zero rate case: the signal marks
        // new data, not just a different count.
        EXPECT_EQ(s.count.count(), 1);
    }
}

TEST(EpochGraph, ClearKeepsTimeRange)
{
    EpochGraph g;
    g.setEpochData(Eigen::MatrixXd::Ones(3, 10), 1000.0f, -100.0f, 400.0f);
    // Created after the data is set, so that only the signals of clear() are counted.
    QSignalSpy count(&g, &EpochGraph::channelCountChanged);
    QSignalSpy range(&g, &EpochGraph::rangeChanged);
    g.clear();
    EXPECT_EQ(g.channelCount(), 0);
    EXPECT_FALSE(g.hasData());
    EXPECT_EQ(g.minTimeMs(), -100.0f);
    EXPECT_EQ(g.maxTimeMs(), 400.0f);
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(range.count(), 0);
}

TEST(EpochGraph, VerticalWritersCompareFuzzily)
{
    EpochGraph g;
    QSignalSpy minV(&g, &EpochGraph::minVertValChanged);
    QSignalSpy maxV(&g, &EpochGraph::maxVertValChanged);
    g.setMinVertVal(-1.0f + 1e-7f); // equal within the fuzzy tolerance
    g.setMaxVertVal(1.0f);
    EXPECT_EQ(minV.count(), 0);
    EXPECT_EQ(maxV.count(), 0);
    g.setMinVertVal(-3.0f);
    g.setMaxVertVal(5.0f);
    EXPECT_EQ(g.minVertVal(), -3.0f);
    EXPECT_EQ(g.maxVertVal(), 5.0f);
    EXPECT_EQ(minV.count(), 1);
    EXPECT_EQ(maxV.count(), 1);
}

TEST(EpochGraph, NiceStepThresholds)
{
    struct Case {
        double range, target, step;
    };
    // The first six pairs sit just beside the switching points 1.5, 3.5 and 7.5 of range / target
    // scaled to its power of ten: 14.9 / 10 = 1.49 gives 1, 15.1 / 10 = 1.51 gives 2. For 500 and
    // 8 the rough step is 62.5, scaled 6.25, which gives 5 x 10 = 50.
    const Case cases[] = {
        {14.9, 10, 1},   {15.1, 10, 2},   {34.9, 10, 2},  {35.1, 10, 5}, {74.9, 10, 5},
        {75.1, 10, 10},  {500, 8, 50},    {2.2, 6, 0.5},  {1e-12, 6, 2e-13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        // The tolerance scales with the step; a fixed one would be meaningless for a step of
        // 2e-13.
        EXPECT_NEAR(EpochGraphRenderer::niceStep(c.range, c.target), c.step, c.step * 1e-9);
    }
}

TEST(EpochGraph, GridOfAnEpoch)
{
    const EpochGrid grid = EpochGraphRenderer::buildGrid(-100.0f, 400.0f, -1.0f, 1.0f);
    // Majors: 11 time lines every 50 ms, then the value lines.
    std::vector<float> majorTimes;
    std::vector<float> majorValues;
    // Grid lists hold two end points per line. Equal x means a vertical time line, anything else
    // here is a horizontal value line.
    for (std::size_t i = 0; i + 1 < grid.major.size(); i += 2) {
        if (grid.major[i].x() == grid.major[i + 1].x())
            majorTimes.push_back(grid.major[i].x());
        else
            majorValues.push_back(grid.major[i].y());
    }
    std::vector<float> expectTimes;
    for (int t = -100; t <= 400; t += 50)
        expectTimes.push_back(float(t));
    EXPECT_EQ(majorTimes, expectTimes);
    // niceStep(2, 6): rough 0.333, mag 0.1, n 3.33 -> 0.2.
    ASSERT_EQ(majorValues.size(), 11u);
    // Multiples of 50 are exact in float and were compared exactly above; multiples of 0.2 are
    // not, hence the tolerance.
    for (std::size_t k = 0; k < majorValues.size(); ++k)
        EXPECT_NEAR(majorValues[k], -1.0f + 0.2f * float(k), 1e-6f);

    std::vector<float> minorTimes;
    for (std::size_t i = 0; i + 1 < grid.minor.size(); i += 2)
        if (grid.minor[i].x() == grid.minor[i + 1].x())
            minorTimes.push_back(grid.minor[i].x());
    // Minor time lines are 10 ms apart with both ends included: 500 / 10 + 1 = 51.
    ASSERT_EQ(minorTimes.size(), 51u);
    for (std::size_t k = 0; k < minorTimes.size(); ++k)
        EXPECT_NEAR(minorTimes[k], -100.0f + 10.0f * float(k), 1e-3f);

    // Zero lines: vertical at t = 0 and horizontal at value 0, over the whole ranges.
    ASSERT_EQ(grid.zero.size(), 4u);
    EXPECT_EQ(grid.zero[0], QVector2D(0.0f, -1.0f));
    EXPECT_EQ(grid.zero[1], QVector2D(0.0f, 1.0f));
    EXPECT_EQ(grid.zero[2], QVector2D(-100.0f, 0.0f));
    EXPECT_EQ(grid.zero[3], QVector2D(400.0f, 0.0f));
}

TEST(EpochGraph, DegenerateRangesGiveFiniteGrids)
{
    struct Case {
        const char* name;
        float t0, t1, v0, v1;
        bool empty;
    };
    const float big = 1.0e6f;
    // Near 1e6 neighbouring floats are 0.0625 apart, so the last case spans just 0.125. Grid steps
    // finer than the float spacing would round to the same position again and again.
    const Case cases[] = {
        {"equal times", 5.0f, 5.0f, -1.0f, 1.0f, true},
        {"reversed values", 0.0f, 10.0f, 1.0f, -1.0f, true},
        {"NaN value", 0.0f, 10.0f, float(kNaN), 1.0f, true},
        {"infinite value", 0.0f, 10.0f, 0.0f, std::numeric_limits<float>::infinity(), true},
        {"few float steps", 0.0f, 10.0f, big, std::nextafter(std::nextafter(big, 2 * big), 2 * big), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EpochGrid grid = EpochGraphRenderer::buildGrid(c.t0, c.t1, c.v0, c.v1);
        if (c.empty) {
            EXPECT_TRUE(grid.major.empty() && grid.minor.empty() && grid.zero.empty());
        } else {
            // At most 2000 lines per list, with two end points each.
            EXPECT_LE(grid.major.size(), 2u * 2000u);
            EXPECT_LE(grid.minor.size(), 2u * 2000u);
            // Every horizontal line position appears once: the list stopped
            // where float positions no longer advance.
            std::vector<float> horizontal;
            for (std::size_t i = 0; i + 1 < grid.minor.size(); i += 2)
                if (grid.minor[i].y() == grid.minor[i + 1].y() && grid.minor[i].x() != grid.minor[i + 1].x())
                    horizontal.push_back(grid.minor[i].y());
            for (std::size_t i = 1; i < horizontal.size(); ++i)
                EXPECT_GT(horizontal[i], horizontal[i - 1]);
        }
    }
}
