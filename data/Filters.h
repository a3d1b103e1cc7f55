#pragma once

// The per-sample filter objects of a filter chain. Each object designs its
// cascade once, in its constructor, and keeps its delay states for its life.
// Objects are owned through shared pointers made from the concrete class.

#include "data/IirDesign.h"

#include <cstddef>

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

class BWLPFilter final : public FilterBase {
public:
    BWLPFilter(int order, double sampFreq, double freq);
    ~BWLPFilter();
    double process(double x) override;
    void processBlock(double* samples, std::size_t count) override;
    int sectionCount() const { return sections->sectionCount; }
    const BiquadSections& design() const { return *sections; }

    const int order;
    const double sampFreq;
    const double freq;

private:
    BiquadSections* sections;
};

class BWHPFilter final : public FilterBase {
public:
    BWHPFilter(int order, double sampFreq, double freq);
    ~BWHPFilter();
    double process(double x) override;
    void processBlock(double* samples, std::size_t count) override;
    int sectionCount() const { return sections->sectionCount; }
    const BiquadSections& design() const { return *sections; }

    const int order;
    const double sampFreq;
    const double freq;

private:
    BiquadSections* sections;
};

class BWBSFilter final : public FilterBase {
public:
    BWBSFilter(int order, double sampFreq, double lower, double upper);
    ~BWBSFilter();
    // A refused design (lower >= upper) holds no sections and passes samples unchanged.
    double process(double x) override;
    void processBlock(double* samples, std::size_t count) override;
    bool designed() const { return sections != nullptr; }
    int sectionCount() const { return sections ? sections->sectionCount : 0; }
    const BandStopSections* design() const { return sections; }

    const int order;
    const double sampFreq;
    const double lower;
    const double upper;

private:
    BandStopSections* sections;
};

class CheFilter : public FilterBase {
public:
    const int order;
    const double sampFreq;
    const double epsilon;

protected:
    CheFilter(int order, double sampFreq, double epsilon) : order(order), sampFreq(sampFreq), epsilon(epsilon) {}
    ~CheFilter() = default;
};

// Note the argument order: the constructors take sampFreq before epsilon, the
// design routines epsilon before sampFreq.
class CheLPFilter final : public CheFilter {
public:
    CheLPFilter(int order, double sampFreq, double epsilon, double freq);
    ~CheLPFilter();
    double process(double x) override;
    void processBlock(double* samples, std::size_t count) override;
    int sectionCount() const { return sections->sectionCount; }
    const BiquadSections& design() const { return *sections; }

    const double freq;

private:
    BiquadSections* sections;
};

class CheHPFilter final : public CheFilter {
public:
    CheHPFilter(int order, double sampFreq, double epsilon, double freq);
    ~CheHPFilter();
    double process(double x) override;
    void processBlock(double* samples, std::size_t count) override;
    int sectionCount() const { return sections->sectionCount; }
    const BiquadSections& design() const { return *sections; }

    const double freq;

private:
    BiquadSections* sections;
};

class CheBSFilter final : public CheFilter {
public:
    CheBSFilter(int order, double sampFreq, double epsilon, double lower, double upper);
    ~CheBSFilter();
    double process(double x) override;
    void processBlock(double* samples, std::size_t count) override;
    int sectionCount() const { return sections->sectionCount; }
    const BandStopSections& design() const { return *sections; }

    const double lower;
    const double upper;

private:
    BandStopSections* sections;
};
