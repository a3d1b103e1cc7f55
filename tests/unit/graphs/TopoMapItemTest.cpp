// Topographic map raster and colour bar, painted into images (no scene).
#include <gtest/gtest.h>

#include "graphs/ColormapBar.h"
#include "graphs/TopoMapItem.h"
#include "NonFinite.h"

#include <QPainter>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <random>
#include <set>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Seeded positions inside a circle of radius 45 around (50, 50).
QList<QPointF> scattered(int count, unsigned seed = 11)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    QList<QPointF> out;
    // Each attempt takes two draws, x then y, from the square 5 ... 95, and points outside the
    // circle are thrown away until count are kept. The fixed seed makes repeated calls with the
    // same arguments return the same points.
    while (out.size() < count) {
        const double x = 5.0 + 90.0 * u(rng);
        const double y = 5.0 + 90.0 * u(rng);
        if ((x - 50) * (x - 50) + (y - 50) * (y - 50) <= 45.0 * 45.0)
            out.append(QPointF(x, y));
    }
    return out;
}

QList<double> plane(const QList<QPointF>& pos, double a, double b, double c)
{
    QList<double> v;
    for (const auto& p : pos)
        v.append(a + b * p.x() + c * p.y());
    return v;
}

// Counts pixels with full alpha only, so a half-covered edge pixel does not count as coloured.
int opaqueCount(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) == 255;
    return n;
}

// Compares the whole ARGB value with zero. A null image has no pixels and would pass too, so
// callers check the image's size first.
bool allTransparent(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != 0)
                return false;
    return true;
}

// The largest difference of the four channels, alpha included, so a transparent pixel can't pass
// for an opaque one: 0xff67001f against 0xff65001f gives 2.
int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

} // namespace

// Other tests build on these values without setting them: RangeFallbacks expects the range -1 ...
// 1, and SettersEmitOnlyOnChange expects grid 128 and radius 40.
TEST(TopoMapItem, Defaults)
{
    TopoMapItem m;
    EXPECT_TRUE(m.positions().isEmpty());
    EXPECT_TRUE(m.values().isEmpty());
    EXPECT_EQ(m.minValue(), -1.0);
    EXPECT_EQ(m.maxValue(), 1.0);
    EXPECT_EQ(m.maskCenter(), QPointF(50, 50));
    EXPECT_EQ(m.maskRadius(), 40.0);
    EXPECT_EQ(m.gridSize(), 128);
    EXPECT_TRUE(m.antialiasing());
}

// Separates two outcomes. Without positions, or with a value count that doesn't match, the image
// stays null; with matching lists that can't be drawn, it has the grid's size and is fully
// transparent.
TEST(TopoMapItem, InputsThatGiveNoPicture)
{
    const QList<QPointF> two{{20, 50}, {80, 50}};
    struct Case {
        const char* name;
        QList<QPointF> positions;
        QList<double> values;
        int grid;
        bool null;
    };
    // The last case calls scattered(10) twice and relies on the fixed seed: both calls return the
    // same ten points, so the values belong to the positions.
    const Case cases[] = {
        {"no positions", {}, {}, 64, true},
        {"values of another length", scattered(10), {1.0, 2.0}, 64, true},
        {"two positions", two, {1.0, -1.0}, 64, false},
        {"grid of one", scattered(10), plane(scattered(10), 0, 0.01, 0), 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TopoMapItem m;
        m.setGridSize(c.grid);
        m.setPositions(c.positions);
        m.setValues(c.values);
        m.updateImage();
        EXPECT_EQ(m.image().isNull(), c.null);
        if (!c.null) {
            EXPECT_EQ(m.image().width(), c.grid);
            EXPECT_TRUE(allTransparent(m.image()));
        }
    }
}

TEST(TopoMapItem, ColourScale)
{
    struct Case {
        const char* name;
        float value, lo, hi;
        quint32 argb;
    };
    // Values beyond the range take the colour of the nearer end. The last case lies at (1.2 + 2) /
    // 4 = 0.8 of the range, and its colour must match exactly.
    const Case cases[] = {
        {"maximum", 2.0f, -2.0f, 2.0f, 0xff67001fu},
        {"above", 2.5f, -2.0f, 2.0f, 0xff67001fu},
        {"minimum", -2.0f, -2.0f, 2.0f, 0xff053061u},
        {"below", -9.0f, -2.0f, 2.0f, 0xff053061u},
        {"middle", 0.0f, -2.0f, 2.0f, 0xfff7f7f7u},
        {"stop 8", 1.2f, -2.0f, 2.0f, 0xffd6604du},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TopoMapItem::colorOf(c.value, c.lo, c.hi), c.argb);
    }
}

// Ranges that cannot scale fall back to -1 ... 1.
TEST(TopoMapItem, RangeFallbacks)
{
    const auto pos = scattered(30);
    const auto vals = plane(pos, 0.0, 0.02, -0.01);
    // The reference keeps its default range, so its picture shows what the fallback has to look
    // like.
    TopoMapItem reference;
    reference.setPositions(pos);
    reference.setValues(vals);
    reference.updateImage();
    const QImage expected = reference.image();
    // Equal ends, reversed ends, NaN and infinities. In {-1, inf} and {NaN, 1} one end is usable
    // by itself, yet the whole range must fall back.
    const std::pair<double, double> ranges[] = {{3.0, 3.0}, {5.0, 1.0}, {kNaN, 1.0}, {-1.0, kInf}, {-kInf, kInf}};
    for (auto [lo, hi] : ranges) {
        SCOPED_TRACE(testing::Message() << lo << " " << hi);
        TopoMapItem m;
        m.setPositions(pos);
        m.setValues(vals);
        m.setMaxValue(hi);
        m.setMinValue(lo);
        m.updateImage();
        EXPECT_EQ(m.image(), expected);
    }
}

TEST(TopoMapItem, CollinearNeighboursGiveNoGradient)
{
    // Point 1's neighbours (0 and 2) lie on one line through it.
    TopoMapItem m;
    // Three points in a row and one below them give two triangles, 0-1-3 and 1-2-3, which share
    // the edge between 1 and 3. Points 0 and 2 are therefore not neighbours.
    m.setPositions({{10, 50}, {50, 50}, {90, 50}, {50, 90}});
    m.setValues({0.0, 1.0, 5.0, 2.0});
    m.updateImage();
    ASSERT_EQ(m.triangles().size(), 2u);
    // Position 3 has all three as neighbours; position 0 has 1 and 3 (not collinear).
    const auto& n0 = m.neighbours()[0];
    EXPECT_EQ(std::set<int>(n0.begin(), n0.end()), (std::set<int>{1, 3}));

    // With all four points on one line there is no triangle at all, and the gradients must be zero
    // although the values differ.
    TopoMapItem line;
    line.setPositions({{10, 50}, {50, 50}, {90, 50}, {30, 50}});
    line.setValues({0.0, 1.0, 5.0, 2.0});
    line.updateImage();
    EXPECT_TRUE(line.triangles().empty());
    EXPECT_TRUE(line.gradients().isZero());
}

TEST(TopoMapItem, SettersEmitOnlyOnChange)
{
    TopoMapItem m;
    QSignalSpy values(&m, &TopoMapItem::valuesChanged);
    QSignalSpy positions(&m, &TopoMapItem::positionsChanged);
    QSignalSpy grid(&m, &TopoMapItem::gridSizeChanged);
    QSignalSpy radius(&m, &TopoMapItem::maskRadiusChanged);
    m.setValues({1.0, 2.0});
    m.setValues({1.0, 2.0});
    EXPECT_EQ(values.count(), 1);
    m.setPositions({{1, 2}, {3, 4}});
    m.setPositions({{1 + 1e-14, 2}, {3, 4}}); // equal within Qt's fuzzy point test
    EXPECT_EQ(positions.count(), 1);
    // 0, -1 and 2049 are outside the accepted sizes and 128 is the current one, so none of them
    // may emit. 2048 below is accepted.
    for (int size : {0, -1, 2049, 128})
        m.setGridSize(size);
    EXPECT_EQ(grid.count(), 0);
    EXPECT_EQ(m.gridSize(), 128);
    m.setGridSize(2048);
    EXPECT_EQ(grid.count(), 1);
    // The sum is a double different from 40, so an exact comparison would emit here.
    m.setMaskRadius(40.0 + 1e-14);
    EXPECT_EQ(radius.count(), 0);
}

TEST(TopoMapItem, GeometryIsRebuiltOnlyWhenItChanges)
{
    TopoMapItem m;
    const auto pos = scattered(40);
    m.setPositions(pos);
    m.setValues(plane(pos, 0, 0.01, 0));
    m.updateImage();
    EXPECT_EQ(m.geometryRebuilds(), 1);
    // New values and a new range only recolour the map, so the counter must stay at 1 after the
    // next updateImage.
    m.setValues(plane(pos, 0, -0.01, 0));
    m.setMinValue(-3);
    m.setMaxValue(3);
    m.updateImage();
    EXPECT_EQ(m.geometryRebuilds(), 1);
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // The changes pile up on the same item. The new positions are again 40, so the values set
    // before still match them in number.
    const Change changes[] = {
        {"positions", [&] { m.setPositions(scattered(40, 12)); }},
        {"mask centre", [&] { m.setMaskCenter(QPointF(50, 52)); }},
        {"mask radius", [&] { m.setMaskRadius(43); }},
        {"grid", [&] { m.setGridSize(64); }},
    };
    int expected = 1;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply();
        m.updateImage();
        // Each change must cost exactly one rebuild, so the count runs from 2 to 5 over the four
        // cases.
        EXPECT_EQ(m.geometryRebuilds(), ++expected);
    }
}

// A plane is reproduced exactly by the patches: every located pixel shows
// the plane's colour at its grid point.
TEST(TopoMapItem, LinearFieldIsReproduced)
{
    const auto pos = scattered(64);
    const double a = 0.3, b = 0.02, c = -0.015;
    TopoMapItem m;
    m.setGridSize(128);
    m.setMaskCenter(QPointF(50, 50));
    m.setMaskRadius(43);
    m.setPositions(pos);
    m.setValues(plane(pos, a, b, c));
    m.setMinValue(-1.5);
    m.setMaxValue(1.5);
    m.updateImage();
    const QImage& img = m.image();
    // The 128 grid points cover 0 ... 100 with both ends included, which leaves 127 gaps of about
    // 0.787. Column 127 lies at 100.
    const float step = 100.0f / 127.0f;
    // Without this count a fully transparent picture would pass, since the loop skips such pixels.
    // The disc covers about 5809 / 0.62 = 9369 pixels, so more than 6558 must be coloured.
    int coloured = 0;
    for (int r = 0; r < 128; ++r) {
        for (int col = 0; col < 128; ++col) {
            const QRgb px = img.pixel(col, r);
            if (qAlpha(px) == 0)
                continue;
            ++coloured;
            const float v = float(a + b * (col * step) + c * (r * step));
            const QRgb want = TopoMapItem::colorOf(v, -1.5f, 1.5f);
            // One step per channel is allowed because the patches and this formula may round
            // differently.
            ASSERT_LE(channelDistance(px, want), 1) << col << "," << r;
        }
    }
    // Most of the mask's disc lies inside the hull of 64 scattered points.
    EXPECT_GT(coloured, int(0.7 * M_PI * 43 * 43 / (step * step)));
}

TEST(TopoMapItem, NonFiniteValuesStayLocal)
{
    const auto pos = scattered(64);
    auto vals = plane(pos, 0.0, 0.01, 0.0);
    TopoMapItem clean;
    clean.setPositions(pos);
    clean.setValues(vals);
    clean.updateImage();
    const int cleanCount = opaqueCount(clean.image());

    for (double bad : {kNaN, kInf}) {
        SCOPED_TRACE(bad);
        auto withBad = vals;
        // Works on a copy, so each round has exactly one bad value, at sensor 10.
        withBad[10] = bad;
        TopoMapItem m;
        m.setPositions(pos);
        m.setValues(withBad);
        m.updateImage();
        // Only the triangles around sensor 10 lose their colour; gradients stay finite.
        const int count = opaqueCount(m.image());
        EXPECT_LT(count, cleanCount);
        EXPECT_GT(count, cleanCount * 0.6);
        EXPECT_TRUE(m.gradients().allFinite());
        // The bad sensor's own gradient is replaced by zero rather than computed from its value.
        EXPECT_EQ(m.gradients()(10, 0), 0.0f);
    }
}

// A position repeated exactly (bz and by of one location) adds no triangle;
// the first one's value colours the place.
TEST(TopoMapItem, RepeatedPositions)
{
    const auto pos = scattered(64);
    TopoMapItem once;
    once.setPositions(pos);
    once.setValues(plane(pos, 0, 0.01, 0.0));
    once.updateImage();

    QList<QPointF> twice = pos;
    twice.append(pos);
    QList<double> vals = plane(pos, 0, 0.01, 0.0);
    for (int i = 0; i < 64; ++i)
        vals.append(-5.0); // the second value of every location is never shown
    TopoMapItem m;
    m.setPositions(twice);
    m.setValues(vals);
    m.updateImage();
    // Triangles hold position indices, so equality also shows that they refer to the first copies,
    // 0 ... 63, and not to the second ones.
    EXPECT_EQ(m.triangles(), once.triangles());
    for (int i = 64; i < 128; ++i)
        EXPECT_TRUE(m.neighbours()[i].empty());
    EXPECT_EQ(m.image(), once.image());
}

// The bar runs from the maximum's colour at the top to the minimum's at the bottom, the same end
// colours as in the ColourScale test. Of 851 rows, 0 ... 850, row 425 is the exact middle.
TEST(ColormapBar, TopMiddleAndBottomRows)
{
    ColormapBar bar;
    bar.setWidth(24);
    bar.setHeight(851); // the map's height on the file page
    QImage img(24, 851, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    bar.paint(&p);
    // Ends painting before the pixels are read back from the image.
    p.end();
    EXPECT_LE(channelDistance(img.pixel(12, 0), 0xff67001f), 2);
    EXPECT_LE(channelDistance(img.pixel(12, 425), 0xfff7f7f7), 2);
    EXPECT_LE(channelDistance(img.pixel(12, 850), 0xff053061), 2);
}
