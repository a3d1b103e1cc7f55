#pragma once

// Whether a run of samples holds a NaN, two at a time: the hot path asks it of
// every block before choosing between its fast and its NaN-aware way.

#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Reads n samples and tells whether one of them is NaN; with Copy, also writes
// them to `to` in the same pass.
template <bool Copy>
inline bool scanForNaN(const double* from, [[maybe_unused]] double* to, std::size_t n)
{
    std::size_t k = 0;
    bool found = false;
#if defined(__SSE2__)
    __m128d unordered = _mm_setzero_pd();
    for (; k + 2 <= n; k += 2) {
        const __m128d v = _mm_loadu_pd(from + k);
        if constexpr (Copy)
            _mm_storeu_pd(to + k, v);
        unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(v, v));
    }
    found = _mm_movemask_pd(unordered) != 0;
#endif
    for (; k < n; ++k) {
        if constexpr (Copy)
            to[k] = from[k];
        found |= std::isnan(from[k]);
    }
    return found;
}

inline bool containsNaN(const double* x, std::size_t n)
{
    return scanForNaN<false>(x, nullptr, n);
}

// Copies n samples and tells whether one of them is NaN, in one pass.
inline bool copyFindingNaN(const double* from, double* to, std::size_t n)
{
    return scanForNaN<true>(from, to, n);
}
