#pragma once

// Four doubles side by side for the hot loops of the data path. With the
// default target the compiler splits each operation in two; the AVX2 clones
// chosen at load time use whole registers. Neither uses fused multiply-adds,
// so every lane rounds as the scalar expressions do.

#include <cstring>

// The vector type never crosses a call boundary between the clones.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vlanes {

typedef double Vec __attribute__((vector_size(32)));

inline Vec load(const double* p)
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(double* p, Vec v)
{
    std::memcpy(p, &v, sizeof v);
}

inline Vec broadcast(double x)
{
    return Vec{x, x, x, x};
}

} // namespace vlanes

// AVX2 where the processor has it, else the baseline. A ThreadSanitizer build
// keeps the baseline only: the load-time resolver runs before the sanitizer's
// runtime is ready and its instrumented code crashes.
#if defined(__SANITIZE_THREAD__)
#define VANTREL_LANE_CLONES
#else
#define VANTREL_LANE_CLONES __attribute__((target_clones("avx2", "default")))
#endif
