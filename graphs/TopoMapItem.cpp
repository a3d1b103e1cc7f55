/*
 * Paints a colour map of scattered sensor values, working lazily: the setters store a property,
 * signal and request a repaint, and the real work waits for paint(), which calls updateImage().
 * That step has a slow part, the triangles and the triangle and weights of each pixel, redone when
 * the dirty flag is set, and a fast part run at each update: gradients, then the patches built
 * from them, then the pixels. The order matters, as each stage reads the member arrays left by the
 * one before. Sensor indices are shared by positions, values, neighbours and gradients.
 */
#include "graphs/TopoMapItem.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

struct Vec2 {
    double x, y;
};

// Twice the signed area of (o, a, b), positive when the turn is counter-clockwise with y pointing
// up: (0,0), (1,0), (0,1) gives 1. Zero means the three are in line.
double cross(const Vec2& o, const Vec2& a, const Vec2& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Positive when p lies strictly inside the circumcircle of the counter-clockwise triangle (a, b, c).
double inCircle(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& p)
{
    // Taking p as the origin reduces the test to a 3x3 determinant of offsets and squared
    // distances. For the triangle (0,0), (1,0), (0,1), the point (0.5,0.5) gives 0.5, while (1,1),
    // which lies on the circle, gives 0. A clockwise triangle would flip the sign.
    const double adx = a.x - p.x, ady = a.y - p.y;
    const double bdx = b.x - p.x, bdy = b.y - p.y;
    const double cdx = c.x - p.x, cdy = c.y - p.y;
    const double ad = adx * adx + ady * ady;
    const double bd = bdx * bdx + bdy * bdy;
    const double cd = cdx * cdx + cdy * cdy;
    return adx * (bdy * cd - bd * cdy) - ady * (bdx * cd - bd * cdx) + ad * (bdx * cdy - bdy * cdx);
}

// The colour stops scaled to 0 ... 1, so that colorOf can interpolate in float.
std::array<std::array<float, 3>, 11> stopTable()
{
    std::array<std::array<float, 3>, 11> table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c)
            table[i][c] = static_cast<float>(TopoMapItem::kColorStops[i][c]) / 255.0f;
    return table;
}

// Opaque 0xAARRGGBB: {5, 48, 97} becomes 0xff053061. With full alpha the premultiplied and plain
// forms are the same, so the result can go straight into the raster.
quint32 packed(const std::array<int, 3>& rgb)
{
    return 0xff000000u | (quint32(rgb[0]) << 16) | (quint32(rgb[1]) << 8) | quint32(rgb[2]);
}

} // namespace

TopoMapItem::TopoMapItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

// ---- properties -------------------------------------------------------------------

void TopoMapItem::setPositions(const QList<QPointF>& positions)
{
    if (positions == m_positions) // QPointF compares fuzzily
        return;
    m_positions = positions;
    // The triangles, neighbours and pixel lookup all derive from the positions; the next
    // updateImage rebuilds them, so several changes before one paint cost a single rebuild.
    m_geometryDirty = true;
    Q_EMIT positionsChanged();
    update();
}

void TopoMapItem::setValues(const QList<double>& values)
{
    // An exact comparison, so even the smallest change repaints; a list holding a NaN never equals
    // itself and repaints on every set. The geometry stays valid because it does not depend on the
    // values.
    if (values.size() == m_values.size() && std::equal(values.begin(), values.end(), m_values.begin()))
        return;
    m_values = values;
    Q_EMIT valuesChanged();
    update();
}

void TopoMapItem::setMinValue(double value)
{
    // The limits affect only the colouring, so the geometry is kept. They arrive one at a time and
    // may be out of order in between; updateImage copes with that, so nothing is rejected here.
    if (qFuzzyCompare(value, m_minValue))
        return;
    m_minValue = value;
    Q_EMIT minValueChanged();
    update();
}

void TopoMapItem::setMaxValue(double value)
{
    if (qFuzzyCompare(value, m_maxValue))
        return;
    m_maxValue = value;
    Q_EMIT maxValueChanged();
    update();
}

void TopoMapItem::setMaskCenter(const QPointF& center)
{
    if (center == m_maskCenter)
        return;
    m_maskCenter = center;
    // The mask is applied while pixels are assigned to triangles, not while painting, so moving it
    // needs a rebuild.
    m_geometryDirty = true;
    Q_EMIT maskCenterChanged();
    update();
}

void TopoMapItem::setMaskRadius(double radius)
{
    if (qFuzzyCompare(radius, m_maskRadius))
        return;
    m_maskRadius = radius;
    m_geometryDirty = true;
    Q_EMIT maskRadiusChanged();
    update();
}

void TopoMapItem::setGridSize(int size)
{
    // A size out of range is ignored without a signal and the old one stays. Size 1 is accepted
    // but yields an empty raster, as locatePixels has no step for it.
    if (size < 1 || size > kMaxGridSize || size == m_gridSize)
        return;
    m_gridSize = size;
    m_geometryDirty = true;
    Q_EMIT gridSizeChanged();
    update();
}

// ---- geometry -----------------------------------------------------------------------

void TopoMapItem::triangulate()
{
    // Incremental Delaunay (Bowyer-Watson): each point removes the triangles whose circumcircle
    // holds it, and the hole is refilled with triangles fanning out from the point. Results are
    // appended to m_triangles, which rebuildGeometry has cleared beforehand.
    const int count = static_cast<int>(m_positions.size());
    std::vector<Vec2> points;
    points.reserve(static_cast<std::size_t>(count) + 3);
    for (const QPointF& p : m_positions)
        points.push_back({p.x(), p.y()});
    // Three helper corners, at indices count to count + 2, form a starting triangle bounded by x =
    // -1000, y = -1000 and x + y = 2000. It holds the whole 0 ... 100 space with a wide margin;
    // the method relies on the positions lying inside it.
    points.push_back({-1000.0, -1000.0});
    points.push_back({3000.0, -1000.0});
    points.push_back({-1000.0, 3000.0});

    std::vector<std::array<int, 3>> tris;
    {
        std::array<int, 3> first{count, count + 1, count + 2};
        if (cross(points[first[0]], points[first[1]], points[first[2]]) < 0)
            std::swap(first[1], first[2]);
        tris.push_back(first);
    }

    std::vector<int> bad;
    std::vector<std::array<int, 2>> boundary;
    for (int p = 0; p < count; ++p) {
        // An exact repeat of an earlier position adds nothing; rounding on the
        // co-circular rings of a helmet layout could otherwise add triangles
        // overlapping the existing ones.
        bool repeat = false;
        for (int q = 0; q < p && !repeat; ++q)
            repeat = points[q].x == points[p].x && points[q].y == points[p].y;
        if (repeat)
            continue;

        bad.clear();
        for (int t = 0; t < static_cast<int>(tris.size()); ++t) {
            const auto& tr = tris[t];
            if (inCircle(points[tr[0]], points[tr[1]], points[tr[2]], points[p]) > 0.0)
                bad.push_back(t);
        }
        // The outline of the hole consists of the edges that belong to just one removed triangle.
        // Two removed triangles sharing an edge have six edges between them; the shared one drops
        // out twice, leaving four on the outline and so four new triangles.
        boundary.clear();
        for (int t : bad) {
            const auto& tr = tris[t];
            for (int e = 0; e < 3; ++e) {
                const int a = tr[e];
                const int b = tr[(e + 1) % 3];
                bool shared = false;
                for (int u : bad) {
                    if (u == t)
                        continue;
                    const auto& o = tris[u];
                    for (int f = 0; f < 3 && !shared; ++f) {
                        const int c = o[f];
                        const int d = o[(f + 1) % 3];
                        shared = (c == a && d == b) || (c == b && d == a);
                    }
                    if (shared)
                        break;
                }
                if (!shared)
                    boundary.push_back({a, b});
            }
        }
        // The indices in bad ascend, so erasing from the back keeps the remaining ones valid. The
        // outline holds point indices, which the erasing does not disturb.
        for (auto it = bad.rbegin(); it != bad.rend(); ++it)
            tris.erase(tris.begin() + *it);
        for (const auto& edge : boundary) {
            std::array<int, 3> tr{edge[0], edge[1], p};
            // Every stored triangle must stay counter-clockwise, or inCircle would answer with the
            // wrong sign for later points.
            if (cross(points[tr[0]], points[tr[1]], points[tr[2]]) < 0)
                std::swap(tr[1], tr[2]);
            tris.push_back(tr);
        }
    }
    // Triangles touching a helper corner are dropped; what is left joins real sensors only.
    for (const auto& tr : tris)
        if (tr[0] < count && tr[1] < count && tr[2] < count)
            m_triangles.push_back(tr);
}

void TopoMapItem::locatePixels()
{
    const int g = m_gridSize;
    // Pixel centres run from 0 to 100 inclusive: a grid of 101 gives a step of 1, so column 20
    // sits at x = 20.
    const float step = 100.0f / static_cast<float>(g - 1);
    if (!std::isfinite(step))
        return; // a single pixel: no point of the space to place it at
    const float cx = static_cast<float>(m_maskCenter.x());
    const float cy = static_cast<float>(m_maskCenter.y());
    const float r2 = static_cast<float>(m_maskRadius * m_maskRadius);
    std::vector<float> px(static_cast<std::size_t>(m_positions.size()));
    std::vector<float> py(px.size());
    for (qsizetype i = 0; i < m_positions.size(); ++i) {
        px[i] = static_cast<float>(m_positions[i].x());
        py[i] = static_cast<float>(m_positions[i].y());
    }
    // Triangle by triangle over each box; a pixel goes to the first triangle
    // (in list order) that contains it, as a scan of the list per pixel would.
    for (int t = 0; t < static_cast<int>(m_triangles.size()); ++t) {
        const auto& tr = m_triangles[t];
        const auto& box = m_boxes[t];
        // The box in pixel indices, widened by one on each side against rounding and cut to the
        // grid. With a step of 1, x from 10.5 to 20.2 gives columns 9 to 22; the exact box tests
        // below discard the surplus.
        const int c0 = std::max(0, static_cast<int>(std::floor(box[0] / step)) - 1);
        const int c1 = std::min(g - 1, static_cast<int>(std::ceil(box[2] / step)) + 1);
        const int r0 = std::max(0, static_cast<int>(std::floor(box[1] / step)) - 1);
        const int r1 = std::min(g - 1, static_cast<int>(std::ceil(box[3] / step)) + 1);
        const float xa = px[tr[0]], ya = py[tr[0]];
        const float xb = px[tr[1]], yb = py[tr[1]];
        const float xc = px[tr[2]], yc = py[tr[2]];
        const float det = (yb - yc) * (xa - xc) + (xc - xb) * (ya - yc);
        // Corners in one line enclose no area, and the weights would divide by zero.
        if (det == 0.0f)
            continue;
        for (int r = r0; r <= r1; ++r) {
            const float y = static_cast<float>(r) * step;
            if (y < box[1] || y > box[3])
                continue;
            for (int c = c0; c <= c1; ++c) {
                const int index = r * g + c;
                if (m_pixelTriangle[static_cast<std::size_t>(index)] != -1)
                    continue;
                const float x = static_cast<float>(c) * step;
                if (x < box[0] || x > box[2])
                    continue;
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r2)
                    continue;
                // Barycentric weights: la is 1 at corner a and 0 on the opposite edge, likewise lb
                // for b, and the three sum to 1. None negative means inside or on an edge.
                const float la = ((yb - yc) * (x - xc) + (xc - xb) * (y - yc)) / det;
                const float lb = ((yc - ya) * (x - xc) + (xa - xc) * (y - yc)) / det;
                const float lc = 1.0f - la - lb;
                if (la >= 0.0f && lb >= 0.0f && lc >= 0.0f) {
                    m_pixelTriangle[static_cast<std::size_t>(index)] = t;
                    m_pixelWeights.row(index) << la, lb, lc;
                }
            }
        }
    }
}

void TopoMapItem::rebuildGeometry()
{
    ++m_geometryRebuilds;
    m_triangles.clear();
    m_boxes.clear();
    m_neighbours.clear();
    const std::size_t pixels = static_cast<std::size_t>(m_gridSize) * static_cast<std::size_t>(m_gridSize);
    // -1 marks a pixel without a triangle. Those outside the mask or the triangulation keep it and
    // stay transparent.
    m_pixelTriangle.assign(pixels, -1);
    m_pixelWeights.setZero(static_cast<Eigen::Index>(pixels), 3);

    if (m_positions.size() > 2 && m_gridSize > 0)
        triangulate();

    // One list per sensor, even an unconnected one, since computeGradients indexes by sensor. An
    // inner edge occurs in two triangles, so link skips known entries; otherwise that neighbour
    // would weigh double in the gradient fit.
    m_neighbours.assign(static_cast<std::size_t>(m_positions.size()), {});
    auto link = [this](int m, int o) {
        auto& list = m_neighbours[static_cast<std::size_t>(m)];
        if (std::find(list.begin(), list.end(), o) == list.end())
            list.push_back(o);
    };
    for (const auto& tr : m_triangles) {
        for (int e = 0; e < 3; ++e) {
            const int m = tr[e];
            const int o = tr[(e + 1) % 3];
            link(m, o);
            link(o, m);
        }
    }
    for (const auto& tr : m_triangles) {
        std::array<float, 4> box{1e30f, 1e30f, -1e30f, -1e30f};
        for (int v : tr) {
            const float x = static_cast<float>(m_positions[v].x());
            const float y = static_cast<float>(m_positions[v].y());
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
        m_boxes.push_back(box);
    }
    if (!m_triangles.empty())
        locatePixels();
    m_geometryDirty = false;
}

// ---- values -------------------------------------------------------------------------

void TopoMapItem::computeGradients()
{
    const auto count = static_cast<Eigen::Index>(m_positions.size());
    // Starting from zero gives a flat slope to each sensor skipped below.
    m_gradients.setZero(count, 2);
    for (Eigen::Index i = 0; i < count; ++i) {
        const float vi = static_cast<float>(m_values[i]);
        // A sensor without a finite value has no slope, and lends none.
        if (!std::isfinite(vi))
            continue;
        const float xi = static_cast<float>(m_positions[i].x());
        const float yi = static_cast<float>(m_positions[i].y());
        float sxx = 0, syy = 0, sxy = 0, sxv = 0, syv = 0;
        for (int j : m_neighbours[static_cast<std::size_t>(i)]) {
            const float vj = static_cast<float>(m_values[j]);
            if (!std::isfinite(vj))
                continue;
            const float dx = static_cast<float>(m_positions[j].x()) - xi;
            const float dy = static_cast<float>(m_positions[j].y()) - yi;
            const float dv = vj - vi;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
            sxv += dx * dv;
            syv += dy * dv;
        }
        // Least-squares fit of dv = gx * dx + gy * dy over the neighbours, solved by Cramer's
        // rule. Neighbours at (1,0) with dv 2 and (0,1) with dv 3 give det 1 and gradient (2, 3).
        // Fewer than two usable neighbours, or all in one line, bring det to about zero and leave
        // the slope flat.
        const float det = sxx * syy - sxy * sxy;
        if (std::abs(det) < 1e-9f)
            continue;
        m_gradients(i, 0) = (syy * sxv - sxy * syv) / det;
        m_gradients(i, 1) = (sxx * syv - sxy * sxv) / det;
    }
}

void TopoMapItem::computePatches()
{
    constexpr float third = 0.33333334f;
    constexpr float sixth = 0.16666667f;
    m_patches.resize(m_triangles.size());
    for (std::size_t t = 0; t < m_triangles.size(); ++t) {
        const auto& tr = m_triangles[t];
        const int a = tr[0], b = tr[1], c = tr[2];
        const float fa = static_cast<float>(m_values[a]);
        const float fb = static_cast<float>(m_values[b]);
        const float fc = static_cast<float>(m_values[c]);
        const float xa = static_cast<float>(m_positions[a].x()), ya = static_cast<float>(m_positions[a].y());
        const float xb = static_cast<float>(m_positions[b].x()), yb = static_cast<float>(m_positions[b].y());
        const float xc = static_cast<float>(m_positions[c].x()), yc = static_cast<float>(m_positions[c].y());
        auto along = [&](int i, float dx, float dy) { return m_gradients(i, 0) * dx + m_gradients(i, 1) * dy; };
        auto& p = m_patches[t];
        p[0] = fa;
        p[1] = fb;
        p[2] = fc;
        p[3] = fa + along(a, xb - xa, yb - ya) * third; // b210
        // Each edge point is the corner's value plus a third of the rise its gradient predicts
        // along that edge: a corner at 0 with a predicted rise of 3 gives 1. It depends on that
        // edge's ends alone, so two triangles sharing an edge agree along it and the surface has
        // no steps.
        p[4] = fb + along(b, xa - xb, ya - yb) * third; // b120
        p[5] = fa + along(a, xc - xa, yc - ya) * third; // b201
        p[6] = fc + along(c, xa - xc, ya - yc) * third; // b102
        p[7] = fb + along(b, xc - xb, yc - yb) * third; // b021
        p[8] = fc + along(c, xb - xc, yb - yc) * third; // b012
        // The centre point is the mean of the six edge points. For values lying on a plane this is
        // the plane's height at the centroid, so the patch reproduces the plane.
        p[9] = (p[3] + p[4] + p[5] + p[6] + p[7] + p[8]) * sixth;
    }
}

quint32 TopoMapItem::colorOf(float value, float lo, float hi)
{
    static const auto stops = stopTable();
    // Maps lo ... hi to -1 ... 1; values beyond take the end colours.
    const float n = (value - lo) * 2.0f / (hi - lo) - 1.0f;
    if (n < -1.0f)
        return packed(kColorStops[0]);
    if (n > 1.0f)
        return packed(kColorStops[10]);
    const float s = (n + 1.0f) * 10.0f * 0.5f;
    // With limits -1 and 1, value 0.5 gives s = 7.5: halfway between stops 7 and 8. The top value
    // gives s = 10, and the clamp to 9 makes f = 1, which lands on the last stop without reading
    // past the table.
    const int k = std::clamp(static_cast<int>(s), 0, 9);
    const float f = s - static_cast<float>(k);
    quint32 argb = 0xff000000u;
    for (int ch = 0; ch < 3; ++ch) {
        const float level = (stops[k + 1][ch] - stops[k][ch]) * f + stops[k][ch];
        argb |= quint32(static_cast<int>(level * 255.0f)) << (16 - 8 * ch);
    }
    return argb;
}

void TopoMapItem::updateImage()
{
    // Positions and values are set separately, so their counts can differ for a while. The image
    // becomes null then, paint draws nothing, and a dirty geometry stays dirty until the counts
    // match.
    if (m_gridSize <= 0 || m_positions.isEmpty() || m_values.size() != m_positions.size()) {
        m_image = QImage();
        return;
    }
    if (m_geometryDirty)
        rebuildGeometry();
    computeGradients();
    computePatches();

    if (m_image.width() != m_gridSize || m_image.height() != m_gridSize
        || m_image.format() != QImage::Format_ARGB32_Premultiplied)
        m_image = QImage(m_gridSize, m_gridSize, QImage::Format_ARGB32_Premultiplied);
    // A reused image still holds the last raster, and the loop below writes only covered pixels.
    m_image.fill(Qt::transparent);

    float lo = -1.0f;
    float hi = 1.0f;
    // Limits that are equal, reversed or not finite fall back to -1 ... 1, so colorOf is not
    // handed an empty range such as 0 ... 0.
    if (m_maxValue > m_minValue && std::isfinite(m_minValue) && std::isfinite(m_maxValue)) {
        lo = static_cast<float>(m_minValue);
        hi = static_cast<float>(m_maxValue);
    }
    const int g = m_gridSize;
    for (int r = 0; r < g; ++r) {
        auto* line = reinterpret_cast<quint32*>(m_image.scanLine(r));
        for (int c = 0; c < g; ++c) {
            const int index = r * g + c;
            const int t = m_pixelTriangle[static_cast<std::size_t>(index)];
            if (t < 0)
                continue;
            const auto& b = m_patches[static_cast<std::size_t>(t)];
            const float u = m_pixelWeights(index, 0);
            const float v = m_pixelWeights(index, 1);
            const float w = m_pixelWeights(index, 2);
            // The cubic Bezier triangle at weights (u, v, w), its terms in the order
            // computePatches stores them. At a corner, u = 1 returns b[0], the sensor's own value;
            // at the centroid the corners count 1/27 each, the edge points 1/9 and the centre 2/9,
            // which sum to 1.
            const float value = b[0] * u * u * u + b[1] * v * v * v + b[2] * w * w * w
                + 3.0f * (b[3] * u * u * v + b[4] * u * v * v + b[5] * u * u * w + b[6] * u * w * w
                          + b[7] * v * v * w + b[8] * v * w * w)
                + 6.0f * b[9] * u * v * w;
            // A sensor with a NaN or infinite value makes every pixel of its triangles non-finite,
            // so the map shows a gap there.
            if (!std::isfinite(value))
                continue; // left transparent
            line[c] = colorOf(value, lo, hi);
        }
    }
}

void TopoMapItem::paint(QPainter* painter)
{
    updateImage();
    if (m_image.isNull())
        return;
    // The raster has its own resolution and is stretched to the item's size, so smoothing keeps
    // its pixels from showing as blocks.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(boundingRect(), m_image);
}
