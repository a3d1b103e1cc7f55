#pragma once

#include <cstdint>
#include <vector>

namespace Vantrel {

// The samples of one stream within a block.
struct SampleEntry {
    uint32_t stream = 0; // stream value (StreamID::Value)
    std::vector<double> samples;
};

// One block of samples of every announced stream, in StreamID order.
struct SampleBlock {
    uint64_t firstSample = 0; // index at the base rate since Start of the first sample
    bool gap = false;         // samples were skipped before this block
    std::vector<SampleEntry> entries;
};

} // namespace Vantrel
