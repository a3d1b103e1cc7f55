#pragma once

// An offscreen OpenGL context with a 4-sample framebuffer, as Qt Quick gives a
// framebuffer item, and helpers to feed a data source and read pixels.

#include "data/DataSource.h"
#include "graphs/LoggerTap.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <functional>
#include <memory>
#include <vector>

namespace gltest {

using loggertap::capture;

class GlContext {
public:
    explicit GlContext(QSize size = {800, 400})
    {
        surface.setFormat(QSurfaceFormat::defaultFormat());
        surface.create();
        context.setFormat(QSurfaceFormat::defaultFormat());
        ok = context.create() && context.makeCurrent(&surface);
        if (ok)
            resize(size);
    }
    ~GlContext()
    {
        if (ok)
            context.makeCurrent(&surface);
        fbo.reset();
    }

    void resize(QSize size)
    {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        format.setSamples(4);
        fbo = std::make_unique<QOpenGLFramebufferObject>(size, format);
    }

    // Runs draw into the framebuffer and returns the resolved picture, top row first.
    QImage frame(const std::function<void()>& draw)
    {
        fbo->bind();
        context.functions()->glViewport(0, 0, fbo->width(), fbo->height());
        draw();
        fbo->release();
        return fbo->toImage().convertToFormat(QImage::Format_RGB32);
    }

    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    bool ok = false;
};

inline std::shared_ptr<spdlog::logger> quietLogger(const std::string& name = "DataVisGl")
{
    return std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_mt>());
}

inline bool isTrace(QRgb c)
{
    // #27637a blended into the background by the resolve: clearly blue-green, not grey.
    return qBlue(c) - qRed(c) > 30 && qGreen(c) - qRed(c) > 15;
}
inline bool isRed(QRgb c)
{
    return qRed(c) - qGreen(c) > 70 && qRed(c) - qBlue(c) > 70;
}
inline bool near(QRgb c, int r, int g, int b, int tol = 12)
{
    return std::abs(qRed(c) - r) <= tol && std::abs(qGreen(c) - g) <= tol && std::abs(qBlue(c) - b) <= tol;
}

// Rows [top, bottom) of column range [x0, x1) holding a pixel that matches.
struct Extent {
    int top = -1;
    int bottom = -1;
    int count = 0;
};
inline Extent extent(const QImage& img, int y0, int y1, int x0, int x1, bool (*match)(QRgb))
{
    Extent e;
    for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x)
            if (match(img.pixel(x, y))) {
                if (e.top < 0)
                    e.top = y;
                e.bottom = y;
                ++e.count;
            }
    return e;
}

// Pixels of rows [y0, y1) and columns [x0, x1) that are trace in one image and
// not in the other: how far the drawing moved on between two grabs.
inline int differingTrace(const QImage& a, const QImage& b, int y0, int y1, int x0, int x1)
{
    int differing = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            differing += isTrace(a.pixel(x, y)) != isTrace(b.pixel(x, y)) ? 1 : 0;
    return differing;
}

inline Vantrel::StreamID bzStream(int sensor, double rate)
{
    return Vantrel::StreamID(Vantrel::StreamIDBase::MakeValue(Vantrel::StreamIDBase::kBz, 0, sensor), sensor, rate);
}

// Feeds `seconds` of samples to every stream: value(stream index, time in s).
// NaN entries pass as NaN; a stream listed in `absent` is left out of the blocks.
inline void feed(DataSource& source, const std::vector<Vantrel::StreamID>& streams, double rate, double t0,
                 double seconds, const std::function<double(std::size_t, double)>& value,
                 const std::vector<std::size_t>& absent = {})
{
    // Blocks of 0.1 s, as whole samples.
    const int perBlock = static_cast<int>(std::lround(rate / 10));
    const int blocks = static_cast<int>(std::lround(seconds * 10));
    for (int b = 0; b < blocks; ++b) {
        Vantrel::SampleBlock block;
        for (std::size_t s = 0; s < streams.size(); ++s) {
            if (std::find(absent.begin(), absent.end(), s) != absent.end())
                continue;
            Vantrel::SampleEntry e;
            e.stream = streams[s].Value();
            for (int k = 0; k < perBlock; ++k)
                e.samples.push_back(value(s, t0 + (b * perBlock + k) / rate));
            block.entries.push_back(std::move(e));
        }
        source.ProcessData(block);
    }
}

} // namespace gltest
