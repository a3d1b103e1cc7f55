#pragma once

// Doubles side by side for the hot loops of the data path. Each kernel is one
// inlined body templated on its vector type, compiled in three forms and
// called in the form vwidth::activeWidth() names, the one the spectrum
// kernels run too: the AVX-512 form runs eight doubles a vector (Vec8) or
// four (Vec), the AVX2 form four, the baseline two (Vec2), the width of its
// own registers. A wider vector on the baseline would be split by the
// compiler: its compares, selects and shuffles then go element by element
// through memory, and it needs twice the registers. None uses fused
// multiply-adds, so every lane rounds as the scalar expressions do, in every
// form.

#include "data/VectorWidth.h"

#include <cstring>

// The vector type never crosses a call boundary between the forms.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vlanes {

typedef double Vec2 __attribute__((vector_size(16)));
typedef double Vec __attribute__((vector_size(32)));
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

// x in every lane, -0 included (a sum with a zero vector would make it +0).
template <typename V>
__attribute__((always_inline)) inline V broadcastAs(double x)
{
    V v;
    for (int i = 0; i < kWidthOf<V>; ++i)
        v[i] = x;
    return v;
}

} // namespace vlanes

// Defines name(params) returning name##Body<V>(args) compiled for the active
// form: name##Body is an always-inline function template, so each form is the
// whole loop compiled for its target. VANTREL_LANE_KERNEL's body runs Vec in
// both wide forms (a kernel written for four lanes), VANTREL_LANE_KERNEL_WIDE's
// Vec8 in the AVX-512 form and Vec in the AVX2 form; both run Vec2 in the
// baseline. A build without the wide forms (ThreadSanitizer's, or not x86-64)
// has the baseline only.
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
#define VANTREL_LANE_FORMS(name, params, args, Wide)                                                                 \
    VANTREL_TARGET_AVX512 auto name##Avx512 params { return name##Body<Wide> args; }                                 \
    VANTREL_TARGET_AVX2 auto name##Avx2 params { return name##Body<vlanes::Vec> args; }                              \
    auto name##Baseline params { return name##Body<vlanes::Vec2> args; }                                             \
    VANTREL_LANE_DISPATCH(name, params, args)
#define VANTREL_LANE_KERNEL(name, params, args) VANTREL_LANE_FORMS(name, params, args, vlanes::Vec)
#define VANTREL_LANE_KERNEL_WIDE(name, params, args) VANTREL_LANE_FORMS(name, params, args, vlanes::Vec8)
#else
#define VANTREL_LANE_KERNEL(name, params, args)                                                                      \
    auto name params { return name##Body<vlanes::Vec2> args; }
#define VANTREL_LANE_KERNEL_WIDE(name, params, args) VANTREL_LANE_KERNEL(name, params, args)
#endif
