// The epoch view as Mesa draws it: grid columns, zero lines, curve colours and
// the clipped edge rows.
#include <gtest/gtest.h>

#include "PixelScene.h"
#include "data/LogCapture.h"
#include "graphs/EpochGraph.h"

#include <cmath>

using namespace pixels;

namespace {

constexpr int kEpochWidth = 800;
constexpr int kEpochHeight = 300;

// Nine channels of sines over -100 ... 400 ms at 1000 Hz; channel k has amplitude k + 1.
Eigen::MatrixXd nineChannels()
{
    Eigen::MatrixXd m(9, 500);
    for (int k = 0; k < 9; ++k)
        for (int j = 0; j < 500; ++j)
            m(k, j) = (k + 1) * std::sin(2.0 * M_PI * (j + 7 * k) / 125.0);
    return m;
}

struct EpochScene {
    Scene scene;
    EpochGraph* graph = new EpochGraph();
    explicit EpochScene(int height = kEpochHeight) : scene(kEpochWidth, height)
    {
        graph->setParentItem(scene.root());
        graph->setWidth(kEpochWidth);
        graph->setHeight(height);
        graph->setEpochData(nineChannels(), 1000.0f, -100.0f, 400.0f);
    }
};

double timeColumn(double t) { return kEpochWidth * (t + 100.0) / 500.0; }

} // namespace

TEST(EpochPixels, GridZeroLinesAndCurves)
{
    EpochScene s;
    const QImage img = s.scene.grab("epoch");
    // Grid columns: major every 50 ms, minor every 10 ms (in the top rows, above the curves' reach).
    const int row = 3;
    const auto majors = columnsOf(img, row, qRgb(150, 150, 150), 2);
    const auto minors = columnsOf(img, row, qRgb(210, 210, 210), 2);
    auto near = [](const std::vector<int>& cols, double x) {
        return std::any_of(cols.begin(), cols.end(), [x](int c) { return std::abs(c + 0.5 - x) <= 1.0; });
    };
    for (int t = -50; t < 400; t += 10) {
        SCOPED_TRACE(t);
        if (t == 0)
            continue; // the zero line
        EXPECT_TRUE(near(t % 50 == 0 ? majors : minors, timeColumn(t)));
    }
    // Black zero lines about 2.5 px wide at t = 0 and at value 0 (the middle row).
    const auto zeroCols = columnsOf(img, row, qRgb(0, 0, 0), 30);
    ASSERT_GE(zeroCols.size(), 2u);
    ASSERT_LE(zeroCols.size(), 3u);
    EXPECT_NEAR((zeroCols.front() + zeroCols.back() + 1) / 2.0, timeColumn(0), 1.0);
    const auto zeroRows = rowsOf(img, 5, qRgb(0, 0, 0), 30);
    ASSERT_GE(zeroRows.size(), 2u);
    ASSERT_LE(zeroRows.size(), 3u);
    EXPECT_NEAR((zeroRows.front() + zeroRows.back() + 1) / 2.0, kEpochHeight / 2.0, 1.0);
    // The ninth curve (largest amplitude, so it reaches rows no other does) in the first colour.
    const QRgb first = QColor("#17becf").rgb();
    int firstColour = 0;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < kEpochWidth; ++x)
            firstColour += distance(img.pixel(x, y), first) <= 30;
    EXPECT_GT(firstColour, 0);
}

// The edge rows stay free of curves at any height (the band |vY| > 0.995 alone
// is thinner than a row below about 400 px).
TEST(EpochPixels, NarrowRangeLeavesTheEdgeRowsEmpty)
{
    const QColor palette[] = {QColor("#17becf"), QColor("#d64d99"), QColor("#55a342"), QColor("#ff9329"),
                              QColor("#9467bd"), QColor("#8c564b"), QColor("#828217"), QColor("#1f77b4")};
    auto curvePixels = [&](const QImage& img, int y) {
        int n = 0;
        for (int x = 0; x < kEpochWidth; ++x)
            for (const QColor& c : palette)
                n += distance(img.pixel(x, y), c.rgb()) <= 40;
        return n;
    };
    for (int height : {200, 300, 450}) {
        SCOPED_TRACE(height);
        EpochScene s(height);
        s.graph->setMinVertVal(-4.0f);
        s.graph->setMaxVertVal(4.0f);
        const QImage img = s.scene.grab(QString("epoch_narrow_%1").arg(height));
        EXPECT_EQ(curvePixels(img, 0), 0);
        EXPECT_EQ(curvePixels(img, height - 1), 0);
        EXPECT_GT(curvePixels(img, 3), 0); // curves do cross the rows just inside
    }
}

TEST(EpochPixels, RefusedShaderLeavesTheBackgroundAndIsLoggedOnce)
{
    LogCapture log("GUIBackend");
    const auto saved = EpochGraphRenderer::shaderSources();
    EpochGraphRenderer::shaderSources().fragment = "void main() { nonsense; }";
    {
        EpochScene s;
        const QImage img = s.scene.grab("epoch_broken");
        for (int y = 0; y < kEpochHeight; y += 5)
            for (int x = 0; x < kEpochWidth; x += 5)
                ASSERT_EQ(distance(img.pixel(x, y), kBackground), 0) << x << "," << y;
    }
    EpochGraphRenderer::shaderSources() = saved;
    EXPECT_EQ(log.countContaining("Error compiling fragment shader EpochGraphRenderer:\n"), 1);
}
