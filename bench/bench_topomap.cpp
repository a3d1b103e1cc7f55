// Topographic map cost, as the playback sweep meets it: a new value list on
// every paint of an 850 x 850 map at gridSize 256 with the file page's mask.
// Measured: the value-only image update (gradients, patches, one cubic per
// pixel, colour), the whole paint (update plus the smooth scaled draw) and the
// geometry rebuild (triangulation plus pixel location, with the image update
// that follows it). Targets for the
// helmet's 64 locations: update <= 2 ms, paint <= 5 ms, geometry <= 50 ms.
// References measured in the same run: the scaled draw of a ready 256 x 256
// image alone, and one bare pass over the raster writing a colour per pixel.
// Besides: the playback's frame interval in a window on a private Xvfb, a new
// value list before every frame, beside the same map repainted every frame
// with its values unchanged.
#include "graphs/TopoMapItem.h"

#include "FrameTimes.h"
#include "OwnXvfb.h"

#include <vantrel/GeoParser.h>

#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QProcess>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double bestMillis(int rounds, int reps, F&& body)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        for (int i = 0; i < reps; ++i)
            body(i);
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / reps);
    }
    return best;
}

QList<QPointF> helmetPlaces(int copies, int extra)
{
    QList<QPointF> places;
    const auto locations = Vantrel::GeoParser("H64").GetLocations();
    for (int c = 0; c < copies; ++c)
        for (const auto& loc : locations)
            places.append(QPointF(loc.x2d, loc.y2d));
    // Further scattered places inside the helmet circle (for the larger layouts).
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    while (extra > 0) {
        const double x = u(rng), y = u(rng);
        if (x * x + y * y > 1.0)
            continue;
        places.append(QPointF(50.0 + 40.0 * x, 52.0 + 40.0 * y));
        --extra;
    }
    return places;
}

QList<double> sweepValues(int count, int frame)
{
    QList<double> v;
    for (int i = 0; i < count; ++i)
        v.append(std::sin(0.37 * i + 0.05 * frame));
    return v;
}

void row(const char* name, const QList<QPointF>& places, int grid, bool smoke)
{
    const int rounds = smoke ? 1 : 5;
    const int reps = smoke ? 2 : 40;
    TopoMapItem map;
    map.setSize(QSizeF(850, 850));
    map.setGridSize(grid);
    map.setMaskCenter(QPointF(50, 52));
    map.setMaskRadius(43);
    map.setPositions(places);
    map.setValues(sweepValues(int(places.size()), 0));
    map.setMinValue(-1.0);
    map.setMaxValue(1.0);
    map.updateImage();

    int frame = 1;
    const double update = bestMillis(rounds, reps, [&](int) {
        map.setValues(sweepValues(int(places.size()), frame++));
        map.updateImage();
    });
    QImage target(850, 850, QImage::Format_ARGB32_Premultiplied);
    const double paint = bestMillis(rounds, reps, [&](int) {
        map.setValues(sweepValues(int(places.size()), frame++));
        target.fill(Qt::transparent);
        QPainter p(&target);
        map.paint(&p);
    });
    const double geometry = bestMillis(rounds, smoke ? 1 : 5, [&](int i) {
        map.setMaskRadius(43.0 + 0.001 * (i % 2 ? 1 : -1) + 0.0001 * frame++);
        map.updateImage();
    });
    // References: the scaled draw alone, and one bare pass over the raster.
    const QImage ready = map.image();
    const double drawOnly = bestMillis(rounds, reps, [&](int) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(0, 0, 850, 850), ready);
    });
    QImage raster(grid, grid, QImage::Format_ARGB32_Premultiplied);
    const double barePass = bestMillis(rounds, reps, [&](int i) {
        for (int y = 0; y < grid; ++y) {
            auto* line = reinterpret_cast<quint32*>(raster.scanLine(y));
            for (int x = 0; x < grid; ++x)
                line[x] = TopoMapItem::colorOf(float((x + y + i) % 200) / 100.0f - 1.0f, -1.0f, 1.0f);
        }
    });
    std::printf("%-22s %5d %5d %10.3f %10.3f %12.2f %12.3f %12.3f\n", name, int(places.size()), grid, update, paint,
                geometry, drawOnly, barePass);
}

// Frames of the window over `seconds`: frames per second, interval p50 and p99.
struct WindowFrames {
    double perSecond, p50, p99;
};
WindowFrames windowFrames(QQuickWindow& window, double seconds)
{
    bench::FrameTimes frames(&window);
    const auto run = [](double s) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(s);
        while (std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    run(1.0);
    frames.start();
    run(seconds);
    frames.stop();
    const auto intervals = frames.intervalsMs();
    return {frames.perSecond(), bench::percentile(intervals, 0.5), bench::percentile(intervals, 0.99)};
}

// The map as the file page shows it during playback, in a window of its own.
int windowRow(bool smoke)
{
    bench::OwnXvfb xvfb;
    if (!xvfb.start()) {
        std::printf("playback in a window: no Xvfb\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("SKIP_NVIDIA_CHECK", "1", 1);
    int argc = 1;
    char name[] = "bench_topomap";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const double seconds = smoke ? 1.0 : 5.0;
    const QList<QPointF> places = helmetPlaces(1, 0);

    QQuickWindow mapWindow;
    mapWindow.resize(1000, 1000);
    auto* map = new TopoMapItem(mapWindow.contentItem());
    map->setSize(QSizeF(850, 850));
    map->setGridSize(256);
    map->setMaskCenter(QPointF(50, 52));
    map->setMaskRadius(43);
    map->setPositions(places);
    map->setMinValue(-1.0);
    map->setMaxValue(1.0);
    int frame = 0;
    QString renderer;
    QObject::connect(&mapWindow, &QQuickWindow::beforeRendering, &mapWindow, [&renderer] {
        if (renderer.isEmpty())
            if (auto* ctx = QOpenGLContext::currentContext())
                renderer = QString::fromLatin1(reinterpret_cast<const char*>(ctx->functions()->glGetString(GL_RENDERER)));
    }, Qt::DirectConnection);
    map->setValues(sweepValues(int(places.size()), frame++));
    mapWindow.show();
    // Before each frame, on the GUI thread after the animations, as the
    // playback's sweep writes its values.
    bool sweeping = false;
    QObject::connect(&mapWindow, &QQuickWindow::afterAnimating, &mapWindow, [&] {
        if (sweeping)
            map->setValues(sweepValues(int(places.size()), frame++));
        else
            map->update();
    });
    const WindowFrames reference = windowFrames(mapWindow, seconds);
    sweeping = true;
    const WindowFrames playback = windowFrames(mapWindow, seconds);
    std::printf("playback in a 1000 x 1000 window, helmet at grid 256 (renderer \"%s\"): %.1f frames/s, "
                "interval p50 %.2f ms, p99 %.2f ms; reference, the map repainted with unchanged values: "
                "%.1f frames/s, p50 %.2f ms, p99 %.2f ms\n",
                qPrintable(renderer), playback.perSecond, playback.p50, playback.p99, reference.perSecond,
                reference.p50, reference.p99);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    if (argc > 1 && std::strcmp(argv[1], "--window-row") == 0)
        return windowRow(argc > 2 && std::strcmp(argv[2], "--smoke") == 0);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);

    std::printf("topographic map, 850 x 850 (targets for the 64 locations at grid 256: update <= 2 ms, "
                "paint <= 5 ms, geometry <= 50 ms)\n");
    std::printf("%-22s %5s %5s %10s %10s %12s %12s %12s\n", "layout", "pos", "grid", "update ms", "paint ms",
                "geometry ms", "ref draw ms", "ref pass ms");
    row("helmet", helmetPlaces(1, 0), 256, smoke);
    row("helmet, bz and by", helmetPlaces(2, 0), 256, smoke);
    if (!smoke) {
        row("192 positions", helmetPlaces(1, 128), 256, smoke);
        row("helmet, grid 512", helmetPlaces(1, 0), 512, smoke);
        row("helmet, grid 1024", helmetPlaces(1, 0), 1024, smoke);
    }
    // The window runs in a process of its own: this one paints offscreen.
    std::fflush(stdout);
    QStringList args{"--window-row"};
    if (smoke)
        args << "--smoke";
    QProcess::execute(QCoreApplication::applicationFilePath(), args);
    return 0;
}
