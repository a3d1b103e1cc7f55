#include "data/FilterLanes.h"

#include <algorithm>
#include <cstring>

// The vector type never crosses a call boundary between the clones.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Four doubles; with the default target the compiler splits each operation in
// two. The AVX2 clones below use whole registers; neither uses fused
// multiply-adds, so every lane rounds as the scalar routines do.
typedef double Vec __attribute__((vector_size(32)));
constexpr int kVectors = 2;               // independent recurrences in flight
constexpr int kLanes = 4 * kVectors;      // streams per pass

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

// One second-order section over the block; st holds s1, s2 of every lane.
template <bool HighPass>
__attribute__((always_inline)) inline void biquadSection(double* buf, std::size_t n, double gain, double den1,
                                                         double den2, double* st)
{
    const Vec g = broadcast(gain), d1 = broadcast(den1), d2 = broadcast(den2), two = broadcast(2.0);
    Vec s1[kVectors], s2[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        s1[v] = load(st + 4 * v);
        s2[v] = load(st + kLanes + 4 * v);
    }
    for (std::size_t k = 0; k < n; ++k) {
        double* row = buf + k * kLanes;
        for (int v = 0; v < kVectors; ++v) {
            const Vec x = load(row + 4 * v);
            const Vec w = d1 * s1[v] + d2 * s2[v] + x;
            const Vec y = HighPass ? g * (w - two * s1[v] + s2[v]) : g * (w + two * s1[v] + s2[v]);
            s2[v] = s1[v];
            s1[v] = w;
            store(row + 4 * v, y);
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        store(st + 4 * v, s1[v]);
        store(st + kLanes + 4 * v, s2[v]);
    }
}

// One fourth-order band-stop section over the block; st holds s1 ... s4.
__attribute__((always_inline)) inline void bandStopSection(double* buf, std::size_t n, const double* c, double* st)
{
    const Vec g = broadcast(c[0]), d1 = broadcast(c[1]), d2 = broadcast(c[2]), d3 = broadcast(c[3]),
              d4 = broadcast(c[4]), a = broadcast(c[5]), b = broadcast(c[6]);
    Vec s1[kVectors], s2[kVectors], s3[kVectors], s4[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        s1[v] = load(st + 4 * v);
        s2[v] = load(st + kLanes + 4 * v);
        s3[v] = load(st + 2 * kLanes + 4 * v);
        s4[v] = load(st + 3 * kLanes + 4 * v);
    }
    for (std::size_t k = 0; k < n; ++k) {
        double* row = buf + k * kLanes;
        for (int v = 0; v < kVectors; ++v) {
            const Vec x = load(row + 4 * v);
            const Vec w = d1 * s1[v] + d2 * s2[v] + d3 * s3[v] + d4 * s4[v] + x;
            const Vec y = g * (w - a * s1[v] + b * s2[v] - a * s3[v] + s4[v]);
            s4[v] = s3[v];
            s3[v] = s2[v];
            s2[v] = s1[v];
            s1[v] = w;
            store(row + 4 * v, y);
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        store(st + 4 * v, s1[v]);
        store(st + kLanes + 4 * v, s2[v]);
        store(st + 2 * kLanes + 4 * v, s3[v]);
        store(st + 3 * kLanes + 4 * v, s4[v]);
    }
}

// Chosen at load time: AVX2 where the processor has it, else the baseline. A
// ThreadSanitizer build keeps the baseline only: the load-time resolver runs
// before the sanitizer's runtime is ready and its instrumented code crashes.
#if defined(__SANITIZE_THREAD__)
#define VANTREL_LANE_CLONES
#else
#define VANTREL_LANE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

VANTREL_LANE_CLONES void runBiquadLanes(double* buf, std::size_t n, double gain,
                                                                     double den1, double den2, double* st,
                                                                     bool highPass)
{
    if (highPass)
        biquadSection<true>(buf, n, gain, den1, den2, st);
    else
        biquadSection<false>(buf, n, gain, den1, den2, st);
}

VANTREL_LANE_CLONES void runBandStopLanes(double* buf, std::size_t n,
                                                                       const double* coefficients, double* st)
{
    bandStopSection(buf, n, coefficients, st);
}

bool sameBiquads(const BiquadSections& a, const BiquadSections& b)
{
    const auto n = static_cast<std::size_t>(a.sectionCount);
    auto same = [n](const double* x, const double* y) { return std::memcmp(x, y, n * sizeof(double)) == 0; };
    return a.sectionCount == b.sectionCount && a.outputGain == b.outputGain && same(a.gain, b.gain)
        && same(a.den1, b.den1) && same(a.den2, b.den2);
}

bool sameBandStops(const BandStopSections& a, const BandStopSections& b)
{
    const auto n = static_cast<std::size_t>(a.sectionCount);
    auto same = [n](const double* x, const double* y) { return std::memcmp(x, y, n * sizeof(double)) == 0; };
    return a.sectionCount == b.sectionCount && a.outputGain == b.outputGain && a.numA == b.numA && a.numB == b.numB
        && same(a.gain, b.gain) && same(a.den1, b.den1) && same(a.den2, b.den2) && same(a.den3, b.den3)
        && same(a.den4, b.den4);
}

} // namespace

bool FilterLanes::sameDesign(const Chain& a, const Chain& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const CascadeRef& x = a[i]->cascade();
        const CascadeRef& y = b[i]->cascade();
        if (x.kind != y.kind || x.scaled != y.scaled)
            return false;
        if ((x.kind == CascadeRef::LowPass || x.kind == CascadeRef::HighPass) && !sameBiquads(*x.biquads, *y.biquads))
            return false;
        if (x.kind == CascadeRef::BandStop && !sameBandStops(*x.bandStops, *y.bandStops))
            return false;
    }
    return true;
}

void FilterLanes::run(const Chain* const* chains, double* const* samples, std::size_t streams, std::size_t count)
{
    if (streams == 0 || count == 0)
        return;
    // Unused lanes of the last pass run on zeros (their results are dropped).
    block.assign(count * kLanes, 0.0);
    states.assign(4 * kLanes, 0.0);
    double* st = states.data();
    double* buf = block.data();
    const Chain& design = *chains[0];

    for (std::size_t first = 0; first < streams; first += kLanes) {
        const int lanes = static_cast<int>(std::min<std::size_t>(kLanes, streams - first));
        if (lanes < kLanes)
            std::fill(block.begin(), block.end(), 0.0);
        for (int l = 0; l < lanes; ++l) {
            const double* x = samples[first + l];
            for (std::size_t k = 0; k < count; ++k)
                buf[k * kLanes + l] = x[k];
        }

        for (std::size_t stage = 0; stage < design.size(); ++stage) {
            const CascadeRef& ref = design[stage]->cascade();
            auto laneRef = [&](int l) -> const CascadeRef& { return (*chains[first + l])[stage]->cascade(); };
            double outputGain = 1.0;
            if (ref.kind == CascadeRef::LowPass || ref.kind == CascadeRef::HighPass) {
                const BiquadSections& d = *ref.biquads;
                outputGain = d.outputGain;
                for (int i = 0; i < d.sectionCount; ++i) {
                    for (int l = 0; l < lanes; ++l) {
                        const BiquadSections& s = *laneRef(l).biquads;
                        st[l] = s.state1[i];
                        st[kLanes + l] = s.state2[i];
                    }
                    runBiquadLanes(buf, count, d.gain[i], d.den1[i], d.den2[i], st,
                                   ref.kind == CascadeRef::HighPass);
                    for (int l = 0; l < lanes; ++l) {
                        const BiquadSections& s = *laneRef(l).biquads;
                        s.state1[i] = s.state0[i] = st[l];
                        s.state2[i] = st[kLanes + l];
                    }
                }
            } else if (ref.kind == CascadeRef::BandStop) {
                const BandStopSections& d = *ref.bandStops;
                outputGain = d.outputGain;
                for (int i = 0; i < d.sectionCount; ++i) {
                    const double coefficients[7] = {d.gain[i], d.den1[i], d.den2[i], d.den3[i],
                                                    d.den4[i], d.numA,    d.numB};
                    for (int l = 0; l < lanes; ++l) {
                        const BandStopSections& s = *laneRef(l).bandStops;
                        st[l] = s.state1[i];
                        st[kLanes + l] = s.state2[i];
                        st[2 * kLanes + l] = s.state3[i];
                        st[3 * kLanes + l] = s.state4[i];
                    }
                    runBandStopLanes(buf, count, coefficients, st);
                    for (int l = 0; l < lanes; ++l) {
                        const BandStopSections& s = *laneRef(l).bandStops;
                        s.state1[i] = s.state0[i] = st[l];
                        s.state2[i] = st[kLanes + l];
                        s.state3[i] = st[2 * kLanes + l];
                        s.state4[i] = st[3 * kLanes + l];
                    }
                }
            }
            if (ref.scaled)
                for (std::size_t j = 0; j < count * kLanes; ++j)
                    buf[j] *= outputGain;
        }

        for (int l = 0; l < lanes; ++l) {
            double* y = samples[first + l];
            for (std::size_t k = 0; k < count; ++k)
                y[k] = buf[k * kLanes + l];
        }
    }
}
