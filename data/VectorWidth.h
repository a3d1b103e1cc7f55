#pragma once

// The widest vector form of the data path's hot loops this processor runs,
// asked once. Every loop written in several forms (the spectrum engine's frame
// kernels, the filter, field-correction and trace-binning lanes) runs the one
// named here, so all of them move together.
//
// VANTREL_VECTOR_WIDTH=baseline|avx2|avx512 in the environment narrows the
// choice (to measure or check a narrower form on a wider processor); it never
// widens it past what the processor has, and any other value is ignored.

#include <atomic>

namespace vwidth {

enum class Width { Baseline, Avx2, Avx512 };

namespace detail {
// The width in use, -1 until first asked: every kernel call reads it.
extern std::atomic<int> active;
Width firstActiveWidth();
} // namespace detail

// What the processor runs, whatever the environment says.
Width processorWidth();
// What the hot loops run: the processor's, narrowed by VANTREL_VECTOR_WIDTH
// or by useWidth.
inline Width activeWidth()
{
    const int width = detail::active.load(std::memory_order_relaxed);
    return width >= 0 ? static_cast<Width>(width) : detail::firstActiveWidth();
}
// The hot loops run width from now on, narrowed to what the processor runs;
// returns the form they ran before. For tests and benchmarks that measure or
// check each form in one process.
Width useWidth(Width width);
// Whether this processor can run the form.
bool runs(Width width);
const char* nameOf(Width width);

// The form named by text (as in VANTREL_VECTOR_WIDTH), or fallback.
Width parse(const char* text, Width fallback);
// What a processor running widest runs when asked for text: never wider.
Width narrowed(Width widest, const char* text);

} // namespace vwidth

// The forms' function attributes. AVX-512 brings multiply-adds, which the
// compiler would fuse products and sums into: contraction stays off, so that
// every form rounds as the baseline does. A ThreadSanitizer build keeps the
// baseline only, as the spectrum kernels always did.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VANTREL_WIDE_FORMS 1
#define VANTREL_TARGET_AVX512 __attribute__((target("avx512f,avx512vl,avx512dq"), optimize("fp-contract=off")))
#define VANTREL_TARGET_AVX2 __attribute__((target("avx2"), optimize("fp-contract=off")))
#endif
