#include "data/OrFFT.h"

#include "app/Logging.h"

#include <QMetaMethod>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>
#include <new>
#include <numbers>
#include <utility>


const QStringList fftWindowNames{"Hann", "Hamming", "Blackman", "BlackmanHarris", "Flattop", "Boxcar"};
const QStringList fftSpectrumNames{"AmpSD", "PowSD", "AmpSpec", "PowSpec"};

namespace {

constexpr int kBoxcar = 5;
constexpr double kWindowCoefficients[5][5] = {
    {0.5, 0.5, 0, 0, 0},
    {0.54, 0.46, 0, 0, 0},
    {0.42, 0.5, 0.08, 0, 0},
    {0.35875, 0.48829, 0.14128, 0.01168, 0},
    {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368},
};

unsigned roundDownToPowerOfTwo(unsigned v)
{
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v - (v >> 1);
}

// The packed transform's twiddles, shared by the engines of one size.
std::shared_ptr<const spectrumkernels::PackedTwiddles> sharedTwiddles(int n)
{
    static std::mutex mutex;
    static std::map<int, std::weak_ptr<const spectrumkernels::PackedTwiddles>> tables;
    std::lock_guard lock(mutex);
    auto& slot = tables[n];
    if (auto table = slot.lock())
        return table;
    auto table = std::make_shared<const spectrumkernels::PackedTwiddles>(spectrumkernels::makePackedTwiddles(n));
    slot = table;
    return table;
}

} // namespace

OrFFT::OrFFT(double sampFreq) : OrFFT(sampFreq, std::make_shared<std::mutex>()) {}

OrFFT::OrFFT(double sampFreq, std::shared_ptr<std::mutex> sharedLock)
    : m_mutex(sharedLock ? std::move(sharedLock) : std::make_shared<std::mutex>()), m_sampFreq(sampFreq)
{
}

// The new engine takes the other's lock along with its state.
OrFFT::OrFFT(OrFFT&& other) noexcept : QObject(nullptr), m_mutex(other.m_mutex), m_sampFreq(other.m_sampFreq)
{
    std::lock_guard lock(*other.m_mutex);
    m_windowSize = other.m_windowSize.exchange(0);
    m_windowType = other.m_windowType.load();
    m_windowTable = std::move(other.m_windowTable);
    m_window = std::exchange(other.m_window, nullptr);
    m_windowSum = other.m_windowSum.load();
    m_windowSquareSum = other.m_windowSquareSum.load();
    m_plan = other.m_plan.exchange(nullptr);
    m_twiddles = std::move(other.m_twiddles);
    m_X = std::exchange(other.m_X, nullptr);
    m_feedHint = other.m_feedHint.exchange(nullptr);
    m_waiting = std::exchange(other.m_waiting, nullptr);
    m_hasWaiting = std::exchange(other.m_hasWaiting, false);
    m_foldPending = std::exchange(other.m_foldPending, false);
    m_Y = std::exchange(other.m_Y, nullptr);
    m_pos = other.m_pos;
    m_averages = other.m_averages;
    m_cumulative = other.m_cumulative;
    m_ring = std::move(other.m_ring);
    m_ringIndex = other.m_ringIndex;
    m_sum = std::move(other.m_sum);
    m_count = other.m_count;
    m_usable = std::exchange(other.m_usable, false);
    m_accepting = other.m_accepting.load();
    m_shutdown = other.m_shutdown;
}

OrFFT::~OrFFT()
{
    std::lock_guard lock(*m_mutex);
    releaseBuffers();
}

void OrFFT::releaseBuffers()
{
    fftw::release(m_X);
    fftw::release(m_waiting);
    fftw::release(m_Y);
    m_X = nullptr;
    m_waiting = nullptr;
    m_hasWaiting = false;
    m_foldPending = false;
    m_Y = nullptr;
    m_plan = nullptr;
    m_usable = false;
    updateFeedHint();
}

void OrFFT::updateFeedHint()
{
    m_feedHint.store(m_X ? m_X + m_pos : nullptr, std::memory_order_relaxed);
}

void OrFFT::prefetchState() const
{
    __builtin_prefetch(&m_mutex, 1);
    __builtin_prefetch(&m_waiting, 1);
}

void OrFFT::prefetchFinish() const
{
    __builtin_prefetch(&m_plan);
    __builtin_prefetch(&m_ring);
}

void OrFFT::prefetchFeed(std::size_t count) const
{
    const double* next = m_feedHint.load(std::memory_order_relaxed);
    if (!next)
        return;
    // Prefetches never fault: lines past the frame's end cost a fetch, no more.
    constexpr std::size_t kLine = 64 / sizeof(double);
    for (std::size_t k = 0; k < count; k += kLine)
        __builtin_prefetch(next + k, 1);
    __builtin_prefetch(next + count - 1, 1);
}

// Emits fftWindowTypeChanged after unlocking: a listener may take locks of
// its own and read other engines that share this one's lock.
void OrFFT::init(unsigned windowSize, int windowType, int averages, bool cumulative)
{
    bool windowSet = false;
    {
        std::lock_guard lock(*m_mutex);
        windowSet = configure(windowSize, windowType, averages, cumulative);
    }
    if (windowSet)
        Q_EMIT fftWindowTypeChanged();
}

// Returns whether a window table was set.
bool OrFFT::configure(unsigned windowSize, int windowType, int averages, bool cumulative)
{
    const auto logger = vantrel::log::get("GUIBackend");
    releaseBuffers();
    m_windowSize = 0;
    m_pos = 0;
    m_count = 0;

    const unsigned n = roundDownToPowerOfTwo(windowSize);
    if (windowType < 0 || windowType > kBoxcar)
        logger->error("OrFFT: unknown window type {}", windowType);
    else
        m_windowType = windowType;
    m_cumulative = cumulative;
    if (averages < 1) {
        logger->error("OrFFT: Can't set less than 1 for averages");
        averages = 1;
    }
    m_averages = averages;

    if (n < kMinWindowSize || n > kMaxWindowSize) {
        logger->error("OrFFT: window size {} outside {} to {}", windowSize, kMinWindowSize, kMaxWindowSize);
        return false;
    }
    logger->debug("OrFFT: using window size of {}", n);
    const int size = static_cast<int>(n);

    m_plan = fftw::spectrumPlan(size);
    if (!m_plan.load()) {
        logger->error("OrFFT: Failed to setup FFTW");
        return false;
    }
    m_X = fftw::allocReal(n);
    if (!m_X) {
        logger->error("OrFFT: Failed to initialize m_X");
        releaseBuffers();
        return false;
    }
    m_waiting = fftw::allocReal(n);
    if (!m_waiting) {
        logger->error("OrFFT: Failed to initialize m_X");
        releaseBuffers();
        return false;
    }
    m_Y = fftw::allocComplex(n / 2 + 1);
    if (!m_Y) {
        logger->error("OrFFT: Failed to initialize m_Y");
        releaseBuffers();
        return false;
    }
    bool windowSet = false;
    try {
        m_windowSize = size;
        m_twiddles = m_plan.load()->layout() == fftw::Layout::Packed ? sharedTwiddles(size) : nullptr;
        setWindowType(m_windowType);
        windowSet = true;
        reset();
    } catch (const std::bad_alloc&) {
        logger->error("OrFFT: Failed to initialize the spectra");
        m_windowTable.reset();
        m_window = nullptr;
        m_twiddles.reset();
        m_ring.clear();
        m_sum.clear();
        m_windowSize = 0;
        releaseBuffers();
        return windowSet;
    }
    m_usable = true;
    return true;
}

namespace {

spectrumkernels::AlignedSamples windowCoefficients(int n, int type)
{
    spectrumkernels::AlignedSamples window(static_cast<std::size_t>(n), 1.0);
    if (type >= 0 && type < kBoxcar && n > 1) {
        const double* a = kWindowCoefficients[type];
        const double step = 2.0 * std::numbers::pi / (n - 1);
        for (int i = 0; i < n; ++i) {
            const double t = step * i;
            window[static_cast<std::size_t>(i)] = a[0] - a[1] * std::cos(t) + a[2] * std::cos(2 * t)
                - a[3] * std::cos(3 * t) + a[4] * std::cos(4 * t);
        }
    }
    return window;
}

// Engines of the same size and window type share one table: hundreds of live
// channels then read one table that stays in the cache, not hundreds.
std::shared_ptr<const spectrumkernels::AlignedSamples> sharedWindow(int n, int type)
{
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::weak_ptr<const spectrumkernels::AlignedSamples>> tables;
    std::lock_guard lock(mutex);
    auto& slot = tables[{n, type}];
    if (auto table = slot.lock())
        return table;
    auto table = std::make_shared<const spectrumkernels::AlignedSamples>(windowCoefficients(n, type));
    slot = table;
    return table;
}

} // namespace

void OrFFT::setWindowType(int type)
{
    m_windowTable = sharedWindow(m_windowSize, type);
    m_window = m_windowTable->data();
    double s1 = 0.0, s2 = 0.0;
    for (double w : *m_windowTable) {
        s1 += w;
        s2 += w * w;
    }
    m_windowSum = s1;
    m_windowSquareSum = s2;
}

void OrFFT::reset()
{
    const int half = m_windowSize / 2;
    m_ring.clear();
    m_sum.assign(half, 0.0);
    m_count = 0;
    m_ringIndex = 0;
    if (!m_cumulative)
        m_ring.assign(m_averages, spectrumkernels::AlignedSamples(half, 0.0));
    m_pos = 0;
    m_hasWaiting = false;
    m_foldPending = false;
    m_waitingFrames = 0;
    updateFeedHint();
}

void OrFFT::start()
{
    std::lock_guard lock(*m_mutex);
    if (!m_usable)
        return;
    reset();
    m_accepting = true;
    m_shutdown = false;
}

void OrFFT::setShutdownFlag(bool shutdown)
{
    std::lock_guard lock(*m_mutex);
    m_shutdown = shutdown;
}

// Samples are windowed as they enter the frame (the same products as
// windowing the whole frame at its end).
bool OrFFT::pushSample(double x)
{
    m_X[m_pos] = x * m_window[m_pos];
    if (++m_pos < m_windowSize.load(std::memory_order_relaxed))
        return false;
    completeFrame(false);
    return true;
}

// A completed frame in m_X: summed now, or kept aside for finishFrames (an
// earlier one still waiting is summed first).
void OrFFT::completeFrame(bool keep)
{
    m_pos = 0;
    if (m_hasWaiting) {
        addFrame(m_waiting);
        m_hasWaiting = false;
    }
    if (keep) {
        std::swap(m_X, m_waiting);
        m_hasWaiting = true;
        return;
    }
    addFrame(m_X);
}

// A packed frame's amplitudes are left pending (see m_foldPending), an r2c
// frame's summed at once: no fold of that length waits for a reader.
bool OrFFT::addFrame(double* frame)
{
    foldPending();
    if (!transformFrame(frame))
        return false;
    if (m_twiddles)
        m_foldPending = true;
    else
        accumulateSpectrum();
    return true;
}

void OrFFT::foldPending()
{
    if (std::exchange(m_foldPending, false))
        accumulateSpectrum();
}

// A listener reads the spectrum as soon as it hears of a frame: folded here,
// on the feeding thread, not on the listener's.
void OrFFT::foldPendingForListeners()
{
    if (m_listened.load(std::memory_order_relaxed))
        foldPending();
}

// The frame's transform, in the layout of the engine's plan: the packed one
// (the frame's sample pairs as complex points) is completed by
// accumulateSpectrum. The plan in place is loaded for every frame: the
// measured plan replaces the estimated one between two frames, never during one. Waits only where the
// first plan is still queued behind a measurement (see awaitPlan).
bool OrFFT::transformFrame(double* frame)
{
    const fftw::RealForwardPlan* shared = m_plan.load(std::memory_order_relaxed);
    const fftw_plan plan = shared ? shared->ready() : nullptr;
    if (!plan)
        return false;
    if (shared->layout() == fftw::Layout::Packed)
        fftw_execute_dft(plan, reinterpret_cast<fftw_complex*>(frame), m_Y);
    else
        fftw_execute_dft_r2c(plan, frame, m_Y);
    return true;
}

// The block feeding paths wait here, before taking the engine's lock, for a
// first plan still being made, so that the GUI thread reading the spectrum
// never waits behind them. An atomic load once there is one; the per-sample
// feed, whose every sample counts, leaves the rare wait to transformFrame.
void OrFFT::awaitPlan() const
{
    if (const fftw::RealForwardPlan* shared = m_plan.load(std::memory_order_acquire))
        shared->ready();
}

bool OrFFT::accumulateSpectrum(const double* nextFrame)
{
    const int half = m_windowSize.load(std::memory_order_relaxed) / 2;
    const double s1 = m_windowSum.load(std::memory_order_relaxed);
    double* sum = m_sum.data();
    const auto fold = [&](spectrumkernels::Fold kind, double* slot) {
        if (nextFrame)
            return spectrumkernels::foldPackedAmplitudesWindowing(kind, m_Y, half, *m_twiddles, s1, sum, slot, m_X,
                                                                  nextFrame, m_window);
        if (m_twiddles)
            spectrumkernels::foldPackedAmplitudes(kind, m_Y, half, *m_twiddles, s1, sum, slot);
        else
            spectrumkernels::foldAmplitudes(kind, m_Y, half, s1, sum, slot);
        return false;
    };
    if (m_cumulative) {
        const bool nan = fold(spectrumkernels::Fold::Cumulative, nullptr);
        ++m_count;
        return nan;
    }
    double* slot = m_ring[m_ringIndex].data();
    const bool nan = fold(m_count >= m_averages ? spectrumkernels::Fold::Replace : spectrumkernels::Fold::Fill, slot);
    if (++m_ringIndex == m_averages) // no division per frame
        m_ringIndex = 0;
    if (m_count < m_averages)
        ++m_count;
    return nan;
}

void OrFFT::addSample(double x)
{
    if (!m_accepting.load(std::memory_order_relaxed) || std::isnan(x))
        return;
    bool completed = false;
    {
        std::lock_guard lock(*m_mutex);
        if (m_shutdown || !m_usable)
            return;
        completed = pushSample(x);
        if (completed)
            foldPendingForListeners();
    }
    if (completed)
        announceFrames(1);
}

// Returns the number of frames summed; with keepLast, each completed frame
// is kept aside for finishFrames instead (see completeFrame).
int OrFFT::pushSamples(const double* values, std::size_t count, bool keepLast)
{
    const int n = m_windowSize.load(std::memory_order_relaxed);
    const double* w = m_window;
    int pos = m_pos;
    int frames = 0;
    std::size_t i = 0;
    while (i < count) {
        // The samples up to the end of the frame or of the block.
        const std::size_t chunk = std::min(count - i, static_cast<std::size_t>(n - pos));
        const double* x = values + i;
        i += chunk;
        bool nan = false;
        if (pos == 0 && chunk == static_cast<std::size_t>(n) && m_foldPending) {
            // A whole frame, windowed in the pass that folds the one pending.
            m_foldPending = false;
            nan = accumulateSpectrum(x);
        } else {
            nan = spectrumkernels::windowChunk(m_X + pos, x, w + pos, chunk);
        }
        if (!nan) {
            pos += static_cast<int>(chunk);
        } else {
            // Written again from pos without the NaN samples.
            for (std::size_t k = 0; k < chunk; ++k) {
                if (std::isnan(x[k]))
                    continue;
                m_X[pos] = x[k] * w[pos];
                ++pos;
            }
        }
        if (pos < n)
            continue;
        frames += (m_hasWaiting ? 1 : 0) + (keepLast ? 0 : 1);
        completeFrame(keepLast);
        pos = 0;
    }
    m_pos = pos;
    updateFeedHint();
    return frames;
}

void OrFFT::addSampleBlock(const double* values, std::size_t count)
{
    if (!m_accepting.load(std::memory_order_relaxed))
        return;
    awaitPlan();
    int frames = 0;
    {
        std::lock_guard lock(*m_mutex);
        if (m_shutdown || !m_usable)
            return;
        frames = pushSamples(values, count, false);
        foldPendingForListeners();
    }
    announceFrames(frames);
}

bool OrFFT::feedBlock(const double* values, std::size_t count)
{
    if (!m_accepting.load(std::memory_order_relaxed))
        return false;
    const std::unique_lock lock(*m_mutex);
    return feedBlock(values, count, lock);
}

bool OrFFT::feedBlock(const double* values, std::size_t count, [[maybe_unused]] const std::unique_lock<std::mutex>& held)
{
    assert(held.owns_lock() && held.mutex() == m_mutex.get());
    if (!m_accepting.load(std::memory_order_relaxed) || m_shutdown || !m_usable)
        return false;
    m_waitingFrames += pushSamples(values, count, true);
    return m_hasWaiting || m_waitingFrames > 0;
}

void OrFFT::finishFrames()
{
    awaitPlan();
    int frames = 0;
    {
        std::lock_guard lock(*m_mutex);
        if (m_hasWaiting) {
            if (addFrame(m_waiting))
                ++m_waitingFrames;
            m_hasWaiting = false;
        }
        // Folded while the transform is still in the cache: a live window
        // finishes hundreds of engines' frames before any comes round again.
        foldPending();
        frames = std::exchange(m_waitingFrames, 0);
    }
    announceFrames(frames);
}

void OrFFT::addSamples(const double* values, int count)
{
    if (!m_accepting.load(std::memory_order_relaxed))
        return;
    awaitPlan();
    {
        std::lock_guard lock(*m_mutex);
        if (!m_usable)
            return;
        if (count > 0)
            pushSamples(values, static_cast<std::size_t>(count), false);
        foldPendingForListeners();
    }
    announceFrames(1);
}

void OrFFT::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&OrFFT::fftReady))
        m_listened.store(true, std::memory_order_relaxed);
}

// A listener connected while frames are being fed may miss the frame in
// flight, as it would had it connected a moment later; it gets every later one.
void OrFFT::announceFrames(int frames)
{
    if (!m_listened.load(std::memory_order_relaxed))
        return;
    for (int i = 0; i < frames; ++i)
        Q_EMIT fftReady();
}

bool OrFFT::getAveragedSpectrum(std::vector<double>& out)
{
    std::lock_guard lock(*m_mutex);
    if (!m_usable)
        return false;
    foldPending();
    if (m_count == 0)
        return false;
    const std::size_t half = m_sum.size();
    if (out.size() < half)
        return false;
    for (std::size_t j = 0; j < half; ++j)
        out[j] = m_sum[j] / m_count;
    return true;
}
