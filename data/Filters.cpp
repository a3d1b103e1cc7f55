#include "data/Filters.h"

namespace {

template <typename Run, typename Sections>
inline void runBlock(Run run, Sections* sections, double* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i];
        if (x == x) // NaN bypasses the filter
            samples[i] = run(sections, x);
    }
}

} // namespace

BWLPFilter::BWLPFilter(int order, double sampFreq, double freq)
    : order(order), sampFreq(sampFreq), freq(freq), sections(designBwLowPass(order, sampFreq, freq))
{
    cascadeRef = {CascadeRef::LowPass, sections, nullptr, false};
}
BWLPFilter::~BWLPFilter() { freeBwLowPass(sections); }
double BWLPFilter::process(double x) { return runBwLowPass(sections, x); }
void BWLPFilter::processBlock(double* s, std::size_t n) { runBlock(runBwLowPass, sections, s, n); }

BWHPFilter::BWHPFilter(int order, double sampFreq, double freq)
    : order(order), sampFreq(sampFreq), freq(freq), sections(designBwHighPass(order, sampFreq, freq))
{
    cascadeRef = {CascadeRef::HighPass, sections, nullptr, false};
}
BWHPFilter::~BWHPFilter() { freeBwHighPass(sections); }
double BWHPFilter::process(double x) { return runBwHighPass(sections, x); }
void BWHPFilter::processBlock(double* s, std::size_t n) { runBlock(runBwHighPass, sections, s, n); }

BWBSFilter::BWBSFilter(int order, double sampFreq, double lower, double upper)
    : order(order), sampFreq(sampFreq), lower(lower), upper(upper),
      sections(designBwBandStop(order, sampFreq, lower, upper))
{
    if (sections)
        cascadeRef = {CascadeRef::BandStop, nullptr, sections, false};
}
BWBSFilter::~BWBSFilter() { freeBwBandStop(sections); }
double BWBSFilter::process(double x) { return sections ? runBwBandStop(sections, x) : x; }
void BWBSFilter::processBlock(double* s, std::size_t n)
{
    if (sections)
        runBlock(runBwBandStop, sections, s, n);
}

CheLPFilter::CheLPFilter(int order, double sampFreq, double epsilon, double freq)
    : CheFilter(order, sampFreq, epsilon), freq(freq),
      sections(designCheLowPass(order, epsilon, sampFreq, freq))
{
    cascadeRef = {CascadeRef::LowPass, sections, nullptr, true};
}
CheLPFilter::~CheLPFilter() { freeCheLowPass(sections); }
double CheLPFilter::process(double x) { return runCheLowPass(sections, x); }
void CheLPFilter::processBlock(double* s, std::size_t n) { runBlock(runCheLowPass, sections, s, n); }

CheHPFilter::CheHPFilter(int order, double sampFreq, double epsilon, double freq)
    : CheFilter(order, sampFreq, epsilon), freq(freq),
      sections(designCheHighPass(order, epsilon, sampFreq, freq))
{
    cascadeRef = {CascadeRef::HighPass, sections, nullptr, true};
}
CheHPFilter::~CheHPFilter() { freeCheHighPass(sections); }
double CheHPFilter::process(double x) { return runCheHighPass(sections, x); }
void CheHPFilter::processBlock(double* s, std::size_t n) { runBlock(runCheHighPass, sections, s, n); }

CheBSFilter::CheBSFilter(int order, double sampFreq, double epsilon, double lower, double upper)
    : CheFilter(order, sampFreq, epsilon), lower(lower), upper(upper),
      sections(designCheBandStop(order, epsilon, sampFreq, lower, upper))
{
    cascadeRef = {CascadeRef::BandStop, nullptr, sections, true};
}
CheBSFilter::~CheBSFilter() { freeCheBandStop(sections); }
double CheBSFilter::process(double x) { return runCheBandStop(sections, x); }
void CheBSFilter::processBlock(double* s, std::size_t n) { runBlock(runCheBandStop, sections, s, n); }
