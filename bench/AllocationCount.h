#pragma once

// Counts the heap allocations of the measuring thread: include in exactly one
// file of a benchmark, which it gives the replacing operator new and delete.
// Set countAllocations around the measured code; allocations holds the count.

#include <cstdlib>
#include <new>

namespace bench {
inline thread_local bool countAllocations = false;
inline thread_local long allocations = 0;
} // namespace bench

void* operator new(std::size_t size)
{
    if (bench::countAllocations)
        ++bench::allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
