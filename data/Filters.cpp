/*
 * Binds each family and band of filter to its design, run and release routines at compile time.
 * Construction designs the sections and records them in cascadeRef, process and processBlock run
 * samples through them, and the destructor releases them. A Butterworth band-stop whose design is
 * refused holds no sections and passes samples through.
 */
#include "data/Filters.h"

namespace {

template <typename Run, typename Sections>
inline void runBlock(Run run, Sections* sections, double* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i];
        // Only a NaN differs from itself; compiler options that assume there are no NaNs could
        // remove this test.
        if (x == x) // NaN bypasses the filter
            samples[i] = run(sections, x);
    }
}

// The design, run and release routines of one cascade.
template <typename Filter, typename Sections = typename Filter::Sections>
struct Routines {
    Sections* (*design)(const Filter&);
    double (*run)(Sections*, double);
    void (*release)(Sections*);
};

// Captureless lambdas convert to plain function pointers, which gives designs with different
// argument lists one signature. In the Chebyshev calls epsilon and sampFreq are both doubles, so
// swapping them would still compile.
template <FilterFamily Family, FilterBand Band>
constexpr auto routinesOf()
{
    using F = IirFilter<Family, Band>;
    using R = Routines<F>;
    constexpr bool bw = Family == FilterFamily::Butterworth;
    if constexpr (bw && Band == FilterBand::LowPass)
        return R{[](const F& f) { return designBwLowPass(f.order, f.sampFreq, f.freq); }, runBwLowPass, freeBwLowPass};
    else if constexpr (bw && Band == FilterBand::HighPass)
        return R{[](const F& f) { return designBwHighPass(f.order, f.sampFreq, f.freq); }, runBwHighPass,
                 freeBwHighPass};
    else if constexpr (bw)
        return R{[](const F& f) { return designBwBandStop(f.order, f.sampFreq, f.lower, f.upper); }, runBwBandStop,
                 freeBwBandStop};
    else if constexpr (Band == FilterBand::LowPass)
        return R{[](const F& f) { return designCheLowPass(f.order, f.epsilon, f.sampFreq, f.freq); }, runCheLowPass,
                 freeCheLowPass};
    else if constexpr (Band == FilterBand::HighPass)
        return R{[](const F& f) { return designCheHighPass(f.order, f.epsilon, f.sampFreq, f.freq); }, runCheHighPass,
                 freeCheHighPass};
    else
        return R{[](const F& f) { return designCheBandStop(f.order, f.epsilon, f.sampFreq, f.lower, f.upper); },
                 runCheBandStop, freeCheBandStop};
}

} // namespace

// Runs as the initialiser of sections, the last member declared, so order, sampFreq and the family
// and band terms are already set when the design reads them.
template <FilterFamily Family, FilterBand Band>
auto IirFilter<Family, Band>::build() -> Sections*
{
    Sections* s = routinesOf<Family, Band>().design(*this);
    if constexpr (bandStop) {
        // A refused design leaves the default PassThrough record, matching process, which then
        // returns its input.
        if (s)
            cascadeRef = {CascadeRef::BandStop, nullptr, s, chebyshev};
    } else {
        cascadeRef = {Band == FilterBand::LowPass ? CascadeRef::LowPass : CascadeRef::HighPass, s, nullptr, chebyshev};
    }
    return s;
}

template <FilterFamily Family, FilterBand Band>
IirFilter<Family, Band>::~IirFilter()
{
    routinesOf<Family, Band>().release(sections);
}

// Has no NaN test of its own: a NaN given here goes into the run routine.
template <FilterFamily Family, FilterBand Band>
double IirFilter<Family, Band>::process(double x)
{
    if constexpr (mayRefuse) {
        if (!sections)
            return x;
    }
    constexpr auto run = routinesOf<Family, Band>().run;
    return run(sections, x);
}

template <FilterFamily Family, FilterBand Band>
void IirFilter<Family, Band>::processBlock(double* samples, std::size_t count)
{
    if constexpr (mayRefuse) {
        if (!sections)
            return;
    }
    constexpr auto run = routinesOf<Family, Band>().run;
    runBlock(run, sections, samples, count);
}

// The member bodies live here, so without these instantiations users of the header would not link.
template class IirFilter<FilterFamily::Butterworth, FilterBand::LowPass>;
template class IirFilter<FilterFamily::Butterworth, FilterBand::HighPass>;
template class IirFilter<FilterFamily::Butterworth, FilterBand::BandStop>;
template class IirFilter<FilterFamily::Chebyshev, FilterBand::LowPass>;
template class IirFilter<FilterFamily::Chebyshev, FilterBand::HighPass>;
template class IirFilter<FilterFamily::Chebyshev, FilterBand::BandStop>;
