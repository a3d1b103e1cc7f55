/*
 * Turns requests for re-filtering or a new HFC projection into background computations of the
 * working data and reports their completion by signals. A call passes through request, start and
 * the pool to onJobFinished, which publishes the result and starts the merged waiting request if
 * there is one. A generation number ties a job to the recording it was started for, so a result
 * that returns after dropRecording clears activity flags but is not published. The worker takes
 * its inputs as a value built by makeInput and touches no member of this object.
 */
#include "analysis/WorkingDataJobs.h"

#include "analysis/AnalysisTasks.h"
#include "analysis/Recording.h"
#include "analysis/SensorModels.h"
#include "app/Logging.h"
#include "backend/PoolHandoff.h"
#include "data/FilterFactory.h"
#include "data/HfcProjector.h"

namespace analysis {

using vantrel::log::logger;

WorkingDataJobs::WorkingDataJobs(const Recording& recording, const SensorModels& sensors, QObject* parent)
    : QObject(parent)
    , recording(recording)
    , sensors(sensors)
{
    filterList.setFilterChannels({FilterChannelAll, FilterChannelMag, FilterChannelTrig}, FilterChannelMag);
    // The watcher delivers finished through its own thread's event loop, so onJobFinished runs on
    // the GUI thread and needs no lock.
    connect(&watcher, &QFutureWatcherBase::finished, this, &WorkingDataJobs::onJobFinished);
}

WorkingDataJobs::~WorkingDataJobs()
{
    // The disconnect inside abandon comes before the wait, so no finish can call into an object
    // being destroyed.
    abandon();
    wait();
}

// ---- state -------------------------------------------------------------------------

int WorkingDataJobs::hfcMaxOrder() const
{
    return hfc::maxOrderForChannelCount(static_cast<int>(recording.hfcChannelIndices(sensors.bads()).size()));
}

QString WorkingDataJobs::filterProblem(int idx) const
{
    const QList<FilterConfig>& configs = filterList.filterConfigs();
    if (idx < 0 || idx >= configs.size())
        return {};
    // The filters are built just to collect the refusals and then discarded; refusals a and b read
    // "a; b", and none gives an empty string.
    const FilterBuild build = buildFilters(configs.at(idx), recording.samplingFrequency());
    QStringList reasons;
    for (const std::string& r : build.refusals)
        reasons.append(QString::fromStdString(r));
    return reasons.join(QStringLiteral("; "));
}

bool WorkingDataJobs::owesSessionWrite() const
{
    // A job of this recording writes the sidecar when it finishes; a drop cancels
    // the job and so drops that write.
    const bool jobOfThisRecording = jobRunning && jobCancel && !jobCancel->load();
    return jobOfThisRecording || waitingJob.has_value() || hfcReapplyScheduled;
}

bool WorkingDataJobs::storeHfcMode(int mode)
{
    // The return value tells setHfc whether a job is needed: choosing the mode already stored
    // starts none.
    if (mode == hfcModeValue)
        return false;
    hfcModeValue = mode;
    Q_EMIT hfcModeChanged();
    return true;
}

void WorkingDataJobs::setHfcActive(bool active)
{
    if (active == hfcActiveFlag)
        return;
    hfcActiveFlag = active;
    Q_EMIT hfcActiveChanged();
}

void WorkingDataJobs::setFilteringActive(bool active)
{
    if (active == filteringActiveFlag)
        return;
    filteringActiveFlag = active;
    Q_EMIT filteringActiveChanged();
}

void WorkingDataJobs::restoreFilters(const QList<FilterConfig>& filters, const std::vector<std::string>& errors,
                                     const std::string& sidecarText)
{
    filterList.resetFilters();
    for (const FilterConfig& f : filters)
        filterList.appendFilterConfig(f);
    for (const std::string& error : errors)
        logger()->warn("loadSession: skipping malformed filter entry in {}: {}", sidecarText, error);
}

void WorkingDataJobs::dropRecording()
{
    // The running job's result and a queued HFC reapply are both compared with this number, so
    // both become stale at once.
    ++generation;
    if (jobCancel)
        jobCancel->store(true);
    // Cleared here because the stale queued call returns before clearing it; left set, it would
    // block scheduling for the next recording.
    hfcReapplyScheduled = false;
    // The waiting request will not run, but its activity must still end: onJobFinished clears it
    // together with that of the running job. The OR keeps what an earlier drop left during the
    // same job.
    if (waitingJob) {
        orphanedJob.filtering = orphanedJob.filtering || waitingJob->filtering;
        orphanedJob.hfc = orphanedJob.hfc || waitingJob->hfc;
        waitingJob.reset();
    }
    filterList.resetFilters();
    hfcModeValue = 0;
    hfcActiveFlag = false;
}

void WorkingDataJobs::abandon()
{
    if (jobCancel)
        jobCancel->store(true);
    watcher.disconnect(this);
}

void WorkingDataJobs::wait()
{
    watcher.waitForFinished();
}

// ---- requests ----------------------------------------------------------------------

void WorkingDataJobs::setHfc(int type)
{
    logger()->info("setHfc mode: {}", type);
    if (type < 0 || type > 2) {
        logger()->warn("setHfc: mode {} not supported", type);
        return;
    }
    // A projector above what the usable channels carry zeroes or corrupts them.
    const int maxOrder = hfcMaxOrder();
    if (type > maxOrder) {
        logger()->warn("setHfc: mode {} not available, highest usable order {}", type, maxOrder);
        return;
    }
    if (storeHfcMode(type))
        reapplyHfc();
}

void WorkingDataJobs::refilter()
{
    setFilteringActive(true);
    request(Request{true, false});
}

void WorkingDataJobs::reapplyHfc()
{
    setHfcActive(true);
    request(Request{false, true});
}

void WorkingDataJobs::scheduleHfcReapply()
{
    if (hfcReapplyScheduled)
        return;
    hfcReapplyScheduled = true;
    const uint64_t gen = generation;
    QMetaObject::invokeMethod(
        this,
        [this, gen] {
            if (gen != generation)
                return;
            hfcReapplyScheduled = false;
            if (hfcModeValue > 0) {
                // More bad sensors can lower the usable order: mode 2 with a maximum of 1 falls
                // back to 0, not to 1. The job runs even then, because the working data may still
                // hold the old projection.
                if (hfcMaxOrder() < hfcModeValue)
                    storeHfcMode(0);
                reapplyHfc();
            }
        },
        Qt::QueuedConnection);
}

void WorkingDataJobs::request(Request job)
{
    if (jobRunning) {
        // Merging is enough because a job computes from the state at its start: a waiting refilter
        // and a later HFC request become one job with both flags set.
        Request merged = waitingJob.value_or(Request{});
        merged.filtering = merged.filtering || job.filtering;
        merged.hfc = merged.hfc || job.hfc;
        waitingJob = merged;
        return;
    }
    start(job);
}

JobInput WorkingDataJobs::makeInput() const
{
    const FiffReader& reader = recording.reader();
    JobInput input;
    input.raw = recording.raw();
    input.filters = filterList.filterConfigs();
    input.sampFreq = recording.samplingFrequency();
    input.hfcMode = hfcModeValue;
    input.fileHighpass = reader.info() ? reader.info()->highpass : 0.0f;
    input.fileLowpass = reader.info() ? reader.info()->lowpass : 0.0f;
    if (const auto& info = reader.info()) {
        input.totalChannels = info->nchan;
        input.channels.reserve(static_cast<std::size_t>(info->chs.size()));
        for (const FIFFLIB::FiffChInfo& ch : info->chs)
            input.channels.push_back({ch.kind, ch.unit});
        // Row r of the positions and normals belongs to channel hfcRows[r], so all three must keep
        // the same order. With mode 0 they stay unfilled.
        if (hfcModeValue > 0) {
            input.hfcRows = recording.hfcChannelIndices(sensors.bads());
            const auto k = static_cast<Eigen::Index>(input.hfcRows.size());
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

JobResult WorkingDataJobs::computeNow() const
{
    return computeWorkingData(makeInput());
}

void WorkingDataJobs::start(Request job)
{
    jobRunning = true;
    runningJob = job;
    jobCancel = std::make_shared<std::atomic<bool>>(false);
    const uint64_t gen = generation;
    // makeInput runs on the calling thread while the capture is initialised, so later edits of the
    // filter list do not reach this job.
    watcher.setFuture(vantrel::pool::run([input = makeInput(), gen] {
        auto result = std::make_shared<JobResult>(computeWorkingData(input));
        result->generation = gen;
        return result;
    }));
}

void WorkingDataJobs::onJobFinished()
{
    const auto future = watcher.future();
    std::shared_ptr<JobResult> result = future.resultCount() > 0 ? future.result() : nullptr;
    jobRunning = false;
    // Example: a refilter runs, an HFC request waits and the recording is dropped; the returning
    // job then covers both kinds.
    const Request covered{runningJob.filtering || orphanedJob.filtering, runningJob.hfc || orphanedJob.hfc};
    runningJob = {};
    orphanedJob = {};
    const bool waitFiltering = waitingJob && waitingJob->filtering;
    const bool waitHfc = waitingJob && waitingJob->hfc;

    if (!result || result->generation != generation) {
        // Computed for a recording that is gone: only the flags clear.
        if (covered.filtering && !waitFiltering)
            setFilteringActive(false);
        if (covered.hfc && !waitHfc)
            setHfcActive(false);
        if (waitingJob) {
            const Request next = *waitingJob;
            waitingJob.reset();
            start(next);
        } else {
            Q_EMIT droppedSettled();
        }
        return;
    }

    Q_EMIT resultReady(*result);
    // Example: refilter is called again while the first job runs. The first completion emits
    // filteringApplied but leaves filteringActive set, and the second one clears it, so the flag
    // stays on throughout.
    if (covered.filtering) {
        Q_EMIT sessionChanged();
        if (!waitFiltering)
            setFilteringActive(false);
        Q_EMIT filteringApplied();
    }
    if (covered.hfc) {
        Q_EMIT sessionChanged();
        if (!waitHfc)
            setHfcActive(false);
        Q_EMIT hfcApplied();
    }
    if (waitingJob) {
        const Request next = *waitingJob;
        waitingJob.reset();
        start(next);
        return;
    }
    Q_EMIT settled();
}

} // namespace analysis
