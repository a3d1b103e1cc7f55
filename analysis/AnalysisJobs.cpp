// Working-data jobs (re-filtering and HFC) and spectra. One job at a time: a
// request made while one runs waits, later requests merge into it, and it takes
// its snapshot of the filter list and HFC state when it starts.

#include "analysis/AnalysisBackend.h"

#include "analysis/AnalysisTasks.h"
#include "app/Logging.h"
#include "backend/PoolHandoff.h"
#include "data/FilterFactory.h"
#include "data/SpectrumMemory.h"
#include "models/EventLogModel.h"

#include <QThreadPool>

using vantrel::log::logger;

// ---- flags -------------------------------------------------------------------------

bool AnalysisBackend::storeHfcMode(int mode)
{
    // The return value tells the caller whether anything changed; setHfc starts a job only on
    // true, so asking for the mode already set costs no recomputation.
    if (mode == hfcModeValue)
        return false;
    hfcModeValue = mode;
    Q_EMIT hfcModeChanged();
    return true;
}

void AnalysisBackend::setHfcActive(bool active)
{
    if (active == hfcActiveFlag)
        return;
    hfcActiveFlag = active;
    Q_EMIT hfcActiveChanged();
}

void AnalysisBackend::setFilteringActive(bool active)
{
    if (active == filteringActiveFlag)
        return;
    filteringActiveFlag = active;
    Q_EMIT filteringActiveChanged();
}

// ---- requests ----------------------------------------------------------------------

void AnalysisBackend::onSingleFilterToggled(int, bool)
{
    // Every re-filtering starts from the raw data and so drops the HFC correction.
    storeHfcMode(0);
    // With a job running the new filter state has to wait its turn, and onJobFinished later does
    // the saving, the signals and the event refresh. With none running, the steps below do the
    // same work at once on the calling thread.
    if (jobRunning) {
        setFilteringActive(true);
        requestJob(JobRequest{true, false});
        return;
    }
    // A running spectrum still reads the old matrix, so it is stopped before that matrix is
    // replaced.
    stopFftComputation();
    analysis::JobResult result = analysis::computeWorkingData(makeJobInput());
    swapInJobResult(result);
    persistSession();
    Q_EMIT filteringChanged();
    // Events and epochs are cut from the new data.
    eventRefresh();
}

void AnalysisBackend::onMasterSwitchChanged()
{
    storeHfcMode(0);
    Q_EMIT allFiltersEnabledChanged();
    setFilteringActive(true);
    // Session write, filteringChanged and event refresh are left to onJobFinished, since the new
    // data exists only then.
    requestJob(JobRequest{true, false});
}

void AnalysisBackend::setHfc(int type)
{
    logger()->info("setHfc mode: {}", type);
    if (type < 0 || type > 2) {
        logger()->warn("setHfc: mode {} not supported", type);
        return;
    }
    // A projector above what the usable channels carry zeroes or corrupts them.
    const int maxOrder = hfcMaxOrder();
    // With a highest usable order of 1, for example, type 2 is refused here while type 1 goes on.
    if (type > maxOrder) {
        logger()->warn("setHfc: mode {} not available, highest usable order {}", type, maxOrder);
        return;
    }
    // The mode is stored before the job is requested because makeJobInput reads hfcModeValue. Mode
    // 0 also starts a job, which computes the data again without the correction.
    if (storeHfcMode(type))
        reapplyHfc();
}

void AnalysisBackend::reapplyHfc()
{
    setHfcActive(true);
    requestJob(JobRequest{false, true});
}

void AnalysisBackend::scheduleHfcReapply()
{
    // Several calls before the event loop gets to the queued one collapse into a single reapply.
    if (hfcReapplyScheduled)
        return;
    hfcReapplyScheduled = true;
    const uint64_t gen = generation;
    QMetaObject::invokeMethod(
        this,
        [this, gen] {
            // If the generation moved on while the call was queued, the request belonged to an
            // earlier state and is ignored.
            if (gen != generation)
                return;
            hfcReapplyScheduled = false;
            if (hfcModeValue > 0) {
                // A mode that no longer fits goes to 0, not to the next lower order: mode 2 with a
                // highest order of 1 becomes 0. The job still runs, because the working data holds
                // the old correction.
                if (hfcMaxOrder() < hfcModeValue)
                    storeHfcMode(0);
                reapplyHfc();
            }
        },
        Qt::QueuedConnection);
}

void AnalysisBackend::requestJob(JobRequest request)
{
    if (jobRunning) {
        // Flags are only ever added: a waiting filtering request joined by an HFC request becomes
        // one job with both set. The flags steer what onJobFinished clears and signals; the
        // computation itself depends on the snapshot alone.
        JobRequest merged = waitingJob.value_or(JobRequest{});
        merged.filtering = merged.filtering || request.filtering;
        merged.hfc = merged.hfc || request.hfc;
        waitingJob = merged;
        return;
    }
    startJob(request);
}

// Collects everything the computation needs from the backend, so that the pool task works on its
// own input and does not read members that may change meanwhile.
analysis::JobInput AnalysisBackend::makeJobInput() const
{
    analysis::JobInput input;
    input.raw = rawData;
    input.filters = filterModelBase.filterConfigs();
    input.sampFreq = samplingFrequency();
    input.hfcMode = hfcModeValue;
    input.fileHighpass = reader.info() ? reader.info()->highpass : 0.0f;
    input.fileLowpass = reader.info() ? reader.info()->lowpass : 0.0f;
    if (const auto& info = reader.info()) {
        input.totalChannels = info->nchan;
        input.channels.reserve(static_cast<std::size_t>(info->chs.size()));
        for (const FIFFLIB::FiffChInfo& ch : info->chs)
            input.channels.push_back({ch.kind, ch.unit});
        if (hfcModeValue > 0) {
            input.hfcRows = hfcChannelIndices();
            const auto k = static_cast<Eigen::Index>(input.hfcRows.size());
            // Row r of both matrices belongs to the channel hfcRows[r]: with hfcRows of 4 and 7,
            // row 1 describes channel 7.
            input.hfcPositions.resize(k, 3);
            input.hfcNormals.resize(k, 3);
            for (Eigen::Index r = 0; r < k; ++r) {
                const FIFFLIB::FiffChInfo& ch = info->chs.at(input.hfcRows[r]);
                for (int c = 0; c < 3; ++c) {
                    input.hfcPositions(r, c) = ch.position()[c];
                    input.hfcNormals(r, c) = ch.normal()[c];
                }
            }
        }
    }
    input.dataChannels = static_cast<int>(reader.dataChannels().size());
    return input;
}

// Must be called only when no job runs: requestJob checks this, and onJobFinished clears
// jobRunning first.
void AnalysisBackend::startJob(JobRequest request)
{
    jobRunning = true;
    runningJob = request;
    jobCancel = std::make_shared<std::atomic<bool>>(false);
    const uint64_t gen = generation;
    // The capture calls makeJobInput here, before the task is handed over, so a later filter or
    // mode change cannot reach this job and needs a request of its own.
    jobWatcher->setFuture(vantrel::pool::run([input = makeJobInput(), gen] {
        auto result = std::make_shared<analysis::JobResult>(analysis::computeWorkingData(input));
        result->generation = gen;
        return result;
    }));
}

// The old matrix goes to the pool only if nobody else holds it and it is not the raw data.
// Otherwise the assignment below merely drops one reference.
void AnalysisBackend::swapInJobResult(const analysis::JobResult& result)
{
    // Returning a matrix of the recording's size to the system takes a while: the
    // pool does it, not the GUI thread.
    if (workingData && workingData != rawData && workingData.use_count() == 1)
        vantrel::pool::start(QThreadPool::globalInstance(), [old = std::move(workingData)]() mutable { old.reset(); });
    workingData = result.working;
    // The limits travel with the matrix they describe, as saveFilteredFile writes them into the
    // header of the copy.
    infoHighpass = result.highpass;
    infoLowpass = result.lowpass;
}

void AnalysisBackend::onJobFinished()
{
    const auto future = jobWatcher->future();
    // A future that ended without a result must not be asked for one; the null pointer then takes
    // the same path as an outdated result.
    std::shared_ptr<analysis::JobResult> result = future.resultCount() > 0 ? future.result() : nullptr;
    jobRunning = false;
    const JobRequest covered{runningJob.filtering || orphanedJob.filtering, runningJob.hfc || orphanedJob.hfc};
    runningJob = {};
    orphanedJob = {};
    // A kind of work that is also waiting keeps its active flag. If a filtering job ends while
    // another filtering request waits, the flag stays on until that one is done, without
    // flickering.
    const bool waitFiltering = waitingJob && waitingJob->filtering;
    const bool waitHfc = waitingJob && waitingJob->hfc;

    if (!result || result->generation != generation) {
        // Computed for a recording that is gone: only the flags clear.
        if (covered.filtering && !waitFiltering)
            setFilteringActive(false);
        if (covered.hfc && !waitHfc)
            setHfcActive(false);
        if (waitingJob) {
            // Copied out before the reset, and the slot is emptied before the start, so that
            // requests arriving during the next job begin a fresh merge.
            const JobRequest next = *waitingJob;
            waitingJob.reset();
            startJob(next);
        } else if (fileLoadingFlag && !loadWatcher->isRunning()) {
            // The follow-up of a load that a reset dropped.
            fileLoadingFlag = false;
            Q_EMIT fileLoadingChanged();
        }
        return;
    }

    stopFftComputation();
    swapInJobResult(*result);
    if (covered.filtering) {
        persistSession();
        if (!waitFiltering)
            setFilteringActive(false);
        Q_EMIT filteringChanged();
    }
    if (covered.hfc) {
        persistSession();
        if (!waitHfc)
            setHfcActive(false);
        Q_EMIT denoiseChanged();
    }
    // Events and epochs are not cut yet, because the waiting job is about to replace this matrix
    // as well.
    if (waitingJob) {
        const JobRequest next = *waitingJob;
        waitingJob.reset();
        startJob(next);
        return;
    }
    if (fileLoadingFlag)
        finishLoad();
    else
        eventRefresh();
}

QString AnalysisBackend::filterProblem(int idx) const
{
    const QList<FilterConfig>& configs = filterModelBase.filterConfigs();
    if (idx < 0 || idx >= configs.size())
        return {};
    // Builds the filter just to collect its refusals. An empty text means either no refusal or an
    // index outside the list.
    const FilterBuild build = buildFilters(configs.at(idx), samplingFrequency());
    QStringList reasons;
    for (const std::string& r : build.refusals)
        reasons.append(QString::fromStdString(r));
    return reasons.join(QStringLiteral("; "));
}

// ---- spectra -----------------------------------------------------------------------

void AnalysisBackend::stopFftComputation()
{
    if (spectrumWatcher.isRunning()) {
        // The flag lets the run end early; the wait then guarantees that no worker still feeds an
        // engine when the caller changes or drops it.
        if (spectrumCancel)
            spectrumCancel->store(true);
        spectrumWatcher.waitForFinished();
    }
    vantrel::pool::afterWait();
}

bool AnalysisBackend::bookSpectra(int windowSize, int channelCount)
{
    const int64_t samples = sampleCount();
    // A window longer than the recording still counts as one average, and a window of 0 or less
    // avoids the division. 600000 samples with a window of 1000 give 600 averages.
    const int64_t averages = windowSize > 0 ? std::max<int64_t>(1, samples / windowSize) : 1;
    const uint64_t need = spectrum_memory::channelBytes(std::max(windowSize, 0), averages, true)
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

bool AnalysisBackend::setFFTWindowSize(int size)
{
    if (size == fftWindowSize)
        return true;
    // Booked before the size is stored, so a refusal leaves the old size and the current spectra
    // in place. Without engines there is nothing to book until prepareFFT.
    if (!spectra.empty() && !bookSpectra(size, static_cast<int>(spectra.size())))
        return false;
    logger()->info("setFFTWindowSize {}", size);
    fftWindowSize = size;
    reloadFFT();
    return true;
}

void AnalysisBackend::setFFTWindowing(int window)
{
    if (window < 0 || window > 5)
        return;
    logger()->info("setFFTWindowing {}", window);
    fftWindowing = window;
    reloadFFT();
}

bool AnalysisBackend::setFFTNumAverages(int)
{
    // In analysis the number of averages follows from the recording's length.
    return true;
}

void AnalysisBackend::loadFFT(uint) {}

QStringList AnalysisBackend::fftChannelNames() const
{
    QStringList names;
    const QStringList all = reader.channelNames();
    for (int idx : selectedChannelIndices)
        if (idx >= 0 && idx < all.size())
            names.append(all.at(idx));
    return names;
}

GraphChannelList AnalysisBackend::getFFTChannels() const
{
    GraphChannelList list;
    list.reserve(static_cast<qsizetype>(selectedChannelIndices.size()));
    const QStringList all = reader.channelNames();
    for (int idx : selectedChannelIndices) {
        // The same check as in fftChannelNames, so both lists keep the same length and order.
        if (idx < 0 || idx >= all.size())
            continue;
        GraphChannel channel;
        channel.name = all.at(idx);
        channel.sensorNum = reader.getSensorNumForChannel(channel.name);
        channel.bad = badSensorSet.isSensorMarkedAsBad(channel.sensorNum);
        list.append(channel);
    }
    return list;
}

float AnalysisBackend::getSamplingFrequency() const
{
    return static_cast<float>(samplingFrequency());
}

void AnalysisBackend::prepareFFT()
{
    stopFftComputation();
    const int count = static_cast<int>(selectedChannelIndices.size());
    // Refused: the engines and settings stay as they are.
    if (!bookSpectra(fftWindowSize, count))
        return;
    spectra.clear();
    const double f = samplingFrequency();
    for (int i = 0; i < count; ++i) {
        auto fft = std::make_shared<OrFFT>(f);
        // Engine i belongs to selectedChannelIndices[i]; reloadFFT relies on this pairing to find
        // the row to read.
        spectra.push_back(fft);
        Q_EMIT newFFTConfig(static_cast<uint>(i), fft);
    }
    reloadFFT();
}

void AnalysisBackend::reloadFFT()
{
    stopFftComputation();
    const int w = fftWindowSize;
    if (w <= 0)
        return;
    const std::shared_ptr<const Eigen::MatrixXd> data = workingData;
    const int64_t n = data ? data->cols() : 0;
    // A recording shorter than one window starts nothing: 900 samples with a window of 1000 give
    // 0.
    if (n / w <= 0)
        return;
    auto work = std::make_shared<std::vector<SpectrumItem>>();
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        const OrFFTPointer& fft = spectra[i];
        if (!fft)
            continue;
        int averages = static_cast<int>(std::min<int64_t>(n / w, std::numeric_limits<int>::max()));
        fft->init(static_cast<unsigned>(w), fftWindowing, averages, true);
        // The engine may round the size down or refuse it.
        const int real = fft->getWindowSize();
        if (real <= 0)
            continue;
        // The averages must match the size really in use. With 10000 samples, a window of 1000 cut
        // to 512 raises them from 10 to 19, and 9728 samples are fed.
        if (real != w) {
            averages = static_cast<int>(std::min<int64_t>(n / real, std::numeric_limits<int>::max()));
            fft->init(static_cast<unsigned>(real), fftWindowing, averages, true);
        }
        fft->start();
        const int row = i < selectedChannelIndices.size() ? selectedChannelIndices[i] : -1;
        if (row >= 0 && row < data->rows() && averages > 0)
            work->push_back({fft, data, row, real * averages});
    }
    if (work->empty())
        return;
    spectrumWork = work;
    spectrumCancel = std::make_shared<std::atomic<bool>>(false);
    // The task holds its own references to the work list and cancel flag, and each item holds its
    // engine and matrix, so replacing the members does not pull them away.
    spectrumWatcher.setFuture(vantrel::pool::run([work, cancel = spectrumCancel] {
        analysis::parallelFor(
            work->size(),
            [&work](std::size_t i) {
                const SpectrumItem& item = (*work)[i];
                // A channel is a matrix row, which Eigen stores scattered across columns, so it is
                // copied into one contiguous buffer, reused by each thread.
                thread_local std::vector<double> samples;
                samples.resize(static_cast<std::size_t>(item.count));
                for (int k = 0; k < item.count; ++k)
                    samples[k] = (*item.data)(item.row, k);
                item.fft->addSamples(samples.data(), item.count);
            },
            cancel.get());
    }));
}

void AnalysisBackend::shutdownFFT()
{
    // The workers must have ended before the engines go; the booking is given back last.
    stopFftComputation();
    spectra.clear();
    spectrumWork.reset();
    spectrum_memory::Ledger::instance().release(this);
}
