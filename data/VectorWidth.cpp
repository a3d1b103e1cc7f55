/*
 * Settles which vector form the hot loops run and keeps it in one atomic. The first activeWidth
 * call fills it from the processor and the environment; useWidth can replace it later. Widths are
 * ordered from narrow to wide, so std::min does the narrowing.
 */
#include "data/VectorWidth.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vwidth {

Width processorWidth()
{
    static const Width widest = [] {
#if defined(VANTREL_WIDE_FORMS)
        __builtin_cpu_init();
        // The AVX-512 forms are compiled for all three extensions, so a processor lacking one goes
        // on to the next check.
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
            && __builtin_cpu_supports("avx512dq"))
            return Width::Avx512;
        if (__builtin_cpu_supports("avx2"))
            return Width::Avx2;
#endif
        return Width::Baseline;
    }();
    return widest;
}

namespace detail {

// Constant-initialised, so a kernel called during static initialisation finds -1; a zero would
// read as Baseline.
constinit std::atomic<int> active{-1};

Width firstActiveWidth()
{
    const Width asked = narrowed(processorWidth(), std::getenv("VANTREL_VECTOR_WIDTH"));
    int unset = -1;
    // Only the first store wins; a thread that comes late returns the stored width, not its own.
    active.compare_exchange_strong(unset, static_cast<int>(asked), std::memory_order_relaxed);
    return static_cast<Width>(active.load(std::memory_order_relaxed));
}

} // namespace detail

Width useWidth(Width width)
{
    activeWidth(); // the environment's choice is what ran before
    return static_cast<Width>(
        detail::active.exchange(static_cast<int>(std::min(width, processorWidth())), std::memory_order_relaxed));
}

bool runs(Width width)
{
    return width <= processorWidth();
}

const char* nameOf(Width width)
{
    switch (width) {
    case Width::Avx512: return "avx512";
    case Width::Avx2: return "avx2";
    case Width::Baseline: break;
    }
    return "baseline";
}

Width parse(const char* text, Width fallback)
{
    if (!text)
        return fallback;
    for (Width w : {Width::Baseline, Width::Avx2, Width::Avx512})
        if (std::strcmp(text, nameOf(w)) == 0)
            return w;
    return fallback;
}

} // namespace vwidth

namespace vwidth {

Width narrowed(Width widest, const char* text)
{
    // Unset or unknown text parses to widest itself; avx512 asked of an Avx2 processor gives Avx2.
    return std::min(parse(text, widest), widest);
}

} // namespace vwidth
