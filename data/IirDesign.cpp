/*
 * Turns filter orders and cutoff frequencies into section coefficients through the bilinear
 * transform, and allocates the records that hold them. A design function sizes the record from the
 * order, fills in gains and denominators and leaves the delay states at zero, so the first sample
 * meets a filter at rest. Denominator terms are stored negated because the run loops add them. The
 * caller owns the record and releases it with the matching free function.
 */
#include "data/IirDesign.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

constexpr double kPi = 3.141592653589793;

// All arrays of one record in one allocation: a block through the cascade
// then touches a few cache lines rather than one per array.
double* zeros(int n)
{
    return new double[n > 0 ? n : 0]();
}

// For two sections the block has 12 doubles, with gain at 0, den1 at 2 and state2 at 10. gain must
// stay first in the list, since freeBiquad releases the block through it.
BiquadSections* newBiquad(int sections)
{
    auto* f = new BiquadSections;
    const int n = sections > 0 ? sections : 0;
    f->sectionCount = n;
    double* all = zeros(6 * n);
    for (double** a : {&f->gain, &f->den1, &f->den2, &f->state0, &f->state1, &f->state2}) {
        *a = all;
        all += n;
    }
    return f;
}

BandStopSections* newBandStop(int sections)
{
    auto* f = new BandStopSections;
    const int n = sections > 0 ? sections : 0;
    f->sectionCount = n;
    double* all = zeros(10 * n);
    for (double** a : {&f->gain, &f->den1, &f->den2, &f->den3, &f->den4, &f->state0, &f->state1, &f->state2,
                       &f->state3, &f->state4}) {
        *a = all;
        all += n;
    }
    return f;
}

void freeBiquad(BiquadSections* f)
{
    if (!f)
        return;
    delete[] f->gain; // the start of the one allocation
    delete f;
}

// Null is accepted, so the result of a refused band-stop design can be passed on unchecked.
void freeBandStop(BandStopSections* f)
{
    if (!f)
        return;
    delete[] f->gain;
    delete f;
}

// The pole angles follow the section count, so an odd order is rounded down: 5 gives the same
// filter as 4.
BiquadSections* designBw(int order, double sampFreq, double freq, bool highPass)
{
    BiquadSections* f = newBiquad(order / 2);
    const int n = f->sectionCount;
    // The tangent pre-warps the cutoff so that the bilinear transform lands it on freq. At freq =
    // sampFreq / 4, a is 1; order 2 then has r = 0.707, s = 3.414, den1 = 0, den2 = -0.172 and
    // gain = 0.293, and the low-pass passes a constant at 4 * 0.293 / 1.172 = 1.
    const double a = std::tan(kPi * freq / sampFreq);
    const double a2 = a * a;
    for (int i = 0; i < n; ++i) {
        const double r = std::sin(kPi * (2.0 * i + 1.0) / (4.0 * n));
        const double s = a2 + 2.0 * a * r + 1.0;
        f->den1[i] = 2.0 * (1.0 - a2) / s;
        f->den2[i] = -(a2 - 2.0 * a * r + 1.0) / s;
        f->gain[i] = highPass ? 1.0 / s : a2 / s;
    }
    return f;
}

// epsilon sets the ripple and must be above zero: the passband moves between 1 / sqrt(1 +
// epsilon^2) and 1, so epsilon = 1 allows a dip to 0.707.
BiquadSections* designChe(int order, double epsilon, double sampFreq, double freq, bool highPass)
{
    BiquadSections* f = newBiquad(order / 2);
    const int n = f->sectionCount;
    const double a = std::tan(kPi * freq / sampFreq);
    const double a2 = a * a;
    // This is asinh(1 / epsilon) written out; su and cu are the half axes of the ellipse the
    // analog poles lie on.
    const double u = std::log((1.0 + std::sqrt(1.0 + epsilon * epsilon)) / epsilon);
    const double su = std::sinh(u / order);
    const double cu = std::cosh(u / order);
    for (int i = 0; i < n; ++i) {
        const double theta = kPi * (2.0 * i + 1.0) / (2.0 * order);
        const double b = su * std::sin(theta);
        const double cc = cu * std::cos(theta);
        const double c = b * b + cc * cc;
        // The high-pass inverts the analog frequency, which moves c, the squared pole magnitude,
        // from the a2 term to the constant one.
        if (highPass) {
            const double s = a2 + 2.0 * a * b + c;
            f->gain[i] = 1.0 / (4.0 * s);
            f->den1[i] = 2.0 * (c - a2) / s;
            f->den2[i] = -(a2 - 2.0 * a * b + c) / s;
        } else {
            const double s = a2 * c + 2.0 * a * b + 1.0;
            f->gain[i] = a2 / (4.0 * s);
            f->den1[i] = 2.0 * (1.0 - a2 * c) / s;
            f->den2[i] = -(a2 * c - 2.0 * a * b + 1.0) / s;
        }
    }
    // Each section carries a factor 1/4, while the whole filter needs 1 / (epsilon * 2^(order -
    // 1)). For order 4, 2 / epsilon * 1/16 gives the required 1 / (8 * epsilon).
    f->outputGain = 2.0 / epsilon;
    return f;
}

} // namespace

BiquadSections* designBwLowPass(int order, double sampFreq, double freq)
{
    return designBw(order, sampFreq, freq, false);
}

BiquadSections* designBwHighPass(int order, double sampFreq, double freq)
{
    return designBw(order, sampFreq, freq, true);
}

BandStopSections* designBwBandStop(int order, double sampFreq, double lower, double upper)
{
    // Tested before the allocation, so a refusal leaves nothing to free. Equal edges are refused
    // too.
    if (lower >= upper) {
        std::fputs("ERROR:Lower half-power frequency is smaller than higher half-power frequency", stdout);
        std::fflush(stdout);
        return nullptr;
    }
    BandStopSections* f = newBandStop(order / 4);
    const int n = f->sectionCount;
    // a is the cosine of the notch's centre angle and b the warped width. Edges at 0.2 and 0.3 of
    // sampFreq give a = 0, a centre at sampFreq / 4, and b = 0.325.
    const double a = std::cos(kPi * (upper + lower) / sampFreq) / std::cos(kPi * (upper - lower) / sampFreq);
    const double b = std::tan(kPi * (upper - lower) / sampFreq);
    const double a2 = a * a, b2 = b * b;
    for (int i = 0; i < n; ++i) {
        const double r = std::sin(kPi * (2.0 * i + 1.0) / (4.0 * n));
        const double s = b2 + 2.0 * b * r + 1.0;
        f->gain[i] = 1.0 / s;
        f->den1[i] = 4.0 * a * (1.0 + b * r) / s;
        f->den2[i] = 2.0 * (b2 - 2.0 * a2 - 1.0) / s;
        f->den3[i] = 4.0 * a * (1.0 - b * r) / s;
        f->den4[i] = -(b2 - 2.0 * b * r + 1.0) / s;
    }
    // Each section's numerator is (1 - 2a z^-1 + z^-2)^2, which expands to these two coefficients,
    // so they are stored once for the cascade.
    f->numA = 4.0 * a;
    f->numB = 4.0 * a2 + 2.0;
    return f;
}

BiquadSections* designCheLowPass(int order, double epsilon, double sampFreq, double freq)
{
    return designChe(order, epsilon, sampFreq, freq, false);
}

BiquadSections* designCheHighPass(int order, double epsilon, double sampFreq, double freq)
{
    return designChe(order, epsilon, sampFreq, freq, true);
}

BandStopSections* designCheBandStop(int order, double epsilon, double sampFreq, double lower, double upper)
{
    BandStopSections* f = newBandStop(order / 4);
    const int n = f->sectionCount;
    const double a = std::cos(kPi * (upper + lower) / sampFreq) / std::cos(kPi * (upper - lower) / sampFreq);
    const double b = std::tan(kPi * (upper - lower) / sampFreq);
    const double a2 = a * a, b2 = b * b;
    const double u = std::log((1.0 + std::sqrt(1.0 + epsilon * epsilon)) / epsilon);
    // The band transform doubles the order, so the prototype has order / 2 poles: hence the 2
    // here, and theta = pi/4 for order 4.
    const double su = std::sinh(2.0 * u / order);
    const double cu = std::cosh(2.0 * u / order);
    for (int i = 0; i < n; ++i) {
        const double theta = kPi * (2.0 * i + 1.0) / order;
        const double r = su * std::sin(theta);
        const double cc = cu * std::cos(theta);
        const double c = r * r + cc * cc;
        const double s = b2 + 2.0 * b * r + c;
        f->gain[i] = 1.0 / (4.0 * s);
        f->den1[i] = 4.0 * a * (c + b * r) / s;
        f->den2[i] = 2.0 * (b2 - 2.0 * a2 * c - c) / s;
        f->den3[i] = 4.0 * a * (c - b * r) / s;
        f->den4[i] = -(b2 - 2.0 * b * r + c) / s;
    }
    f->numA = 4.0 * a;
    f->numB = 4.0 * a2 + 2.0;
    f->outputGain = 2.0 / epsilon;
    return f;
}


// Release depends on the section layout alone, so six names share two routines.
void freeBwLowPass(BiquadSections* f) { freeBiquad(f); }
void freeBwHighPass(BiquadSections* f) { freeBiquad(f); }
void freeBwBandStop(BandStopSections* f) { freeBandStop(f); }
void freeCheLowPass(BiquadSections* f) { freeBiquad(f); }
void freeCheHighPass(BiquadSections* f) { freeBiquad(f); }
void freeCheBandStop(BandStopSections* f) { freeBandStop(f); }
