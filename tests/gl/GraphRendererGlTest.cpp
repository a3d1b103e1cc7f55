#ifndef GL_BROKEN_SHADERS

#include "GlHarness.h"

#include "graphs/GraphRenderer.h"
#include "graphs/ShaderProgram.h"

#include <gtest/gtest.h>

#include <QOpenGLShaderProgram>

#include <cmath>
#include <limits>
#include <numbers>

using namespace gltest;

namespace {

constexpr double kRendererRate = 960.0; // 10 samples per pixel column at 1 s per inch and 96 dpi
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One renderer over its own data source, drawn into an 800 x 400 framebuffer.
struct Scene {
    explicit Scene(int channels, QSize size = {800, 400})
        : gl(size)
    {
        for (int i = 0; i < channels; ++i) {
            streams.push_back(bzStream(i + 1, kRendererRate));
            source->addChannel(streams.back());
        }
        std::vector<uint32_t> values;
        for (const auto& s : streams)
            values.push_back(s.Value());
        source->setActiveChannels(values);
        renderer.Init(source, quietLogger());
        renderer.Resize(size.height(), size.width());
    }
    QImage draw()
    {
        return gl.frame([this] { renderer.Render(); });
    }
    // The first pull after a reset takes only a few values: spend it on a short lead-in.
    void prime(const std::function<double(std::size_t, double)>& value)
    {
        feed(*source, streams, kRendererRate, 0.0, 0.1, value);
        draw();
        t = 0.1;
    }
    QImage run(double seconds, const std::function<double(std::size_t, double)>& value,
               const std::vector<std::size_t>& absent = {})
    {
        feed(*source, streams, kRendererRate, t, seconds, value, absent);
        t += seconds;
        return draw();
    }
    // Centre row of channel i, as the label model gets it.
    int centre(std::size_t i) const { return renderer.getLabelOffsets().at(i).offset; }
    double rowPixels() const { return renderer.getContentHeight() / (renderer.getMajorRowCount() + 1); }

    GlContext gl;
    std::shared_ptr<DataSource> source = std::make_shared<DataSource>(1);
    std::vector<Vantrel::StreamID> streams;
    GraphRenderer renderer;
    double t = 0.0;
};

double zero(std::size_t, double)
{
    return 0.0;
}

// 1 nT (one scaling unit of bz) at 2 Hz on channel `which`, other channels flat.
std::function<double(std::size_t, double)> sineOn(std::size_t which, double amplitude = 1e-9, double dc = 0.0)
{
    return [=](std::size_t s, double t) {
        return s == which ? dc + amplitude * std::sin(2.0 * std::numbers::pi * 2.0 * t) : 0.0;
    };
}

} // namespace

TEST(GraphGl, PlatformGivesTheContextTheRendererNeeds)
{
    GlContext gl;
    ASSERT_TRUE(gl.ok);
    const QSurfaceFormat f = gl.context.format();
    EXPECT_GE(f.majorVersion() * 10 + f.minorVersion(), 45);
    EXPECT_TRUE(gl.fbo->isValid());
    EXPECT_EQ(gl.fbo->format().samples(), 4);
    // The multisample resolve of toImage works.
    const QImage img = gl.frame([&] {
        gl.context.functions()->glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        gl.context.functions()->glClear(GL_COLOR_BUFFER_BIT);
    });
    EXPECT_EQ(img.pixel(10, 10), qRgb(255, 0, 0));
}

TEST(GraphGl, ShaderProgramsBuildAndKeepUniformSlots)
{
    GlContext gl;
    ASSERT_TRUE(gl.ok);
    ShaderProgramDesc desc{":/shaders/graph.vert", ":/shaders/graph.frag", {"color", "notUsedAnywhere", "ndcB"}, {}, nullptr};
    ASSERT_NO_THROW(BuildShaderProgram(desc));
    ASSERT_EQ(desc.uniformLocations.size(), 3);
    EXPECT_GE(desc.uniformLocations[0], 0);
    EXPECT_EQ(desc.uniformLocations[1], -1);
    EXPECT_GE(desc.uniformLocations[2], 0);
    EXPECT_TRUE(desc.program->isLinked());
    delete desc.program;

    ShaderProgramDesc line{":/shaders/graph_line.vert", ":/shaders/graph.frag",
                           {"color", "scaling", "offset", "dataOffsetLow", "ndcA", "ndcB"}, {}, nullptr};
    ASSERT_NO_THROW(BuildShaderProgram(line));
    for (int loc : line.uniformLocations)
        EXPECT_GE(loc, 0);
    delete line.program;

    ShaderProgramDesc missing{":/shaders/none.vert", ":/shaders/graph.frag", {}, {}, nullptr};
    try {
        BuildShaderProgram(missing);
        ADD_FAILURE() << "no exception";
    } catch (const OpenGLException& e) {
        ASSERT_EQ(e.errors.size(), 1u);
        EXPECT_TRUE(e.errors.front().first.startsWith("Error compiling vertex shader :/shaders/none.vert:\n"));
        EXPECT_EQ(e.errors.front().second, "create");
    }
    delete missing.program;
}

TEST(GraphGl, RendererStateEdgeCases)
{
    {
        SCOPED_TRACE("no channels: graph height is ticks x spacing x density - 1");
        Scene s(0, {800, 400});
        s.renderer.Resize(10, 800);
        EXPECT_DOUBLE_EQ(s.renderer.getContentHeight(), 47.0);
        s.renderer.SetNumTicksPerGraph(3);
        EXPECT_DOUBLE_EQ(s.renderer.getContentHeight(), 3 * 48.0 - 1);
    }
    {
        SCOPED_TRACE("800 px: capacity 1600, dx 0.0025");
        Scene s(1);
        EXPECT_EQ(s.renderer.getRingCapacity(), 1600u);
        EXPECT_FLOAT_EQ(s.renderer.getDx(), 0.0025f);
        const auto& x = s.renderer.getXPositions();
        ASSERT_EQ(x.size(), 1600u);
        EXPECT_EQ(x[0], -1.0f);
        EXPECT_EQ(x[1], -1.0f);
        EXPECT_FLOAT_EQ(x[2], -0.9975f);
        EXPECT_FLOAT_EQ(x[1599], -1.0f + 799 * 0.0025f);
    }
    {
        SCOPED_TRACE("an odd capacity (a fractional width) ends on a position of its own, not the centre");
        Scene s(1);
        s.renderer.Resize(400, 400.5);
        ASSERT_EQ(s.renderer.getRingCapacity(), 801u);
        const float dx = s.renderer.getDx();
        EXPECT_FLOAT_EQ(dx, 2.0f / 400);
        const auto& x = s.renderer.getXPositions();
        ASSERT_EQ(x.size(), 801u);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_FLOAT_EQ(x[i], -1.0f + static_cast<float>(i / 2) * dx) << i;
        EXPECT_FLOAT_EQ(x[800], 1.0f);
    }
    {
        SCOPED_TRACE("a height change keeps the traces, a width change clears them");
        Scene s(1);
        s.prime(zero);
        s.run(1.0, zero);
        const std::size_t held = s.renderer.getRings()[0].buffer.size();
        EXPECT_GT(held, 150u);
        s.renderer.Resize(300, 800);
        EXPECT_EQ(s.renderer.getRings()[0].buffer.size(), held);
        s.renderer.Resize(300, 700);
        EXPECT_EQ(s.renderer.getRings()[0].buffer.size(), 0u);
        EXPECT_EQ(s.renderer.getRingCapacity(), 1400u);
    }
    {
        SCOPED_TRACE("paused draws without pulling; unpausing clears");
        Scene s(1);
        s.prime(zero);
        s.run(0.5, zero);
        EXPECT_TRUE(s.renderer.TogglePlay());
        const std::size_t held = s.renderer.getRings()[0].buffer.size();
        s.run(0.5, zero);
        EXPECT_EQ(s.renderer.getRings()[0].buffer.size(), held);
        EXPECT_FALSE(s.renderer.TogglePlay());
        EXPECT_EQ(s.renderer.getRings()[0].buffer.size(), 0u);
        EXPECT_EQ(s.renderer.getWriteIndex(), 0u);
    }
    {
        SCOPED_TRACE("a sweep wrap recomputes DC offsets in that frame; an empty ring keeps its offset");
        Scene s(1);
        s.prime([](std::size_t, double) { return 2.0; });
        EXPECT_FLOAT_EQ(s.renderer.GetDcOffsets()[0], 2.0f);
        const int version = s.renderer.getDcOffsetVersion();
        s.run(4.0, [](std::size_t, double) { return 3.0; });
        EXPECT_EQ(s.renderer.getDcOffsetVersion(), version); // no wrap yet
        EXPECT_FLOAT_EQ(s.renderer.GetDcOffsets()[0], 2.0f);
        s.run(4.5, [](std::size_t, double) { return 3.0; }); // 800 columns = 8.33 s: wraps
        EXPECT_EQ(s.renderer.getDcOffsetVersion(), version + 1);
        EXPECT_FLOAT_EQ(s.renderer.GetDcOffsets()[0], 3.0f);
        EXPECT_LT(s.renderer.getWriteIndex(), 1600u);
        s.renderer.Reset();
        s.draw(); // nothing new: the mean of nothing keeps the old value
        EXPECT_FLOAT_EQ(s.renderer.GetDcOffsets()[0], 3.0f);
    }
    {
        SCOPED_TRACE("scroll positions below 0 show the top, beyond the maximum the bottom");
        Scene s(20); // 21 x 48 - 1 = 1007 px of content in 400
        ASSERT_DOUBLE_EQ(s.renderer.getContentHeight(), 1007.0);
        const auto ndc = [&](double p) {
            s.renderer.setScrollPosition(p);
            s.draw();
            return std::pair{s.renderer.getNdcA(), s.renderer.getNdcB()};
        };
        EXPECT_EQ(ndc(-0.5), ndc(0.0));
        const auto bottom = ndc((1007.0 - 400.0) / 1007.0);
        EXPECT_EQ(ndc(5.0), bottom);
        // The bottom of the content (-1) lands on the bottom of the view.
        EXPECT_NEAR(bottom.first * -1.0f + bottom.second, -1.0f, 1e-5);
        EXPECT_NEAR(ndc(0.0).first * 1.0f + ndc(0.0).second, 1.0f, 1e-5);
    }
    {
        SCOPED_TRACE("an unknown stream type draws at 1e-6 per row");
        Scene s(1);
        const float row = 2.0f / (s.renderer.getMajorRowCount() + 1);
        EXPECT_FLOAT_EQ(s.renderer.getVerticalScale(0x77), row / 1e-6f);
        EXPECT_FLOAT_EQ(s.renderer.getVerticalScale(Vantrel::StreamIDBase::kBz), row / 1e-9f);
    }
}

TEST(GraphGl, WidthsBelowOnePixelDrawOnlyTheGrid)
{
    for (double width : {0.0, 0.6}) {
        SCOPED_TRACE(width);
        Scene s(2);
        s.prime(zero);
        s.run(0.5, sineOn(0));
        s.renderer.Resize(400, width);
        EXPECT_LT(s.renderer.getRingCapacity(), 2u);
        const QImage img = s.draw(); // must neither divide by zero nor draw a cursor
        EXPECT_EQ(extent(img, 0, 400, 0, 800, isTrace).count, 0);
        s.run(0.5, sineOn(0));
        s.renderer.Resize(400, 800);
        EXPECT_EQ(s.renderer.getRings()[0].buffer.size(), 0u);
        s.prime(zero);
        const QImage back = s.run(0.5, sineOn(0));
        EXPECT_GT(extent(back, 0, 400, 0, 800, isTrace).count, 0);
    }
}

TEST(GraphGl, SineOfOneUnitSpansOneRowEachWay)
{
    Scene s(5);
    s.prime(zero); // the DC window sees zero mean
    const QImage img = s.run(5.0, sineOn(1));
    img.save("graph-sine.png");
    const int c = s.centre(1);
    const double row = s.rowPixels();
    // Columns that hold data (5 s at 96 columns per second), clear of the cursor.
    const Extent e = extent(img, c - 2 * int(row), c + 2 * int(row), 20, 460, isTrace);
    EXPECT_NEAR(e.top, c - row, 2.0);
    EXPECT_NEAR(e.bottom, c + row, 2.0);
    // The flat channels stay on their centre lines.
    for (std::size_t flat : {std::size_t(3), std::size_t(4)}) {
        const int fc = s.centre(flat);
        const Extent f = extent(img, fc - int(row) / 2, fc + int(row) / 2, 20, 460, isTrace);
        EXPECT_LE(f.bottom - f.top, 2) << flat;
    }

    SCOPED_TRACE("a constant added leaves the picture and shows in the DC offset");
    Scene d(5);
    d.prime([](std::size_t ch, double) { return ch == 1 ? 5e-6 : 0.0; });
    const QImage shifted = d.run(5.0, sineOn(1, 1e-9, 5e-6));
    EXPECT_NEAR(d.renderer.GetDcOffsets()[1], 5e-6, 2e-9);
    const Extent se = extent(shifted, c - 2 * int(row), c + 2 * int(row), 20, 460, isTrace);
    EXPECT_NEAR(se.top, e.top, 1);
    EXPECT_NEAR(se.bottom, e.bottom, 1);
}

TEST(GraphGl, ScalingAndSpacingChangeThePicture)
{
    Scene s(3);
    s.prime(zero);
    QImage img = s.run(3.0, sineOn(1, 0.25e-9));
    const int c = s.centre(1);
    const double row = s.rowPixels();
    // Between the neighbours' centre lines.
    const auto amplitude = [&](const QImage& i, int centre) {
        const Extent e = extent(i, centre - int(row) + 3, centre + int(row) - 2, 20, 280, isTrace);
        return (e.bottom - e.top) / 2.0;
    };
    const double base = amplitude(img, c);
    EXPECT_NEAR(base, row / 4, 2.0);
    // 1n -> 500p per row doubles the amplitude, 2n halves it.
    s.renderer.SetScaling(Vantrel::StreamIDBase::kBz, ScalingType{5.0f, -10});
    img = s.draw();
    EXPECT_NEAR(amplitude(img, c), 2 * base, 2.0);
    s.renderer.SetScaling(Vantrel::StreamIDBase::kBz, ScalingType{2.0f, -9});
    img = s.draw();
    EXPECT_NEAR(amplitude(img, c), base / 2, 2.0);

    // Channel spacing 2 doubles the band pitch.
    const int pitch = s.centre(1) - s.centre(0);
    s.renderer.SetNumTicksPerGraph(2);
    EXPECT_NEAR(s.centre(1) - s.centre(0), 2 * pitch, 1);
}

// The data source leaves a stream with an unusable rate inactive; its band is
// simply absent and the window's other traces are drawn.
TEST(GraphGl, StreamWithAnUnusableRateLeavesTheOthersDrawn)
{
    Scene s(2);
    const Vantrel::StreamID unusable = bzStream(3, 0.0);
    s.source->addChannel(unusable);
    s.source->setActiveChannels({s.streams[0].Value(), unusable.Value(), s.streams[1].Value()});
    s.renderer.RefreshChannels();
    EXPECT_EQ(s.renderer.getRings().size(), 2u);
    s.prime(zero);
    const auto sine = [](std::size_t, double t) { return 0.5e-9 * std::sin(2.0 * std::numbers::pi * 2.0 * t); };
    const QImage img = s.run(2.0, sine);
    const int row = static_cast<int>(s.rowPixels());
    for (std::size_t i = 0; i < 2; ++i) {
        const Extent e = extent(img, s.centre(i) - row, s.centre(i) + row, 20, 180, isTrace);
        EXPECT_GT(e.count, 100) << "channel " << i;
        EXPECT_GT(e.bottom - e.top, row / 3) << "channel " << i;
    }
}

TEST(GraphGl, NanDrawsRedOnTheCentreLine)
{
    Scene s(3);
    s.prime(zero);
    // 1 s of signal, then 1 s of NaN on channel 1, then signal again.
    const auto gapped = [](std::size_t ch, double t) {
        if (ch == 1 && t >= 1.0 && t < 2.0)
            return kNaN;
        return 0.3e-9 * std::sin(2.0 * std::numbers::pi * 3.0 * t);
    };
    const QImage img = s.run(3.0, gapped);
    img.save("graph-nan.png");
    const int c = s.centre(1);
    const int band = int(s.rowPixels()) / 2;
    // Columns of the NaN second (about 88 to 184), boundaries left out.
    EXPECT_EQ(extent(img, c - band, c + band, 92, 180, isTrace).count, 0);
    const Extent red = extent(img, c - band, c + band, 92, 180, isRed);
    EXPECT_GT(red.count, 80);
    EXPECT_LE(red.top, c + 1);
    EXPECT_GE(red.bottom, c - 1);
    EXPECT_LE(red.bottom - red.top, 2);
    // The other channels go on in those columns.
    EXPECT_GT(extent(img, s.centre(0) - band, s.centre(0) + band, 92, 180, isTrace).count, 0);

    SCOPED_TRACE("a stream absent from the blocks draws a flat red line");
    Scene a(3);
    a.prime(zero);
    const QImage absent = a.run(2.0, gapped, {2});
    const int c2 = a.centre(2);
    EXPECT_EQ(extent(absent, c2 - band, c2 + band, 10, 180, isTrace).count, 0);
    const Extent flat = extent(absent, c2 - band, c2 + band, 10, 180, isRed);
    EXPECT_GT(flat.count, 150);
    EXPECT_LE(flat.bottom - flat.top, 2);
    EXPECT_GT(extent(absent, a.centre(0) - band, a.centre(0) + band, 10, 180, isTrace).count, 0);
}

namespace {

// How much darker than the background a line makes the pixels around x (or y):
// a line on a pixel boundary spreads over two columns after the resolve.
int columnDarkness(const QImage& img, int x, int y)
{
    int sum = 0;
    for (int dx = -1; dx <= 1; ++dx)
        sum += std::max(0, 0xF5 - qGreen(img.pixel(x + dx, y)));
    return sum;
}
int rowDarkness(const QImage& img, int x, int y)
{
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        sum += std::max(0, 0xF5 - qGreen(img.pixel(x, y + dy)));
    return sum;
}

} // namespace

TEST(GraphGl, GridCursorAndScrollMode)
{
    Scene s(1);
    s.prime(zero);
    QImage img = s.run(2.0, zero);
    img.save("graph-grid.png");
    EXPECT_TRUE(near(img.pixel(50, 10), 0xF5, 0xF6, 0xF6, 2)) << std::hex << img.pixel(50, 10);
    // Sweep: major vertical lines every 96 px from the left (RGB 150), minor ones half-way (210).
    const int y = int(s.rowPixels() * 2.25);
    EXPECT_NEAR(columnDarkness(img, 480, y), 0xF5 - 150, 20);
    EXPECT_NEAR(columnDarkness(img, 528, y), 0xF5 - 210, 12);
    EXPECT_LE(columnDarkness(img, 504, y), 2);
    // Major horizontal lines at each row boundary, minor ones half-way.
    EXPECT_NEAR(rowDarkness(img, 700, int(std::lround(s.rowPixels() * 2))), 0xF5 - 150, 20);
    EXPECT_NEAR(rowDarkness(img, 700, int(std::lround(s.rowPixels() * 2.5))), 0xF5 - 210, 12);

    // The black cursor sits at the write index.
    const int cursorX = int(s.renderer.getWriteIndex() / 2);
    EXPECT_GT(cursorX, 150);
    EXPECT_GT(columnDarkness(img, cursorX, 300), 200);
    EXPECT_LE(columnDarkness(img, cursorX + 20, 300), 2);

    // Scroll mode: major lines counted from the right edge, minor lines to their right,
    // and the newest values at the right edge.
    s.renderer.ToggleSweep();
    EXPECT_EQ(s.renderer.getDisplayMode(), 1);
    s.prime(zero);
    img = s.run(1.0, [](std::size_t, double t) { return t > 0.9 ? 1e-9 : 0.0; });
    img.save("graph-scroll.png");
    // A vertical line on a pixel boundary is rasterised with partial coverage:
    // here only its presence is checked (the colours are checked above).
    EXPECT_GT(columnDarkness(img, 704, y), 30);
    EXPECT_GT(columnDarkness(img, 752, y), 15);
    EXPECT_LE(columnDarkness(img, 680, y), 2);
    const int c = s.centre(0);
    EXPECT_GE(extent(img, c - 2 * int(s.rowPixels()), c - 4, 780, 800, isTrace).count, 1);
    EXPECT_EQ(extent(img, c - 2 * int(s.rowPixels()), c - 4, 0, 700, isTrace).count, 0);
}

TEST(GraphGl, CullingSkipsBandsOutsideTheView)
{
    // Channel 10's band lies below the 400 px view, but a 4-unit swing reaches into it.
    const auto wide = [](std::size_t ch, double t) { return ch == 10 ? 4e-9 * std::sin(20 * t) : 0.0; };
    Scene s(30);
    ASSERT_GT(s.centre(10) - s.rowPixels(), 400);
    s.prime(zero);
    QImage img = s.run(1.0, wide);
    // Rows between the centre lines of channels 6 and 7: only channel 10 draws there.
    const int from = s.centre(6) + 6, to = s.centre(7) - 6;
    EXPECT_GT(extent(img, from, to, 10, 90, isTrace).count, 0);
    s.renderer.setCullOffscreen(true);
    img = s.draw();
    EXPECT_EQ(extent(img, from, to, 10, 90, isTrace).count, 0);
    EXPECT_GT(extent(img, s.centre(0) - 3, s.centre(0) + 3, 10, 90, isTrace).count, 0);

    // Scrolled to the bottom, the last band is in view and drawn.
    s.renderer.setScrollPosition(1.0);
    const auto last = [](std::size_t ch, double t) { return ch == 29 ? 0.5e-9 * std::sin(20 * t) : 0.0; };
    img = s.run(0.5, last);
    const int lastRow = int(s.centre(29) - (s.renderer.getContentHeight() - 400));
    EXPECT_GT(extent(img, lastRow - 20, lastRow + 20, 10, 140, isTrace).count, 0);
}

#endif
