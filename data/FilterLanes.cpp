#include "data/FilterLanes.h"

#include "data/VectorLanes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr int kVectors = 4;               // independent recurrences in flight
constexpr int kLanes = 16;                // streams per pass
constexpr int kHistory = 4;               // rows of delay state ahead of a block

// A section reads its input block `in` (rows 0 .. n-1 of kLanes values) and
// writes its output to `out`. The rows before row 0 of `in` hold the delay
// states (row -1 is s1, row -2 is s2, ...), and the section overwrites each
// input row with its w once read, so that the states of a sample are the rows
// just before it: only s1 is carried in a register, and the states left
// behind are rows n-1, n-2, ... of `in`. The expressions are those of the
// scalar routines, term for term. V is the vector type: a step covers at most
// kVectors vectors of a row, unrolled, so that s1 and the coefficients stay in
// registers (a round trip through memory would lengthen every recurrence's
// chain); the lanes of a row beyond them (two-wide vectors) are another pass
// over the block.
//
// A section's step is one row: `x(v)` gives its input vectors (a row of
// memory, or the previous section's output still in registers) and
// `put(v, y)` takes its outputs.
template <typename V, bool HighPass>
struct BiquadStep {
    static constexpr int w8 = vlanes::kWidthOf<V>, vectors = std::min(kVectors, kLanes / w8), lanes = vectors * w8;
    V g, d1, d2, two;
    V s1[vectors];

    __attribute__((always_inline)) BiquadStep(const double* __restrict in, const double* __restrict c)
        : g(vlanes::broadcastAs<V>(c[0]))
        , d1(vlanes::broadcastAs<V>(c[1]))
        , d2(vlanes::broadcastAs<V>(c[2]))
        , two(vlanes::broadcastAs<V>(2.0))
    {
        for (int v = 0; v < vectors; ++v)
            s1[v] = vlanes::loadAs<V>(in - kLanes + w8 * v);
    }

    template <class X, class Put>
    __attribute__((always_inline)) void row(double* __restrict row, X x, Put put)
    {
#pragma GCC unroll 4
        for (int v = 0; v < vectors; ++v) {
            const V s2 = vlanes::loadAs<V>(row - 2 * kLanes + w8 * v);
            const V w = d1 * s1[v] + d2 * s2 + x(v);
            const V y = HighPass ? g * (w - two * s1[v] + s2) : g * (w + two * s1[v] + s2);
            s1[v] = w;
            vlanes::storeAs(row + w8 * v, w);
            put(v, y);
        }
    }
};

template <typename V>
struct BandStopStep {
    static constexpr int w8 = vlanes::kWidthOf<V>, vectors = std::min(kVectors, kLanes / w8), lanes = vectors * w8;
    V g, d1, d2, d3, d4, a, b;
    V s1[vectors];

    __attribute__((always_inline)) BandStopStep(const double* __restrict in, const double* __restrict c)
        : g(vlanes::broadcastAs<V>(c[0]))
        , d1(vlanes::broadcastAs<V>(c[1]))
        , d2(vlanes::broadcastAs<V>(c[2]))
        , d3(vlanes::broadcastAs<V>(c[3]))
        , d4(vlanes::broadcastAs<V>(c[4]))
        , a(vlanes::broadcastAs<V>(c[5]))
        , b(vlanes::broadcastAs<V>(c[6]))
    {
        for (int v = 0; v < vectors; ++v)
            s1[v] = vlanes::loadAs<V>(in - kLanes + w8 * v);
    }

    template <class X, class Put>
    __attribute__((always_inline)) void row(double* __restrict row, X x, Put put)
    {
#pragma GCC unroll 4
        for (int v = 0; v < vectors; ++v) {
            const V s2 = vlanes::loadAs<V>(row - 2 * kLanes + w8 * v);
            const V s3 = vlanes::loadAs<V>(row - 3 * kLanes + w8 * v);
            const V s4 = vlanes::loadAs<V>(row - 4 * kLanes + w8 * v);
            const V w = d1 * s1[v] + d2 * s2 + d3 * s3 + d4 * s4 + x(v);
            const V y = g * (w - a * s1[v] + b * s2 - a * s3 + s4);
            s1[v] = w;
            vlanes::storeAs(row + w8 * v, w);
            put(v, y);
        }
    }
};

// One section over the block, from `in` to `out`: the step's lanes from
// `first` on, then the next ones.
template <typename Step>
__attribute__((always_inline)) inline void runSectionSteps(double* __restrict in, double* __restrict out, std::size_t n,
                                                         const double* __restrict c)
{
    using V = decltype(Step::g);
    constexpr int w8 = Step::w8;
    for (int first = 0; first < kLanes; first += Step::lanes) {
        Step step(in + first, c);
        for (std::size_t k = 0; k < n; ++k) {
            double* row = in + k * kLanes + first;
            double* y = out + k * kLanes + first;
            step.row(row, [row](int v) { return vlanes::loadAs<V>(row + w8 * v); },
                     [y](int v, V value) { vlanes::storeAs(y + w8 * v, value); });
        }
    }
}

// Two sections one after the other, from `in` through `mid` to `out`, as two
// runs of runSectionSteps leave them: `in` holds the first one's w and its
// states, `mid` the second one's, `out` the result. Where the vectors are
// eight wide, a row holds only two recurrences, and each waits on its own
// last w: the two sections then go row by row together, the first one's
// output handed to the second in registers, so that four recurrences
// overlap. The narrower forms have four or more recurrences a row already,
// and not the registers for both sections' constants.
template <typename First, typename Second>
__attribute__((always_inline)) inline void runSectionPair(double* __restrict in, double* __restrict mid,
                                                        double* __restrict out, std::size_t n,
                                                        const double* __restrict c1, const double* __restrict c2)
{
    using V = decltype(First::g);
    constexpr int w8 = First::w8, vectors = First::vectors;
    if constexpr (w8 < 8) {
        runSectionSteps<First>(in, mid, n, c1);
        runSectionSteps<Second>(mid, out, n, c2);
    } else {
        First first(in, c1);
        Second second(mid, c2);
        for (std::size_t k = 0; k < n; ++k) {
            const double* x = in + k * kLanes;
            double* y = out + k * kLanes;
            V between[vectors];
            first.row(in + k * kLanes, [x](int v) { return vlanes::loadAs<V>(x + w8 * v); },
                      [&between](int v, V value) { between[v] = value; });
            second.row(mid + k * kLanes, [&between](int v) { return between[v]; },
                       [y](int v, V value) { vlanes::storeAs(y + w8 * v, value); });
        }
    }
}

// c holds gain, den1, den2.
template <typename V>
__attribute__((always_inline)) inline void runBiquadLanesBody(double* in, double* out, std::size_t n,
                                                              const double* c, bool highPass)
{
    if (highPass)
        runSectionSteps<BiquadStep<V, true>>(in, out, n, c);
    else
        runSectionSteps<BiquadStep<V, false>>(in, out, n, c);
}
VANTREL_LANE_KERNEL_WIDE(runBiquadLanes, (double* in, double* out, std::size_t n, const double* c, bool highPass),
                         (in, out, n, c, highPass))

template <typename V>
__attribute__((always_inline)) inline void runBiquadPairLanesBody(double* in, double* mid, double* out, std::size_t n,
                                                                  const double* c1, const double* c2, bool highPass)
{
    if (highPass)
        runSectionPair<BiquadStep<V, true>, BiquadStep<V, true>>(in, mid, out, n, c1, c2);
    else
        runSectionPair<BiquadStep<V, false>, BiquadStep<V, false>>(in, mid, out, n, c1, c2);
}
VANTREL_LANE_KERNEL_WIDE(runBiquadPairLanes,
                         (double* in, double* mid, double* out, std::size_t n, const double* c1, const double* c2,
                          bool highPass),
                         (in, mid, out, n, c1, c2, highPass))

// c holds gain, den1 ... den4, numA, numB.
template <typename V>
__attribute__((always_inline)) inline void runBandStopLanesBody(double* in, double* out, std::size_t n,
                                                                const double* c)
{
    runSectionSteps<BandStopStep<V>>(in, out, n, c);
}
VANTREL_LANE_KERNEL_WIDE(runBandStopLanes, (double* in, double* out, std::size_t n, const double* c),
                         (in, out, n, c))

template <typename V>
__attribute__((always_inline)) inline void runBandStopPairLanesBody(double* in, double* mid, double* out,
                                                                    std::size_t n, const double* c1, const double* c2)
{
    runSectionPair<BandStopStep<V>, BandStopStep<V>>(in, mid, out, n, c1, c2);
}
VANTREL_LANE_KERNEL_WIDE(runBandStopPairLanes,
                         (double* in, double* mid, double* out, std::size_t n, const double* c1, const double* c2),
                         (in, mid, out, n, c1, c2))

// Rows k .. k+w-1 of lanes l .. l+w-1 from (to) w streams' samples k .. k+w-1,
// w the vector width (four or two): a w x w transpose, the same in both
// directions.
template <typename V>
__attribute__((always_inline)) inline void transpose(V (&r)[vlanes::kWidthOf<V>])
{
    if constexpr (vlanes::kWidthOf<V> == 2) {
        typedef long long Mask __attribute__((vector_size(16)));
        const V t0 = __builtin_shuffle(r[0], r[1], Mask{0, 2});
        r[1] = __builtin_shuffle(r[0], r[1], Mask{1, 3});
        r[0] = t0;
    } else {
        typedef long long Mask __attribute__((vector_size(32)));
        const V t0 = __builtin_shuffle(r[0], r[1], Mask{0, 4, 2, 6});
        const V t1 = __builtin_shuffle(r[0], r[1], Mask{1, 5, 3, 7});
        const V t2 = __builtin_shuffle(r[2], r[3], Mask{0, 4, 2, 6});
        const V t3 = __builtin_shuffle(r[2], r[3], Mask{1, 5, 3, 7});
        r[0] = __builtin_shuffle(t0, t2, Mask{0, 1, 4, 5});
        r[1] = __builtin_shuffle(t1, t3, Mask{0, 1, 4, 5});
        r[2] = __builtin_shuffle(t0, t2, Mask{2, 3, 6, 7});
        r[3] = __builtin_shuffle(t1, t3, Mask{2, 3, 6, 7});
    }
}

// The block of kLanes streams into rows [sample][lane]; x holds kLanes pointers.
template <typename V>
__attribute__((always_inline)) inline void gatherLanesBody(double* buf, const double* const* x, std::size_t n)
{
    constexpr int w = vlanes::kWidthOf<V>;
    std::size_t k = 0;
    for (; k + w <= n; k += w)
        for (int l = 0; l < kLanes; l += w) {
            V r[w];
#pragma GCC unroll 4
            for (int i = 0; i < w; ++i)
                r[i] = vlanes::loadAs<V>(x[l + i] + k);
            transpose(r);
#pragma GCC unroll 4
            for (int i = 0; i < w; ++i)
                vlanes::storeAs(buf + (k + i) * kLanes + l, r[i]);
        }
    for (; k < n; ++k)
        for (int l = 0; l < kLanes; ++l)
            buf[k * kLanes + l] = x[l][k];
}
VANTREL_LANE_KERNEL(gatherLanes, (double* buf, const double* const* x, std::size_t n), (buf, x, n))

template <typename V>
__attribute__((always_inline)) inline void scatterLanesBody(const double* buf, double* const* y, std::size_t n)
{
    constexpr int w = vlanes::kWidthOf<V>;
    std::size_t k = 0;
    for (; k + w <= n; k += w)
        for (int l = 0; l < kLanes; l += w) {
            V r[w];
#pragma GCC unroll 4
            for (int i = 0; i < w; ++i)
                r[i] = vlanes::loadAs<V>(buf + (k + i) * kLanes + l);
            transpose(r);
#pragma GCC unroll 4
            for (int i = 0; i < w; ++i)
                vlanes::storeAs(y[l + i] + k, r[i]);
        }
    for (; k < n; ++k)
        for (int l = 0; l < kLanes; ++l)
            y[l][k] = buf[k * kLanes + l];
}
VANTREL_LANE_KERNEL(scatterLanes, (const double* buf, double* const* y, std::size_t n), (buf, y, n))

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

namespace {

// Rows of delay state a section keeps: s2, s1 or s4 ... s1.
int depthOf(const CascadeRef& ref)
{
    return ref.kind == CascadeRef::BandStop ? 4 : 2;
}

int sectionsOf(const CascadeRef& ref)
{
    switch (ref.kind) {
    case CascadeRef::LowPass:
    case CascadeRef::HighPass:
        return ref.biquads->sectionCount;
    case CascadeRef::BandStop:
        return ref.bandStops->sectionCount;
    default:
        return 0;
    }
}

// Delay state d (0 ... depth) of section i.
double& stateOf(const CascadeRef& ref, int i, int d)
{
    if (ref.kind == CascadeRef::BandStop) {
        BandStopSections& s = *ref.bandStops;
        double* const rows[5] = {s.state0, s.state1, s.state2, s.state3, s.state4};
        return rows[d][i];
    }
    BiquadSections& s = *ref.biquads;
    double* const rows[3] = {s.state0, s.state1, s.state2};
    return rows[d][i];
}

// Held values per pass of kLanes chains: for each stage and section, rows
// s_depth ... s_1 of kLanes values, laid out as the rows ahead of a block.
std::size_t heldPerPass(const FilterLanes::Chain& design)
{
    std::size_t n = 0;
    for (const FilterBase* filter : design)
        n += static_cast<std::size_t>(sectionsOf(filter->cascade()) * depthOf(filter->cascade())) * kLanes;
    return n;
}

// Calls visit(value, ref, section, d) for every held value of a used lane.
template <class Visit>
void visitHeld(const FilterLanes::Chain* const* chains, std::size_t streams, double* values, Visit visit)
{
    const FilterLanes::Chain& design = *chains[0];
    for (std::size_t first = 0; first < streams; first += kLanes) {
        const int lanes = static_cast<int>(std::min<std::size_t>(kLanes, streams - first));
        for (std::size_t stage = 0; stage < design.size(); ++stage) {
            const CascadeRef& ref = design[stage]->cascade();
            const int depth = depthOf(ref);
            for (int i = 0; i < sectionsOf(ref); ++i)
                for (int d = depth; d >= 1; --d) {
                    for (int l = 0; l < lanes; ++l)
                        visit(values[l], (*chains[first + l])[stage]->cascade(), i, d);
                    values += kLanes;
                }
        }
    }
}

} // namespace

void FilterLanes::release(HeldStates& held)
{
    if (held.chains.empty())
        return;
    visitHeld(held.chains.data(), held.chains.size(), held.values.data(),
              [](double value, const CascadeRef& ref, int i, int d) {
                  stateOf(ref, i, d) = value;
                  if (d == 1)
                      stateOf(ref, i, 0) = value; // the last w, as the per-sample routines leave it
              });
    held.chains.clear();
}

void FilterLanes::run(const Chain* const* chains, const double* const* samples, double* const* results,
                      std::size_t streams, std::size_t count, HeldStates& held)
{
    if (streams == 0 || count == 0)
        return;
    if (held.chains.size() != streams || !std::equal(held.chains.begin(), held.chains.end(), chains)) {
        release(held);
        held.chains.assign(chains, chains + streams);
        // Unused lanes of the last pass start (and stay) at zero.
        held.values.assign(heldPerPass(*chains[0]) * ((streams + kLanes - 1) / kLanes), 0.0);
        visitHeld(chains, streams, held.values.data(),
                  [](double& value, const CascadeRef& ref, int i, int d) { value = stateOf(ref, i, d); });
    }
    const std::size_t rows = kHistory + count;
    blocks.resize(3 * rows * kLanes);
    // Unused lanes of the last pass read zeros and write to a scratch row.
    zeros.assign(count, 0.0);
    discard.resize(count);
    const Chain& design = *chains[0];
    double* states = held.values.data();
    // Two sections run row by row together only where that overlaps their
    // recurrences (see runSectionPair); run one after the other, they would
    // go through a third block, which no longer fits the first-level cache
    // beside the two and the samples being gathered.
    const bool pairs = vwidth::activeWidth() == vwidth::Width::Avx512;

    for (std::size_t first = 0; first < streams; first += kLanes) {
        const int lanes = static_cast<int>(std::min<std::size_t>(kLanes, streams - first));
        const double* in[kLanes];
        double* out[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            in[l] = l < lanes ? samples[first + l] : zeros.data();
            out[l] = l < lanes ? results[first + l] : discard.data();
        }
        // Row 0 of the block being filtered, and of two spare blocks.
        double* cur = blocks.data() + kHistory * kLanes;
        double* spare = cur + rows * kLanes;
        double* spare2 = spare + rows * kLanes;
        gatherLanes(cur, in, count);

        // The states of the next sections into the rows before their blocks
        // (the `ahead`-th section from here before `block`) and, once run,
        // the ones left behind: s_d is the w of sample count - d.
        auto putStates = [&](int depth, int ahead, double* block) {
            const std::size_t n = static_cast<std::size_t>(depth) * kLanes;
            std::copy_n(states + static_cast<std::size_t>(ahead) * n, n, block - n);
        };
        auto takeStates = [&](int depth, const double* block) {
            const std::size_t n = static_cast<std::size_t>(depth) * kLanes;
            std::copy_n(block + count * kLanes - n, n, states);
            states += n;
        };
        auto runSection = [&](int depth, auto section) {
            putStates(depth, 0, cur);
            section();
            takeStates(depth, cur);
            std::swap(cur, spare);
        };
        // Two sections: from cur through spare to spare2, which holds the result.
        auto runPair = [&](int depth, auto pair) {
            putStates(depth, 0, cur);
            putStates(depth, 1, spare);
            pair();
            takeStates(depth, cur);
            takeStates(depth, spare);
            std::swap(cur, spare2); // spare and spare2 are both free again
        };
        for (const FilterBase* filter : design) {
            const CascadeRef& ref = filter->cascade();
            double outputGain = 1.0;
            if (ref.kind == CascadeRef::LowPass || ref.kind == CascadeRef::HighPass) {
                const BiquadSections& d = *ref.biquads;
                const bool highPass = ref.kind == CascadeRef::HighPass;
                outputGain = d.outputGain;
                int i = 0;
                for (; pairs && i + 1 < d.sectionCount; i += 2) {
                    const double c1[3] = {d.gain[i], d.den1[i], d.den2[i]};
                    const double c2[3] = {d.gain[i + 1], d.den1[i + 1], d.den2[i + 1]};
                    runPair(2, [&] { runBiquadPairLanes(cur, spare, spare2, count, c1, c2, highPass); });
                }
                for (; i < d.sectionCount; ++i) {
                    const double coefficients[3] = {d.gain[i], d.den1[i], d.den2[i]};
                    runSection(2, [&] { runBiquadLanes(cur, spare, count, coefficients, highPass); });
                }
            } else if (ref.kind == CascadeRef::BandStop) {
                const BandStopSections& d = *ref.bandStops;
                outputGain = d.outputGain;
                auto coefficientsOf = [&d](int i, double* c) {
                    const double values[7] = {d.gain[i], d.den1[i], d.den2[i], d.den3[i], d.den4[i], d.numA, d.numB};
                    std::copy_n(values, 7, c);
                };
                int i = 0;
                for (; pairs && i + 1 < d.sectionCount; i += 2) {
                    double c1[7], c2[7];
                    coefficientsOf(i, c1);
                    coefficientsOf(i + 1, c2);
                    runPair(4, [&] { runBandStopPairLanes(cur, spare, spare2, count, c1, c2); });
                }
                for (; i < d.sectionCount; ++i) {
                    double coefficients[7];
                    coefficientsOf(i, coefficients);
                    runSection(4, [&] { runBandStopLanes(cur, spare, count, coefficients); });
                }
            }
            if (ref.scaled)
                for (std::size_t j = 0; j < count * kLanes; ++j)
                    cur[j] *= outputGain;
        }

        scatterLanes(cur, out, count);
    }
}
