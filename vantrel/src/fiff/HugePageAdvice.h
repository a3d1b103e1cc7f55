#pragma once
// Huge pages for the loaded sample matrix: the kernel faults a fresh matrix in
// 4 KiB at a time, and on a load of hundreds of MB those faults are most of
// its time; a 2 MiB page costs one fault instead of 512.

#include <cstddef>

namespace FIFFLIB::detail {

// Asks for transparent huge pages on the 2 MiB-aligned interior of a fresh
// block of `bytes` at `begin`, before anything touches it, when the block is
// large enough to have a mapping of its own. Only as many 2 MiB pages as the
// kernel has free blocks for (half of them): where it would have to compact
// memory first, a fault stalls far longer than the small faults it saves.
// The first few advised pages are faulted in at once, timed: where one of
// them is slow (the kernel had to make or get back its block), the advice is
// taken back from the rest. Advice only: the block stays the allocator's to
// free, and without huge pages it is faulted in as before.
// VANTREL_FIFF_HUGE_PAGES=0 in the environment, read once, turns it off.
void adviseHugePages(void* begin, std::size_t bytes);

} // namespace FIFFLIB::detail
