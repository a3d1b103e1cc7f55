// Event detectors, detection runs and manual events.

#include "analysis/AnalysisBackend.h"

#include "app/Logging.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

auto logger() { return vantrel::log::get("GUIBackend"); }

constexpr int kDinStream = 133;
constexpr int kAinStream = 134;
constexpr int kAoutStream = 137;

double digitalCondition(double v, int config, uint32_t mask)
{
    // Truncated to a 64-bit integer; values that cannot be count as 0.
    int64_t w = 0;
    const double t = std::trunc(v);
    if (std::isfinite(t) && t > -9.2e18 && t < 9.2e18)
        w = static_cast<int64_t>(t);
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
    manualAdded.clear();
    manualRemoved.clear();
    eventModelBaseMember.clearEvents();
    detectEvents();
    persistSession();
}

void AnalysisBackend::eventRefresh()
{
    if (restoreInProgress || fileLoadingFlag || detectionRunning)
        return;
    detectEvents();
    if (epochParams.postStimMs > 0)
        runStoredEpoching();
    else
        persistSession();
}

void AnalysisBackend::setNumEventsDetected(uint32_t count)
{
    if (count == publishedEventCount)
        return;
    publishedEventCount = count;
    emit numEventsDetectedChanged();
}

void AnalysisBackend::detectEvents()
{
    detectionRunning = true;
    eventSamples.clear();
    const std::shared_ptr<const Eigen::MatrixXd> data = workingData;
    const QList<EventConfig> detectors = eventModelBaseMember.eventConfigs();
    for (int i = 0; i < detectors.size(); ++i) {
        const EventConfig& d = detectors.at(i);
        const int row = reader.getIndexForChannelName(d.channelName);
        std::vector<int64_t> found;
        if (row >= 0 && d.enabled && data && row < data->rows()) {
            switch (d.type) {
            case EventTypeWrapper::EventTypeTrigger:
                found = reader.findEventsForChannelIdx(*data, row, 0.5, 1.5, d.minTimeBetweenEventsMs);
                logger()->info("Found {} trigger events", found.size());
                break;
            case EventTypeWrapper::EventTypeAnalogInput:
                found = reader.findEventsForChannelIdx(*data, row, static_cast<double>(d.analogTriggerMin),
                                                       static_cast<double>(d.analogTriggerMax),
                                                       d.minTimeBetweenEventsMs);
                logger()->info("Found {} analog events", found.size());
                break;
            case EventTypeWrapper::EventTypeDigitalInput: {
                logger()->info("ConvertDigital 0x{:x} config {}", d.digitalTriggerMask, d.digitalTriggerConfig);
                Eigen::MatrixXd condition(1, data->cols());
                for (Eigen::Index k = 0; k < data->cols(); ++k)
                    condition(0, k) = digitalCondition((*data)(row, k), d.digitalTriggerConfig, d.digitalTriggerMask);
                found = reader.findEventsForChannelIdx(condition, 0, 0.5, 1.5, d.minTimeBetweenEventsMs);
                logger()->info("Found {} digital events", found.size());
                break;
            }
            default:
                break;
            }
        }
        eventModelBaseMember.updateEventCount(i, static_cast<uint32_t>(found.size()));
        for (int64_t s : found)
            if (s >= 0 && s <= std::numeric_limits<uint32_t>::max())
                eventSamples.insert(static_cast<uint32_t>(s));
    }
    eventSamples.insert(manualAdded.begin(), manualAdded.end());
    for (uint32_t s : manualRemoved)
        eventSamples.erase(s);
    detectionRunning = false;
    setNumEventsDetected(static_cast<uint32_t>(eventSamples.size()));
    emit eventTimesChanged();
}

void AnalysisBackend::addEventAtTime(double timeSec)
{
    const double f = static_cast<float>(samplingFrequency());
    const int64_t samples = sampleCount();
    if (!fileLoaded() || !(f > 0.0) || !std::isfinite(timeSec) || timeSec < 0.0)
        return;
    // Compared before it becomes an index: a time far past the end never wraps.
    const double exact = f * timeSec;
    if (!(exact < static_cast<double>(samples)))
        return;
    const int64_t s = std::llround(exact);
    if (s >= samples)
        return;
    logger()->info("addEventAtTime {} sec -> sample {}", timeSec, s);
    const auto sample = static_cast<uint32_t>(s);
    manualRemoved.erase(sample);
    manualAdded.insert(sample);
    if (eventSamples.insert(sample).second) {
        setNumEventsDetected(static_cast<uint32_t>(eventSamples.size()));
        emit eventTimesChanged();
        if (epochParams.postStimMs > 0)
            runStoredEpoching();
        else
            persistSession();
    } else {
        persistSession();
    }
}

void AnalysisBackend::removeEventAtTime(double timeSec)
{
    const double f = static_cast<float>(samplingFrequency());
    if (!fileLoaded() || !(f > 0.0) || !std::isfinite(timeSec))
        return;
    const double exact = f * std::max(timeSec, 0.0);
    if (!(exact < static_cast<double>(std::numeric_limits<uint32_t>::max())))
        return;
    const auto sample = static_cast<uint32_t>(std::llround(exact));
    if (eventSamples.erase(sample) == 0)
        return;
    logger()->info("removeEventAtTime {} sec -> removed sample {}", timeSec, sample);
    manualAdded.erase(sample);
    manualRemoved.insert(sample);
    setNumEventsDetected(static_cast<uint32_t>(eventSamples.size()));
    emit eventTimesChanged();
    if (epochParams.postStimMs < 1)
        persistSession();
    else
        runStoredEpoching();
}
