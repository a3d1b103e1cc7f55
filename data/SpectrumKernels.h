#pragma once

// The per-frame loops of the spectrum engine, in the widest vector form the
// processor runs (or one named, for tests): a chunk of samples windowed into
// the frame, and one frame's amplitudes folded into the averages. Every form
// gives the values of the scalar expressions.

#include <fftw3.h>

#include <cstddef>

namespace spectrum {

enum class Width { Baseline, Avx2, Avx512 };

// The widest form this processor runs, asked once.
Width widestWidth();
bool runs(Width width);

// frame[k] = x[k] * window[k] for k < n; true when x held a NaN.
bool windowChunk(double* frame, const double* x, const double* window, std::size_t n,
                 Width width = widestWidth());

// The amplitudes a = |y[k]| (2 / s1) of the bins k = 1 ... half - 1 and
// |y[half]| (1 / s1), at j = k - 1: summed (sum += a), with a moving average
// also into the ring slot they fill (slot = a) or replace
// (sum = (sum - slot) + a, slot = a). half is a power of two, at least 16.
enum class Fold { Cumulative, Fill, Replace };
void foldAmplitudes(Fold kind, const fftw_complex* y, int half, double s1, double* sum, double* slot,
                    Width width = widestWidth());

} // namespace spectrum
