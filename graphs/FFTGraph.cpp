/*
 * Takes finished spectra from the engines, keeps one line per index and answers hover queries
 * against them. An engine signal leads to onFftReady, which reads the averaged spectrum into
 * m_spectra, marks the index in m_pending and calls update() so that a frame is scheduled. Spectra
 * are stored unscaled; RMS, spectrum type and window bandwidth are applied when a value is looked
 * up, so changing those settings needs no new data. m_mutex is not recursive, so a helper called
 * under it must not lock again. The item starts paused and takes in nothing until
 * setPaused(false).
 */
#include "graphs/FFTGraph.h"

#include "app/Logging.h"
#include "graphs/FFTGraphRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The single-precision relative test of the view settings: a value that
// differs by less than 1e-5 of the smaller one is the same value.
bool fuzzyDiffers(float a, float b)
{
    // The test has no absolute floor, so amplitudes near 1e-15 are still told apart. With 1000 and
    // 1000.005 the left side is about 500 against 1000, the same value; with 1000.02 it is about
    // 2000, a change. If one side is zero, any nonzero other side is a change.
    return std::abs(a - b) * 100000.0f > std::min(std::abs(a), std::abs(b));
}

// Both freqResolutions and getWindowSize count from this exponent, which keeps an index into the
// one valid for the other.
constexpr int kMinWindowExponent = 8;
constexpr int kResolutionCount = 13; // window lengths 2^8 ... 2^20

} // namespace

FFTGraph::FFTGraph(QQuickItem* parent)
    : QQuickFramebufferObject(parent)
{
    setMirrorVertically(true);
    setAcceptHoverEvents(true);
}

FFTGraph::~FFTGraph()
{
    // Engines outlive the item when the data source keeps them: leave them no
    // connection to a dead receiver (Qt drops them anyway; this is explicit).
    for (auto& [index, engine] : m_engines)
        if (engine)
            QObject::disconnect(engine.get(), nullptr, this, nullptr);
}

std::shared_ptr<spdlog::logger> FFTGraph::logger() const
{
    // Made on first use, which is why the members are mutable. Writing a label first replaces this
    // default logger.
    if (!m_logger) {
        m_loggerName = "FFTGraphNA";
        m_logger = vantrel::log::getOrCreate(m_loggerName, nullptr);
    }
    return m_logger;
}

// ---- properties ---------------------------------------------------------------

void FFTGraph::setLineColor(const QColor& color)
{
    m_lineColor = color;
    Q_EMIT lineColorChanged();
    update();
}

QStringList FFTGraph::channelNames() const
{
    QStringList names;
    names.reserve(m_channels.size());
    for (const auto& channel : m_channels)
        names.append(channel.name);
    return names;
}

QStringList FFTGraph::freqResolutions() const
{
    QStringList out;
    // Each entry is the bin width, sampling frequency over window length. At 1000 Hz the first is
    // 1000 / 256, shown as "3.906", and the last is 1000 / 1048576, shown as "0.001".
    for (int p = kMinWindowExponent; p < kMinWindowExponent + kResolutionCount; ++p)
        out.append(QString::number(static_cast<float>(m_sampleFrequency / double(1 << p)), 'f', 3));
    return out;
}

void FFTGraph::setMinVertVal(float value)
{
    if (!fuzzyDiffers(m_minVertVal, value))
        return;
    m_minVertVal = value;
    Q_EMIT minVertValChanged();
    update();
}

void FFTGraph::setMaxVertVal(float value)
{
    if (!fuzzyDiffers(m_maxVertVal, value))
        return;
    m_maxVertVal = value;
    Q_EMIT maxVertValChanged();
    update();
}

// The view limits are fractions of half the sampling frequency, not Hz, so they keep their meaning
// when the sampling frequency changes.
void FFTGraph::setMinRange(float value)
{
    if (!fuzzyDiffers(m_viewStart, value))
        return;
    m_viewStart = value;
    Q_EMIT minRangeChanged();
    update();
}

void FFTGraph::setMaxRange(float value)
{
    if (!fuzzyDiffers(m_viewEnd, value))
        return;
    m_viewEnd = value;
    Q_EMIT maxRangeChanged();
    update();
}

void FFTGraph::setHorzLog(bool on)
{
    if (m_horzLog == on)
        return;
    m_horzLog = on;
    Q_EMIT horzLogChanged();
    update();
}

void FFTGraph::setVertLog(bool on)
{
    if (m_vertLog == on)
        return;
    m_vertLog = on;
    Q_EMIT vertLogChanged();
    update();
}

void FFTGraph::setHighlightIndex(int index)
{
    // While the highlight is held, every write is dropped, including those from hovering. Code
    // that must change the index has to release the hold first, as resetFFT does.
    if (index == m_highlightIndex || m_holdHighlight)
        return;
    m_highlightIndex = index;
    update();
    Q_EMIT highlightIndexChanged();
}

void FFTGraph::setSpectrumSelected(int type)
{
    if (type == m_spectrumType)
        return;
    m_spectrumType = type;
    update();
    Q_EMIT spectrumSelectedChanged();
}

void FFTGraph::setRms(int on)
{
    const bool value = on != 0;
    if (value == m_rms)
        return;
    m_rms = value;
    update();
    Q_EMIT rmsChanged();
}

void FFTGraph::setShowMedian(bool on)
{
    if (on == m_showMedian)
        return;
    m_showMedian = on;
    // Computed before the repaint is requested, so the median of the current spectra is there when
    // the view switches to it.
    if (on)
        updateMedian();
    update();
    Q_EMIT showMedianChanged();
}

void FFTGraph::setHoldHighlight(bool hold)
{
    if (hold == m_holdHighlight)
        return;
    m_holdHighlight = hold;
    Q_EMIT holdHighlightChanged();
}

void FFTGraph::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    // Pausing leaves the stored lines alone, so the last picture stays. The lock ends with this
    // block, before pausedChanged is emitted, so a handler may call methods that lock m_mutex.
    if (!paused) {
        // Resuming starts from an empty plot.
        std::lock_guard lock(m_mutex);
        m_spectra.clear();
        m_pending.clear();
        m_clearRequested = true;
        update();
    }
    m_paused = paused;
    Q_EMIT pausedChanged();
}

void FFTGraph::setLogLabel(const QString& label)
{
    // Writing the initial label "NA" returns here; logger() then makes the logger under the same
    // name on first use.
    if (label == m_logLabel)
        return;
    m_logLabel = label;
    m_loggerName = "FFTGraph" + label.toStdString();
    // A name that is already registered (another item with this label) is
    // shared rather than registered twice, which spdlog refuses by throwing.
    m_logger = vantrel::log::getOrCreate(m_loggerName, nullptr);
    m_logger->info("Started");
}

// ---- invokables ----------------------------------------------------------------

void FFTGraph::shutdown()
{
    // The call to logger() also fills m_loggerName if no logger existed yet. Dropping the name
    // only removes it from the spdlog registry; m_logger and other holders of the pointer can go
    // on logging.
    logger()->info("Shutdown");
    if (!m_loggerName.empty())
        spdlog::drop(m_loggerName);
}

void FFTGraph::storeSampleFrequency(float freq)
{
    if (!fuzzyDiffers(m_sampleFrequency, freq))
        return;
    m_sampleFrequency = freq;
    Q_EMIT maxFrequencyChanged();
    Q_EMIT freqResolutionsChanged();
}

void FFTGraph::setSampleFrequency(float freq)
{
    storeSampleFrequency(freq);
}

int FFTGraph::getWindowSize(int index)
{
    // Only the entries of freqResolutions have a window length.
    const int clamped = std::clamp(index, 0, kResolutionCount - 1);
    // Index 0 gives 256 and index 12 gives 1048576; -5 and 40 are clamped to those same two.
    return 1 << (clamped + kMinWindowExponent);
}

void FFTGraph::addNewFFT(uint index, OrFFTPointer fft)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_engines.find(index);
        // An engine already at this index is disconnected before it is replaced, otherwise its
        // signals would still write to the line now fed by the new one. A null engine is stored as
        // an entry without connections.
        if (it != m_engines.end()) {
            if (it->second)
                QObject::disconnect(it->second.get(), nullptr, this, nullptr);
            m_engines.erase(it);
        }
        m_engines.emplace(index, fft);
        if (fft) {
            // With this item as context, the lambda runs on the item's thread even when the engine
            // emits from another one.
            connect(fft.get(), &OrFFT::fftReady, this, [this, index]() { onFftReady(index); });
            connect(fft.get(), &OrFFT::fftWindowTypeChanged, this, [this, index]() { onFftWindowTypeChanged(index); });
        }
    }
    // Emitted after the lock is released, so a handler may call back into methods that lock
    // m_mutex.
    Q_EMIT readyForData(index);
    update();
}

void FFTGraph::resetFFT()
{
    {
        std::lock_guard lock(m_mutex);
        // The live host hands the same engines back after a channel change:
        // old connections would deliver every spectrum once more per reset.
        for (auto& [index, engine] : m_engines)
            if (engine)
                QObject::disconnect(engine.get(), nullptr, this, nullptr);
        m_engines.clear();
        m_spectra.clear();
        m_channels.clear();
        m_pending.clear();
        m_readout.clear();
        m_resetRequested = true;
    }
    // The hold has to go first: setHighlightIndex ignores writes while it is set, and the old
    // index would survive the reset.
    m_holdHighlight = false;
    setHighlightIndex(-1);
    m_median.clear();
    m_medianUpdated = false;
    update();
}

void FFTGraph::markAllPending()
{
    for (const auto& entry : m_spectra)
        m_pending.insert(entry.first);
}

void FFTGraph::redrawCurrentFrame()
{
    std::lock_guard lock(m_mutex);
    markAllPending();
    update();
}

void FFTGraph::postCommand(FFTGraphCommandClass::FFTGraphCommandEnum type, QVariantList args)
{
    m_commands.emplace_back(static_cast<int>(type), std::move(args));
    update();
}

float FFTGraph::minFreq()
{
    // The lower edge never falls below the first bin, as there is no point at 0 Hz. At 1000 Hz a
    // view start of 0.1 gives 50 Hz, while 0 gives the first bin's frequency.
    return std::max(m_sampleFrequency * 0.5f * m_viewStart, m_firstBinFreq);
}

float FFTGraph::maxFreq()
{
    return m_sampleFrequency * 0.5f * m_viewEnd;
}

// ---- engines ---------------------------------------------------------------------

void FFTGraph::onFftReady(unsigned index)
{
    if (m_paused)
        return;
    std::lock_guard lock(m_mutex);
    auto it = m_engines.find(index);
    if (it != m_engines.end() && it->second) {
        OrFFT& engine = *it->second;
        // A window of N samples is read as N / 2 values. A negative size counts as 0, and then no
        // spectrum is read.
        const std::size_t half = static_cast<std::size_t>(std::max(engine.getWindowSize(), 0) / 2);
        if (half != m_readout.size()) {
            logger()->info("Resize data vector to {}", half);
            m_readout.assign(half, 0.0);
        }
        // The read-out buffer is shared by all engines: without a spectrum of
        // its own the line keeps what it showed.
        if (half > 0 && engine.getAveragedSpectrum(m_readout)) {
            ++m_intakes;
            SpectrumLine& line = m_spectra[index];
            line.resize(half);
            const float df = static_cast<float>(engine.getSampFreq() * 0.5) / static_cast<float>(half);
            if (df != m_firstBinFreq) {
                m_firstBinFreq = df;
                Q_EMIT firstBinFreqChanged();
            }
            // Points start at df, not at 0. With 1000 Hz and a window of 1024, half is 512 and df
            // is 500 / 512 = 0.977 Hz, so the first point lies at 0.977 Hz and the last at 500 Hz.
            // The ascending order is what the binary search in findNearestLine relies on.
            for (std::size_t k = 0; k < half; ++k)
                line[k] = SpectrumPoint{static_cast<float>(k + 1) * df, static_cast<float>(m_readout[k])};
            m_pending.insert(index);
        }
    }
    update();
    if (!m_fftAvailable) {
        m_fftAvailable = true;
        Q_EMIT fftAvailableChanged();
    }
}

void FFTGraph::onFftWindowTypeChanged(unsigned index)
{
    std::lock_guard lock(m_mutex);
    auto it = m_engines.find(index);
    if (it != m_engines.end() && it->second) {
        const OrFFT& engine = *it->second;
        const double s1 = engine.getWindowSum();
        // Equivalent noise bandwidth in Hz: sampling frequency times the sum of squares over the
        // squared sum. For 1024 weights of 1 at 1000 Hz this is 1000 * 1024 / 1024^2 = 0.977 Hz.
        // It is kept here for the hover values and also queued as a command.
        const double bandwidth = engine.getSampFreq() * engine.getWindowSquareSum() / (s1 * s1);
        m_density[index] = bandwidth;
        m_commands.emplace_back(static_cast<int>(FFTGraphCommandClass::FFT_SET_DENSITY_SCALING),
                                QVariantList{QVariant::fromValue(index), QVariant(bandwidth)});
        update();
    }
    // All lines are dropped, not just this engine's, so spectra taken before the window change do
    // not stay on screen.
    m_spectra.clear();
    m_pending.clear();
    m_clearRequested = true;
    update();
}

// ---- Qt item ---------------------------------------------------------------------

QQuickFramebufferObject::Renderer* FFTGraph::createRenderer() const
{
    auto log = logger();
    log->info("Create FFTGraphRenderer");
    return new FFTGraphRenderer(log);
}

void FFTGraph::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickFramebufferObject::geometryChange(newGeometry, oldGeometry);
    // Only a change of size marks the lines pending; moving the item does not.
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width())
        || !qFuzzyCompare(newGeometry.height(), oldGeometry.height())) {
        std::lock_guard lock(m_mutex);
        markAllPending();
        update();
    }
}

// ---- hover and median ------------------------------------------------------------

float FFTGraph::displayAmplitude(float raw, unsigned index) const
{
    float y = raw;
    // The factor is 1 / sqrt(2), from peak to RMS of a sine. It comes before the squaring, so it
    // halves a power value.
    if (m_rms)
        y *= 0.70710677f;
    if (m_spectrumType == 1 || m_spectrumType == 3)
        y *= y;
    // Types 0 and 1 are densities. With raw 2, RMS off and a bandwidth of 4, type 0 gives 2 /
    // sqrt(4) = 1, type 1 gives 4 / 4 = 1, type 2 gives 2 and type 3 gives 4. Without a stored
    // bandwidth the value stays undivided.
    if (m_spectrumType != 2 && m_spectrumType != 3) {
        auto it = m_density.find(index);
        if (it != m_density.end()) {
            const double bandwidth = it->second;
            y = static_cast<float>(y * (m_spectrumType == 0 ? 1.0 / std::sqrt(bandwidth) : 1.0 / bandwidth));
        }
    }
    return y;
}

FFTGraph::Hit FFTGraph::findNearestLine(float x, float y) const
{
    Hit hit;
    const float W = static_cast<float>(width());
    const float H = static_cast<float>(height());
    const float nyq = m_sampleFrequency * 0.5f;
    const float fMin = std::max(m_firstBinFreq, m_viewStart * nyq);
    const float fMax = m_viewEnd * nyq;
    const bool logX = m_horzLog;
    // The added 1 keeps the logarithm finite at 0 Hz. gInv must stay the exact inverse, since it
    // turns the pointer's column back into a frequency.
    auto g = [logX](float f) { return logX ? std::log(f + 1.0f) : f; };
    auto gInv = [logX](float u) { return logX ? std::exp(u) - 1.0f : u; };
    const float gMin = g(fMin);
    const float gMax = g(fMax);
    const float gSpan = gMax - gMin;

    float fm = fMin;
    if (W > 0.0f) {
        const float t = std::clamp(x / W, 0.0f, 1.0f);
        fm = gInv(gMin + gSpan * t);
    }
    auto column = [&](float f) {
        // On an axis without width every point falls in column 0; the xb > xa test below then
        // rejects each segment.
        if (std::abs(gSpan) <= 1e-6f)
            return 0.0f;
        return W * std::clamp((g(f) - gMin) / gSpan, 0.0f, 1.0f);
    };
    const float lo = m_minVertVal;
    const float hi = m_maxVertVal;
    auto row = [&](float v) {
        if (H <= 0.0f)
            return 0.0f;
        // Rows count downwards from the top. On a linear axis from 0 to 10 with a height of 400,
        // the value 2.5 gives q = 0.25 and row 300.
        const float denom = m_vertLog ? std::log(hi) - std::log(lo) : hi - lo;
        if (!(std::abs(denom) > 1e-25f))
            return H;
        const float q = m_vertLog ? (std::log(v) - std::log(lo)) / denom : (v - lo) / denom;
        if (q < 0.0f)
            return H;
        if (q > 1.0f)
            return 0.0f;
        return H * (1.0f - q);
    };

    float best = std::numeric_limits<float>::max();
    const auto& candidates = m_showMedian ? m_median : m_spectra;
    const bool onlyHeld = !m_showMedian && m_holdHighlight;
    for (const auto& [index, line] : candidates) {
        if (onlyHeld && static_cast<int>(index) != m_highlightIndex)
            continue;
        if (line.size() < 2)
            continue;
        // Finds the first point at or above the pointer's frequency; it and its predecessor form
        // the segment under the pointer. At either end of the line there is no such pair, so the
        // line is skipped.
        auto it = std::lower_bound(line.begin(), line.end(), fm,
                                   [](const SpectrumPoint& p, float f) { return p.x < f; });
        if (it == line.end() || it == line.begin())
            continue;
        const SpectrumPoint& a = *(it - 1);
        const SpectrumPoint& b = *it;
        const float ya = displayAmplitude(a.y, index);
        const float yb = displayAmplitude(b.y, index);
        const float xa = column(a.x);
        const float xb = column(b.x);
        if (!(xb > xa))
            continue;
        const float s = std::clamp((x - xa) / (xb - xa), 0.0f, 1.0f);
        // Interpolating in the axis's own scale follows the straight segment between the two
        // points on screen. Halfway between 1 and 100 this gives 10 on a log axis and 50.5 on a
        // linear one.
        const float v = m_vertLog ? std::exp(std::log(ya) + (std::log(yb) - std::log(ya)) * s) : ya + (yb - ya) * s;
        if (!(lo <= v && v <= hi))
            continue;
        const float py = row(v);
        const float d = (y - py) * (y - py);
        if (d < best) {
            best = d;
            hit = Hit{index, fm, v, true};
        }
    }
    // Distances are squared, so 100 means 10 pixels, measured vertically at the pointer's column.
    if (best > 100.0f)
        hit.found = false;
    return hit;
}

QVariantMap FFTGraph::setHoverPosition(QPointF mousePos)
{
    QVariantMap result;
    const Hit hit = findNearestLine(static_cast<float>(mousePos.x()), static_cast<float>(mousePos.y()));
    // A hit without a channel entry has nothing to show: report no hit.
    const bool usable = hit.found && hit.index < static_cast<unsigned>(m_channels.size());
    // "found" is present in every answer; the other keys are added only for a hit, so callers must
    // test it first.
    result.insert(QStringLiteral("found"), usable);
    if (usable) {
        setHighlightIndex(static_cast<int>(hit.index));
        const GraphChannel& channel = m_channels[static_cast<qsizetype>(hit.index)];
        // The median belongs to no sensor; a sensor number would let the pane
        // mark an unrelated sensor as bad.
        result.insert(QStringLiteral("channel"), m_showMedian ? QStringLiteral("Median") : channel.name);
        result.insert(QStringLiteral("sensorNum"), m_showMedian ? -1 : channel.sensorNum);
        result.insert(QStringLiteral("freq"), hit.freq);
        result.insert(QStringLiteral("amp"), hit.amp);
        return result;
    }
    setHighlightIndex(-1);
    return result;
}

void FFTGraph::updateMedian()
{
    if (m_spectra.empty()) {
        m_median.clear();
        return;
    }
    // The line with the lowest index sets the number of bins and their frequencies. Other lines
    // are matched by bin position, not by frequency.
    const SpectrumLine& first = m_spectra.begin()->second;
    const std::size_t count = first.size();
    SpectrumLine& median = m_median[0];
    median.resize(count);
    if (count < 1) {
        m_medianUpdated = true;
        return;
    }
    // The lines' values gathered bin by bin in one pass over the lines, so that
    // each bin's median is taken over a contiguous row.
    const std::size_t lines = m_spectra.size();
    auto& values = m_medianScratch;
    // One row of `lines` slots per bin: with 3 lines, bin 2 occupies slots 6 to 8. A line with
    // fewer bins adds nothing to the later rows, so filled holds how many slots of each row are
    // valid.
    values.resize(count * lines);
    auto& filled = m_medianFilled;
    filled.assign(count, 0);
    for (const auto& entry : m_spectra) {
        const SpectrumLine& line = entry.second;
        const std::size_t n = std::min(line.size(), count);
        for (std::size_t i = 0; i < n; ++i)
            values[i * lines + filled[i]++] = line[i].y;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (filled[i] == 0)
            continue;
        const auto row = values.begin() + static_cast<std::ptrdiff_t>(i * lines);
        // For an even count this is the upper of the two middle values, not their mean: 1, 2, 3, 4
        // gives 3. nth_element reorders the row, which is harmless as it works on the scratch
        // copy.
        const auto middle = row + static_cast<std::ptrdiff_t>(filled[i] / 2);
        std::nth_element(row, middle, row + static_cast<std::ptrdiff_t>(filled[i]));
        median[i] = SpectrumPoint{first[i].x, *middle};
    }
    m_medianUpdated = true;
}
