/*
 * Draws a multi-channel epoch as coloured curves over a grid, in a Qt Quick framebuffer item. The
 * item keeps the points and the visible ranges; its renderer takes them over in synchronize and
 * draws them in render. Vertices stay in milliseconds and signal values, and the vertex shader
 * maps them to the view through uniforms, so a changed range rebuilds the grid but needs no new
 * curve data. New curves are announced by the item's m_dirty flag, which synchronize clears after
 * copying.
 */
#include "graphs/EpochGraph.h"

#include "app/Logging.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickOpenGLUtils>

#include <cmath>
#include <limits>

namespace {

// No #version line: the program runs in the compatibility profile's default GLSL.
const char* const kEpochVertexSource = R"(
attribute vec2 pos;
uniform float uMinTime;
uniform float uMaxTime;
uniform float uMinVert;
uniform float uMaxVert;
varying float vY;
void main()
{
    float xRange = uMaxTime - uMinTime;
    if (abs(xRange) < 1e-12)
        xRange = 1.0;
    float yRange = uMaxVert - uMinVert;
    if (abs(yRange) < 1e-30)
        yRange = 1.0;
    float x = (pos.x - uMinTime) / xRange;
    float y = (pos.y - uMinVert) / yRange;
    vY = 2.0 * y - 1.0;
    gl_Position = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}
)";

// Nothing on the top and bottom edge rows, so curves never touch the frame.
const char* const kEpochFragmentSource = R"(
uniform vec4 color;
varying float vY;
void main()
{
    if (abs(vY) > 0.995)
        discard;
    gl_FragColor = color;
}
)";

const QColor kBackground(0xF5, 0xF6, 0xF6);
const QColor kMinorGrid(210, 210, 210);
const QColor kMajorGrid(150, 150, 150);

// A list of lines at multiples of step from the first one at or above `from`,
// while `accept(t)` holds. Ends when the next position no longer advances in
// float or after kMaxLines, so a range a few float steps wide cannot spin.
constexpr int kMaxLines = 1000;

// `step` must be positive. `accept` is asked in double, while `add` receives the float that ends
// up in the vertex.
template <typename Accept, typename Add>
void stepLines(double from, double step, Accept accept, Add add)
{
    // With from = -130 and step = 50, ceil(-2.6) is -2 and the first line stands at -100.
    const double first = std::ceil(from / step) * step;
    float previous = -std::numeric_limits<float>::infinity();
    for (int k = 0; k < kMaxLines; ++k) {
        // Multiplied afresh from k, not summed up, so rounding errors do not build up along the
        // list.
        const double t = first + k * step;
        const float tf = static_cast<float>(t);
        // The negated comparison also ends the loop when the position is NaN.
        if (!(tf > previous) || !accept(t))
            break;
        add(tf);
        previous = tf;
    }
}

} // namespace

// ---- item -------------------------------------------------------------------

EpochGraph::EpochGraph()
    : QQuickFramebufferObject(nullptr)
{
    // OpenGL counts rows from the bottom and Qt Quick from the top; without the flip larger values
    // would appear lower.
    setMirrorVertically(true);
}

// Fits the vertical range to the finite samples with 5 % of their span added on each side: samples
// from 0 to 10 give -0.5 to 10.5. Returns false and leaves the range alone when there is no finite
// sample.
bool EpochGraph::deriveValueRange(const Eigen::MatrixXd& data)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (Eigen::Index j = 0; j < data.cols(); ++j) {
        for (Eigen::Index i = 0; i < data.rows(); ++i) {
            const double v = data(i, j);
            if (!std::isfinite(v))
                continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // The limits start at opposite infinities, so this holds exactly when no finite value was
    // seen.
    if (!(lo <= hi))
        return false; // no finite value: a NaN-only recording keeps the range
    // A flat signal would give a range of zero width. A constant 3 is widened to 2 and 4, and the
    // margin then makes it 1.9 to 4.1.
    if (hi == lo) {
        lo -= 1.0;
        hi += 1.0;
    }
    const double margin = (hi - lo) * 0.05;
    m_minVertVal = static_cast<float>(lo - margin);
    m_maxVertVal = static_cast<float>(hi + margin);
    Q_EMIT minVertValChanged();
    Q_EMIT maxVertValChanged();
    return true;
}

// Rows of `data` are channels and columns are samples. `endMs` only sets the end of the time axis;
// the spacing of the samples comes from `sampFreq` alone.
void EpochGraph::setEpochData(const Eigen::MatrixXd& data, float sampFreq, float startMs, float endMs)
{
    const Eigen::Index rows = data.rows();
    const Eigen::Index cols = data.cols();
    m_channels.resize(static_cast<std::size_t>(rows));
    m_minTimeMs = startMs;
    m_maxTimeMs = endMs;
    if (cols >= 1 && rows >= 1) {
        if (sampFreq > 0.0f) {
            // Milliseconds per sample: at 250 Hz it is 4, so sample 10 of an epoch starting at
            // -100 ms lies at -60 ms.
            const double dt = 1000.0 / sampFreq;
            for (Eigen::Index i = 0; i < rows; ++i) {
                Channel points;
                points.reserve(cols);
                for (Eigen::Index j = 0; j < cols; ++j)
                    points.append(QVector2D(static_cast<float>(j * dt + startMs), static_cast<float>(data(i, j))));
                m_channels[static_cast<std::size_t>(i)] = std::move(points);
            }
        }
        // A rate of 0 or less keeps the curves but still takes the value range.
        deriveValueRange(data);
    }
    // Tells synchronize to take over the channels. The ranges need no flag, because the renderer
    // compares them with its own copies.
    m_dirty = true;
    Q_EMIT rangeChanged();
    Q_EMIT channelCountChanged();
    update();
}

// Drops the curves but keeps both ranges, so the grid stays on screen.
void EpochGraph::clear()
{
    m_channels.clear();
    m_dirty = true;
    Q_EMIT channelCountChanged();
    update();
}

void EpochGraph::setMinVertVal(float value)
{
    // The comparison is relative, so zero equals only zero: a step from 0 to a tiny value still
    // counts as a change.
    if (qFuzzyCompare(m_minVertVal, value))
        return;
    m_minVertVal = value;
    Q_EMIT minVertValChanged();
    update();
}

// The order of minimum and maximum is not checked here; while they are equal or reversed,
// buildGrid returns an empty grid.
void EpochGraph::setMaxVertVal(float value)
{
    if (qFuzzyCompare(m_maxVertVal, value))
        return;
    m_maxVertVal = value;
    Q_EMIT maxVertValChanged();
    update();
}

// Qt calls this on the render thread and takes ownership of the renderer, whose constructor sets
// up its OpenGL objects there.
QQuickFramebufferObject::Renderer* EpochGraph::createRenderer() const
{
    return new EpochGraphRenderer();
}

// ---- grid -------------------------------------------------------------------

double EpochGraphRenderer::niceStep(double range, double target)
{
    // Scales the rough step to a number from 1 up to 10 and rounds that to 1, 2, 5 or 10. A range
    // of 11 with target 6 gives 1.83 and thus a step of 2. Both arguments must be positive for the
    // logarithm, which buildGrid ensures.
    const double rough = range / target;
    const double mag = std::pow(10.0, std::floor(std::log10(rough)));
    const double n = rough / mag;
    if (n < 1.5)
        return mag;
    if (n < 3.5)
        return 2.0 * mag;
    if (n < 7.5)
        return 5.0 * mag;
    return 10.0 * mag;
}

// Returns line end points in data units, two per line, as GL_LINES expects them.
EpochGrid EpochGraphRenderer::buildGrid(float minTime, float maxTime, float minVert, float maxVert)
{
    EpochGrid grid;
    const double timeWidth = double(maxTime) - double(minTime);
    const double vertWidth = double(maxVert) - double(minVert);
    // Written as a negation so that NaN limits are turned away together with empty, reversed and
    // infinite ranges.
    if (!(timeWidth > 0.0 && vertWidth > 0.0 && std::isfinite(timeWidth) && std::isfinite(vertWidth)))
        return grid;

    // Builds a callback for stepLines that appends a line across the whole other axis at each
    // position it gets.
    auto vertical = [](std::vector<QVector2D>& out, float lo, float hi) {
        return [&out, lo, hi](float t) {
            out.emplace_back(t, lo);
            out.emplace_back(t, hi);
        };
    };
    auto horizontal = [](std::vector<QVector2D>& out, float lo, float hi) {
        return [&out, lo, hi](float v) {
            out.emplace_back(lo, v);
            out.emplace_back(hi, v);
        };
    };

    // Aims at about eight major intervals: a 1000 ms epoch gives a rough step of 125, rounded to
    // 100, and minor lines every 20 ms.
    const double majorT = niceStep(timeWidth * 0.125, 1.0);
    const double minorT = majorT / 5.0;
    // A major line may be accepted up to half a step past the end; it then lies outside the clip
    // volume and does not show.
    stepLines(minTime, majorT, [&](double t) { return t <= maxTime + majorT / 2.0; },
              [&, add = vertical(grid.major, minVert, maxVert)](float t) {
                  if (t >= minTime - majorT / 2.0)
                      add(t);
              });
    stepLines(minTime, minorT, [&](double t) { return t <= maxTime; }, vertical(grid.minor, minVert, maxVert));

    const double majorV = niceStep(vertWidth, 6.0);
    const double minorV = majorV / 5.0;
    stepLines(minVert, majorV, [&](double v) { return v <= maxVert + majorV / 2.0; },
              [&, add = horizontal(grid.major, minTime, maxTime)](float v) {
                  if (v >= minVert - majorV / 2.0)
                      add(v);
              });
    // Minor lines also fall on the major positions, where render draws the major ones over them.
    stepLines(minVert, minorV, [&](double v) { return v <= maxVert; }, horizontal(grid.minor, minTime, maxTime));

    // The zero lines are added only if zero is visible, so this list holds zero, two or four
    // points.
    if (minTime <= 0.0f && 0.0f <= maxTime) {
        grid.zero.emplace_back(0.0f, minVert);
        grid.zero.emplace_back(0.0f, maxVert);
    }
    if (minVert <= 0.0f && 0.0f <= maxVert) {
        grid.zero.emplace_back(minTime, 0.0f);
        grid.zero.emplace_back(maxTime, 0.0f);
    }
    return grid;
}

// ---- renderer ---------------------------------------------------------------

const std::array<QColor, 8> EpochGraphRenderer::kPalette = {
    QColor(0x17, 0xbe, 0xcf), QColor(0xd6, 0x4d, 0x99), QColor(0x55, 0xa3, 0x42), QColor(0xff, 0x93, 0x29),
    QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b), QColor(0x82, 0x82, 0x17), QColor(0x1f, 0x77, 0xb4),
};

// Hands out a reference to one shared, changeable object. The constructor reads it, so a change
// affects only renderers created afterwards.
EpochGraphRenderer::ShaderSources& EpochGraphRenderer::shaderSources()
{
    static ShaderSources sources{kEpochVertexSource, kEpochFragmentSource};
    return sources;
}

// Needs a current OpenGL context. Each early return comes before m_programOk is set, and render
// then shows only the background.
EpochGraphRenderer::EpochGraphRenderer()
{
    auto log = vantrel::log::get("GUIBackend");
    if (!QOpenGLContext::currentContext()) {
        log->error("EpochGraphRenderer: no OpenGL context, the epoch graph stays empty");
        return;
    }
    initializeOpenGLFunctions();

    const auto& src = shaderSources();
    if (!m_program.addShaderFromSourceCode(QOpenGLShader::Vertex, src.vertex)) {
        log->error("{}", QStringLiteral("Error compiling vertex shader %1:\n%2")
                             .arg("EpochGraphRenderer", m_program.log()).toStdString());
        return;
    }
    if (!m_program.addShaderFromSourceCode(QOpenGLShader::Fragment, src.fragment)) {
        log->error("{}", QStringLiteral("Error compiling fragment shader %1:\n%2")
                             .arg("EpochGraphRenderer", m_program.log()).toStdString());
        return;
    }
    if (!m_program.link()) {
        // QString::arg fills the lowest-numbered marker present, so a lone %2 receives the log
        // text.
        log->error("{}", QStringLiteral("Shader linker error:\n%2").arg(m_program.log()).toStdString());
        return;
    }
    m_programOk = true;
    // Locations are assigned by linking, so they can be looked up only from here on.
    m_locMinTime = m_program.uniformLocation("uMinTime");
    m_locMaxTime = m_program.uniformLocation("uMaxTime");
    m_locMinVert = m_program.uniformLocation("uMinVert");
    m_locMaxVert = m_program.uniformLocation("uMaxVert");
    m_locColor = m_program.uniformLocation("color");
    m_locPos = m_program.attributeLocation("pos");

    m_vao.create(); // optional in the compatibility profile; harmless there
    for (auto& buffer : m_gridBuffers) {
        buffer = QOpenGLBuffer(QOpenGLBuffer::VertexBuffer);
        buffer.create();
    }
}

// The buffers are OpenGL objects, so they have to be destroyed while a context is current; Qt
// deletes the renderer on the render thread with one.
EpochGraphRenderer::~EpochGraphRenderer()
{
    releaseChannelBuffers();
    for (auto& buffer : m_gridBuffers)
        buffer.destroy();
}

void EpochGraphRenderer::releaseChannelBuffers()
{
    for (auto& buffer : m_channelBuffers)
        buffer->destroy();
    m_channelBuffers.clear();
}

QOpenGLFramebufferObject* EpochGraphRenderer::createFramebufferObject(const QSize& size)
{
    // Four samples per pixel smooth the slanted curve segments; Qt resolves them before the item
    // is shown.
    QOpenGLFramebufferObjectFormat format;
    format.setSamples(4);
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    return new QOpenGLFramebufferObject(size, format);
}

// Qt runs this on the render thread while the GUI thread is blocked, so the item's members can be
// read and m_dirty reset without a lock. Rendering must not touch the item outside this call.
void EpochGraphRenderer::synchronize(QQuickFramebufferObject* quickItem)
{
    auto* item = static_cast<EpochGraph*>(quickItem);
    const bool timeChanged = item->m_minTimeMs != m_minTime || item->m_maxTimeMs != m_maxTime;
    if (timeChanged) {
        m_minTime = item->m_minTimeMs;
        m_maxTime = item->m_maxTimeMs;
    }
    const bool vertChanged = item->m_minVertVal != m_minVert || item->m_maxVertVal != m_maxVert;
    if (vertChanged) {
        m_minVert = item->m_minVertVal;
        m_maxVert = item->m_maxVertVal;
    }
    if (timeChanged || vertChanged) {
        m_grid = buildGrid(m_minTime, m_maxTime, m_minVert, m_maxVert);
        // Only marked here; render uploads the new vertices.
        m_gridDirty = true;
    }

    if (item->m_dirty) {
        // All channel buffers are replaced, since the number of channels may have changed.
        // Channels, buffers and pending flags must stay parallel, because render uses one index
        // for all three.
        releaseChannelBuffers();
        m_channels = item->m_channels;
        m_uploadPending.assign(m_channels.size(), true);
        if (m_programOk) {
            for (std::size_t i = 0; i < m_channels.size(); ++i) {
                auto buffer = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
                buffer->create();
                m_channelBuffers.push_back(std::move(buffer));
            }
        }
        item->m_dirty = false;
    }
}

void EpochGraphRenderer::render()
{
    if (!QOpenGLContext::currentContext())
        return;
    if (!m_programOk) {
        // A program the driver refused leaves the plain background.
        QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
        // Called through the context's own function table, because the constructor may have
        // returned before initializeOpenGLFunctions.
        f->glClearColor(kBackground.redF(), kBackground.greenF(), kBackground.blueF(), 1.0f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        QQuickOpenGLUtils::resetOpenGLState();
        return;
    }

    const QSize size = framebufferObject()->size();
    // The state left by earlier drawing is not relied on. With depth test and blending off,
    // whatever is drawn later covers what was drawn before.
    glViewport(0, 0, size.width(), size.height());
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glClearColor(kBackground.redF(), kBackground.greenF(), kBackground.blueF(), 1.0f);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (m_vao.isCreated())
        m_vao.bind();
    m_program.bind();

    // `count` is in points, of two floats each: a single line of two points takes 16 bytes.
    auto upload = [](QOpenGLBuffer& buffer, const void* data, qsizetype count) {
        buffer.bind();
        buffer.allocate(data, static_cast<int>(count * sizeof(QVector2D)));
        buffer.release();
    };
    // Buffer 0 holds the major lines, 1 the minor and 2 the zero lines; the draw calls below use
    // the same order.
    if (m_gridDirty) {
        upload(m_gridBuffers[0], m_grid.major.data(), qsizetype(m_grid.major.size()));
        upload(m_gridBuffers[1], m_grid.minor.data(), qsizetype(m_grid.minor.size()));
        upload(m_gridBuffers[2], m_grid.zero.data(), qsizetype(m_grid.zero.size()));
        m_gridDirty = false;
    }

    m_program.setUniformValue(m_locMinTime, m_minTime);
    m_program.setUniformValue(m_locMaxTime, m_maxTime);
    m_program.setUniformValue(m_locMinVert, m_minVert);
    m_program.setUniformValue(m_locMaxVert, m_maxVert);
    glLineWidth(1.0f);

    m_program.enableAttributeArray(m_locPos);
    auto draw = [&](QOpenGLBuffer& buffer, GLenum mode, int count, const QColor& color) {
        if (count <= 0)
            return;
        buffer.bind();
        // The attribute refers to the buffer bound at this moment, so it has to be set again after
        // each bind.
        m_program.setAttributeBuffer(m_locPos, GL_FLOAT, 0, 2, sizeof(QVector2D));
        m_program.setUniformValue(m_locColor, color);
        glDrawArrays(mode, 0, count);
        buffer.release();
    };
    // Drawn from back to front: minor lines, major lines, zero lines, then the curves.
    draw(m_gridBuffers[1], GL_LINES, int(m_grid.minor.size()), kMinorGrid);
    draw(m_gridBuffers[0], GL_LINES, int(m_grid.major.size()), kMajorGrid);
    if (!m_grid.zero.empty()) {
        glLineWidth(2.5f);
        draw(m_gridBuffers[2], GL_LINES, int(m_grid.zero.size()), QColor(Qt::black));
        glLineWidth(1.0f);
    }

    for (std::size_t i = 0; i < m_channels.size() && i < m_channelBuffers.size(); ++i) {
        const auto& points = m_channels[i];
        // Points are sent once, on the first frame after synchronize replaced them; later frames
        // reuse the buffer.
        if (m_uploadPending[i]) {
            upload(*m_channelBuffers[i], points.constData(), points.size());
            m_uploadPending[i] = false;
        }
        // Colours repeat after the palette's eight entries, so channel 8 looks like channel 0.
        draw(*m_channelBuffers[i], GL_LINE_STRIP, int(points.size()), kPalette[i % kPalette.size()]);
    }

    m_program.disableAttributeArray(m_locPos);
    m_program.release();
    if (m_vao.isCreated())
        m_vao.release();
    // Qt Quick's own renderer shares this context and expects its default state back.
    QQuickOpenGLUtils::resetOpenGLState();
}
