#pragma once

// Whether a run of samples holds a NaN, two at a time: the hot path asks it of
// every block before choosing between its fast and its NaN-aware way.

#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline bool containsNaN(const double* x, std::size_t n)
{
    std::size_t k = 0;
    bool found = false;
#if defined(__SSE2__)
    __m128d unordered = _mm_setzero_pd();
    for (; k + 2 <= n; k += 2) {
        const __m128d v = _mm_loadu_pd(x + k);
        unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(v, v));
    }
    found = _mm_movemask_pd(unordered) != 0;
#endif
    for (; k < n; ++k)
        found |= std::isnan(x[k]);
    return found;
}
