#pragma once

// The per-sample filter objects of a filter chain. Each object designs its
// cascade once, in its constructor, and keeps its delay states for its life.
// Objects are owned through shared pointers made from the concrete class.

#include "data/IirDesign.h"

#include <cstddef>
#include <type_traits>

// Which cascade an object runs, for code that runs several streams' chains side
// by side (FilterLanes). The records are the objects' own.
struct CascadeRef {
    enum Kind { PassThrough, LowPass, HighPass, BandStop };
    Kind kind = PassThrough;
    BiquadSections* biquads = nullptr;
    BandStopSections* bandStops = nullptr;
    bool scaled = false; // Chebyshev: the cascade's output is multiplied by outputGain
};

class FilterBase {
public:
    virtual double process(double x) = 0;
    // Runs every non-NaN sample of the block through the filter in place; NaN
    // samples stay NaN and leave the state untouched (the same result as
    // process on each valid sample).
    virtual void processBlock(double* samples, std::size_t count) = 0;

    const CascadeRef& cascade() const { return cascadeRef; }

    FilterBase(const FilterBase&) = delete;
    FilterBase& operator=(const FilterBase&) = delete;

protected:
    FilterBase() = default;
    ~FilterBase() = default;
    CascadeRef cascadeRef;
};

enum class FilterFamily { Butterworth, Chebyshev };
enum class FilterBand { LowPass, HighPass, BandStop };

namespace filter_detail {
// What a design is given beside its order and rate, kept as the object's
// public members.
template <FilterFamily>
struct FamilyTerms {};
template <>
struct FamilyTerms<FilterFamily::Chebyshev> {
    const double epsilon;
};
template <FilterBand>
struct BandTerms {
    const double freq;
};
template <>
struct BandTerms<FilterBand::BandStop> {
    const double lower;
    const double upper;
};
} // namespace filter_detail

// One designed cascade. Note the argument order: the Chebyshev constructors take
// sampFreq before epsilon, the design routines epsilon before sampFreq.
template <FilterFamily Family, FilterBand Band>
class IirFilter final : public FilterBase,
                        public filter_detail::FamilyTerms<Family>,
                        public filter_detail::BandTerms<Band> {
    static constexpr bool chebyshev = Family == FilterFamily::Chebyshev;
    static constexpr bool bandStop = Band == FilterBand::BandStop;
    // Only the Butterworth band-stop design refuses (lower >= upper); the
    // object then holds no sections and passes samples unchanged.
    static constexpr bool mayRefuse = bandStop && !chebyshev;
    using FamilyTerms = filter_detail::FamilyTerms<Family>;
    using BandTerms = filter_detail::BandTerms<Band>;

public:
    using Sections = std::conditional_t<bandStop, BandStopSections, BiquadSections>;

    IirFilter(int order, double sampFreq, double freq) requires(!chebyshev && !bandStop)
        : BandTerms{freq}, order(order), sampFreq(sampFreq) {}
    IirFilter(int order, double sampFreq, double lower, double upper) requires(!chebyshev && bandStop)
        : BandTerms{lower, upper}, order(order), sampFreq(sampFreq) {}
    IirFilter(int order, double sampFreq, double epsilon, double freq) requires(chebyshev && !bandStop)
        : FamilyTerms{epsilon}, BandTerms{freq}, order(order), sampFreq(sampFreq) {}
    IirFilter(int order, double sampFreq, double epsilon, double lower, double upper) requires(chebyshev && bandStop)
        : FamilyTerms{epsilon}, BandTerms{lower, upper}, order(order), sampFreq(sampFreq) {}
    ~IirFilter();

    double process(double x) override;
    void processBlock(double* samples, std::size_t count) override;

    bool designed() const { return sections != nullptr; }
    int sectionCount() const { return sections ? sections->sectionCount : 0; }
    // A design that may be refused is given as a pointer, null when refused.
    decltype(auto) design() const
    {
        if constexpr (mayRefuse)
            return static_cast<const Sections*>(sections);
        else
            return static_cast<const Sections&>(*sections);
    }

    const int order;
    const double sampFreq;

private:
    // Designs the cascade and names it in cascadeRef.
    Sections* build();

    Sections* const sections = build();
};

// The members not defined here are defined in Filters.cpp for these six.
using BWLPFilter = IirFilter<FilterFamily::Butterworth, FilterBand::LowPass>;
using BWHPFilter = IirFilter<FilterFamily::Butterworth, FilterBand::HighPass>;
using BWBSFilter = IirFilter<FilterFamily::Butterworth, FilterBand::BandStop>;
using CheLPFilter = IirFilter<FilterFamily::Chebyshev, FilterBand::LowPass>;
using CheHPFilter = IirFilter<FilterFamily::Chebyshev, FilterBand::HighPass>;
using CheBSFilter = IirFilter<FilterFamily::Chebyshev, FilterBand::BandStop>;
