/*
 * Gives each shown channel an FFT engine and feeds it the recording's working data on the thread
 * pool. prepare() books memory and builds the engines in the order of the shown rows; reload(),
 * which the setters also use, initialises and feeds them. A running feed is stopped before engines
 * are initialised or dropped, because its workers use the same objects.
 */
#include "analysis/SpectrumEngines.h"

#include "analysis/AnalysisTasks.h"
#include "analysis/Recording.h"
#include "analysis/TraceView.h"
#include "app/Logging.h"
#include "backend/PoolHandoff.h"
#include "data/SpectrumMemory.h"
#include "models/EventLogModel.h"

#include <algorithm>
#include <limits>

namespace analysis {

using vantrel::log::logger;

SpectrumEngines::SpectrumEngines(const Recording& recording, const TraceView& traces, QObject* parent)
    : QObject(parent)
    , recording(recording)
    , traces(traces)
{
}

SpectrumEngines::~SpectrumEngines()
{
    stop();
    engines.clear();
    spectrum_memory::Ledger::instance().release(this);
}

// Raises the flag the running parallelFor was given, then blocks until the feed has finished, so
// that no worker is still in addSamples() afterwards.
void SpectrumEngines::stop()
{
    if (watcher.isRunning()) {
        if (cancel)
            cancel->store(true);
        watcher.waitForFinished();
    }
    vantrel::pool::afterWait();
}

bool SpectrumEngines::book(int size, int channelCount)
{
    const int64_t samples = recording.sampleCount();
    // A recording shorter than one window still counts one average: 500 samples at size 1024 give
    // 0, raised to 1, while 100000 give 97.
    const int64_t averages = size > 0 ? std::max<int64_t>(1, samples / size) : 1;
    const uint64_t need = spectrum_memory::channelBytes(std::max(size, 0), averages, true)
        * static_cast<uint64_t>(std::max(channelCount, 0));
    auto& ledger = spectrum_memory::Ledger::instance();
    if (ledger.rebook(this, need))
        return true;
    const QString text = spectrum_memory::refusalText(need, channelCount, ledger.limit());
    logger()->warn("{}", text.toStdString());
    if (eventLog)
        eventLog->logWarn(text);
    return false;
}

bool SpectrumEngines::setWindowSize(int size)
{
    if (size == windowSize)
        return true;
    // Booked before `windowSize` changes, so a refusal leaves the size matching the engines.
    // Without engines, prepare() books the new size later.
    if (!engines.empty() && !book(size, static_cast<int>(engines.size())))
        return false;
    logger()->info("setFFTWindowSize {}", size);
    windowSize = size;
    reload();
    return true;
}

void SpectrumEngines::setWindowing(int window)
{
    if (window < 0 || window > 5)
        return;
    logger()->info("setFFTWindowing {}", window);
    windowing = window;
    reload();
}

void SpectrumEngines::prepare()
{
    stop();
    const int count = static_cast<int>(traces.rows().size());
    // Refused: the engines and settings stay as they are.
    if (!book(windowSize, count))
        return;
    engines.clear();
    const double f = recording.samplingFrequency();
    for (int i = 0; i < count; ++i) {
        auto fft = std::make_shared<OrFFT>(f);
        engines.push_back(fft);
        Q_EMIT newEngine(static_cast<uint>(i), fft);
    }
    reload();
}

void SpectrumEngines::reload()
{
    stop();
    const int w = windowSize;
    if (w <= 0)
        return;
    const std::shared_ptr<const Eigen::MatrixXd> data = recording.working();
    const int64_t n = data ? data->cols() : 0;
    if (n / w <= 0)
        return;
    const std::vector<int>& rows = traces.rows();
    auto items = std::make_shared<std::vector<Item>>();
    for (std::size_t i = 0; i < engines.size(); ++i) {
        const OrFFTPointer& fft = engines[i];
        if (!fft)
            continue;
        int averages = static_cast<int>(std::min<int64_t>(n / w, std::numeric_limits<int>::max()));
        fft->init(static_cast<unsigned>(w), windowing, averages, true);
        // The engine may round the size down or refuse it.
        const int real = fft->getWindowSize();
        if (real <= 0)
            continue;
        // With n = 10000 and w = 1000 there are 10 averages; an engine that settled on 512 needs
        // 10000 / 512 = 19 and is initialised again with that.
        if (real != w) {
            averages = static_cast<int>(std::min<int64_t>(n / real, std::numeric_limits<int>::max()));
            fft->init(static_cast<unsigned>(real), windowing, averages, true);
        }
        fft->start();
        // engines[i] belongs to rows[i]. A row of -1 leaves its engine started but without
        // samples.
        const int row = i < rows.size() ? rows[i] : -1;
        if (row >= 0 && row < data->rows() && averages > 0)
            items->push_back({fft, data, row, real * averages});
    }
    if (items->empty())
        return;
    work = items;
    cancel = std::make_shared<std::atomic<bool>>(false);
    // The task shares ownership of the items and the flag and does not capture `this`, so
    // replacing those members cannot free what it reads.
    watcher.setFuture(vantrel::pool::run([items, stopFlag = cancel] {
        parallelFor(
            items->size(),
            [&items](std::size_t i) {
                const Item& item = (*items)[i];
                // addSamples() takes contiguous values, while a channel is a strided matrix row;
                // each thread reuses one buffer for the copy.
                thread_local std::vector<double> samples;
                samples.resize(static_cast<std::size_t>(item.count));
                for (int k = 0; k < item.count; ++k)
                    samples[k] = (*item.data)(item.row, k);
                item.fft->addSamples(samples.data(), item.count);
            },
            stopFlag.get());
    }));
}

void SpectrumEngines::shutdown()
{
    stop();
    engines.clear();
    // The items share ownership of the engines, so clearing `engines` alone would keep them alive
    // after their booking is released.
    work.reset();
    spectrum_memory::Ledger::instance().release(this);
}

} // namespace analysis
