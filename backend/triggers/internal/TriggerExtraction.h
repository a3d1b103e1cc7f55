#pragma once

// Trigger states out of sample blocks: the trigger streams (base type 143) of
// the watched triggers are followed sample by sample, and every change of a
// trigger's state is reported in order.

#include <vantrel/SampleBlock.h>

#include <unordered_map>
#include <vector>

namespace sensors {

struct TriggerChange {
    int trigger = 0;
    bool state = false;
    bool operator==(const TriggerChange&) const = default;
};

// states: last known state per watched trigger; only those triggers are read,
// and their states are updated in place. A sample reads as true when it is not
// 0.0 (NaN included); only a change of that reading is reported, so a level
// other than 0 and 1 counts once.
std::vector<TriggerChange> extractTriggerChanges(const Vantrel::SampleBlock& block,
    std::unordered_map<int, bool>& states);

} // namespace sensors
