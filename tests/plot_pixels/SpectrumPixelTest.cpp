// The spectrum pane as Mesa draws it: a tone at its column and row, the grid,
// the median line and the highlighted line.
#include <gtest/gtest.h>

#include "PixelScene.h"
#include "data/LogCapture.h"
#include "graphs/SpectrumFixture.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>

using namespace pixels;
using namespace spectrumtest;

namespace {

// A channel's line takes the entry at its index modulo 8, which is why the ninth line in
// OpaquePaletteLinesWithoutMedian is expected in the first colour again.
const QColor kPalette[] = {QColor("#17BECF"), QColor("#D64D99"), QColor("#55A342"), QColor("#FF9329"),
                           QColor("#9467BD"), QColor("#8C564B"), QColor("#828217"), QColor("#1F77B4")};

constexpr int kSpectrumWidth = 800;
// A level v falls at kSpectrumHeight * (1 - v / 4e-13). The tests below spell out rows 100, 201
// and 301, so a change of height or axis maximum has to be carried into them.
constexpr int kSpectrumHeight = 402; // levels 1, 2 and 3 e-13 at row centres 301.5 and 100.5, and 201

// An FFTGraph filling the window, drawing each bin's amplitude (spectrumSelected 2), without
// RMS, on a linear axis from 0 to 4e-13.
struct SpectrumScene {
    // Must stay declared before graph, whose initialiser calls scene.root(); members are
    // initialised in declaration order.
    Scene scene{kSpectrumWidth, kSpectrumHeight};
    FFTGraph* graph = new FFTGraph(scene.root());
    std::vector<OrFFTPointer> engines;

    SpectrumScene()
    {
        graph->setWidth(kSpectrumWidth);
        graph->setHeight(kSpectrumHeight);
        graph->setSpectrumSelected(2);
        graph->setRms(0);
        graph->setMinVertVal(0.0f);
        graph->setMaxVertVal(4e-13f);
        graph->setPaused(false);
        graph->postCommand(FFTGraphCommandClass::FFT_SET_SAMPLING_FREQUENCY, {1000.0});
    }
    // Gives channel k the samples in frames[k]. The length of a frame is also its engine's
    // transform length, so 1024 samples at 1000 Hz put the bins 0.9765625 Hz apart.
    void setFrames(const std::vector<std::vector<double>>& frames, int window = kBoxcar)
    {
        graph->postCommand(FFTGraphCommandClass::FFT_SET_CHANNELS,
                           {QVariant::fromValue(channelList(int(frames.size())))});
        // The channel list is only queued by postCommand; this grab gets it to the renderer before
        // the engines are attached. The samples arrive afterwards, so a test needs another grab to
        // see the lines.
        scene.grab();
        for (std::size_t k = 0; k < frames.size(); ++k) {
            auto engine = makeEngine(1000.0, int(frames[k].size()), window);
            graph->addNewFFT(uint(k), engine);
            engine->addSamples(frames[k].data(), int(frames[k].size()));
            engines.push_back(engine);
        }
    }
    QImage grab(const QString& name = QString()) { return scene.grab(name); }
};

// The topmost pixel drawn in the colour (half coverage or more): (column, row).
std::optional<QPoint> topOf(const QImage& img, QRgb colour)
{
    // Scanning row by row makes the first hit the highest one, and the leftmost within that row.
    // For a single tone that is the tip of its peak.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (isLine(img.pixel(x, y), colour))
                return QPoint(x, y);
    return std::nullopt;
}

// The axis starts at the first bin above zero, 1000 / 1024 = 0.9765625 Hz, and ends at half the
// sampling rate. For 125 Hz this gives 800 * 124.0234 / 499.0234, about column 198.8. The defaults
// hold only for 1024 samples at 1000 Hz.
double linearColumn(double f, double fMin = 0.9765625, double fMax = 500.0)
{
    return kSpectrumWidth * (f - fMin) / (fMax - fMin);
}

} // namespace

// Without the compatibility profile Mesa hands out a core context, where the
// wide lines and the unversioned shaders draw nothing.
TEST(SpectrumPixels, CompatibilityContextAndWideHighlight)
{
    SpectrumScene s;
    GLint mask = 0;
    // The direct connection runs the lambda inside the signal's emission, where the window's GL
    // context is current. A queued call would run later, possibly on another thread with no
    // current context, and mask would stay 0.
    QObject::connect(
        &s.scene.window, &QQuickWindow::afterRendering, &s.scene.window,
        [&mask]() {
            if (auto* ctx = QOpenGLContext::currentContext())
                ctx->functions()->glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        },
        Qt::DirectConnection);
    s.setFrames({flatFrame(1e-13, 1024), flatFrame(2e-13, 1024), flatFrame(3e-13, 1024)});
    s.graph->setHighlightIndex(1);
    const QImage img = s.grab("highlight");
    EXPECT_TRUE(mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << mask;
    // The highlighted line at full colour, 2 px high; the others dimmed.
    const auto rows = rowsOf(img, kSpectrumWidth / 2, kPalette[1].rgb(), 12);
    // An assertion rather than an expectation, because the next line indexes both rows. With rows
    // 200 and 201 the centre is (200 + 201 + 1) / 2 = 201.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NEAR((rows[0] + rows[1] + 1) / 2.0, kSpectrumHeight / 2.0, 1.0);
    EXPECT_TRUE(rowsOf(img, kSpectrumWidth / 2, kPalette[2].rgb(), 12).empty());
    // Dimming is an opacity of 0.4: #55A342 over the background gives (181, 213, 174). The level
    // 3e-13 lies at 402 * (1 - 3/4) = 100.5, the centre of row 100.
    EXPECT_EQ(rowsOf(img, kSpectrumWidth / 2, blend(kPalette[2], 0.4, QColor(kBackground)), 3), std::vector<int>{100});
    // The 1e-13 line lies on the decade grid line, which shows through it.
    EXPECT_EQ(rowsOf(img, kSpectrumWidth / 2, blend(kPalette[0], 0.4, QColor(0xD2, 0xD2, 0xD2)), 3), std::vector<int>{301});
}

TEST(SpectrumPixels, ToneAtItsColumnAndRow)
{
    SpectrumScene s;
    s.setFrames({toneFrame(2e-13, 128, 1024)});
    const QRgb line = kPalette[0].rgb();
    struct Case {
        const char* name;
        std::function<void(FFTGraph&)> setup;
        double column;
        double row;
    };
    const double peak = 125.0;
    // Expected places: RMS divides the amplitude by the square root of 2, moving the tip from row
    // 201 to about 259.9. The logarithmic axis is spaced by log(f + 1), hence 126, 501 and
    // 1.9765625, and puts 125 Hz near column 600.5. The range 0.2 to 0.3 of 500 Hz shows 100 to
    // 150 Hz, so the tone lands at column 400.
    const Case cases[] = {
        {"linear", [](FFTGraph&) {}, linearColumn(peak), kSpectrumHeight / 2.0},
        {"rms", [](FFTGraph& g) { g.setRms(1); }, linearColumn(peak), kSpectrumHeight * (1.0 - 0.70710678 / 2.0)},
        {"log frequency", [](FFTGraph& g) { g.setHorzLog(true); },
         kSpectrumWidth * (std::log(126.0) - std::log(1.9765625)) / (std::log(501.0) - std::log(1.9765625)), kSpectrumHeight / 2.0},
        {"view window", [](FFTGraph& g) { g.setMinRange(0.2f); g.setMaxRange(0.3f); },
         kSpectrumWidth * (peak - 100.0) / 50.0, kSpectrumHeight / 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one graph, so each starts from the same settings; otherwise "rms" would
        // lower the peak and "log frequency" would shift it in the cases that follow.
        s.graph->setRms(0);
        s.graph->setHorzLog(false);
        s.graph->setMinRange(0.0f);
        s.graph->setMaxRange(1.0f);
        c.setup(*s.graph);
        const QImage img = s.grab(QString("tone_") + c.name);
        const auto top = topOf(img, line);
        ASSERT_TRUE(top.has_value());
        EXPECT_NEAR(top->x() + 0.5, c.column, 1.5);
        EXPECT_NEAR(top->y() + 0.5, c.row, 1.5);
    }
}

TEST(SpectrumPixels, HannToneAtTheSameColumn)
{
    SpectrumScene s;
    s.setFrames({toneFrame(2e-13, 128, 1024)}, 0);
    // Halving the axis maximum doubles the height of the peak. The row is therefore not compared,
    // only the column.
    s.graph->setMaxVertVal(2e-13f); // the Hann peak reads lower than the tone
    const auto top = topOf(s.grab("tone_hann"), kPalette[0].rgb());
    ASSERT_TRUE(top.has_value());
    EXPECT_NEAR(top->x() + 0.5, linearColumn(125.0), 1.5);
}

TEST(SpectrumPixels, GridAndBackground)
{
    SpectrumScene s;
    s.setFrames({toneFrame(2e-13, 128, 1024)});
    const QImage img = s.grab("grid");
    const int row = 40; // above the tone
    for (int f = 10; f < 500; f += 10) {
        SCOPED_TRACE(f);
        const double x = linearColumn(f);
        // Every 100 Hz the line is darker. The two greys are 60 levels apart, so with a tolerance
        // of 2 neither can pass for the other.
        const QRgb want = f % 100 == 0 ? qRgb(0x96, 0x96, 0x96) : qRgb(0xD2, 0xD2, 0xD2);
        const auto cols = columnsOf(img.copy(0, row, kSpectrumWidth, 1), 0, want, 2);
        ASSERT_TRUE(std::any_of(cols.begin(), cols.end(), [&](int c) { return std::abs(c + 0.5 - x) <= 1.0; }));
    }
    // 105 Hz is midway between two grid lines that are about 16 px apart, so the bare background
    // must show there.
    EXPECT_EQ(distance(img.pixel(int(linearColumn(105)), row), kBackground), 0);
}

TEST(SpectrumPixels, MedianOnTopOfDimmedLines)
{
    SpectrumScene s;
    s.setFrames({flatFrame(1e-13, 1024), flatFrame(3e-13, 1024), flatFrame(2e-13, 1024)});
    s.graph->setShowMedian(true);
    // The median of the three levels equals the third channel's 2e-13, so the black line covers
    // that channel and only the other two can be checked for dimming.
    const QImage img = s.grab("median");
    // Opaque black, 2 px, at the row of 2e-13 (201).
    EXPECT_EQ(rowsOf(img, kSpectrumWidth / 2, qRgb(0, 0, 0), 8), (std::vector<int>{200, 201}));
    EXPECT_EQ(rowsOf(img, kSpectrumWidth / 2, blend(kPalette[1], 0.4, QColor(kBackground)), 3), std::vector<int>{100});
    EXPECT_EQ(rowsOf(img, kSpectrumWidth / 2, blend(kPalette[0], 0.4, QColor(0xD2, 0xD2, 0xD2)), 3), std::vector<int>{301});
    for (int k = 0; k < 3; ++k)
        for (int x = 20; x < kSpectrumWidth; x += 20)
            ASSERT_TRUE(rowsOf(img, x, kPalette[k].rgb(), 3).empty()) << k << " " << x;
}

// Sorted, the levels are 1, 2, 3 and 3.5 e-13, and the expected median is 3e-13 at row 100.5.
// Averaging the middle two would give 2.5e-13 at row 150.75, far outside the tolerance. The frames
// are fed unsorted, so input order cannot give the right answer by chance.
TEST(SpectrumPixels, MedianOfFourIsTheUpperMiddle)
{
    SpectrumScene s;
    s.setFrames({flatFrame(3.5e-13, 1024), flatFrame(1e-13, 1024), flatFrame(3e-13, 1024), flatFrame(2e-13, 1024)});
    s.graph->setShowMedian(true);
    const auto rows = rowsOf(s.grab("median4"), kSpectrumWidth / 2, qRgb(0, 0, 0), 40);
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR((rows.front() + rows.back() + 1) / 2.0, kSpectrumHeight * (1.0 - 3.0 / 4.0), 1.0);
}

TEST(SpectrumPixels, OpaquePaletteLinesWithoutMedian)
{
    SpectrumScene s;
    // Eight lines at one level overlap completely, and the colour left visible tells the drawing
    // order: channel 7 comes last. Being opaque, it also hides the grid line at that level.
    std::vector<std::vector<double>> frames(8, flatFrame(1e-13, 1024));
    frames.push_back(flatFrame(3e-13, 1024)); // the ninth line, alone in its row
    s.setFrames(frames);
    const QImage img = s.grab("ninth");
    EXPECT_EQ(rowsOf(img, kSpectrumWidth / 2, kPalette[0].rgb(), 6), std::vector<int>{100});
    EXPECT_EQ(rowsOf(img, kSpectrumWidth / 2, kPalette[7].rgb(), 6), std::vector<int>{301}); // the last drawn of eight
}

// The hover query works in item pixels; the picture follows the device pixel ratio.
TEST(SpectrumPixels, HoverHighlightsTheLineUnderThePointer)
{
    SpectrumScene s;
    s.setFrames({flatFrame(1e-13, 1024), flatFrame(3e-13, 1024), flatFrame(2e-13, 1024)});
    // setFrames feeds the samples after its own grab, so this one draws them before the hover
    // query is made.
    s.grab();
    // The line lies at y = 201. A pointer 10 px away still catches it, while 11 px away finds
    // nothing.
    const QVariantMap hit = s.graph->setHoverPosition(QPointF(300, 201 - 10));
    ASSERT_TRUE(hit.value("found").toBool());
    EXPECT_EQ(hit.value("channel").toString(), "ch2");
    EXPECT_NEAR(hit.value("amp").toDouble(), 2e-13, 1e-19);
    EXPECT_FALSE(s.graph->setHoverPosition(QPointF(300, 201 - 11)).value("found").toBool());
    // The query just before missed, so the pointer is put back on the line to have it highlighted
    // in the picture.
    s.graph->setHoverPosition(QPointF(300, 201));
    const QImage img = s.grab("hover");
    const double dpr = s.scene.dpr();
    const auto rows = rowsOf(img, int(300 * dpr), kPalette[2].rgb(), 12);
    ASSERT_EQ(rows.size(), 2u); // line widths are framebuffer pixels
    EXPECT_NEAR((rows.front() + rows.back() + 1) / 2.0, 201 * dpr, 1.0);
    EXPECT_EQ(rowsOf(img, int(300 * dpr), kPalette[1].rgb(), 12).size(), 0u);
}

TEST(SpectrumPixels, RefusedShaderLeavesTheBackgroundAndIsLoggedOnce)
{
    LogCapture log("FFTGraphBroken");
    const auto saved = FFTGraphRenderer::shaderSources();
    // The sources are shared by all renderers, so they are replaced before the scene exists and
    // put back once it is gone; later tests in the same process compile from them.
    FFTGraphRenderer::shaderSources().vertex = "this is not a shader";
    {
        SpectrumScene s;
        // Set before the first grab, so that the label is in place when the shader is compiled; it
        // forms the end of the logger name captured above.
        s.graph->setLogLabel("Broken");
        s.setFrames({toneFrame(2e-13, 128, 1024)});
        const QImage img = s.grab("broken");
        // Further frames after the failure. With the count of 1 below, they show that the error is
        // not logged again for every frame drawn.
        s.grab();
        for (int y = 0; y < img.height(); y += 7)
            for (int x = 0; x < img.width(); x += 7)
                ASSERT_EQ(distance(img.pixel(x, y), kBackground), 0) << x << "," << y;
    }
    FFTGraphRenderer::shaderSources() = saved;
    EXPECT_EQ(log.countContaining("Error compiling vertex shader FFTGraphRenderer:\n"), 1);
}
