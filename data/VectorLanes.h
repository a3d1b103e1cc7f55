#pragma once

// Four doubles side by side for the hot loops of the data path. Each kernel
// is one inlined body compiled in three forms (baseline x86-64, AVX2,
// AVX-512) and called in the form vwidth::activeWidth() names, the one the
// spectrum kernels run too. With the baseline the compiler splits each
// operation in two; the wider forms use whole registers (and the AVX-512
// form twice as many of them). None uses fused multiply-adds, so every lane
// rounds as the scalar expressions do, in every form.

#include "data/VectorWidth.h"

#include <cstring>

// The vector type never crosses a call boundary between the forms.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vlanes {

typedef double Vec __attribute__((vector_size(32)));

__attribute__((always_inline)) inline Vec load(const double* p)
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((always_inline)) inline void store(double* p, Vec v)
{
    std::memcpy(p, &v, sizeof v);
}

__attribute__((always_inline)) inline Vec broadcast(double x)
{
    return Vec{x, x, x, x};
}

// Eight doubles, for the AVX-512 form of kernels written for either width.
typedef double Vec8 __attribute__((vector_size(64)));

template <typename V>
constexpr int kWidthOf = static_cast<int>(sizeof(V) / sizeof(double));

template <typename V>
__attribute__((always_inline)) inline V loadAs(const double* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
__attribute__((always_inline)) inline void storeAs(double* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

template <typename V>
__attribute__((always_inline)) inline V broadcastAs(double x)
{
    return V{} + x;
}

} // namespace vlanes

// Defines name(params) returning name##Body(args) compiled for the active form:
// name##Body is an always-inline function, so each form is the whole loop
// compiled for its target. A build without the wide forms (ThreadSanitizer's,
// or not x86-64) has the baseline only.
#if defined(VANTREL_WIDE_FORMS)
// The dispatch of name##Avx512, name##Avx2 and name##Baseline by the width in use.
#define VANTREL_LANE_DISPATCH(name, params, args)                                                                    \
    auto name params                                                                                                 \
    {                                                                                                                \
        switch (vwidth::activeWidth()) {                                                                             \
        case vwidth::Width::Avx512: return name##Avx512 args;                                                        \
        case vwidth::Width::Avx2: return name##Avx2 args;                                                            \
        case vwidth::Width::Baseline: break;                                                                         \
        }                                                                                                            \
        return name##Baseline args;                                                                                  \
    }
#define VANTREL_LANE_KERNEL(name, params, args)                                                                      \
    VANTREL_TARGET_AVX512 auto name##Avx512 params { return name##Body args; }                                       \
    VANTREL_TARGET_AVX2 auto name##Avx2 params { return name##Body args; }                                           \
    auto name##Baseline params { return name##Body args; }                                                           \
    VANTREL_LANE_DISPATCH(name, params, args)
// The same for a name##Body templated on its vector type: the AVX-512 form
// runs it with Vec8, the others with Vec.
#define VANTREL_LANE_KERNEL_WIDE(name, params, args)                                                                 \
    VANTREL_TARGET_AVX512 auto name##Avx512 params { return name##Body<vlanes::Vec8> args; }                         \
    VANTREL_TARGET_AVX2 auto name##Avx2 params { return name##Body<vlanes::Vec> args; }                              \
    auto name##Baseline params { return name##Body<vlanes::Vec> args; }                                              \
    VANTREL_LANE_DISPATCH(name, params, args)
#else
#define VANTREL_LANE_KERNEL(name, params, args)                                                                      \
    auto name params { return name##Body args; }
#define VANTREL_LANE_KERNEL_WIDE(name, params, args)                                                                 \
    auto name params { return name##Body<vlanes::Vec> args; }
#endif
