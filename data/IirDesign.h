/*
 * Holds the filter records and the inlined loops that push one sample through them. A design
 * function returns a record with coefficients and delay state together, the run function of the
 * same kind advances that state by one sample, and the matching free function ends its life. Since
 * the state lives in the record, every stream needs its own, fed in sample order and by one thread
 * at a time.
 */
#pragma once

// Design, run and release routines of the six IIR filters: Butterworth and
// Chebyshev low-pass, high-pass and band-stop as cascades of second-order
// (low/high-pass) or fourth-order (band-stop) Direct Form II sections.

struct BiquadSections {
    int sectionCount = 0;
    double outputGain = 1.0; // Chebyshev designs only
    // Start of the one block that also holds the five arrays below, each sectionCount long; only
    // this pointer may be deleted.
    double* gain = nullptr;
    double* den1 = nullptr;
    double* den2 = nullptr;
    double* state0 = nullptr;
    double* state1 = nullptr;
    double* state2 = nullptr;
};

// Copying a record copies its pointers, not the arrays, so a copy shares the delay state and must
// not be freed as well.
struct BandStopSections {
    int sectionCount = 0;
    double outputGain = 1.0; // Chebyshev designs only
    double numA = 0.0;
    double numB = 0.0;
    double* gain = nullptr;
    double* den1 = nullptr;
    double* den2 = nullptr;
    double* den3 = nullptr;
    double* den4 = nullptr;
    double* state0 = nullptr;
    double* state1 = nullptr;
    double* state2 = nullptr;
    double* state3 = nullptr;
    double* state4 = nullptr;
};

BiquadSections* designBwLowPass(int order, double sampFreq, double freq);
BiquadSections* designBwHighPass(int order, double sampFreq, double freq);
// Returns nullptr (after printing the refusal to standard output) when lower >= upper.
BandStopSections* designBwBandStop(int order, double sampFreq, double lower, double upper);
BiquadSections* designCheLowPass(int order, double epsilon, double sampFreq, double freq);
BiquadSections* designCheHighPass(int order, double epsilon, double sampFreq, double freq);
BandStopSections* designCheBandStop(int order, double epsilon, double sampFreq, double lower, double upper);

// One sample through the cascade (inline: they run for every sample of every
// filtered stream).
namespace iir_detail {
// HighPass is a template argument so that the choice of numerator is settled at compile time, not
// per section. With no sections the sample comes back unchanged.
template <bool HighPass>
inline double runBiquads(BiquadSections* f, double x)
{
    const int n = f->sectionCount;
    // The promise of no overlap holds because newBiquad gives each array its own range of the
    // block.
    double* __restrict s0 = f->state0;
    double* __restrict s1 = f->state1;
    double* __restrict s2 = f->state2;
    for (int i = 0; i < n; ++i) {
        const double w = f->den1[i] * s1[i] + f->den2[i] * s2[i] + x;
        s0[i] = w;
        // The numerator is (1 - z^-1)^2 or (1 + z^-1)^2. Once a constant input has settled, w
        // equals both states, so the high-pass yields w - 2w + w = 0. The result is the next
        // section's input.
        x = HighPass ? f->gain[i] * (w - 2.0 * s1[i] + s2[i]) : f->gain[i] * (w + 2.0 * s1[i] + s2[i]);
        // The older state moves first; the other way round, w would end up in both.
        s2[i] = s1[i];
        s1[i] = w;
    }
    return x;
}

inline double runBandStops(BandStopSections* f, double x)
{
    const int n = f->sectionCount;
    const double numA = f->numA;
    const double numB = f->numB;
    for (int i = 0; i < n; ++i) {
        // The states are read before any is overwritten, so the order of the stores below does not
        // matter.
        const double s1 = f->state1[i], s2 = f->state2[i], s3 = f->state3[i], s4 = f->state4[i];
        const double w = f->den1[i] * s1 + f->den2[i] * s2 + f->den3[i] * s3 + f->den4[i] * s4 + x;
        f->state0[i] = w;
        x = f->gain[i] * (w - numA * s1 + numB * s2 - numA * s3 + s4);
        f->state4[i] = s3;
        f->state3[i] = s2;
        f->state2[i] = s1;
        f->state1[i] = w;
    }
    return x;
}

} // namespace iir_detail

inline double runBwLowPass(BiquadSections* f, double x) { return iir_detail::runBiquads<false>(f, x); }
inline double runBwHighPass(BiquadSections* f, double x) { return iir_detail::runBiquads<true>(f, x); }
inline double runBwBandStop(BandStopSections* f, double x) { return iir_detail::runBandStops(f, x); }
// The Chebyshev output gain belongs to the whole cascade and is applied once, after the last
// section.
inline double runCheLowPass(BiquadSections* f, double x) { return iir_detail::runBiquads<false>(f, x) * f->outputGain; }
inline double runCheHighPass(BiquadSections* f, double x) { return iir_detail::runBiquads<true>(f, x) * f->outputGain; }
inline double runCheBandStop(BandStopSections* f, double x) { return iir_detail::runBandStops(f, x) * f->outputGain; }

void freeBwLowPass(BiquadSections* f);
void freeBwHighPass(BiquadSections* f);
void freeBwBandStop(BandStopSections* f);
void freeCheLowPass(BiquadSections* f);
void freeCheHighPass(BiquadSections* f);
void freeCheBandStop(BandStopSections* f);
