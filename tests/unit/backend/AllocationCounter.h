#pragma once

// Counts the heap allocations made on this thread while a CountAllocations is alive.

#include <cstddef>

namespace alloc_test {

std::size_t& allocationsOnThisThread();
// False in builds whose sanitizer owns operator new: nothing is counted there.
bool countingAvailable();
bool& countingOnThisThread();

class CountAllocations {
public:
    CountAllocations() { countingOnThisThread() = true; allocationsOnThisThread() = 0; }
    ~CountAllocations() { countingOnThisThread() = false; }
    std::size_t count() const { return allocationsOnThisThread(); }
};

} // namespace alloc_test
