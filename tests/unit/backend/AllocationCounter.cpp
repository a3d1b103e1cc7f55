#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace alloc_test {

std::size_t& allocationsOnThisThread()
{
    static thread_local std::size_t n = 0;
    return n;
}

bool& countingOnThisThread()
{
    static thread_local bool on = false;
    return on;
}

} // namespace alloc_test

// AddressSanitizer brings its own operator new and delete, which it pairs across
// the libraries; replacing them here would make it report mismatches.
#ifndef __SANITIZE_ADDRESS__

bool alloc_test::countingAvailable()
{
    return true;
}

void* operator new(std::size_t size)
{
    if (alloc_test::countingOnThisThread())
        ++alloc_test::allocationsOnThisThread();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

#else

bool alloc_test::countingAvailable()
{
    return false;
}

#endif
