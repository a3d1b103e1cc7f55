/*
 * Turns raw bytes into a sample count and sidecar text, parses them and tests what comes out.
 * splitInput feeds check, which first looks at the restored values themselves, then builds a
 * session state from them with stateOf, writes it as text, parses that text and compares the
 * second result with the state. The comparison is against the state and not the first restore,
 * because stateOf leaves out values that a load would not take over.
 */
#pragma once

// The properties the session sidecar's parse-and-check step keeps for any input,
// shared by the fuzz target and the unit test that replays its corpus.
//
// An input is "<sample count>\n<sidecar bytes>": the first line, read as a decimal
// 64-bit integer (anything else counts as 0), is the recording's sample count.

#include "analysis/SessionSidecar.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace sidecarcheck {

struct Input {
    int64_t sampleCount = 0;
    QByteArray bytes;
};

inline Input splitInput(const uint8_t* data, size_t size)
{
    Input in;
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    const char* newline = begin;
    while (newline != end && *newline != '\n')
        ++newline;
    // With no line break the whole input is sidecar text and the count stays 0, under which
    // indicesBelow lets only empty sets through.
    if (newline == end) {
        in.bytes = QByteArray(begin, static_cast<qsizetype>(size));
        return in;
    }
    int64_t count = 0;
    const auto parsed = std::from_chars(begin, newline, count);
    // from_chars stops at the first character it cannot use, so the end is checked too: a first
    // line of 12 gives 12, while 12x gives 0.
    if (parsed.ec == std::errc() && parsed.ptr == newline)
        in.sampleCount = count;
    in.bytes = QByteArray(newline + 1, static_cast<qsizetype>(end - newline - 1));
    return in;
}

inline bool indicesBelow(const std::set<uint32_t>& values, int64_t sampleCount)
{
    // The set is sorted, so its last value speaks for the rest: with 100 samples a largest index
    // of 99 passes and 100 fails.
    return values.empty() || (sampleCount > 0 && static_cast<int64_t>(*values.rbegin()) < sampleCount);
}

// What a load would write back after restoring `r`.
inline SessionState stateOf(const SessionRestore& r)
{
    SessionState s;
    if (r.filters)
        s.filters = *r.filters;
    if (r.badSensors)
        s.badSensors.insert(r.badSensors->begin(), r.badSensors->end());
    // A mode outside 0 to 2 is passed over and the state keeps its default.
    if (r.hfcMode && *r.hfcMode >= 0 && *r.hfcMode <= 2)
        s.hfcMode = static_cast<int>(*r.hfcMode);
    if (r.detectors)
        s.detectors = *r.detectors;
    s.manualAdded = r.manualAdded;
    s.manualRemoved = r.manualRemoved;
    // Without a positive post-stimulus length the other window values and the excluded epochs are
    // left out as well.
    if (r.postStimMs && *r.postStimMs > 0) {
        s.epoch.postStimMs = *r.postStimMs;
        s.epoch.preStimMs = r.preStimMs.value_or(0);
        s.epoch.baselineCorrection = r.baselineCorrection.value_or(false);
        s.epoch.baselineMin = r.baselineMin.value_or(0);
        s.epoch.baselineMax = r.baselineMax.value_or(0);
        s.excludedEpochs = r.excludedEpochs;
    }
    return s;
}

inline bool sameFilters(const QList<FilterConfig>& a, const QList<FilterConfig>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const FilterConfig& x = a.at(i);
        const FilterConfig& y = b.at(i);
        // Ids are fresh on every read; NaN never comes out of a strict JSON read.
        if (x.filterClass != y.filterClass || x.channel != y.channel || x.freq != y.freq || x.order != y.order
            || x.type != y.type || x.enabled != y.enabled || x.notchDelta != y.notchDelta)
            return false;
    }
    return true;
}

inline bool sameDetectors(const QList<EventConfig>& a, const QList<EventConfig>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const EventConfig& x = a.at(i);
        const EventConfig& y = b.at(i);
        if (x.type != y.type || x.channelName != y.channelName || x.enabled != y.enabled
            || x.minTimeBetweenEventsMs != y.minTimeBetweenEventsMs || x.digitalTriggerConfig != y.digitalTriggerConfig
            || x.digitalTriggerMask != y.digitalTriggerMask || x.analogTriggerMin != y.analogTriggerMin
            || x.analogTriggerMax != y.analogTriggerMax)
            return false;
    }
    return true;
}

// "" when every property holds, else the first one broken. Exceptions escape: a
// parse step that throws is a finding too.
inline std::string check(const Input& in)
{
    const SessionParse p = parseSession(in.bytes, in.sampleCount);
    // Refusing the input is a valid outcome as long as a reason comes with it; the restored values
    // are not looked at then.
    if (!p.parsed)
        return p.error.empty() ? "a failed parse without an error text" : "";
    const SessionRestore& r = p.restore;
    if (r.badSensors)
        for (int s : *r.badSensors)
            if (s <= 0)
                return "a bad sensor number of 0 or below";
    if (!indicesBelow(r.manualAdded, in.sampleCount) || !indicesBelow(r.manualRemoved, in.sampleCount))
        return "a manual event outside the recording";
    for (uint32_t s : r.manualRemoved)
        if (r.manualAdded.count(s))
            return "a sample both added and removed";
    if (!indicesBelow(r.excludedEpochs, in.sampleCount))
        return "an excluded epoch outside the recording";

    // What a load restores, written back and read again, restores the same.
    const SessionState state = stateOf(r);
    const std::string text = sessionToText(state);
    // Takes the same sample count, so that the second read measures the indices against the same
    // limit.
    const SessionParse again = parseSession(QByteArray::fromStdString(text), in.sampleCount);
    if (!again.parsed)
        return "the written sidecar does not parse: " + again.error;
    const SessionRestore& b = again.restore;
    // The first read may refuse entries of arbitrary input, but this text comes from the writer,
    // so a refusal here means that writer and reader disagree.
    if (!b.filterErrors.empty() || !b.detectorErrors.empty())
        return "the written sidecar has an entry its reader refuses";
    // A missing list counts as an empty one, so the writer may leave an empty list out.
    if (!sameFilters(state.filters, b.filters.value_or(QList<FilterConfig>{})))
        return "filters differ after a write and a read";
    if (!sameDetectors(state.detectors, b.detectors.value_or(QList<EventConfig>{})))
        return "detectors differ after a write and a read";
    const std::vector<int> bads(state.badSensors.begin(), state.badSensors.end());
    if (b.badSensors.value_or(std::vector<int>{}) != bads)
        return "bad sensors differ after a write and a read";
    // A missing mode reads as -1, which a mode taken over by stateOf never equals, so modes 0 to 2
    // have to be written out.
    if (b.hfcMode.value_or(-1) != state.hfcMode)
        return "the HFC mode differs after a write and a read";
    if (b.manualAdded != state.manualAdded || b.manualRemoved != state.manualRemoved || b.droppedEventIndices != 0)
        return "manual events differ after a write and a read";
    // The window fields of the second read are optionals, and an empty one differs from any value,
    // so even a zero or a false has to be in the text.
    if (state.epoch.postStimMs > 0
        && (b.preStimMs != state.epoch.preStimMs || b.postStimMs != state.epoch.postStimMs
            || b.baselineMin != state.epoch.baselineMin || b.baselineMax != state.epoch.baselineMax
            || b.baselineCorrection != state.epoch.baselineCorrection || b.excludedEpochs != state.excludedEpochs
            || b.droppedExcludedEpochs != 0))
        return "the epoch window differs after a write and a read";
    if (state.epoch.postStimMs <= 0 && b.hasEpoch)
        return "an epoch window written without a post-stimulus length";
    return "";
}

} // namespace sidecarcheck
