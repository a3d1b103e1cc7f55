#include "data/FrameKernels.h"

#include <cmath>

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start their results from a self-initialised
// "undefined" register, which its uninitialised-use warnings take at face value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace spectrumkernels {

namespace {

// One frame's amplitudes, a = |Y[k]| (2 / s1) for the bins k = 1 ... half - 1
// and |Y[half]| (1 / s1) for the last, folded into the averages as they are
// made: into the running sum (sum += a), and with a moving average into the
// ring slot it replaces (sum = (sum - old) + a, slot = a) or fills
// (slot = a). A product with the scale rather than a division per bin: the
// division would cost as much as the square root. Every lane computes the
// scalar expression: square roots are correctly rounded and no multiply-add
// is fused, so the values are those of the scalar loop, whichever form runs.
//
// The bins 1 ... half are a whole number of groups of 8 (half is a power of
// two, at least 16): each vector form runs whole groups, the last with the
// Nyquist bin's scale in its last lane, and leaves no scalar tail.

template <Fold kind>
inline void foldBin(double a, double* sum, double* slot, int j)
{
    if constexpr (kind == Fold::Replace)
        sum[j] = (sum[j] - slot[j]) + a;
    else
        sum[j] += a;
    if constexpr (kind != Fold::Cumulative)
        slot[j] = a;
}

#if defined(VANTREL_WIDE_FORMS)

// The sums of one group of bins from its amplitudes a (bins k ...).
template <Fold kind>
__attribute__((target("avx512f"))) inline void foldGroup512(__m512d a, int k, double* sum, double* slot)
{
    double* s = sum + k - 1;
    if constexpr (kind == Fold::Replace) {
        double* r = slot + k - 1;
        _mm512_storeu_pd(s, _mm512_add_pd(_mm512_sub_pd(_mm512_loadu_pd(s), _mm512_loadu_pd(r)), a));
        _mm512_storeu_pd(r, a);
    } else {
        _mm512_storeu_pd(s, _mm512_add_pd(_mm512_loadu_pd(s), a));
        if constexpr (kind == Fold::Fill)
            _mm512_storeu_pd(slot + k - 1, a);
    }
}

// a * b rounded as a product: a plain vector product may be fused with the
// add that takes it, where the processor has multiply-adds.
__attribute__((target("avx512f"))) inline __m512d product512(__m512d a, __m512d b)
{
    return _mm512_mul_round_pd(a, b, _MM_FROUND_CUR_DIRECTION);
}

// |Y| of the 8 bins from k: real and imaginary parts gathered in bin order.
__attribute__((target("avx512f"))) inline __m512d magnitudes512(const fftw_complex* y, int k)
{
    const __m512i reals = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i imags = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    const __m512d v0 = _mm512_loadu_pd(y[k]);     // bins k ... k + 3
    const __m512d v1 = _mm512_loadu_pd(y[k + 4]); // bins k + 4 ... k + 7
    const __m512d re = _mm512_permutex2var_pd(v0, reals, v1);
    const __m512d im = _mm512_permutex2var_pd(v0, imags, v1);
    return _mm512_sqrt_pd(_mm512_add_pd(product512(re, re), product512(im, im)));
}

template <Fold kind>
__attribute__((target("avx512f"))) void foldAvx512(const fftw_complex* y, int half, double s1, double* sum,
                                                   double* slot)
{
    const __m512d scale = _mm512_set1_pd(2.0 / s1);
    int k = 1;
    for (; k + 8 <= half; k += 8)
        foldGroup512<kind>(product512(magnitudes512(y, k), scale), k, sum, slot);
    const __m512d lastScale = _mm512_mask_blend_pd(0x80, scale, _mm512_set1_pd(1.0 / s1));
    foldGroup512<kind>(product512(magnitudes512(y, k), lastScale), k, sum, slot);
}

template <Fold kind>
__attribute__((target("avx2"))) inline void foldGroup256(__m256d a, int k, double* sum, double* slot)
{
    double* s = sum + k - 1;
    if constexpr (kind == Fold::Replace) {
        double* r = slot + k - 1;
        _mm256_storeu_pd(s, _mm256_add_pd(_mm256_sub_pd(_mm256_loadu_pd(s), _mm256_loadu_pd(r)), a));
        _mm256_storeu_pd(r, a);
    } else {
        _mm256_storeu_pd(s, _mm256_add_pd(_mm256_loadu_pd(s), a));
        if constexpr (kind == Fold::Fill)
            _mm256_storeu_pd(slot + k - 1, a);
    }
}

// |Y| of the 4 bins from k: bins k, k + 2 and k + 1, k + 3 loaded into the
// two halves of a register each, so that one unpack puts the parts in order.
__attribute__((target("avx2"))) inline __m256d magnitudes256(const fftw_complex* y, int k)
{
    const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(y[k])), _mm_loadu_pd(y[k + 2]), 1);
    const __m256d odd =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(y[k + 1])), _mm_loadu_pd(y[k + 3]), 1);
    const __m256d re = _mm256_unpacklo_pd(even, odd), im = _mm256_unpackhi_pd(even, odd);
    return _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im)));
}

template <Fold kind>
__attribute__((target("avx2"))) void foldAvx2(const fftw_complex* y, int half, double s1, double* sum, double* slot)
{
    const __m256d scale = _mm256_set1_pd(2.0 / s1);
    int k = 1;
    for (; k + 4 <= half; k += 4)
        foldGroup256<kind>(_mm256_mul_pd(magnitudes256(y, k), scale), k, sum, slot);
    const __m256d lastScale = _mm256_blend_pd(scale, _mm256_set1_pd(1.0 / s1), 0x8);
    foldGroup256<kind>(_mm256_mul_pd(magnitudes256(y, k), lastScale), k, sum, slot);
}
#endif

// The baseline: two bins at a time with SSE2, else one.
template <Fold kind>
void foldBaseline(const fftw_complex* y, int half, double s1, double* sum, double* slot)
{
    const double scale = 2.0 / s1;
    int k = 1;
#if defined(__SSE2__)
    const __m128d scales = _mm_set1_pd(scale);
    for (; k + 2 <= half; k += 2) {
        const __m128d x0 = _mm_loadu_pd(y[k]);     // re, im of bin k
        const __m128d x1 = _mm_loadu_pd(y[k + 1]); // re, im of bin k + 1
        const __m128d re = _mm_unpacklo_pd(x0, x1), im = _mm_unpackhi_pd(x0, x1);
        const __m128d power = _mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im));
        const __m128d a = _mm_mul_pd(_mm_sqrt_pd(power), scales);
        double* s = sum + k - 1;
        if constexpr (kind == Fold::Replace) {
            double* r = slot + k - 1;
            _mm_storeu_pd(s, _mm_add_pd(_mm_sub_pd(_mm_loadu_pd(s), _mm_loadu_pd(r)), a));
            _mm_storeu_pd(r, a);
        } else {
            _mm_storeu_pd(s, _mm_add_pd(_mm_loadu_pd(s), a));
            if constexpr (kind == Fold::Fill)
                _mm_storeu_pd(slot + k - 1, a);
        }
    }
#endif
    for (; k < half; ++k)
        foldBin<kind>(std::sqrt(y[k][0] * y[k][0] + y[k][1] * y[k][1]) * scale, sum, slot, k - 1);
    foldBin<kind>(std::sqrt(y[half][0] * y[half][0] + y[half][1] * y[half][1]) * (1.0 / s1), sum, slot, half - 1);
}

// One pass over a chunk entering the frame: frame = x * window, and whether
// x held a NaN (the frame part is then written again without them).
bool windowChunkBaseline(double* frame, const double* x, const double* window, std::size_t n)
{
    std::size_t k = 0;
    bool found = false;
#if defined(__SSE2__)
    __m128d unordered = _mm_setzero_pd();
    for (; k + 2 <= n; k += 2) {
        const __m128d v = _mm_loadu_pd(x + k);
        unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(v, v));
        _mm_storeu_pd(frame + k, _mm_mul_pd(v, _mm_loadu_pd(window + k)));
    }
    found = _mm_movemask_pd(unordered) != 0;
#endif
    for (; k < n; ++k) {
        found |= std::isnan(x[k]);
        frame[k] = x[k] * window[k];
    }
    return found;
}

#if defined(VANTREL_WIDE_FORMS)
__attribute__((target("avx2"))) bool windowChunkAvx2(double* frame, const double* x, const double* window,
                                                     std::size_t n)
{
    std::size_t k = 0;
    // Two registers a step: the loop's own instructions then cost less than
    // its loads and stores.
    __m256d unordered = _mm256_setzero_pd(), unordered2 = _mm256_setzero_pd();
    for (; k + 8 <= n; k += 8) {
        const __m256d v = _mm256_loadu_pd(x + k), v2 = _mm256_loadu_pd(x + k + 4);
        unordered = _mm256_or_pd(unordered, _mm256_cmp_pd(v, v, _CMP_UNORD_Q));
        unordered2 = _mm256_or_pd(unordered2, _mm256_cmp_pd(v2, v2, _CMP_UNORD_Q));
        _mm256_storeu_pd(frame + k, _mm256_mul_pd(v, _mm256_loadu_pd(window + k)));
        _mm256_storeu_pd(frame + k + 4, _mm256_mul_pd(v2, _mm256_loadu_pd(window + k + 4)));
    }
    for (; k + 4 <= n; k += 4) {
        const __m256d v = _mm256_loadu_pd(x + k);
        unordered = _mm256_or_pd(unordered, _mm256_cmp_pd(v, v, _CMP_UNORD_Q));
        _mm256_storeu_pd(frame + k, _mm256_mul_pd(v, _mm256_loadu_pd(window + k)));
    }
    bool found = _mm256_movemask_pd(_mm256_or_pd(unordered, unordered2)) != 0;
    for (; k < n; ++k) {
        found |= std::isnan(x[k]);
        frame[k] = x[k] * window[k];
    }
    return found;
}

// The tail of fewer than 8 samples under a mask, so that no chunk ends in a
// scalar loop.
__attribute__((target("avx512f"))) bool windowChunkAvx512(double* frame, const double* x, const double* window,
                                                         std::size_t n)
{
    std::size_t k = 0;
    __mmask8 unordered = 0, unordered2 = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512d v = _mm512_loadu_pd(x + k), v2 = _mm512_loadu_pd(x + k + 8);
        unordered |= _mm512_cmp_pd_mask(v, v, _CMP_UNORD_Q);
        unordered2 |= _mm512_cmp_pd_mask(v2, v2, _CMP_UNORD_Q);
        _mm512_storeu_pd(frame + k, _mm512_mul_pd(v, _mm512_loadu_pd(window + k)));
        _mm512_storeu_pd(frame + k + 8, _mm512_mul_pd(v2, _mm512_loadu_pd(window + k + 8)));
    }
    unordered |= unordered2;
    for (; k + 8 <= n; k += 8) {
        const __m512d v = _mm512_loadu_pd(x + k);
        unordered |= _mm512_cmp_pd_mask(v, v, _CMP_UNORD_Q);
        _mm512_storeu_pd(frame + k, _mm512_mul_pd(v, _mm512_loadu_pd(window + k)));
    }
    if (k < n) {
        const __mmask8 rest = static_cast<__mmask8>((1u << (n - k)) - 1);
        const __m512d v = _mm512_maskz_loadu_pd(rest, x + k);
        unordered |= _mm512_mask_cmp_pd_mask(rest, v, v, _CMP_UNORD_Q);
        _mm512_mask_storeu_pd(frame + k, rest, _mm512_mul_pd(v, _mm512_maskz_loadu_pd(rest, window + k)));
    }
    return unordered != 0;
}
#endif

} // namespace

bool windowChunk(double* frame, const double* x, const double* window, std::size_t n, [[maybe_unused]] Width width)
{
#if defined(VANTREL_WIDE_FORMS)
    if (width == Width::Avx512)
        return windowChunkAvx512(frame, x, window, n);
    if (width == Width::Avx2)
        return windowChunkAvx2(frame, x, window, n);
#endif
    return windowChunkBaseline(frame, x, window, n);
}

namespace {

template <Fold kind>
void foldAs(const fftw_complex* y, int half, double s1, double* sum, double* slot, [[maybe_unused]] Width width)
{
#if defined(VANTREL_WIDE_FORMS)
    if (width == Width::Avx512)
        return foldAvx512<kind>(y, half, s1, sum, slot);
    if (width == Width::Avx2)
        return foldAvx2<kind>(y, half, s1, sum, slot);
#endif
    foldBaseline<kind>(y, half, s1, sum, slot);
}

} // namespace

void foldAmplitudes(Fold kind, const fftw_complex* y, int half, double s1, double* sum, double* slot, Width width)
{
    switch (kind) {
    case Fold::Cumulative: return foldAs<Fold::Cumulative>(y, half, s1, sum, slot, width);
    case Fold::Fill: return foldAs<Fold::Fill>(y, half, s1, sum, slot, width);
    case Fold::Replace: return foldAs<Fold::Replace>(y, half, s1, sum, slot, width);
    }
}

} // namespace spectrumkernels
