#include "data/FrameKernels.h"

#include <cmath>
#include <numbers>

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

// One frame's amplitudes from the half-length complex transform z of its
// even and odd samples, folded into the averages as they are made: into the
// running sum (sum += a), and with a moving average into the ring slot it
// replaces (sum = (sum - old) + a, slot = a) or fills (slot = a).
//
// The pair k, half - k: with A = z[k], B = conj z[half - k], S = A + B and
// D = A - B, the real transform's bins are 2 X[k] = S - i w[k] D and
// 2 conj X[half - k] = S + i w[k] D. The amplitudes are |2 X| (1 / s1), which
// is |X| (2 / s1), and the Nyquist bin's (k = 0) |2 X| (1 / 2 s1). The
// transform's last pass is thus made with the amplitudes, in one pass over
// the bins: its products and sums run while the square roots, which bound the
// loop, are being taken. Every lane computes the scalar expressions of
// pairPowers: square roots are correctly rounded and no multiply-add is
// fused, so the values are those of the scalar loop, whichever form runs.
//
// The pairs k = 0 ... half / 2 - 1 are a whole number of groups of 8 (half
// is a power of two, at least 16); the first group's lane 0 is bin 0, the
// mean, which is not shown, and bin half / 2 is its own partner: both are
// handled apart, and no form leaves a scalar tail. The AVX2 form, bound by
// its square roots (a 4-lane root costs what an 8-lane one does), takes the
// middle bin's root in that unshown lane, so that each root it takes is of a
// shown bin.

// |2 X[k]|^2 and |2 X[half - k]|^2.
inline void pairPowers(const fftw_complex* z, int k, int half, double wr, double wi, double& low, double& high)
{
    const int p = k > 0 ? half - k : 0; // z[half] is z[0]
    const double ar = z[k][0], ai = z[k][1], br = z[p][0], bi = z[p][1];
    const double sr = ar + br, si = ai - bi, dr = ar - br, di = ai + bi;
    const double tr = wr * di + wi * dr, ti = wi * di - wr * dr;
    const double xr = sr + tr, xi = si + ti, yr = sr - tr, yi = si - ti;
    low = xr * xr + xi * xi;
    high = yr * yr + yi * yi;
}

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

// Bin half / 2, its own partner; folded first, so that its square root is
// not left waiting behind the vector ones. Not inlined: within a wide form
// its products would be fused with the sums.
template <Fold kind>
__attribute__((noinline)) void foldMiddleBin(const fftw_complex* z, int half, const PackedTwiddles& w, double scale,
                                             double* sum, double* slot)
{
    const int q = half / 2;
    double low = 0.0, high = 0.0;
    pairPowers(z, q, half, w.re[q], w.im[q], low, high);
    foldBin<kind>(std::sqrt(low) * scale, sum, slot, q - 1);
}

#if defined(VANTREL_WIDE_FORMS)

// The wide forms' helpers, always inlined into their loops: one called apart
// hands its registers back through memory.
#define HELPER_AVX512 __attribute__((target("avx512f"), always_inline)) inline
#define HELPER_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The sums of one group of bins from its amplitudes a (bins j + 1 ...).
template <Fold kind>
HELPER_AVX512 void foldGroup512(__m512d a, int j, double* sum, double* slot)
{
    double* s = sum + j;
    if constexpr (kind == Fold::Replace) {
        double* r = slot + j;
        _mm512_storeu_pd(s, _mm512_add_pd(_mm512_sub_pd(_mm512_loadu_pd(s), _mm512_loadu_pd(r)), a));
        _mm512_storeu_pd(r, a);
    } else {
        _mm512_storeu_pd(s, _mm512_add_pd(_mm512_loadu_pd(s), a));
        if constexpr (kind == Fold::Fill)
            _mm512_storeu_pd(slot + j, a);
    }
}

// The first group's low bins 1 ... 7 (lane 0 is bin 0), moved down a lane and
// stored under a mask that leaves bin 8, the next group's, as it is.
template <Fold kind>
HELPER_AVX512 void foldLeading512(__m512d low, double* sum, double* slot)
{
    const __m512d a = _mm512_permutexvar_pd(_mm512_setr_epi64(1, 2, 3, 4, 5, 6, 7, 7), low);
    const __mmask8 bins = 0x7F;
    const __m512d s = _mm512_maskz_loadu_pd(bins, sum);
    if constexpr (kind == Fold::Replace) {
        _mm512_mask_storeu_pd(sum, bins, _mm512_add_pd(_mm512_sub_pd(s, _mm512_maskz_loadu_pd(bins, slot)), a));
        _mm512_mask_storeu_pd(slot, bins, a);
    } else {
        _mm512_mask_storeu_pd(sum, bins, _mm512_add_pd(s, a));
        if constexpr (kind == Fold::Fill)
            _mm512_mask_storeu_pd(slot, bins, a);
    }
}

// a * b rounded as a product: a plain vector product may be fused with the
// add that takes it, where the processor has multiply-adds.
HELPER_AVX512 __m512d product512(__m512d a, __m512d b)
{
    return _mm512_mul_round_pd(a, b, _MM_FROUND_CUR_DIRECTION);
}

// The amplitudes of one group of 8 pairs from k: low holds bins k ... k + 7,
// high bins half - k - 7 ... half - k, both in bin order.
struct Group512 {
    __m512d low, high;
};

HELPER_AVX512 Group512 pairGroup512(const fftw_complex* z, int k, int half, const PackedTwiddles& w,
                                    __m512d lowScale, __m512d highScale)
{
    // z[k] ... z[k + 7] in order; z[half - k] ... z[half - k - 7], the
    // partners, gathered downwards from the 8 elements that end at z[half - k],
    // which for k = 0 is z[0].
    const __m512d v0 = _mm512_loadu_pd(z[k]), v1 = _mm512_loadu_pd(z[k + 4]);
    const __m512d u0 = _mm512_loadu_pd(z[half - k - 7]);
    const __m512d u1 = k > 0 ? _mm512_loadu_pd(z[half - k - 3])
                             : _mm512_mask_loadu_pd(_mm512_castps_pd(_mm512_broadcast_f32x4(_mm_castpd_ps(
                                                        _mm_loadu_pd(z[0])))),
                                                    0x3F, z[half - 3]);
    const __m512d ar = _mm512_permutex2var_pd(v0, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), v1);
    const __m512d ai = _mm512_permutex2var_pd(v0, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), v1);
    const __m512d br = _mm512_permutex2var_pd(u0, _mm512_setr_epi64(14, 12, 10, 8, 6, 4, 2, 0), u1);
    const __m512d bi = _mm512_permutex2var_pd(u0, _mm512_setr_epi64(15, 13, 11, 9, 7, 5, 3, 1), u1);
    const __m512d wr = _mm512_loadu_pd(w.re.data() + k), wi = _mm512_loadu_pd(w.im.data() + k);
    const __m512d sr = _mm512_add_pd(ar, br), si = _mm512_sub_pd(ai, bi);
    const __m512d dr = _mm512_sub_pd(ar, br), di = _mm512_add_pd(ai, bi);
    const __m512d tr = _mm512_add_pd(product512(wr, di), product512(wi, dr));
    const __m512d ti = _mm512_sub_pd(product512(wi, di), product512(wr, dr));
    const __m512d xr = _mm512_add_pd(sr, tr), xi = _mm512_add_pd(si, ti);
    const __m512d yr = _mm512_sub_pd(sr, tr), yi = _mm512_sub_pd(si, ti);
    const __m512d low = _mm512_sqrt_pd(_mm512_add_pd(product512(xr, xr), product512(xi, xi)));
    const __m512d high = _mm512_sqrt_pd(_mm512_add_pd(product512(yr, yr), product512(yi, yi)));
    return {product512(low, lowScale),
            _mm512_permutexvar_pd(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), product512(high, highScale))};
}

// |Y| of the 8 bins from k of the r2c layout: real and imaginary parts
// gathered in bin order.
HELPER_AVX512 __m512d magnitudes512(const fftw_complex* y, int k)
{
    const __m512i reals = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i imags = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    const __m512d v0 = _mm512_loadu_pd(y[k]);     // bins k ... k + 3
    const __m512d v1 = _mm512_loadu_pd(y[k + 4]); // bins k + 4 ... k + 7
    const __m512d re = _mm512_permutex2var_pd(v0, reals, v1);
    const __m512d im = _mm512_permutex2var_pd(v0, imags, v1);
    return _mm512_sqrt_pd(_mm512_add_pd(product512(re, re), product512(im, im)));
}

// The r2c layout: the bins 1 ... half are a whole number of groups of 8, the
// last with the Nyquist bin's scale in its last lane.
template <Fold kind>
__attribute__((target("avx512f"))) void foldAvx512(const fftw_complex* y, int half, double s1, double* sum,
                                                   double* slot)
{
    const __m512d scale = _mm512_set1_pd(2.0 / s1);
    int k = 1;
    for (; k + 8 <= half; k += 8)
        foldGroup512<kind>(product512(magnitudes512(y, k), scale), k - 1, sum, slot);
    const __m512d lastScale = _mm512_mask_blend_pd(0x80, scale, _mm512_set1_pd(1.0 / s1));
    foldGroup512<kind>(product512(magnitudes512(y, k), lastScale), k - 1, sum, slot);
}

template <Fold kind>
__attribute__((target("avx512f"))) void foldPackedAvx512(const fftw_complex* z, int half, const PackedTwiddles& w,
                                                         double s1, double* sum, double* slot)
{
    foldMiddleBin<kind>(z, half, w, 1.0 / s1, sum, slot);
    const __m512d scale = _mm512_set1_pd(1.0 / s1);
    const __m512d nyquistScale = _mm512_mask_blend_pd(0x01, scale, _mm512_set1_pd(0.5 / s1));
    const Group512 first = pairGroup512(z, 0, half, w, scale, nyquistScale);
    foldGroup512<kind>(first.high, half - 8, sum, slot);
    foldLeading512<kind>(first.low, sum, slot);
    for (int k = 8; k < half / 2; k += 8) {
        const Group512 g = pairGroup512(z, k, half, w, scale, scale);
        foldGroup512<kind>(g.low, k - 1, sum, slot);
        foldGroup512<kind>(g.high, half - k - 8, sum, slot);
    }
}

template <Fold kind>
HELPER_AVX2 void foldGroup256(__m256d a, int j, double* sum, double* slot)
{
    double* s = sum + j;
    if constexpr (kind == Fold::Replace) {
        double* r = slot + j;
        _mm256_storeu_pd(s, _mm256_add_pd(_mm256_sub_pd(_mm256_loadu_pd(s), _mm256_loadu_pd(r)), a));
        _mm256_storeu_pd(r, a);
    } else {
        _mm256_storeu_pd(s, _mm256_add_pd(_mm256_loadu_pd(s), a));
        if constexpr (kind == Fold::Fill)
            _mm256_storeu_pd(slot + j, a);
    }
}

// The first group's low bins 1 ... 3 (lane 0 holds another), moved down a lane;
// the last lane, bin 4 (the next group's), is written back as it was.
template <Fold kind>
HELPER_AVX2 void foldLeading256(__m256d low, double* sum, double* slot)
{
    const __m256d a = _mm256_permute4x64_pd(low, 0xF9); // lanes 1, 2, 3, 3
    const __m256d s = _mm256_loadu_pd(sum);
    if constexpr (kind == Fold::Replace) {
        const __m256d r = _mm256_loadu_pd(slot);
        _mm256_storeu_pd(sum, _mm256_blend_pd(_mm256_add_pd(_mm256_sub_pd(s, r), a), s, 0x8));
        _mm256_storeu_pd(slot, _mm256_blend_pd(a, r, 0x8));
    } else {
        _mm256_storeu_pd(sum, _mm256_blend_pd(_mm256_add_pd(s, a), s, 0x8));
        if constexpr (kind == Fold::Fill)
            _mm256_storeu_pd(slot, _mm256_blend_pd(a, _mm256_loadu_pd(slot), 0x8));
    }
}

// The parts of first (z[k], or what stands for it), z[k + step],
// z[k + 2 step], z[k + 3 step] in that order: the first and third, second and
// fourth loaded into the two halves of a register each, so that one unpack
// puts them in order.
HELPER_AVX2 void parts256(const fftw_complex* z, const double* first, int k, int step, __m256d& re, __m256d& im)
{
    const __m256d even =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(first)), _mm_loadu_pd(z[k + 2 * step]), 1);
    const __m256d odd =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(z[k + step])), _mm_loadu_pd(z[k + 3 * step]), 1);
    re = _mm256_unpacklo_pd(even, odd);
    im = _mm256_unpackhi_pd(even, odd);
}

struct Group256 {
    __m256d low, high; // bins k ... k + 3 and half - k - 3 ... half - k, in bin order
};

// |2 X|^2 of the pairs' bins from their parts (see pairPowers), lane by lane.
struct Powers256 {
    __m256d low, high; // bins k ... and half - k ..., in pair order
};

HELPER_AVX2 Powers256 butterfly256(__m256d ar, __m256d ai, __m256d br, __m256d bi, __m256d wr, __m256d wi)
{
    const __m256d sr = _mm256_add_pd(ar, br), si = _mm256_sub_pd(ai, bi);
    const __m256d dr = _mm256_sub_pd(ar, br), di = _mm256_add_pd(ai, bi);
    const __m256d tr = _mm256_add_pd(_mm256_mul_pd(wr, di), _mm256_mul_pd(wi, dr));
    const __m256d ti = _mm256_sub_pd(_mm256_mul_pd(wi, di), _mm256_mul_pd(wr, dr));
    const __m256d xr = _mm256_add_pd(sr, tr), xi = _mm256_add_pd(si, ti);
    const __m256d yr = _mm256_sub_pd(sr, tr), yi = _mm256_sub_pd(si, ti);
    return {_mm256_add_pd(_mm256_mul_pd(xr, xr), _mm256_mul_pd(xi, xi)),
            _mm256_add_pd(_mm256_mul_pd(yr, yr), _mm256_mul_pd(yi, yi))};
}

HELPER_AVX2 Powers256 groupPowers256(const fftw_complex* z, int k, int half, const PackedTwiddles& w)
{
    __m256d ar, ai, br, bi;
    parts256(z, z[k], k, 1, ar, ai);
    parts256(z, k > 0 ? z[half - k] : z[0], half - k, -1, br, bi); // z[half] is z[0]
    return butterfly256(ar, ai, br, bi, _mm256_loadu_pd(w.re.data() + k), _mm256_loadu_pd(w.im.data() + k));
}

HELPER_AVX2 Group256 amplitudes256(Powers256 p, __m256d lowScale, __m256d highScale)
{
    const __m256d low = _mm256_sqrt_pd(p.low), high = _mm256_sqrt_pd(p.high);
    return {_mm256_mul_pd(low, lowScale), _mm256_permute4x64_pd(_mm256_mul_pd(high, highScale), 0x1B)};
}

HELPER_AVX2 Group256 pairGroup256(const fftw_complex* z, int k, int half, const PackedTwiddles& w,
                                  __m256d lowScale, __m256d highScale)
{
    return amplitudes256(groupPowers256(z, k, half, w), lowScale, highScale);
}

// The first group with bin half / 2 in its lane 0, in place of bin 0 (the
// mean, not shown): every square root taken is then a shown bin's. The
// middle pair's partner is itself, so its low and high powers are one.
HELPER_AVX2 Group256 firstGroup256(const fftw_complex* z, int half, const PackedTwiddles& w, __m256d lowScale,
                                   __m256d highScale)
{
    const int q = half / 2;
    const __m256d mr = _mm256_set1_pd(z[q][0]), mi = _mm256_set1_pd(z[q][1]);
    const Powers256 middle =
        butterfly256(mr, mi, mr, mi, _mm256_set1_pd(w.re[q]), _mm256_set1_pd(w.im[q]));
    Powers256 p = groupPowers256(z, 0, half, w);
    p.low = _mm256_blend_pd(p.low, middle.low, 0x1);
    return amplitudes256(p, lowScale, highScale);
}

// |Y| of the 4 bins from k of the r2c layout: bins k, k + 2 and k + 1, k + 3
// loaded into the two halves of a register each, so that one unpack puts the
// parts in order.
HELPER_AVX2 __m256d magnitudes256(const fftw_complex* y, int k)
{
    __m256d re, im;
    parts256(y, y[k], k, 1, re, im);
    return _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im)));
}

template <Fold kind>
__attribute__((target("avx2"))) void foldAvx2(const fftw_complex* y, int half, double s1, double* sum, double* slot)
{
    const __m256d scale = _mm256_set1_pd(2.0 / s1);
    int k = 1;
    for (; k + 4 <= half; k += 4)
        foldGroup256<kind>(_mm256_mul_pd(magnitudes256(y, k), scale), k - 1, sum, slot);
    const __m256d lastScale = _mm256_blend_pd(scale, _mm256_set1_pd(1.0 / s1), 0x8);
    foldGroup256<kind>(_mm256_mul_pd(magnitudes256(y, k), lastScale), k - 1, sum, slot);
}

template <Fold kind>
__attribute__((target("avx2"))) void foldPackedAvx2(const fftw_complex* z, int half, const PackedTwiddles& w,
                                                    double s1, double* sum, double* slot)
{
    const __m256d scale = _mm256_set1_pd(1.0 / s1);
    const __m256d nyquistScale = _mm256_blend_pd(scale, _mm256_set1_pd(0.5 / s1), 0x1);
    const Group256 first = firstGroup256(z, half, w, scale, nyquistScale);
    foldGroup256<kind>(first.high, half - 4, sum, slot);
    foldLeading256<kind>(first.low, sum, slot);
    foldBin<kind>(_mm256_cvtsd_f64(first.low), sum, slot, half / 2 - 1);
    for (int k = 4; k < half / 2; k += 4) {
        const Group256 g = pairGroup256(z, k, half, w, scale, scale);
        foldGroup256<kind>(g.low, k - 1, sum, slot);
        foldGroup256<kind>(g.high, half - k - 4, sum, slot);
    }
}
#undef HELPER_AVX512
#undef HELPER_AVX2
#endif

// The baseline of the r2c layout: two bins at a time with SSE2, else one.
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

// The baseline: two pairs at a time with SSE2, else one.
template <Fold kind>
void foldPackedBaseline(const fftw_complex* z, int half, const PackedTwiddles& w, double s1, double* sum,
                        double* slot)
{
    const double scale = 1.0 / s1;
    const int quarter = half / 2;
    foldMiddleBin<kind>(z, half, w, scale, sum, slot);
#if defined(__SSE2__)
    const auto group = [&](int k, __m128d highScale, __m128d& low, __m128d& high) {
        const __m128d a0 = _mm_loadu_pd(z[k]), a1 = _mm_loadu_pd(z[k + 1]);
        const __m128d b0 = _mm_loadu_pd(z[k > 0 ? half - k : 0]), b1 = _mm_loadu_pd(z[half - k - 1]);
        const __m128d ar = _mm_unpacklo_pd(a0, a1), ai = _mm_unpackhi_pd(a0, a1);
        const __m128d br = _mm_unpacklo_pd(b0, b1), bi = _mm_unpackhi_pd(b0, b1);
        const __m128d wr = _mm_loadu_pd(w.re.data() + k), wi = _mm_loadu_pd(w.im.data() + k);
        const __m128d sr = _mm_add_pd(ar, br), si = _mm_sub_pd(ai, bi);
        const __m128d dr = _mm_sub_pd(ar, br), di = _mm_add_pd(ai, bi);
        const __m128d tr = _mm_add_pd(_mm_mul_pd(wr, di), _mm_mul_pd(wi, dr));
        const __m128d ti = _mm_sub_pd(_mm_mul_pd(wi, di), _mm_mul_pd(wr, dr));
        const __m128d xr = _mm_add_pd(sr, tr), xi = _mm_add_pd(si, ti);
        const __m128d yr = _mm_sub_pd(sr, tr), yi = _mm_sub_pd(si, ti);
        low = _mm_mul_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(xr, xr), _mm_mul_pd(xi, xi))), _mm_set1_pd(scale));
        high = _mm_mul_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(yr, yr), _mm_mul_pd(yi, yi))), highScale);
        high = _mm_shuffle_pd(high, high, 1); // bins half - k - 1, half - k
    };
    const auto fold = [&](__m128d a, int j) {
        double* s = sum + j;
        if constexpr (kind == Fold::Replace) {
            double* r = slot + j;
            _mm_storeu_pd(s, _mm_add_pd(_mm_sub_pd(_mm_loadu_pd(s), _mm_loadu_pd(r)), a));
            _mm_storeu_pd(r, a);
        } else {
            _mm_storeu_pd(s, _mm_add_pd(_mm_loadu_pd(s), a));
            if constexpr (kind == Fold::Fill)
                _mm_storeu_pd(slot + j, a);
        }
    };
    __m128d low, high;
    group(0, _mm_setr_pd(0.5 * scale, scale), low, high);
    fold(high, half - 2);
    foldBin<kind>(_mm_cvtsd_f64(_mm_unpackhi_pd(low, low)), sum, slot, 0); // bin 1; lane 0 is bin 0
    for (int k = 2; k < quarter; k += 2) {
        group(k, _mm_set1_pd(scale), low, high);
        fold(low, k - 1);
        fold(high, half - k - 2);
    }
#else
    for (int k = 0; k < quarter; ++k) {
        double low = 0.0, high = 0.0;
        pairPowers(z, k, half, w.re[k], w.im[k], low, high);
        if (k > 0)
            foldBin<kind>(std::sqrt(low) * scale, sum, slot, k - 1);
        foldBin<kind>(std::sqrt(high) * (k == 0 ? 0.5 * scale : scale), sum, slot, half - k - 1);
    }
#endif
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

// 16 samples windowed into the frame, their NaN test gathered into unordered.
__attribute__((target("avx2"), always_inline)) inline __m256d windowSixteen256(double* frame, const double* x,
                                                                             const double* window,
                                                                             __m256d unordered)
{
    const __m256d v0 = _mm256_loadu_pd(x), v1 = _mm256_loadu_pd(x + 4);
    const __m256d v2 = _mm256_loadu_pd(x + 8), v3 = _mm256_loadu_pd(x + 12);
    const __m256d nan01 = _mm256_or_pd(_mm256_cmp_pd(v0, v0, _CMP_UNORD_Q), _mm256_cmp_pd(v1, v1, _CMP_UNORD_Q));
    const __m256d nan23 = _mm256_or_pd(_mm256_cmp_pd(v2, v2, _CMP_UNORD_Q), _mm256_cmp_pd(v3, v3, _CMP_UNORD_Q));
    _mm256_storeu_pd(frame, _mm256_mul_pd(v0, _mm256_loadu_pd(window)));
    _mm256_storeu_pd(frame + 4, _mm256_mul_pd(v1, _mm256_loadu_pd(window + 4)));
    _mm256_storeu_pd(frame + 8, _mm256_mul_pd(v2, _mm256_loadu_pd(window + 8)));
    _mm256_storeu_pd(frame + 12, _mm256_mul_pd(v3, _mm256_loadu_pd(window + 12)));
    return _mm256_or_pd(unordered, _mm256_or_pd(nan01, nan23));
}

// foldPackedAvx2 with a whole frame's windowing in the same pass: a group's
// square roots take longer than 16 samples' loads, products and stores, which
// run in their shadow. The groups are half / 8, so 16 samples a group window
// the frame's 2 half.
template <Fold kind>
__attribute__((target("avx2"))) bool foldPackedWindowingAvx2(const fftw_complex* z, int half,
                                                             const PackedTwiddles& w, double s1, double* sum,
                                                             double* slot, double* frame, const double* x,
                                                             const double* window)
{
    const __m256d scale = _mm256_set1_pd(1.0 / s1);
    const __m256d nyquistScale = _mm256_blend_pd(scale, _mm256_set1_pd(0.5 / s1), 0x1);
    const Group256 first = firstGroup256(z, half, w, scale, nyquistScale);
    __m256d unordered = windowSixteen256(frame, x, window, _mm256_setzero_pd());
    foldGroup256<kind>(first.high, half - 4, sum, slot);
    foldLeading256<kind>(first.low, sum, slot);
    foldBin<kind>(_mm256_cvtsd_f64(first.low), sum, slot, half / 2 - 1);
    for (int k = 4, at = 16; k < half / 2; k += 4, at += 16) {
        const Group256 g = pairGroup256(z, k, half, w, scale, scale);
        unordered = windowSixteen256(frame + at, x + at, window + at, unordered);
        foldGroup256<kind>(g.low, k - 1, sum, slot);
        foldGroup256<kind>(g.high, half - k - 4, sum, slot);
    }
    return _mm256_movemask_pd(unordered) != 0;
}

// 32 samples windowed into the frame, their NaN test gathered into unordered.
__attribute__((target("avx512f"), always_inline)) inline __mmask8 windowThirtyTwo512(double* frame, const double* x,
                                                                                    const double* window,
                                                                                    __mmask8 unordered)
{
    const __m512d v0 = _mm512_loadu_pd(x), v1 = _mm512_loadu_pd(x + 8);
    const __m512d v2 = _mm512_loadu_pd(x + 16), v3 = _mm512_loadu_pd(x + 24);
    unordered |= _mm512_cmp_pd_mask(v0, v0, _CMP_UNORD_Q) | _mm512_cmp_pd_mask(v1, v1, _CMP_UNORD_Q)
        | _mm512_cmp_pd_mask(v2, v2, _CMP_UNORD_Q) | _mm512_cmp_pd_mask(v3, v3, _CMP_UNORD_Q);
    _mm512_storeu_pd(frame, _mm512_mul_pd(v0, _mm512_loadu_pd(window)));
    _mm512_storeu_pd(frame + 8, _mm512_mul_pd(v1, _mm512_loadu_pd(window + 8)));
    _mm512_storeu_pd(frame + 16, _mm512_mul_pd(v2, _mm512_loadu_pd(window + 16)));
    _mm512_storeu_pd(frame + 24, _mm512_mul_pd(v3, _mm512_loadu_pd(window + 24)));
    return unordered;
}

// The same for foldPackedAvx512: its groups are half / 16, 32 samples each.
template <Fold kind>
__attribute__((target("avx512f"))) bool foldPackedWindowingAvx512(const fftw_complex* z, int half,
                                                                 const PackedTwiddles& w, double s1, double* sum,
                                                                 double* slot, double* frame, const double* x,
                                                                 const double* window)
{
    foldMiddleBin<kind>(z, half, w, 1.0 / s1, sum, slot);
    const __m512d scale = _mm512_set1_pd(1.0 / s1);
    const __m512d nyquistScale = _mm512_mask_blend_pd(0x01, scale, _mm512_set1_pd(0.5 / s1));
    const Group512 first = pairGroup512(z, 0, half, w, scale, nyquistScale);
    __mmask8 unordered = windowThirtyTwo512(frame, x, window, 0);
    foldGroup512<kind>(first.high, half - 8, sum, slot);
    foldLeading512<kind>(first.low, sum, slot);
    for (int k = 8, at = 32; k < half / 2; k += 8, at += 32) {
        const Group512 g = pairGroup512(z, k, half, w, scale, scale);
        unordered = windowThirtyTwo512(frame + at, x + at, window + at, unordered);
        foldGroup512<kind>(g.low, k - 1, sum, slot);
        foldGroup512<kind>(g.high, half - k - 8, sum, slot);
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
void foldRealToComplexAs(const fftw_complex* y, int half, double s1, double* sum, double* slot,
                         [[maybe_unused]] Width width)
{
#if defined(VANTREL_WIDE_FORMS)
    if (width == Width::Avx512)
        return foldAvx512<kind>(y, half, s1, sum, slot);
    if (width == Width::Avx2)
        return foldAvx2<kind>(y, half, s1, sum, slot);
#endif
    foldBaseline<kind>(y, half, s1, sum, slot);
}

template <Fold kind>
void foldAs(const fftw_complex* z, int half, const PackedTwiddles& w, double s1, double* sum, double* slot,
            [[maybe_unused]] Width width)
{
#if defined(VANTREL_WIDE_FORMS)
    if (width == Width::Avx512)
        return foldPackedAvx512<kind>(z, half, w, s1, sum, slot);
    if (width == Width::Avx2)
        return foldPackedAvx2<kind>(z, half, w, s1, sum, slot);
#endif
    foldPackedBaseline<kind>(z, half, w, s1, sum, slot);
}

template <Fold kind>
bool foldWindowingAs(const fftw_complex* z, int half, const PackedTwiddles& w, double s1, double* sum, double* slot,
                     double* frame, const double* x, const double* window, Width width)
{
#if defined(VANTREL_WIDE_FORMS)
    if (width == Width::Avx512)
        return foldPackedWindowingAvx512<kind>(z, half, w, s1, sum, slot, frame, x, window);
    if (width == Width::Avx2)
        return foldPackedWindowingAvx2<kind>(z, half, w, s1, sum, slot, frame, x, window);
#endif
    foldAs<kind>(z, half, w, s1, sum, slot, width);
    return windowChunk(frame, x, window, static_cast<std::size_t>(2 * half), width);
}

} // namespace

PackedTwiddles makePackedTwiddles(int n)
{
    // k up to n / 4, one more than the pairs, for bin n / 4; each from the
    // nearer of the axes, so that w[0] = 1 and w[n / 4] = -i exactly.
    const int quarter = n / 4;
    PackedTwiddles w{AlignedSamples(static_cast<std::size_t>(quarter + 1)),
                     AlignedSamples(static_cast<std::size_t>(quarter + 1))};
    for (int k = 0; k <= quarter; ++k) {
        const bool nearZero = 2 * k <= quarter;
        const long double angle = 2.0L * std::numbers::pi_v<long double> * (nearZero ? k : quarter - k) / n;
        const double c = static_cast<double>(std::cos(angle)), s = static_cast<double>(std::sin(angle));
        w.re[k] = nearZero ? c : s;
        w.im[k] = nearZero ? -s : -c;
    }
    return w;
}

void foldAmplitudes(Fold kind, const fftw_complex* y, int half, double s1, double* sum, double* slot, Width width)
{
    switch (kind) {
    case Fold::Cumulative: return foldRealToComplexAs<Fold::Cumulative>(y, half, s1, sum, slot, width);
    case Fold::Fill: return foldRealToComplexAs<Fold::Fill>(y, half, s1, sum, slot, width);
    case Fold::Replace: return foldRealToComplexAs<Fold::Replace>(y, half, s1, sum, slot, width);
    }
}

void foldPackedAmplitudes(Fold kind, const fftw_complex* z, int half, const PackedTwiddles& w, double s1, double* sum,
                          double* slot, Width width)
{
    switch (kind) {
    case Fold::Cumulative: return foldAs<Fold::Cumulative>(z, half, w, s1, sum, slot, width);
    case Fold::Fill: return foldAs<Fold::Fill>(z, half, w, s1, sum, slot, width);
    case Fold::Replace: return foldAs<Fold::Replace>(z, half, w, s1, sum, slot, width);
    }
}

bool foldPackedAmplitudesWindowing(Fold kind, const fftw_complex* z, int half, const PackedTwiddles& w, double s1,
                                   double* sum, double* slot, double* frame, const double* x, const double* window,
                                   Width width)
{
    switch (kind) {
    case Fold::Cumulative:
        return foldWindowingAs<Fold::Cumulative>(z, half, w, s1, sum, slot, frame, x, window, width);
    case Fold::Fill: return foldWindowingAs<Fold::Fill>(z, half, w, s1, sum, slot, frame, x, window, width);
    case Fold::Replace: return foldWindowingAs<Fold::Replace>(z, half, w, s1, sum, slot, frame, x, window, width);
    }
    return false;
}

} // namespace spectrumkernels
