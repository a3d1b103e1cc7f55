/*
 * Finds event onsets in the working data and keeps them as one ordered set of sample indices, with
 * the operator's edits laid over it. A detection run copies the needed rows, scans them in
 * parallel, then merges the results on the calling thread and applies manual additions and
 * removals. Single edits change both the set and the manual record, so they survive the next run.
 * Queries turn the samples into seconds for the views. After restore() the set is still the old
 * one until detect() runs, and after clear() the published count is stale until announce().
 */
#include "analysis/EventDetection.h"

#include "analysis/AnalysisTasks.h"
#include "analysis/Recording.h"
#include "analysis/SessionSidecar.h"
#include "app/Logging.h"

#include <vantrel/StreamID.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace analysis {

namespace {

using vantrel::log::logger;

// Stimulus channels are told apart by the device library's stream types, as the
// live system's peripheral channels are.
constexpr int kDinStream = static_cast<int>(Vantrel::StreamIDBase::kDin);
constexpr int kAinStream = static_cast<int>(Vantrel::StreamIDBase::kAin);
constexpr int kAoutStream = static_cast<int>(Vantrel::StreamIDBase::kAout);

// Reduces a sample to 1.0 where the masked bits meet the condition and 0.0 elsewhere, so digital
// inputs can go through the same threshold search as triggers. With mask 0x4, a value of 5 leaves
// m = 4 and satisfies AND.
double digitalCondition(double v, int config, uint32_t mask)
{
    // Truncated to a 64-bit integer; values that cannot be count as 0.
    int64_t w = 0;
    const double t = std::trunc(v);
    // Casting a double outside the int64_t range is undefined. The limits lie just inside 2^63,
    // about 9.223e18, and NaN and infinities fail isfinite().
    if (std::isfinite(t) && t > -9.2e18 && t < 9.2e18)
        w = static_cast<int64_t>(t);
    // Going through uint64_t keeps the two's complement bits of negative values: -1 gives
    // 0xFFFFFFFF before masking.
    const uint32_t m = static_cast<uint32_t>(static_cast<uint64_t>(w) & 0xFFFFFFFFu) & mask;
    switch (config) {
    case 0: // BIT
    case 2: // AND
        // Every mask bit must be set. A mask of 0 is met by every sample.
        return m == mask ? 1.0 : 0.0;
    case 1: // NOT
        return m == 0 ? 1.0 : 0.0;
    case 3: // OR
        return m != 0 ? 1.0 : 0.0;
    case 4: // XOR
        // True for exactly one set bit, not for an odd number: with mask 0x7 the value 1 passes,
        // while 3 and 7 do not.
        return std::popcount(m) == 1 ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

} // namespace

EventDetection::EventDetection(const Recording& recording, QObject* parent)
    : QObject(parent)
    , recording(recording)
{
}

// A trigger channel is whatever is not one of the three peripheral streams, so analog outputs
// match no type at all.
QStringList EventDetection::channelsFor(EventType type) const
{
    QStringList names;
    for (const auto& [name, stim] : recording.reader().stimChannelTable()) {
        const int st = stim.streamType;
        bool match = false;
        switch (type) {
        case EventTypeWrapper::EventTypeTrigger:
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

QStringList EventDetection::availableTypes() const
{
    QStringList types;
    // The list position is used as the EventType value, so eventTypeNames has to keep the order of
    // the enum.
    for (int t = 0; t < eventTypeNames.size(); ++t)
        if (!channelsFor(static_cast<EventType>(t)).isEmpty())
            types.append(eventTypeNames.at(t));
    return types;
}

void EventDetection::clearAll()
{
    // The manual sets are emptied before detect(), which would otherwise merge them in again.
    manualAdded.clear();
    manualRemoved.clear();
    model.clearEvents();
    detect();
}

// The published count is left alone here, so count() gives the old number until announce() is
// called.
void EventDetection::clear()
{
    model.clearEvents();
    eventSamples.clear();
    manualAdded.clear();
    manualRemoved.clear();
}

void EventDetection::announce()
{
    publishCount(static_cast<uint32_t>(eventSamples.size()));
    // Sent even when the count is unchanged, since the same number of events can lie at other
    // times.
    Q_EMIT timesChanged();
}

// Replaces the detectors and manual edits but does not touch the event set; detect() has to follow
// for them to take effect.
void EventDetection::restore(const SessionRestore& r, const std::string& sidecarText)
{
    model.clearEvents();
    if (r.detectors)
        for (const EventConfig& e : *r.detectors)
            model.appendEventConfig(e);
    for (const std::string& error : r.detectorErrors)
        logger()->warn("loadSession: skipping malformed event detector in {}: {}", sidecarText, error);
    manualAdded = r.manualAdded;
    manualRemoved = r.manualRemoved;
    if (r.droppedEventIndices > 0)
        logger()->warn("loadSession: dropped {} out-of-range event index(es) from {}", r.droppedEventIndices,
                       sidecarText);
}

void EventDetection::publishCount(uint32_t count)
{
    if (count == publishedCount)
        return;
    publishedCount = count;
    Q_EMIT countChanged();
}

void EventDetection::detect()
{
    // Raised before the model's count updates below, so that their receivers can tell them from
    // the operator's edits through detecting().
    detectionRunning = true;
    eventSamples.clear();
    // Holding the shared pointer keeps the matrix alive until the scans are done.
    const std::shared_ptr<const Eigen::MatrixXd> data = recording.working();
    // A copy of the list: the updateEventCount() calls below change the model, not what these
    // loops read.
    const QList<EventConfig> detectors = model.eventConfigs();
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
        const int row = recording.reader().getIndexForChannelName(d.channelName);
        // Skipped detectors keep -1 in copyOf; they are not scanned and end with a count of 0.
        if (row < 0 || !d.enabled || !data || row >= data->rows())
            continue;
        const auto known = std::find(wantedRows.begin(), wantedRows.end(), row);
        // Detectors on the same channel share one copy. For a new row the search ends at end(),
        // whose offset is the slot push_back() fills next; it has to be computed first, as
        // push_back() may invalidate the iterator.
        copyOf[static_cast<std::size_t>(i)] = static_cast<int>(known - wantedRows.begin());
        if (known == wantedRows.end())
            wantedRows.push_back(row);
    }
    const Eigen::Index cols = data ? data->cols() : 0;
    std::vector<Eigen::MatrixXd> rowCopies(wantedRows.size());
    for (Eigen::MatrixXd& copy : rowCopies)
        copy.resize(1, cols);
    constexpr Eigen::Index kColumnChunk = 16384;
    // The chunk count is rounded up: 40000 columns give 3 chunks, the last covering 32768 to
    // 39999.
    if (!wantedRows.empty())
        parallelFor(static_cast<std::size_t>((cols + kColumnChunk - 1) / kColumnChunk), [&](std::size_t c) {
            const Eigen::Index from = static_cast<Eigen::Index>(c) * kColumnChunk;
            const Eigen::Index to = std::min(cols, from + kColumnChunk);
            // Chunks cover disjoint columns and the copies already have their full size, so the
            // tasks write without a lock.
            for (Eigen::Index k = from; k < to; ++k)
                for (std::size_t j = 0; j < wantedRows.size(); ++j)
                    rowCopies[j](0, k) = (*data)(wantedRows[j], k);
        });

    std::vector<std::vector<int64_t>> onsets(static_cast<std::size_t>(detectors.size()));
    // Each task writes only its own onsets element; logging and model updates wait for the loop
    // after it.
    parallelFor(onsets.size(), [&](std::size_t i) {
        if (copyOf[i] < 0)
            return;
        const EventConfig& d = detectors.at(static_cast<qsizetype>(i));
        const Eigen::MatrixXd& values = rowCopies[static_cast<std::size_t>(copyOf[i])];
        switch (d.type) {
        case EventTypeWrapper::EventTypeTrigger:
            onsets[i] = recording.reader().findEventsForChannelIdx(values, 0, 0.5, 1.5, d.minTimeBetweenEventsMs);
            break;
        case EventTypeWrapper::EventTypeAnalogInput:
            onsets[i] = recording.reader().findEventsForChannelIdx(values, 0, static_cast<double>(d.analogTriggerMin),
                                                       static_cast<double>(d.analogTriggerMax),
                                                       d.minTimeBetweenEventsMs);
            break;
        case EventTypeWrapper::EventTypeDigitalInput: {
            Eigen::MatrixXd condition(1, values.cols());
            for (Eigen::Index k = 0; k < values.cols(); ++k)
                condition(0, k) = digitalCondition(values(0, k), d.digitalTriggerConfig, d.digitalTriggerMask);
            // The condition holds only 0.0 and 1.0, so limits of 0.5 and 1.5 bracket the samples
            // where it is met.
            onsets[i] = recording.reader().findEventsForChannelIdx(condition, 0, 0.5, 1.5, d.minTimeBetweenEventsMs);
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
        // Counts are per detector, before merging: two detectors that both find sample 500 count
        // it once each, while the set holds it once.
        model.updateEventCount(i, static_cast<uint32_t>(found.size()));
        for (int64_t s : found)
            if (s >= 0 && s <= std::numeric_limits<uint32_t>::max())
                eventSamples.insert(static_cast<uint32_t>(s));
    }
    // Removals come after additions, so a sample present in both restored lists ends up removed.
    eventSamples.insert(manualAdded.begin(), manualAdded.end());
    for (uint32_t s : manualRemoved)
        eventSamples.erase(s);
    // Lowered before the signals, so that their receivers see a finished run.
    detectionRunning = false;
    publishCount(static_cast<uint32_t>(eventSamples.size()));
    Q_EMIT timesChanged();
}

// Rounds the time to the nearest sample. The result tells the caller whether the event set changed
// or only the manual record.
EventDetection::Change EventDetection::addAt(double timeSec)
{
    // Narrowed to single precision, the type in which times() holds its rate.
    const double f = static_cast<float>(recording.samplingFrequency());
    const int64_t samples = recording.sampleCount();
    if (!recording.loaded() || !(f > 0.0) || !std::isfinite(timeSec) || timeSec < 0.0)
        return Change::None;
    // Compared before it becomes an index: a time far past the end never wraps.
    const double exact = f * timeSec;
    if (!(exact < static_cast<double>(samples)))
        return Change::None;
    const int64_t s = std::llround(exact);
    // Rounding can still reach the end: with 1000 samples, 999.7 passes the test above and becomes
    // 1000.
    if (s >= samples)
        return Change::None;
    logger()->info("addEventAtTime {} sec -> sample {}", timeSec, s);
    const auto sample = static_cast<uint32_t>(s);
    // A sample stays in at most one of the manual sets; left in manualRemoved, it would be erased
    // again by the next detect().
    manualRemoved.erase(sample);
    manualAdded.insert(sample);
    // Already an event, yet now recorded as manual, so it stays when a later run no longer detects
    // it.
    if (!eventSamples.insert(sample).second)
        return Change::Manual;
    publishCount(static_cast<uint32_t>(eventSamples.size()));
    Q_EMIT timesChanged();
    return Change::Events;
}

// Matches only the sample the time rounds to, without looking at neighbours: at 1000 Hz, 1.2504 s
// removes sample 1250 or nothing. Negative times count as 0.
bool EventDetection::removeAt(double timeSec)
{
    const double f = static_cast<float>(recording.samplingFrequency());
    if (!recording.loaded() || !(f > 0.0) || !std::isfinite(timeSec))
        return false;
    const double exact = f * std::max(timeSec, 0.0);
    // Checked before the cast, so that a far time cannot wrap onto a low sample; the negated test
    // also catches NaN.
    if (!(exact < static_cast<double>(std::numeric_limits<uint32_t>::max())))
        return false;
    const auto sample = static_cast<uint32_t>(std::llround(exact));
    if (eventSamples.erase(sample) == 0)
        return false;
    logger()->info("removeEventAtTime {} sec -> removed sample {}", timeSec, sample);
    manualAdded.erase(sample);
    // Remembered so that the next detect() drops the sample even if a detector finds it again.
    manualRemoved.insert(sample);
    publishCount(static_cast<uint32_t>(eventSamples.size()));
    Q_EMIT timesChanged();
    return true;
}

QList<double> EventDetection::times() const
{
    QList<double> times;
    const float f = recording.reader().info() ? recording.reader().info()->sfreq : 0.0f;
    if (!recording.reader().isLoaded() || !(f > 0.0f))
        return times;
    const double step = 1.0 / static_cast<double>(f);
    times.reserve(static_cast<qsizetype>(eventSamples.size()));
    for (uint32_t s : eventSamples)
        times.append(s * step);
    return times;
}

QList<double> EventDetection::timesBetween(double start, double end) const
{
    QList<double> shown;
    // Written as a negated test so that a NaN bound also gives an empty list. Both ends of the
    // range are inclusive.
    if (!(end - start > 0))
        return shown;
    for (double t : times())
        if (t >= start && t <= end)
            shown.append(t);
    return shown;
}

// Returns at most one time per display column, the first event in it, by jumping from column to
// column in the ordered set; the work follows the columns more than the events. For 0 to 10 s over
// 1000 columns at 1000 Hz, samples 3 and 7 share column 0 and only 3 is returned.
QList<double> EventDetection::markerTimes(double start, double end, int columns) const
{
    QList<double> shown;
    const double f = recording.reader().info() ? static_cast<double>(recording.reader().info()->sfreq) : 0.0;
    if (!recording.reader().isLoaded() || !(f > 0.0) || !(end - start > 0) || columns < 1 || !std::isfinite(start)
        || !std::isfinite(end))
        return shown;
    const double step = 1.0 / f;
    const double perColumn = (end - start) / columns;
    const auto columnOf = [&](uint32_t sample) { return std::floor((sample * step - start) / perColumn); };
    // The first stored sample from about time t on, a sample early so that the
    // tests below, not the rounding of t, decide the boundaries.
    const auto from = [&](double t) {
        const double sample = std::floor(std::max(t, 0.0) * f) - 1.0;
        if (!(sample < static_cast<double>(std::numeric_limits<uint32_t>::max())))
            return eventSamples.end();
        return eventSamples.lower_bound(static_cast<uint32_t>(std::max(sample, 0.0)));
    };
    auto it = from(start);
    while (it != eventSamples.end() && *it * step < start)
        ++it;
    // An event exactly at the end falls in column number `columns`, one past the last; the size
    // limit keeps the list within the column count.
    while (it != eventSamples.end() && *it * step <= end && shown.size() < columns) {
        const uint32_t sample = *it;
        const double column = columnOf(sample);
        shown.append(sample * step);
        it = from(start + (column + 1.0) * perColumn);
        // The early start of from() can land on the current sample or its column again. Passing
        // over these guarantees progress and one marker per column.
        while (it != eventSamples.end() && (*it <= sample || columnOf(*it) <= column))
            ++it;
    }
    return shown;
}

} // namespace analysis
