/*
 * Draws one line strip per channel over a frequency and amplitude grid, leaving all scaling to the
 * shader. synchronize copies settings, queued commands and new spectra out of the FFTGraph item
 * and marks what changed; render later uploads the marked data and draws the grid, then the
 * spectra, then the median or the hovered line on top. m_lines, m_lineDirty, m_density and
 * m_lineBuffers share the channel index and must keep the same length. FFT_SET_CHANNELS sizes them
 * while m_lines is empty, so it has to arrive before densities and spectra, and reset empties them
 * together.
 */
#include "graphs/FFTGraphRenderer.h"

#include "graphs/GraphDrawing.h"

#include <QMatrix4x4>
#include <QMetaEnum>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickOpenGLUtils>

#include <cmath>

namespace {

// No #version line: the compatibility profile's default GLSL, as the wide
// lines need that profile anyway.
const char* const kSpectrumVertexSource = R"(
attribute vec2 pos;
varying float vY;
uniform mat4 matrix;
uniform float isHorzLog;
uniform float isVertLog;
uniform float uMaxFreq;
uniform float uMinFreqFloor;
uniform float uViewStart;
uniform float uViewEnd;
uniform float uVertMin;
uniform float uVertMax;
uniform float uRmsValue;
uniform float uPowerValue;
uniform float uDensityScaling;
void main()
{
    float y = pos.y;
    if (uRmsValue > 0.5)
        y = y * 0.70710678;
    if (uPowerValue > 0.5)
        y = y * y;
    y = y * uDensityScaling;
    float yAbs;
    if (isVertLog > 0.5)
        yAbs = (log(max(y, uVertMin)) - log(uVertMin)) / (log(uVertMax) - log(uVertMin));
    else
        yAbs = (y - uVertMin) / (uVertMax - uVertMin);
    vY = 2.0 * yAbs - 1.0;
    float minFreq = max(uViewStart * uMaxFreq, uMinFreqFloor);
    float maxFreq = uViewEnd * uMaxFreq;
    float x;
    if (isHorzLog > 0.5) {
        float r = log(maxFreq + 1.0) - log(minFreq + 1.0);
        if (r < 0.0001)
            r = 1.0;
        x = (log(pos.x + 1.0) - log(minFreq + 1.0)) / r;
    } else {
        x = (pos.x - minFreq) / (maxFreq - minFreq);
    }
    gl_Position = matrix * vec4(2.0 * x - 1.0, 2.0 * yAbs - 1.0, 0.0, 1.0);
}
)";

// Lines other than the hovered one are dimmed; nothing on the edge rows, which
// also drops the stray segments of strips that leave the plot.
const char* const kSpectrumFragmentSource = R"(
varying float vY;
uniform float uLineIndex;
uniform float uHoverIndex;
uniform vec4 color;
void main()
{
    if (abs(vY) > 0.995)
        discard;
    if (uHoverIndex < 0.0 || abs(uLineIndex - uHoverIndex) < 0.1)
        gl_FragColor = color;
    else
        gl_FragColor = vec4(color.rgb, 0.4);
}
)";

// A number that is no enumerator gives an empty name, so runCommands can still log the command
// before its default case skips it.
QString commandKey(int type)
{
    const char* key = QMetaEnum::fromType<FFTGraphCommandType>().valueToKey(type);
    return key ? QString::fromLatin1(key) : QString();
}

// The channel list of FFT_SET_CHANNELS: the list itself, a value the meta-type
// system converts to it, or a sequence of channels (what QML makes of the list
// once script code has touched it).
bool toChannelList(QVariant arg, GraphChannelList& out)
{
    // The argument is taken by value because convert changes it in place.
    const QMetaType listType = QMetaType::fromType<GraphChannelList>();
    if (arg.metaType() == listType || (arg.canConvert(listType) && arg.convert(listType))) {
        out = arg.value<GraphChannelList>();
        return true;
    }
    if (!arg.canConvert<QVariantList>())
        return false;
    // Collected in a local list so that out stays untouched on refusal: two channels followed by a
    // string give false, not a list of two.
    GraphChannelList list;
    for (const QVariant& item : arg.toList()) {
        // The type has to match exactly; an element that would first need a conversion refuses the
        // whole list.
        if (item.metaType() != QMetaType::fromType<GraphChannel>())
            return false;
        list.append(item.value<GraphChannel>());
    }
    out = list;
    return true;
}

} // namespace

FFTGraphRenderer::ShaderSources& FFTGraphRenderer::shaderSources()
{
    // One modifiable set shared by all renderers. The constructor reads it, so replaced texts
    // reach only renderers built afterwards.
    static ShaderSources sources{kSpectrumVertexSource, kSpectrumFragmentSource};
    return sources;
}

FFTGraphRenderer::FFTGraphRenderer(std::shared_ptr<spdlog::logger> logger)
    : m_logger(std::move(logger)), m_colors(graphdraw::kLinePalette)
{
    // initializeOpenGLFunctions needs the current context and has to run before any gl call made
    // through this object. m_glReady records that a context was there; createLineBuffers and
    // render test it later.
    if (QOpenGLContext::currentContext()) {
        m_glReady = true;
        initializeOpenGLFunctions();
        const auto& src = shaderSources();
        // Locations exist only in a linked program. After a refusal m_programOk stays false, the
        // locations stay -1 and render stops once it has cleared the background.
        if (graphdraw::buildProgram(m_program, "FFTGraphRenderer", src.vertex, src.fragment, *m_logger)) {
            m_programOk = true;
            m_loc.matrix = m_program.uniformLocation("matrix");
            m_loc.horzLog = m_program.uniformLocation("isHorzLog");
            m_loc.vertLog = m_program.uniformLocation("isVertLog");
            m_loc.maxFreq = m_program.uniformLocation("uMaxFreq");
            m_loc.minFreqFloor = m_program.uniformLocation("uMinFreqFloor");
            m_loc.viewStart = m_program.uniformLocation("uViewStart");
            m_loc.viewEnd = m_program.uniformLocation("uViewEnd");
            m_loc.vertMin = m_program.uniformLocation("uVertMin");
            m_loc.vertMax = m_program.uniformLocation("uVertMax");
            m_loc.hoverIndex = m_program.uniformLocation("uHoverIndex");
            m_loc.lineIndex = m_program.uniformLocation("uLineIndex");
            m_loc.rms = m_program.uniformLocation("uRmsValue");
            m_loc.power = m_program.uniformLocation("uPowerValue");
            m_loc.density = m_program.uniformLocation("uDensityScaling");
            m_loc.color = m_program.uniformLocation("color");
            m_loc.pos = m_program.attributeLocation("pos");
        }
        m_majorBuffer.create();
        m_minorBuffer.create();
        m_medianBuffer.create();
        m_vao.create();
    }
    // Touches no OpenGL, so it works without a context too: it fills the grids from the default
    // ranges and sets m_gridDirty for the first frame.
    rebuildGrid();
}

// Freeing the buffers needs their context, or one sharing with it, to be current. destroy does
// nothing for a buffer that was never created.
FFTGraphRenderer::~FFTGraphRenderer()
{
    releaseLineBuffers();
    m_majorBuffer.destroy();
    m_minorBuffer.destroy();
    m_medianBuffer.destroy();
}

QOpenGLFramebufferObject* FFTGraphRenderer::createFramebufferObject(const QSize& size)
{
    return graphdraw::multisampledFramebuffer(size);
}

void FFTGraphRenderer::releaseLineBuffers()
{
    // Entries are null when createLineBuffers ran without a context.
    for (auto& buffer : m_lineBuffers)
        if (buffer)
            buffer->destroy();
    m_lineBuffers.clear();
}

// Replaces the whole set of line buffers. The vector gets its length even without a context; its
// entries then stay null, which releaseLineBuffers and drawLine check for.
void FFTGraphRenderer::createLineBuffers(std::size_t count)
{
    releaseLineBuffers();
    m_lineBuffers.resize(count);
    if (!m_glReady)
        return;
    for (auto& buffer : m_lineBuffers) {
        buffer = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
        buffer->create();
    }
}

// Drops the channels themselves, unlike a clear request, which keeps their number, densities and
// buffers. Until the next FFT_SET_CHANNELS any spectrum index is out of range. The grid and the
// frequency range stay.
void FFTGraphRenderer::reset()
{
    releaseLineBuffers();
    m_lines.clear();
    m_lineDirty.clear();
    m_density.clear();
    m_median.clear();
}

// Builds both grids as vertex pairs for GL_LINES, in data units (frequency, amplitude). It has to
// run again when a vertical bound, m_horzLog or m_maxFreq changes, since these decide which lines
// exist and where they end.
void FFTGraphRenderer::rebuildGrid()
{
    m_majorGrid.clear();
    m_minorGrid.clear();
    // A frequency line runs from the vertical minimum to the maximum, through
    // the same vertical mapping as the data; the fragment shader trims its ends.
    // (Reaching far above the plot instead, Mesa's line set-up loses the
    // segment to float precision and draws nothing.)
    auto frequencyLine = [this](SpectrumLine& list, float f) {
        list.push_back({f, m_vertMin});
        list.push_back({f, m_vertMax});
    };
    // Logarithmic axis: majors at 1, 10 and 100, minors at 1 to 9, 10 to 90 and 100 to 900. The
    // major frequencies are in both lists; render draws the majors second, so their colour wins.
    if (m_horzLog) {
        for (float decade : {1.0f, 10.0f, 100.0f}) {
            frequencyLine(m_majorGrid, decade);
            for (int i = 1; i <= 9; ++i)
                frequencyLine(m_minorGrid, float(i) * decade);
        }
    } else {
        // Linear axis: for s = 200 this gives a major at 200 and minors at 210 to 290. Frequency 0
        // gets no line.
        for (int s = 0; s <= 400; s += 100) {
            if (s > 0)
                frequencyLine(m_majorGrid, float(s));
            for (int i = 10; i <= 90; i += 10)
                frequencyLine(m_minorGrid, float(s + i));
        }
    }
    // Decade amplitude lines, with the exponent bounds of the pane's tick
    // labels. A minimum of 0 or below (the pane's field accepts it) would give
    // an exponent of minus infinity.
    if (std::isfinite(m_vertMin) && std::isfinite(m_vertMax)) {
        // The exponents are rounded outwards so that no decade is missed. Bounds of 2e-15 and
        // 5e-13 give -15 to -12, and the test in the loop then keeps only 1e-14 and 1e-13.
        const int first = static_cast<int>(std::floor(std::log10(std::max(m_vertMin, 1e-30f))));
        const int last = static_cast<int>(std::ceil(std::log10(std::max(m_vertMax, 1e-29f))));
        for (int e = first; e <= last; ++e) {
            const float a = std::pow(10.0f, float(e));
            if (m_vertMin < a && a < m_vertMax) {
                m_minorGrid.push_back({0.0f, a});
                m_minorGrid.push_back({m_maxFreq, a});
            }
        }
    }
    m_gridDirty = true;
}

// Applies the queued commands in their order. One with bad arguments is logged and dropped, and
// those after it still run.
void FFTGraphRenderer::runCommands(FFTGraph& item)
{
    std::vector<std::pair<int, QVariantList>> commands;
    // The swap leaves the item's queue empty, so a command queued while these run waits for the
    // next call and cannot disturb the loop.
    commands.swap(item.m_commands);
    for (auto& [type, args] : commands) {
        const QString key = commandKey(type);
        m_logger->info("Process command: {}", key.toStdString());
        auto badArguments = [&]() {
            m_logger->error("Process command: {} ignored: bad arguments", key.toStdString());
        };
        switch (type) {
        case FFTGraphCommandClass::FFT_SET_SAMPLING_FREQUENCY: {
            // Stays false when the argument is missing, so an empty argument list and an
            // unreadable value take the same path.
            bool ok = false;
            const double freq = args.isEmpty() ? 0.0 : args.at(0).toDouble(&ok);
            if (!ok) {
                badArguments();
                break;
            }
            m_logger->info("Set sampling frequency: {}", freq);
            item.storeSampleFrequency(static_cast<float>(freq));
            break;
        }
        case FFTGraphCommandClass::FFT_SET_DENSITY_SCALING: {
            bool okIndex = false;
            bool okValue = false;
            const uint index = args.size() >= 2 ? args.at(0).toUInt(&okIndex) : 0;
            const double value = args.size() >= 2 ? args.at(1).toDouble(&okValue) : 0.0;
            if (!okIndex || !okValue) {
                badArguments();
                break;
            }
            // An index beyond the known channels is ignored without a message. The factor is
            // stored as given; drawLine turns it into a multiplier that depends on the spectrum
            // type.
            if (index < m_density.size())
                m_density[index] = value;
            break;
        }
        case FFTGraphCommandClass::FFT_SET_CHANNELS: {
            GraphChannelList channels;
            if (args.isEmpty() || !toChannelList(args.at(0), channels)) {
                badArguments();
                break;
            }
            m_logger->info("Set channels with list size: {}", channels.size());
            item.m_channels = channels;
            Q_EMIT item.channelNamesChanged();
            // Storage is sized only when there is none. A later list replaces the item's channels
            // but leaves lines, densities and buffers as they are until a reset.
            if (m_lines.empty()) {
                const std::size_t n = static_cast<std::size_t>(channels.size());
                m_lines.assign(n, SpectrumLine());
                m_lineDirty.assign(n, true);
                m_density.assign(n, 1.0);
                createLineBuffers(n);
            }
            break;
        }
        case FFTGraphCommandClass::FFT_UPDATE_CHANNEL_NAMES: {
            const QVariant arg = args.isEmpty() ? QVariant() : args.at(0);
            if (!arg.canConvert<QStringList>()) {
                badArguments();
                break;
            }
            const QStringList names = arg.toStringList();
            // Names go by position, so a list of another length renames nothing. The signal is
            // sent either way.
            if (!names.isEmpty() && names.size() == item.m_channels.size())
                for (qsizetype k = 0; k < names.size(); ++k)
                    item.m_channels[k].name = names[k];
            Q_EMIT item.channelNamesChanged();
            break;
        }
        default:
            break;
        }
    }
}

// Qt Quick calls this while the GUI thread is blocked, so the item can be read and changed without
// a lock. The order matters: a reset comes before the commands, so that a channel list queued with
// it sizes the arrays anew, and the commands come before the pending spectra, which need those
// arrays.
void FFTGraphRenderer::synchronize(QQuickFramebufferObject* quickItem)
{
    auto& item = *static_cast<FFTGraph*>(quickItem);

    if (item.m_resetRequested) {
        reset();
        item.m_resetRequested = false;
    }
    if (item.m_clearRequested) {
        // Clearing comes before the pending spectra are copied, so data still pending at this
        // point is shown afterwards.
        for (std::size_t k = 0; k < m_lines.size(); ++k) {
            if (!m_lines[k].empty())
                m_lines[k].clear();
            m_lineDirty[k] = true;
        }
        m_median.clear();
        m_medianDirty = true;
        item.m_clearRequested = false;
    }

    // Exact comparisons: NaN counts as a change.
    if (!(item.m_minVertVal == m_vertMin)) {
        m_vertMin = item.m_minVertVal;
        // A NaN bound never equals itself, so it leads here on every call; rebuildGrid then leaves
        // out the amplitude lines.
        rebuildGrid();
    }
    if (!(item.m_maxVertVal == m_vertMax)) {
        m_vertMax = item.m_maxVertVal;
        rebuildGrid();
    }
    m_viewStart = item.m_viewStart;
    m_viewEnd = item.m_viewEnd;
    m_minFreqFloor = item.m_firstBinFreq;
    if (item.m_horzLog != m_horzLog) {
        m_horzLog = item.m_horzLog;
        rebuildGrid();
    }
    if (item.m_vertLog != m_vertLog) {
        m_vertLog = item.m_vertLog;
        rebuildGrid();
    }

    if (item.m_showMedian != m_showMedian) {
        m_showMedian = item.m_showMedian;
        if (!m_showMedian) {
            m_median.clear();
            m_hoverIndex = -1;
        }
    }
    // With the median on, the item's highlight is not followed. m_hoverIndex keeps its last value,
    // which render uses only while the median line is empty.
    if (!m_showMedian)
        m_hoverIndex = item.m_highlightIndex;

    m_spectrumType = item.m_spectrumType;
    m_rms = item.m_rms;

    runCommands(item);

    if (!item.m_pending.empty()) {
        const float knownMaxFreq = m_maxFreq;
        const std::set<unsigned> pending = item.m_pending;
        for (unsigned index : pending) {
            auto it = item.m_spectra.find(index);
            if (it == item.m_spectra.end())
                continue;
            // With 4 channels, index 4 is the first one refused. The update is not retried,
            // because m_pending is cleared after the loop.
            if (index >= m_lines.size()) {
                m_logger->error("Error updating data for index: {}", index);
                continue;
            }
            m_lines[index] = it->second;
            // The last point sets the frequency range, so points must be in ascending frequency.
            // The set is walked in ascending order, so the highest accepted index with data
            // decides; an empty spectrum leaves the range alone.
            if (!it->second.empty())
                m_maxFreq = it->second.back().x;
            m_lineDirty[index] = true;
        }
        item.m_pending.clear();
        // The amplitude lines span the frequency axis: follow a new sampling rate.
        if (m_maxFreq != knownMaxFreq)
            rebuildGrid();
        // Comes before the m_medianUpdated test, so a result flagged by this call is copied in the
        // same pass.
        if (item.m_showMedian)
            item.updateMedian();
    }

    if (item.m_medianUpdated) {
        auto it = item.m_median.find(0);
        // Without an entry the median becomes empty, and render falls back to the normal lines
        // even though the median is switched on.
        m_median = it != item.m_median.end() ? it->second : SpectrumLine();
        m_medianDirty = true;
        item.m_medianUpdated = false;
    }
}

// Points the pos attribute at this buffer. The buffer has to be bound first, because the attribute
// set-up refers to the bound one. Each SpectrumPoint must begin with its two floats, frequency
// then amplitude.
void FFTGraphRenderer::bindVertices(QOpenGLBuffer& buffer)
{
    buffer.bind();
    m_program.enableAttributeArray(m_loc.pos);
    m_program.setAttributeBuffer(m_loc.pos, GL_FLOAT, 0, 2, sizeof(SpectrumPoint));
}

// Draws channel k with the program already bound and the shared uniforms set by render; only
// colour, line index and density are set here.
void FFTGraphRenderer::drawLine(int k, bool highlighted)
{
    const auto index = static_cast<std::size_t>(k);
    if (index >= m_lineBuffers.size() || !m_lineBuffers[index])
        return;
    QOpenGLBuffer& buffer = *m_lineBuffers[index];
    const SpectrumLine& line = m_lines[index];
    // The upload waits until the first draw after a change, when the context is in use. An empty
    // line gets a zero-size upload, so its old points are gone, and is not drawn.
    if (m_lineDirty[index]) {
        buffer.bind();
        buffer.allocate(line.data(), static_cast<int>(line.size() * sizeof(SpectrumPoint)));
        m_lineDirty[index] = false;
    }
    // Colours repeat after 8 lines: index 8 has the colour of index 0.
    m_program.setUniformValue(m_loc.color, m_colors[index % m_colors.size()]);
    m_program.setUniformValue(m_loc.lineIndex, float(k));
    float density = 1.0f;
    // The shader applies this factor after squaring, so type 0 needs the square root and type 1
    // does not. A stored 4 gives 0.5 on the amplitude or 0.25 on its square, which is the same
    // scaling. Types 2 and 3 stay at 1.
    if (m_spectrumType == 0)
        density = static_cast<float>(1.0 / std::sqrt(m_density[index]));
    else if (m_spectrumType != 2 && m_spectrumType != 3)
        density = static_cast<float>(1.0 / m_density[index]);
    m_program.setUniformValue(m_loc.density, density);
    if (line.empty())
        return;
    bindVertices(buffer);
    glLineWidth(highlighted ? 2.0f : 1.0f);
    glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(line.size()));
}

void FFTGraphRenderer::render()
{
    if (!m_glReady)
        return;
    // beginFrame switches blending off, so blending can only be enabled after it.
    graphdraw::beginFrame(*this, framebufferObject()->size());
    if (!m_programOk) {
        // The driver refused the program (logged once): the plain background.
        QQuickOpenGLUtils::resetOpenGLState();
        return;
    }
    // Dimmed lines show 0.4 of their colour over what lies beneath, while the
    // pane itself stays opaque.
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);

    // Has to be bound before bindVertices, whose attribute set-up is recorded in it.
    m_vao.bind();
    m_program.bind();
    if (m_gridDirty) {
        m_majorBuffer.bind();
        m_majorBuffer.allocate(m_majorGrid.data(), static_cast<int>(m_majorGrid.size() * sizeof(SpectrumPoint)));
        m_minorBuffer.bind();
        m_minorBuffer.allocate(m_minorGrid.data(), static_cast<int>(m_minorGrid.size() * sizeof(SpectrumPoint)));
        m_gridDirty = false;
    }
    if (m_medianDirty) {
        m_medianBuffer.bind();
        m_medianBuffer.allocate(m_median.data(), static_cast<int>(m_median.size() * sizeof(SpectrumPoint)));
        m_medianDirty = false;
    }

    m_program.setUniformValue(m_loc.matrix, QMatrix4x4());
    m_program.setUniformValue(m_loc.horzLog, m_horzLog ? 1.0f : 0.0f);
    m_program.setUniformValue(m_loc.vertLog, m_vertLog ? 1.0f : 0.0f);
    m_program.setUniformValue(m_loc.maxFreq, m_maxFreq);
    m_program.setUniformValue(m_loc.minFreqFloor, m_minFreqFloor);
    m_program.setUniformValue(m_loc.viewStart, m_viewStart);
    m_program.setUniformValue(m_loc.viewEnd, m_viewEnd);
    m_program.setUniformValue(m_loc.vertMin, m_vertMin);
    m_program.setUniformValue(m_loc.vertMax, m_vertMax);
    m_program.setUniformValue(m_loc.hoverIndex, -1.0f);
    m_program.setUniformValue(m_loc.lineIndex, 0.0f);
    // Neutral values for the grid: its vertices are final axis values and must not be scaled like
    // spectra. The real settings follow once the grid is drawn.
    m_program.setUniformValue(m_loc.rms, 0.0f);
    m_program.setUniformValue(m_loc.power, 0.0f);
    m_program.setUniformValue(m_loc.density, 1.0f);
    glLineWidth(1.0f);

    // The grid without multisampling: one crisp pixel per line in its own
    // colour (Mesa's multisampled 1 px lines vanish at some sub-pixel
    // positions). The spectra keep the 4-sample smoothing.
    glDisable(GL_MULTISAMPLE);
    m_program.setUniformValue(m_loc.color, graphdraw::kMinorGrid);
    bindVertices(m_minorBuffer);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(m_minorGrid.size()));
    m_program.setUniformValue(m_loc.color, graphdraw::kMajorGrid);
    bindVertices(m_majorBuffer);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(m_majorGrid.size()));
    glEnable(GL_MULTISAMPLE);

    m_program.setUniformValue(m_loc.rms, m_rms ? 1.0f : 0.0f);
    // Types 1 and 3 are squared in the shader, after the rms factor: an amplitude of 2 becomes
    // 1.414 and then 2.
    m_program.setUniformValue(m_loc.power, (m_spectrumType == 1 || m_spectrumType == 3) ? 1.0f : 0.0f);

    const int n = static_cast<int>(m_lineBuffers.size());
    if (m_showMedian && !m_median.empty()) {
        m_program.setUniformValue(m_loc.hoverIndex, float(n));
        for (int k = 0; k < n; ++k)
            drawLine(k, false);
        // The median has no factor of its own and takes that of channel 0, in the same form as
        // drawLine for types 0 and 1.
        float density = 1.0f;
        if (!m_density.empty() && m_spectrumType == 0)
            density = static_cast<float>(1.0 / std::sqrt(m_density[0]));
        else if (!m_density.empty() && m_spectrumType == 1)
            density = static_cast<float>(1.0 / m_density[0]);
        m_program.setUniformValue(m_loc.color, QColor(Qt::black));
        m_program.setUniformValue(m_loc.lineIndex, float(n));
        m_program.setUniformValue(m_loc.density, density);
        bindVertices(m_medianBuffer);
        glLineWidth(2.0f);
        glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(m_median.size()));
    } else {
        // The hovered line is left out of the loop and drawn last, so that it lies on top. -1 dims
        // nothing; an index of n or more dims all lines and highlights none.
        const int h = m_hoverIndex;
        m_program.setUniformValue(m_loc.hoverIndex, float(h));
        for (int k = 0; k < n; ++k)
            if (k != h)
                drawLine(k, false);
        if (h >= 0 && h < n)
            drawLine(h, true);
    }

    m_program.disableAttributeArray(m_loc.pos);
    m_program.release();
    m_vao.release();
    glLineWidth(1.0f);
    // Qt Quick goes on drawing in the same context and must not inherit the state set here.
    QQuickOpenGLUtils::resetOpenGLState();
}
