/*
 * Cuts a window around each event out of the working data, averages the windows that are not
 * excluded and serves both to graphs and topographic views. A run rebuilds the epochs from the
 * recording, the bad sensors and the events, then derives the average, range and sensor positions;
 * changing an exclusion repeats only that second step. Epochs, their event samples and their
 * exclusion flags are parallel lists. Exclusions are also remembered by event sample, so they
 * outlive a rebuild that changes the indices. Restoring a session only fills in parameters, and
 * epochs appear with the next run.
 */
#include "analysis/Epoching.h"

#include "analysis/AnalysisTasks.h"
#include "analysis/EventDetection.h"
#include "analysis/Recording.h"
#include "analysis/SensorModels.h"
#include "app/Logging.h"
#include "graphs/EpochGraph.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace analysis {

namespace {

using vantrel::log::logger;

// Milliseconds to samples: the single-precision product, rounded half away from zero.
int64_t msToSamples(int ms, float sampFreq)
{
    // Example: 5 ms at 300 Hz is 1.5 samples and gives 2; -5 ms gives -2.
    const float product = static_cast<float>(ms) * sampFreq;
    return static_cast<int64_t>(std::round(static_cast<double>(product) / 1000.0));
}

} // namespace

Epoching::Epoching(const Recording& recording, const SensorModels& sensors, const EventDetection& events,
                   QObject* parent)
    : QObject(parent)
    , recording(recording)
    , sensors(sensors)
    , events(events)
{
}

int Epoching::enabledCount() const
{
    return static_cast<int>(std::count(epochExcluded.begin(), epochExcluded.end(), false));
}

bool Epoching::rerun()
{
    return run(epochParams.preStimMs, epochParams.postStimMs, epochParams.baselineCorrection,
               epochParams.baselineMin, epochParams.baselineMax);
}

// Returns false only for an unusable window. Events that do not fit, or too little memory, still
// count as a run and can leave zero epochs with true returned.
bool Epoching::run(int preStimMs, int postStimMs, bool baselineCorrection, int baselineStart,
                                      int baselineEnd)
{
    const bool hadEpochs = !epochList.empty();
    // The old epoch matrices are kept until the new ones are copied: a re-epoching of the
    // same shape (a detector edit) then writes into memory that is already mapped.
    epochExcluded.clear();
    epochEventSamples.clear();

    // The window must start before the event and end after it. This test precedes the assignment
    // to epochParams, so a rejected window leaves the last accepted one in place.
    if (postStimMs <= 0 || preStimMs >= 0) {
        epochList.clear();
        logger()->info("performEpoching: invalid preStim {} postStim {}", preStimMs, postStimMs);
        // Signals go out only if there were epochs to lose; with the list already empty,
        // recomputeAverage() just resets the derived values.
        if (hadEpochs) {
            recomputeAverage();
            Q_EMIT countChanged();
            Q_EMIT enabledCountChanged();
        }
        return false;
    }

    const float f = static_cast<float>(recording.samplingFrequency());
    // pre is negative: -200 ms to 500 ms at 1000 Hz gives pre = -200, post = 500 and a length of
    // 700, with the event at column 200.
    const int64_t pre = msToSamples(preStimMs, f);
    const int64_t post = msToSamples(postStimMs, f);
    const int64_t length = post - pre;
    logger()->info("performEpoching sFreq: {} preStim: {} preStimSamples: {} postStim: {} postStimSamples: {} "
                   "uniqueEvents {}",
                   f, preStimMs, pre, postStimMs, post, events.samples().size());

    // The order of these rows becomes the row order of each epoch. recomputeAverage() asks for the
    // list again and matches it by position.
    const std::vector<int> rows = recording.hfcChannelIndices(sensors.bads());
    const auto channelCount = static_cast<Eigen::Index>(rows.size());

    bool applyBaseline = false;
    int64_t bs = 0;
    int64_t be = 0;
    // A baseline has to lie before the event and inside the window; any other request leaves the
    // epochs uncorrected.
    if (baselineCorrection && baselineEnd < 0 && baselineStart < baselineEnd && preStimMs <= baselineStart) {
        logger()->info("performEpoching baselineCorrection min: {} max: {}", baselineStart, baselineEnd);
        const int64_t nStart = msToSamples(baselineStart, f);
        const int64_t nEnd = msToSamples(baselineEnd, f);
        // Moves from event-relative samples to epoch columns: -100 to -10 ms with pre = -200 at
        // 1000 Hz becomes columns 100 to 190, both included.
        bs = nStart - pre;
        be = nEnd - pre;
        logger()->info("performEpoching baselineStartIdx {} baselineEndIdx {}", bs, be);
        // Checked again in samples, because rounding decides the final columns.
        applyBaseline = nStart <= nEnd && nEnd < post && bs >= 0;
        if (applyBaseline)
            logger()->info("performEpoching applying baseline");
    }

    // Stores the settings as requested, even if the baseline turns out not to apply.
    epochParams = {preStimMs, postStimMs, baselineCorrection, baselineStart, baselineEnd};
    Q_EMIT paramsChanged();

    const std::shared_ptr<const Eigen::MatrixXd> data = recording.working();
    const int64_t total = recording.sampleCount();
    std::vector<uint32_t> accepted;
    for (uint32_t s : events.samples()) {
        // Widened to a signed type before adding, so a window that begins before the recording
        // gives a negative start and not a huge one.
        const int64_t start = static_cast<int64_t>(s) + pre;
        const int64_t end = static_cast<int64_t>(s) + post - 1;
        // Only complete windows are kept: an event at sample 150 with pre = -200 would start at
        // -50 and is skipped.
        if (start < 0 || end >= total) {
            logger()->info("Skipping event startIdx {} endIdx {} total {}", start, end, total);
            continue;
        }
        accepted.push_back(s);
    }
    // Each epoch is an independent copy; an allocation that does not fit would end
    // the process rather than fail. The old epochs still held count as free: they are
    // overwritten in place or released before the new ones are made.
    const double need = static_cast<double>(accepted.size()) * static_cast<double>(channelCount)
        * static_cast<double>(std::max<int64_t>(length, 0)) * sizeof(double);
    double held = 0.0;
    for (const Eigen::MatrixXd& epoch : epochList)
        held += static_cast<double>(epoch.size()) * sizeof(double);
    // Half of the memory stays free for the average and everything else. Example: 100 epochs of
    // 300 channels x 700 samples need 168000000 bytes, so available and held must together reach
    // 336000000.
    const double limit = (static_cast<double>(availableMemoryBytes()) + held) / 2.0;
    if (need > limit) {
        logger()->info("performEpoching: {} epochs of {} channels x {} samples need {} MiB, limit {} MiB; no epochs "
                       "made",
                       accepted.size(), channelCount, length, static_cast<uint64_t>(std::ceil(need / kMiB)),
                       static_cast<uint64_t>(limit / kMiB));
        // Clearing both makes the rest of the run produce an empty but consistent state, signals
        // included.
        accepted.clear();
        epochList.clear();
    }

    // The copies are independent and bound by memory speed: they are spread over the pool.
    const Eigen::Index cols = std::max<int64_t>(length, 0);
    // Surviving matrices keep their storage for the copies below; this also fixes the size before
    // threads write to the elements.
    epochList.resize(accepted.size());
    // Each call writes only epochList[i], so the copies need no lock.
    parallelFor(accepted.size(), [&](std::size_t i) {
        const int64_t start = static_cast<int64_t>(accepted[i]) + pre;
        Eigen::MatrixXd& epoch = epochList[i];
        // Column by column: the epoch channels of one sample lie together in the data.
        if (data && cols > 0)
            epoch = (*data)(rows, Eigen::seqN(start, cols));
        else
            epoch = Eigen::MatrixXd::Zero(channelCount, cols);
        // Subtracts from every channel its own mean over the baseline. Both ends are included,
        // hence the + 1.
        if (applyBaseline && be < cols)
            epoch.colwise() -= epoch.middleCols(bs, be - bs + 1).rowwise().mean();
    });
    epochEventSamples.assign(accepted.begin(), accepted.end());

    epochExcluded.assign(epochList.size(), false);
    // Looked up by event sample, so an epoch stays excluded when a detector edit shifts its index.
    for (std::size_t i = 0; i < epochEventSamples.size(); ++i)
        if (excludedEpochSamples.count(epochEventSamples[i]))
            epochExcluded[i] = true;

    logger()->info("performEpoching: produced {} epochs ({} channels x {} samples)", epochList.size(), channelCount,
                   length);
    // Runs before the signals, so listeners already read the new average.
    recomputeAverage();
    Q_EMIT countChanged();
    Q_EMIT enabledCountChanged();
    return true;
}

// Resets all derived values first, so each early return leaves them empty together.
// topoReadyChanged goes out on every path.
void Epoching::recomputeAverage()
{
    epochAverage.resize(0, 0);
    range = 0.0;
    positions.clear();
    topoRows.clear();
    if (epochList.empty()) {
        Q_EMIT topoReadyChanged();
        return;
    }
    const Eigen::Index rows = epochList.front().rows();
    const Eigen::Index cols = epochList.front().cols();
    std::vector<std::size_t> kept;
    // Epochs of another shape than the first are left out, since they could not be summed with it.
    for (std::size_t i = 0; i < epochList.size(); ++i)
        if (!epochExcluded[i] && epochList[i].rows() == rows && epochList[i].cols() == cols)
            kept.push_back(i);
    const int count = static_cast<int>(kept.size());
    // Summed in column slices on the pool; each slice adds the epochs in list order.
    Eigen::MatrixXd sum = Eigen::MatrixXd::Zero(rows, cols);
    constexpr Eigen::Index kSlice = 32;
    // Rounds up: 700 columns make 22 slices, the last of 28.
    const auto slices = static_cast<std::size_t>((cols + kSlice - 1) / kSlice);
    // Slices cover separate columns and need no lock. The fixed epoch order within each makes the
    // sum the same for any number of threads.
    parallelFor(slices, [&](std::size_t slice) {
        const Eigen::Index from = static_cast<Eigen::Index>(slice) * kSlice;
        const Eigen::Index n = std::min(kSlice, cols - from);
        for (std::size_t i : kept)
            sum.middleCols(from, n) += epochList[i].middleCols(from, n);
    });
    // With every epoch excluded the average stays empty and the division below is avoided.
    if (count == 0) {
        Q_EMIT topoReadyChanged();
        return;
    }
    epochAverage = sum / static_cast<double>(count);
    // The size test is needed because maxCoeff() requires at least one element. The tiny floor
    // keeps the range above zero for an all-zero average.
    range = std::max(epochAverage.size() > 0 ? epochAverage.cwiseAbs().maxCoeff() : 0.0, 1e-30);

    const std::vector<int> channelRows = recording.hfcChannelIndices(sensors.bads());
    for (Eigen::Index j = 0; j < epochAverage.rows() && j < static_cast<Eigen::Index>(channelRows.size()); ++j) {
        const auto it = recording.reader().dataChannels().find(channelRows[j]);
        if (it == recording.reader().dataChannels().end())
            continue;
        const QPointF p = sensors.layout().getOffsetForLocation(QString::fromStdString(it->second.location));
        // Only channels with a non-negative place in the layout appear. Both lists grow together,
        // so value i of topoValuesAt() belongs to position i.
        if (p.x() >= 0 && p.y() >= 0) {
            positions.append(p);
            topoRows.append(static_cast<int>(j));
        }
    }
    logger()->info("recomputeEpochAverage: {} contributing epochs, {} topo positions, range {:.3e}", count,
                   positions.size(), range);
    Q_EMIT topoReadyChanged();
}

bool Epoching::isExcluded(int eventIdx) const
{
    return eventIdx >= 0 && eventIdx < static_cast<int>(epochExcluded.size()) && epochExcluded[eventIdx];
}

// Returns true only when the flag changed; a bad index or an unchanged flag has no effect and
// sends no signal.
bool Epoching::setExcluded(int eventIdx, bool excluded)
{
    if (eventIdx < 0 || eventIdx >= static_cast<int>(epochExcluded.size()) || epochExcluded[eventIdx] == excluded)
        return false;
    epochExcluded[eventIdx] = excluded;
    // The set remembers the choice for later runs, while the flag serves the present list.
    if (excluded)
        excludedEpochSamples.insert(epochEventSamples[eventIdx]);
    else
        excludedEpochSamples.erase(epochEventSamples[eventIdx]);
    recomputeAverage();
    Q_EMIT exclusionChanged(eventIdx, excluded);
    Q_EMIT enabledCountChanged();
    return true;
}

void Epoching::loadIntoGraph(EpochGraph* graph, int eventIdx) const
{
    if (!graph) {
        logger()->info("loadEpochIntoGraph: null graph");
        return;
    }
    // An index left over from a longer list clears the graph, so no outdated epoch stays on
    // display.
    if (eventIdx < 0 || eventIdx >= static_cast<int>(epochList.size())) {
        logger()->info("loadEpochIntoGraph: eventIdx {} out of range (have {} epochs)", eventIdx, epochList.size());
        graph->clear();
        return;
    }
    logger()->info("loadEpochIntoGraph eventIdx {}", eventIdx);
    graph->setEpochData(epochList[eventIdx], static_cast<float>(recording.samplingFrequency()),
                        static_cast<float>(epochParams.preStimMs), static_cast<float>(epochParams.postStimMs));
}

void Epoching::loadAverageIntoGraph(EpochGraph* graph) const
{
    if (!graph) {
        logger()->info("loadEpochAverageIntoGraph: null graph");
        return;
    }
    // No columns means that no epoch contributes.
    if (epochAverage.cols() == 0) {
        graph->clear();
        return;
    }
    graph->setEpochData(epochAverage, static_cast<float>(recording.samplingFrequency()),
                        static_cast<float>(epochParams.preStimMs), static_cast<float>(epochParams.postStimMs));
}

QList<double> Epoching::topoValuesAt(int sampleIdx) const
{
    QList<double> values;
    if (sampleIdx < 0 || sampleIdx >= epochAverage.cols())
        return values;
    values.reserve(topoRows.size());
    for (int row : topoRows)
        values.append(epochAverage(row, sampleIdx));
    return values;
}

// Ignores changes within rounding error, so a view that writes back the value it was given starts
// no signal loop.
void Epoching::setMarker(double sec)
{
    const double stored = markerSec;
    bool equal = false;
    // A relative tolerance shrinks to nothing at zero, so zero is compared exactly. Otherwise,
    // with 0.5 stored, a change of up to 5e-13 is ignored. NaN never counts as equal.
    if (stored == 0.0)
        equal = sec == 0.0;
    else if (std::isfinite(stored) && std::isfinite(sec))
        equal = std::abs(sec - stored) <= 1e-12 * std::min(std::abs(sec), std::abs(stored));
    if (equal)
        return;
    markerSec = sec;
    Q_EMIT markerChanged();
}

// Zeroing the window makes rerun() refuse until new values are set; the baseline settings stay.
// Only a marker change is signalled here, so the caller has to announce the rest.
void Epoching::clear()
{
    epochList.clear();
    epochEventSamples.clear();
    epochExcluded.clear();
    excludedEpochSamples.clear();
    epochParams.preStimMs = 0;
    epochParams.postStimMs = 0;
    epochAverage.resize(0, 0);
    range = 0.0;
    positions.clear();
    topoRows.clear();
    if (markerSec != 0.0) {
        markerSec = 0.0;
        Q_EMIT markerChanged();
    }
}

// Fields absent from the session keep their present values. Nothing is computed or signalled, so a
// run has to follow.
void Epoching::restore(const SessionRestore& r, const std::string& sidecarText)
{
    if (r.preStimMs)
        epochParams.preStimMs = *r.preStimMs;
    if (r.postStimMs)
        epochParams.postStimMs = *r.postStimMs;
    if (r.baselineMin)
        epochParams.baselineMin = *r.baselineMin;
    if (r.baselineMax)
        epochParams.baselineMax = *r.baselineMax;
    if (r.baselineCorrection)
        epochParams.baselineCorrection = *r.baselineCorrection;
    // Separate from the set itself, so a session that stored no exclusions still replaces the
    // present ones.
    if (r.hasExcludedEpochs) {
        excludedEpochSamples = r.excludedEpochs;
        if (r.droppedExcludedEpochs > 0)
            logger()->warn("loadSession: dropped {} out-of-range excluded-epoch index(es) from {}",
                           r.droppedExcludedEpochs, sidecarText);
    }
}

} // namespace analysis
