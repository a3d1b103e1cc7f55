#pragma once

// The per-frame loops of the spectrum engine, in the active vector form (see
// VectorWidth.h) or one named, for tests and benchmarks: a chunk of samples
// windowed into the frame, and one frame's amplitudes, the last pass of its
// real transform made in the same pass, folded into the averages. Every form
// gives the values of the scalar expressions.

#include "data/VectorWidth.h"

#include <fftw3.h>

#include <cstddef>
#include <new>
#include <vector>

namespace spectrumkernels {

// Storage starting on a cache line: the vector loops' accesses then never
// straddle two lines (an AVX-512 access is a whole line).
constexpr std::size_t kCacheLine = 64;

template <typename T>
struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{kCacheLine})); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t{kCacheLine}); }
    friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) { return true; }
};

using AlignedSamples = std::vector<double, CacheLineAllocator<double>>;

using vwidth::Width;
using vwidth::runs;

// frame[k] = x[k] * window[k] for k < n; true when x held a NaN.
bool windowChunk(double* frame, const double* x, const double* window, std::size_t n,
                 Width width = vwidth::activeWidth());

// The amplitudes a = |y[k]| (2 / s1) of the bins k = 1 ... half - 1 of FFTW's
// r2c layout and |y[half]| (1 / s1), at j = k - 1: summed (sum += a), with a
// moving average also into the ring slot they fill (slot = a) or replace
// (sum = (sum - slot) + a, slot = a). half is a power of two, at least 16.
enum class Fold { Cumulative, Fill, Replace };
void foldAmplitudes(Fold kind, const fftw_complex* y, int half, double s1, double* sum, double* slot,
                    Width width = vwidth::activeWidth());

// The packed layout: the real transform of a frame of n = 2 half samples
// from the complex transform of its half points z[m] = x[2m] + i x[2m + 1]
// (FFTW's forward DFT of that length on the frame read as complex pairs):
// bin k and bin half - k come together from z[k] and z[half - k], with the
// twiddles w[k] = exp(-2 pi i k / n) of makePackedTwiddles(n), k = 0 ... n / 4.
struct PackedTwiddles {
    AlignedSamples re, im;
};
PackedTwiddles makePackedTwiddles(int n);

// The amplitudes of the real transform's bins, as foldAmplitudes gives them,
// from the half elements of z as above (z[half], which the pair of k = 0
// names, is z[0]). half is a power of two, at least 16.
void foldPackedAmplitudes(Fold kind, const fftw_complex* z, int half, const PackedTwiddles& w, double s1, double* sum,
                          double* slot, Width width = vwidth::activeWidth());

// foldPackedAmplitudes and then windowChunk(frame, x, window, 2 half) in one
// pass, with the same values; returns windowChunk's answer. The wide forms'
// folds are bound by their square roots, which the windowing's loads and
// stores then run beside. frame and x share no element with z, sum or slot.
bool foldPackedAmplitudesWindowing(Fold kind, const fftw_complex* z, int half, const PackedTwiddles& w, double s1,
                                   double* sum, double* slot, double* frame, const double* x, const double* window,
                                   Width width = vwidth::activeWidth());

} // namespace spectrumkernels
