/*
 * Turns the trigger streams of a sample block into a list of state changes, carrying each watched
 * trigger's last state from one block to the next through the caller's map.
 */
#include "backend/triggers/internal/TriggerExtraction.h"

#include <vantrel/StreamID.h>

namespace sensors {

std::vector<TriggerChange> extractTriggerChanges(const Vantrel::SampleBlock& block,
    std::unordered_map<int, bool>& states)
{
    std::vector<TriggerChange> changes;
    for (const Vantrel::SampleEntry& entry : block.entries) {
        if (Vantrel::StreamIDBase::GetBaseStreamType(entry.stream) != Vantrel::StreamIDBase::kTrig)
            continue;
        // Sockets count from 0 and triggers from 1: socket 0 is trigger 1.
        const int trigger = static_cast<int>(Vantrel::StreamIDBase::GetAccessorySocket(entry.stream)) + 1;
        const auto watched = states.find(trigger);
        if (watched == states.end())
            continue;
        bool state = watched->second;
        for (double sample : entry.samples) {
            const bool reading = sample != 0.0;
            // From false, the samples 0, 5, 1, 0 give two changes: true at 5 and false at the last
            // 0.
            if (reading == state)
                continue;
            state = reading;
            changes.push_back({trigger, state});
        }
        watched->second = state;
    }
    return changes;
}

} // namespace sensors
