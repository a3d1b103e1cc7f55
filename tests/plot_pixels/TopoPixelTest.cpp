// The topographic map and its colour bar as the file page lays them out: the
// dipole's poles at the right sensors, the palette, the transparency and the
// bar's agreement with the map.
#include <gtest/gtest.h>

#include "PixelScene.h"
#include "graphs/ColormapBar.h"
#include "graphs/TopoMapItem.h"

#include <vantrel/GeoParser.h>

#include <QPainter>
#include <QQuickPaintedItem>

#include <array>
#include <cmath>

using namespace pixels;

namespace {

constexpr int kMap = 850;
constexpr int kBarX = 866;
constexpr int kBarW = 24;
const QRgb kUnder = qRgb(0, 255, 0); // shows through wherever the map is transparent

class Fill : public QQuickPaintedItem {
public:
    using QQuickPaintedItem::QQuickPaintedItem;
    void paint(QPainter* p) override { p->fillRect(boundingRect(), QColor(kUnder)); }
};

using Vec3 = std::array<double, 3>;

// Radial field of a tangential current dipole inside a sphere: volume currents
// add nothing to the radial component, so it is the source's own field.
double radialField(const Vec3& r, const Vec3& r0, const Vec3& q)
{
    const Vec3 d{r[0] - r0[0], r[1] - r0[1], r[2] - r0[2]};
    const Vec3 qxd{q[1] * d[2] - q[2] * d[1], q[2] * d[0] - q[0] * d[2], q[0] * d[1] - q[1] * d[0]};
    const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    return 1e-7 * (qxd[0] * r[0] + qxd[1] * r[1] + qxd[2] * r[2]) / (rn * dn * dn * dn);
}

struct Layout {
    QList<QPointF> places;
    QList<double> values;
    double maxAbs = 0.0;
};

// The helmet's 64 places; values of a dipole 3 cm in front of the vertical
// axis pointing to the right (x), so its poles lie in front of and behind it.
Layout dipoleLayout()
{
    Layout out;
    const Vec3 r0{0.0, 0.03, 0.07};
    const Vec3 q{1e-8, 0.0, 0.0};
    for (const auto& loc : Vantrel::GeoParser("H64").GetLocations()) {
        out.places.append(QPointF(loc.x2d, loc.y2d));
        const double v = radialField({loc.x, loc.y, loc.z}, r0, q);
        out.values.append(v);
        out.maxAbs = std::max(out.maxAbs, std::abs(v));
    }
    return out;
}

// The dipole's place in the helmet picture (the device layer's azimuthal projection).
QPointF dipolePlace()
{
    const double polar = std::atan2(0.03, 0.07);
    const double r2d = 40.0 * polar / (110.0 * M_PI / 180.0);
    return QPointF(50.0, 52.0 - r2d);
}

struct MapScene {
    Scene scene{900, kMap};
    Fill* under = new Fill();
    TopoMapItem* map = new TopoMapItem();
    ColormapBar* bar = new ColormapBar();
    MapScene()
    {
        under->setParentItem(scene.root());
        under->setSize(QSizeF(kMap, kMap));
        map->setParentItem(scene.root());
        map->setSize(QSizeF(kMap, kMap));
        map->setGridSize(256);
        map->setMaskCenter(QPointF(50, 52));
        map->setMaskRadius(43);
        bar->setParentItem(scene.root());
        bar->setX(kBarX);
        bar->setSize(QSizeF(kBarW, kMap));
    }
};

QPointF toMap(double px, double py) { return QPointF((px + 0.5) * 100.0 / kMap, (py + 0.5) * 100.0 / kMap); }

// Whether a pixel is the map's own: not the rectangle beneath, nor blended with it at the edge.
bool mapPixel(const QImage& img, int x, int y)
{
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const int xx = std::clamp(x + dx, 0, kMap - 1), yy = std::clamp(y + dy, 0, kMap - 1);
            if (distance(img.pixel(xx, yy), kUnder) < 200)
                return false;
        }
    return true;
}

// Distance (max channel) from a colour to the path through the 11 stops.
int paletteDistance(QRgb px)
{
    int best = 255;
    const auto& s = TopoMapItem::kColorStops;
    for (int k = 0; k < 10; ++k) {
        for (int i = 0; i <= 64; ++i) {
            const double f = i / 64.0;
            const QRgb p = qRgb(int(s[k][0] + f * (s[k + 1][0] - s[k][0])), int(s[k][1] + f * (s[k + 1][1] - s[k][1])),
                                int(s[k][2] + f * (s[k + 1][2] - s[k][2])));
            best = std::min(best, distance(px, p));
        }
    }
    return best;
}

int nearestPlace(const QList<QPointF>& places, QPointF p)
{
    int best = -1;
    double bestD = 1e30;
    for (int i = 0; i < places.size(); ++i) {
        const QPointF d = places[i] - p;
        const double dd = d.x() * d.x() + d.y() * d.y();
        if (dd < bestD) {
            bestD = dd;
            best = i;
        }
    }
    return best;
}

} // namespace

TEST(TopoPixels, DipolePolesPaletteAndTransparency)
{
    const Layout layout = dipoleLayout();
    ASSERT_EQ(layout.places.size(), 64);
    const int iMax = int(std::max_element(layout.values.begin(), layout.values.end()) - layout.values.begin());
    const int iMin = int(std::min_element(layout.values.begin(), layout.values.end()) - layout.values.begin());

    for (bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "each location twice" : "each location once");
        MapScene s;
        QList<QPointF> places = layout.places;
        QList<double> values = layout.values;
        if (twice) { // bz then by, as the analysis passes them
            places.append(layout.places);
            for (double v : layout.values)
                values.append(-0.3 * v);
        }
        s.map->setPositions(places);
        s.map->setValues(values);
        s.map->setMinValue(-layout.maxAbs);
        s.map->setMaxValue(layout.maxAbs);
        const QImage img = s.scene.grab(twice ? "topo_dipole_twice" : "topo_dipole");

        // The reddest and the bluest pixels, as centroids of those within 3 levels of the extreme.
        const QRgb red = TopoMapItem::colorOf(1.0f, -1.0f, 1.0f);
        const QRgb blue = TopoMapItem::colorOf(-1.0f, -1.0f, 1.0f);
        int bestRed = 255, bestBlue = 255;
        for (int y = 0; y < kMap; ++y)
            for (int x = 0; x < kMap; ++x)
                if (mapPixel(img, x, y)) {
                    bestRed = std::min(bestRed, distance(img.pixel(x, y), red));
                    bestBlue = std::min(bestBlue, distance(img.pixel(x, y), blue));
                }
        QPointF redSum, blueSum;
        int redN = 0, blueN = 0, crossings = 0, crossingsNearWhite = 0, offPalette = 0, opaque = 0;
        for (int y = 0; y < kMap; ++y) {
            for (int x = 0; x < kMap; ++x) {
                if (!mapPixel(img, x, y))
                    continue;
                const QRgb px = img.pixel(x, y);
                ++opaque;
                // The smooth scaling blends neighbouring raster pixels along a chord
                // of the path: where the field crosses zero steeply the chord cuts
                // the white corner by up to 4 levels.
                offPalette += paletteDistance(px) > 4;
                if (distance(px, red) <= bestRed + 3) {
                    redSum += toMap(x, y);
                    ++redN;
                }
                if (distance(px, blue) <= bestBlue + 3) {
                    blueSum += toMap(x, y);
                    ++blueN;
                }
                // Where the field changes sign the colour is the middle one; between
                // the poles the smooth scaling mixes raster pixels from both sides
                // of the white stop, a few levels darker.
                if (x + 1 < kMap && mapPixel(img, x + 1, y)) {
                    const QRgb next = img.pixel(x + 1, y);
                    const int a = qRed(px) - qBlue(px), b = qRed(next) - qBlue(next);
                    if ((a > 0) != (b > 0)) {
                        ++crossings;
                        const QRgb nearer = std::abs(a) <= std::abs(b) ? px : next;
                        crossingsNearWhite += distance(nearer, qRgb(0xf7, 0xf7, 0xf7)) <= 6;
                    }
                }
            }
        }
        ASSERT_GT(redN, 0);
        ASSERT_GT(blueN, 0);
        const QPointF redPole = redSum / redN;
        const QPointF bluePole = blueSum / blueN;
        EXPECT_EQ(nearestPlace(layout.places, redPole), iMax);
        EXPECT_EQ(nearestPlace(layout.places, bluePole), iMin);
        const QPointF p = dipolePlace();
        const QPointF a = redPole - p, b = bluePole - p;
        EXPECT_LT(a.x() * b.x() + a.y() * b.y(), 0.0);
        ASSERT_GT(crossings, 0);
        EXPECT_EQ(crossingsNearWhite, crossings);
        EXPECT_GT(opaque, 100000);
        EXPECT_EQ(offPalette, 0);

        // Outside the mask circle the rectangle beneath shows unchanged.
        for (QPointF q : {QPointF(3, 3), QPointF(97, 97), QPointF(50, 97), QPointF(3, 52)})
            EXPECT_EQ(img.pixel(int(q.x() * kMap / 100), int(q.y() * kMap / 100)), kUnder);
    }
}

// The bar's rows carry the map's colours: top, middle and bottom, and for
// every map pixel of a linear field the row at (1 - t) H.
TEST(TopoPixels, BarMatchesTheMap)
{
    MapScene s;
    const Layout layout = dipoleLayout();
    QList<double> plane;
    for (const QPointF& p : layout.places)
        plane.append((p.x() - 50.0) / 30.0 + (p.y() - 52.0) / 60.0);
    s.map->setPositions(layout.places);
    s.map->setValues(plane);
    s.map->setMinValue(-1.5);
    s.map->setMaxValue(1.5);
    const QImage img = s.scene.grab("topo_linear");
    const int barX = kBarX + kBarW / 2;
    EXPECT_LE(distance(img.pixel(barX, 0), TopoMapItem::colorOf(1.5f, -1.5f, 1.5f)), 2);
    EXPECT_LE(distance(img.pixel(barX, kMap / 2), TopoMapItem::colorOf(0.0f, -1.5f, 1.5f)), 2);
    EXPECT_LE(distance(img.pixel(barX, kMap - 1), TopoMapItem::colorOf(-1.5f, -1.5f, 1.5f)), 2);

    int checked = 0;
    for (int y = 0; y < kMap; y += 5) {
        for (int x = 0; x < kMap; x += 5) {
            if (!mapPixel(img, x, y))
                continue;
            const QPointF m = toMap(x, y);
            const double v = (m.x() - 50.0) / 30.0 + (m.y() - 52.0) / 60.0;
            const double t = (v + 1.5) / 3.0;
            const int row = std::clamp(int((1.0 - t) * kMap), 0, kMap - 1);
            ASSERT_LE(distance(img.pixel(x, y), img.pixel(barX, row)), 3) << x << "," << y << " row " << row;
            ++checked;
        }
    }
    EXPECT_GT(checked, 3000);
}
