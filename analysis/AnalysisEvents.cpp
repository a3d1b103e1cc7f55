// Event detectors, detection runs and manual events.

#include "analysis/AnalysisBackend.h"

#include "analysis/AnalysisTasks.h"
#include "app/Logging.h"

#include <vantrel/StreamID.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

using vantrel::log::logger;

// Stimulus channels are told apart by the device library's stream types, as the
// live system's peripheral channels are.
constexpr int kDinStream = static_cast<int>(Vantrel::StreamIDBase::kDin);
constexpr int kAinStream = static_cast<int>(Vantrel::StreamIDBase::kAin);
// Needed only to keep these channels out of the trigger list: getEventChannels() offers them for
// no event type.
constexpr int kAoutStream = static_cast<int>(Vantrel::StreamIDBase::kAout);

// Turns one sample into 1.0 or 0.0 by testing the bits the mask selects. With mask 0x6, a value of
// 4 leaves one bit set: OR and XOR give 1.0, BIT, AND and NOT give 0.0. A value of 6 gives 1.0 for
// BIT, AND and OR only. With mask 0, BIT, AND and NOT hold for every value.
double digitalCondition(double v, int config, uint32_t mask)
{
    // Truncated to a 64-bit integer; values that cannot be count as 0.
    int64_t w = 0;
    const double t = std::trunc(v);
    // The limits lie just inside the 64-bit range, because converting a double outside it is
    // undefined in C++. NaN and infinity fail isfinite() and leave w at 0.
    if (std::isfinite(t) && t > -9.2e18 && t < 9.2e18)
        w = static_cast<int64_t>(t);
    // Keeps the low 32 bits. A negative value goes through its two's complement form, so -1 has
    // all 32 bits set before the mask is applied.
    const uint32_t m = static_cast<uint32_t>(static_cast<uint64_t>(w) & 0xFFFFFFFFu) & mask;
    switch (config) {
    case 0: // BIT
    case 2: // AND
        return m == mask ? 1.0 : 0.0;
    case 1: // NOT
        return m == 0 ? 1.0 : 0.0;
    case 3: // OR
        return m != 0 ? 1.0 : 0.0;
    case 4: // XOR
        // True for exactly one set bit, which is not parity: with mask 0x7, a value of 7 has three
        // bits set and gives 0.0.
        return std::popcount(m) == 1 ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

} // namespace

QStringList AnalysisBackend::getEventChannels(EventType type) const
{
    QStringList names;
    for (const auto& [name, stim] : reader.stimChannelTable()) {
        const int st = stim.streamType;
        bool match = false;
        switch (type) {
        case EventTypeWrapper::EventTypeTrigger:
            // Triggers are defined by exclusion, so a stimulus channel with any other stream type
            // counts as one.
            match = st != kDinStream && st != kAinStream && st != kAoutStream;
            break;
        case EventTypeWrapper::EventTypeDigitalInput:
            match = st == kDinStream;
            break;
        case EventTypeWrapper::EventTypeAnalogInput:
            match = st == kAinStream;
            break;
        default:
            break;
        }
        if (match)
            names.append(name);
    }
    return names;
}

void AnalysisBackend::addEventByLabel(QString label)
{
    const int idx = eventTypeNames.indexOf(label);
    if (idx >= 0 && idx <= 2)
        eventModelBaseMember.addEvent(static_cast<EventType>(idx));
}

void AnalysisBackend::clearEvents()
{
    // The manual lists are emptied before detectEvents(), which merges them into the result;
    // emptied afterwards, the old manual events would still be in the set.
    manualAdded.clear();
    manualRemoved.clear();
    eventModelBaseMember.clearEvents();
    detectEvents();
    persistSession();
}

void AnalysisBackend::eventRefresh()
{
    // Changes made during a load or restore do not start a detection each. The last flag stops
    // re-entry: detectEvents() updates the counts in the detector model, and a change signal from
    // there would otherwise start another run inside the first.
    if (restoreInProgress || fileLoadingFlag || detectionRunning)
        return;
    detectEvents();
    // A post-stimulus length above 0 serves as the sign that epoching parameters are stored, so
    // the epochs are cut again from the new events.
    if (epochParams.postStimMs > 0)
        runStoredEpoching();
    else
        persistSession();
}

void AnalysisBackend::setNumEventsDetected(uint32_t count)
{
    // Emits only on a real change of the count. The times can change while the count stays equal,
    // which is why callers emit eventTimesChanged separately.
    if (count == publishedEventCount)
        return;
    publishedEventCount = count;
    Q_EMIT numEventsDetectedChanged();
}

void AnalysisBackend::detectEvents()
{
    detectionRunning = true;
    eventSamples.clear();
    // Holding its own shared pointer keeps the matrix alive for the whole run, even if workingData
    // is replaced.
    const std::shared_ptr<const Eigen::MatrixXd> data = workingData;
    const QList<EventConfig> detectors = eventModelBaseMember.eventConfigs();
    // A row of the column-major matrix is strided in memory: every sample of it lies
    // on another cache line and nearly every one on another page. The rows the
    // detectors read are copied out together in one pass over the columns (the stim
    // channels of a sample share a line or two), spread over the pool by column
    // range; each detector then scans its contiguous copy on the pool. The copies hold
    // the same values, so the onsets are those of the matrix.
    std::vector<int> copyOf(static_cast<std::size_t>(detectors.size()), -1);
    std::vector<int> wantedRows;
    for (int i = 0; i < detectors.size(); ++i) {
        const EventConfig& d = detectors.at(i);
        const int row = reader.getIndexForChannelName(d.channelName);
        // A detector skipped here keeps -1 in copyOf and ends with a count of 0. Without a matrix
        // that applies to all of them, and only manual events can remain.
        if (row < 0 || !d.enabled || !data || row >= data->rows())
            continue;
        const auto known = std::find(wantedRows.begin(), wantedRows.end(), row);
        // The index is taken before push_back(), which may invalidate the iterator; for a new row
        // it equals the position the row is about to get. Detectors on rows 310, 312 and 310 give
        // wantedRows {310, 312} and copyOf {0, 1, 0}, so the first and third share a copy.
        copyOf[static_cast<std::size_t>(i)] = static_cast<int>(known - wantedRows.begin());
        if (known == wantedRows.end())
            wantedRows.push_back(row);
    }
    const Eigen::Index cols = data ? data->cols() : 0;
    std::vector<Eigen::MatrixXd> rowCopies(wantedRows.size());
    // Sized before the parallel part, since the workers write into these matrices at the same time
    // and must not resize them.
    for (Eigen::MatrixXd& copy : rowCopies)
        copy.resize(1, cols);
    constexpr Eigen::Index kColumnChunk = 16384;
    // Rounds the number of chunks up: 40000 columns give 3, the last covering columns 32768 to
    // 39999. Chunks do not overlap, so no two workers write the same element.
    if (!wantedRows.empty())
        analysis::parallelFor(static_cast<std::size_t>((cols + kColumnChunk - 1) / kColumnChunk), [&](std::size_t c) {
            const Eigen::Index from = static_cast<Eigen::Index>(c) * kColumnChunk;
            const Eigen::Index to = std::min(cols, from + kColumnChunk);
            for (Eigen::Index k = from; k < to; ++k)
                for (std::size_t j = 0; j < wantedRows.size(); ++j)
                    rowCopies[j](0, k) = (*data)(wantedRows[j], k);
        });

    std::vector<std::vector<int64_t>> onsets(static_cast<std::size_t>(detectors.size()));
    // Detectors may run at the same time, so each writes only its own slot in onsets. The shared
    // set and the model are left to the loop after it, on the calling thread.
    analysis::parallelFor(onsets.size(), [&](std::size_t i) {
        if (copyOf[i] < 0)
            return;
        const EventConfig& d = detectors.at(static_cast<qsizetype>(i));
        const Eigen::MatrixXd& values = rowCopies[static_cast<std::size_t>(copyOf[i])];
        switch (d.type) {
        case EventTypeWrapper::EventTypeTrigger:
            // The bounds 0.5 and 1.5 enclose the value 1. The digital case uses the same pair, as
            // its condition row holds only 0.0 and 1.0.
            onsets[i] = reader.findEventsForChannelIdx(values, 0, 0.5, 1.5, d.minTimeBetweenEventsMs);
            break;
        case EventTypeWrapper::EventTypeAnalogInput:
            onsets[i] = reader.findEventsForChannelIdx(values, 0, static_cast<double>(d.analogTriggerMin),
                                                       static_cast<double>(d.analogTriggerMax),
                                                       d.minTimeBetweenEventsMs);
            break;
        case EventTypeWrapper::EventTypeDigitalInput: {
            Eigen::MatrixXd condition(1, values.cols());
            for (Eigen::Index k = 0; k < values.cols(); ++k)
                condition(0, k) = digitalCondition(values(0, k), d.digitalTriggerConfig, d.digitalTriggerMask);
            onsets[i] = reader.findEventsForChannelIdx(condition, 0, 0.5, 1.5, d.minTimeBetweenEventsMs);
            break;
        }
        default:
            break;
        }
    });
    for (int i = 0; i < detectors.size(); ++i) {
        const EventConfig& d = detectors.at(i);
        const std::vector<int64_t>& found = onsets[static_cast<std::size_t>(i)];
        if (copyOf[static_cast<std::size_t>(i)] >= 0) {
            switch (d.type) {
            case EventTypeWrapper::EventTypeTrigger:
                logger()->info("Found {} trigger events", found.size());
                break;
            case EventTypeWrapper::EventTypeAnalogInput:
                logger()->info("Found {} analog events", found.size());
                break;
            case EventTypeWrapper::EventTypeDigitalInput:
                logger()->info("ConvertDigital 0x{:x} config {}", d.digitalTriggerMask, d.digitalTriggerConfig);
                logger()->info("Found {} digital events", found.size());
                break;
            default:
                break;
            }
        }
        // This is the detector's own count. Two detectors that both find sample 1200 count one
        // event each, but the set holds it once, so the published total can be lower than the sum.
        eventModelBaseMember.updateEventCount(i, static_cast<uint32_t>(found.size()));
        for (int64_t s : found)
            if (s >= 0 && s <= std::numeric_limits<uint32_t>::max())
                eventSamples.insert(static_cast<uint32_t>(s));
    }
    // Manual changes are applied after the detectors, so they outlast each new run. Removals come
    // last and win over a detected onset at the same sample.
    eventSamples.insert(manualAdded.begin(), manualAdded.end());
    for (uint32_t s : manualRemoved)
        eventSamples.erase(s);
    // Cleared before the signals below, so that a refresh started by one of their receivers is not
    // ignored.
    detectionRunning = false;
    setNumEventsDetected(static_cast<uint32_t>(eventSamples.size()));
    Q_EMIT eventTimesChanged();
}

void AnalysisBackend::addEventAtTime(double timeSec)
{
    const double f = static_cast<float>(samplingFrequency());
    const int64_t samples = sampleCount();
    if (!fileLoaded() || !(f > 0.0) || !std::isfinite(timeSec) || timeSec < 0.0)
        return;
    // Compared before it becomes an index: a time far past the end never wraps.
    const double exact = f * timeSec;
    // Written as a negated comparison so that NaN is rejected too.
    if (!(exact < static_cast<double>(samples)))
        return;
    const int64_t s = std::llround(exact);
    // Rounding can reach the end although the check above passed: with 1000 samples at 1000 Hz,
    // 0.9996 s gives 999.6, which rounds to 1000, one past the last index.
    if (s >= samples)
        return;
    logger()->info("addEventAtTime {} sec -> sample {}", timeSec, s);
    const auto sample = static_cast<uint32_t>(s);
    // A sample is kept in at most one of the two manual lists; removeEventAtTime() does the
    // reverse move.
    manualRemoved.erase(sample);
    manualAdded.insert(sample);
    if (eventSamples.insert(sample).second) {
        setNumEventsDetected(static_cast<uint32_t>(eventSamples.size()));
        Q_EMIT eventTimesChanged();
        if (epochParams.postStimMs > 0)
            runStoredEpoching();
        else
            persistSession();
    } else {
        // The event was already there, so the epochs stay valid. It is now also recorded as manual
        // and stays when a later detection no longer finds it, which is why the session is still
        // written.
        persistSession();
    }
}

void AnalysisBackend::removeEventAtTime(double timeSec)
{
    const double f = static_cast<float>(samplingFrequency());
    if (!fileLoaded() || !(f > 0.0) || !std::isfinite(timeSec))
        return;
    // A negative time is taken as 0 here, whereas addEventAtTime() rejects it.
    const double exact = f * std::max(timeSec, 0.0);
    if (!(exact < static_cast<double>(std::numeric_limits<uint32_t>::max())))
        return;
    const auto sample = static_cast<uint32_t>(std::llround(exact));
    // Only an event at exactly the rounded sample is removed. At 1000 Hz an event at sample 1500
    // is hit by 1.5004 s but not by 1.5006 s, which rounds to 1501.
    if (eventSamples.erase(sample) == 0)
        return;
    logger()->info("removeEventAtTime {} sec -> removed sample {}", timeSec, sample);
    manualAdded.erase(sample);
    // Remembered even for a detected event, since the next detectEvents() would otherwise find it
    // and put it back.
    manualRemoved.insert(sample);
    setNumEventsDetected(static_cast<uint32_t>(eventSamples.size()));
    Q_EMIT eventTimesChanged();
    if (epochParams.postStimMs < 1)
        persistSession();
    else
        runStoredEpoching();
}
