#include "data/FilterFactory.h"

#include "app/Logging.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace {

bool bandFits(double lower, double upper, double nyquist)
{
    return 0.0 < lower && lower < upper && upper < nyquist;
}

// Adds one band-stop object for [lower, upper]; false when the band does not fit
// below Nyquist. A Butterworth design with lower >= upper still runs so that its
// own refusal is printed; the object is left out.
bool addBandStop(FilterBuild& build, const FilterConfig& c, double fs, double lower, double upper)
{
    const bool butterworth = c.type == FilterClassWrapper::FilterTypeButterworth;
    if (!bandFits(lower, upper, fs / 2.0)) {
        if (butterworth && lower >= upper)
            BWBSFilter refused(c.order, fs, lower, upper);
        return false;
    }
    if (butterworth)
        build.filters.push_back(std::make_shared<BWBSFilter>(c.order, fs, lower, upper));
    else
        build.filters.push_back(std::make_shared<CheBSFilter>(c.order, fs, kChebyshevEpsilon, lower, upper));
    return true;
}

// The value the operator left empty, named once: the band it would give is
// made of the internal marker and means nothing to the operator.
std::string missingBandStopValue(const FilterConfig& c)
{
    if (!filterFrequencyEntered(c.freq))
        return "frequency missing";
    if (!filterFrequencyEntered(c.notchDelta))
        return "notch width missing";
    return {};
}

// One band per harmonic of c.freq, each c.notchDelta wide. A missing value
// refuses every band, so it is reported once in place of the bands.
void addBandStops(FilterBuild& build, const FilterConfig& c, double fs, int harmonics)
{
    const std::string missing = missingBandStopValue(c);
    for (int k = 1; k <= harmonics; ++k) {
        const double lower = k * c.freq - c.notchDelta / 2.0;
        const double upper = k * c.freq + c.notchDelta / 2.0;
        if (addBandStop(build, c, fs, lower, upper) || !missing.empty())
            continue;
        const std::string what = harmonics > 1 ? fmt::format("harmonic {}: ", k) : std::string();
        build.refusals.push_back(
            fmt::format("{}band {} to {} Hz outside 0 to {} Hz", what, lower, upper, fs / 2.0));
    }
    if (!missing.empty())
        build.refusals.push_back(missing);
}

} // namespace

FilterBuild buildFilters(const FilterConfig& c, double fs)
{
    FilterBuild build;
    if (!(std::isfinite(fs) && fs > 0.0)) {
        build.refusals.push_back(fmt::format("sampling frequency {} Hz", fs));
        return build;
    }
    if (c.filterClass < FilterClassWrapper::FilterClassLowPass || c.filterClass >= FilterClassWrapper::FilterClassUnknown) {
        build.refusals.push_back("unknown filter class");
        return build;
    }
    if (c.type != FilterClassWrapper::FilterTypeButterworth && c.type != FilterClassWrapper::FilterTypeChebyshev) {
        build.refusals.push_back("unknown filter type");
        return build;
    }
    const bool bandStop = filterClassHasNotchDelta(c.filterClass);
    const int minOrder = bandStop ? 4 : 2;
    if (c.order < minOrder || c.order > kMaxFilterOrder) {
        build.refusals.push_back(fmt::format("order {} outside {} to {}", c.order, minOrder, kMaxFilterOrder));
        return build;
    }
    // The low/high-pass designs are built from order/2 biquads and the band-stops
    // from order/4 fourth-order sections: any other order would be built as a
    // different, wrong filter.
    if (!bandStop && c.order % 2 != 0) {
        build.refusals.push_back("order must be even");
        return build;
    }
    if (bandStop && c.order % 4 != 0) {
        build.refusals.push_back("order must be a multiple of 4");
        return build;
    }
    const double nyquist = fs / 2.0;
    const bool butterworth = c.type == FilterClassWrapper::FilterTypeButterworth;
    switch (c.filterClass) {
    case FilterClassWrapper::FilterClassLowPass:
    case FilterClassWrapper::FilterClassHighPass: {
        if (!filterFrequencyEntered(c.freq)) {
            build.refusals.push_back("frequency missing");
            return build;
        }
        if (!(c.freq < nyquist)) {
            build.refusals.push_back(fmt::format("frequency {} Hz outside 0 to {} Hz", c.freq, nyquist));
            return build;
        }
        const bool low = c.filterClass == FilterClassWrapper::FilterClassLowPass;
        if (butterworth && low)
            build.filters.push_back(std::make_shared<BWLPFilter>(c.order, fs, c.freq));
        else if (butterworth)
            build.filters.push_back(std::make_shared<BWHPFilter>(c.order, fs, c.freq));
        else if (low)
            build.filters.push_back(std::make_shared<CheLPFilter>(c.order, fs, kChebyshevEpsilon, c.freq));
        else
            build.filters.push_back(std::make_shared<CheHPFilter>(c.order, fs, kChebyshevEpsilon, c.freq));
        break;
    }
    case FilterClassWrapper::FilterClassNotch:
        addBandStops(build, c, fs, 1);
        break;
    case FilterClassWrapper::FilterClassLine:
        addBandStops(build, c, fs, 3);
        break;
    default:
        break;
    }
    return build;
}

FilterChainList createFilter(const FilterConfig& config, double sampFreq)
{
    return buildFilters(config, sampFreq).filters;
}

void logFilterRefusals(const FilterConfig& config, const std::vector<std::string>& reasons)
{
    std::vector<std::string> seen;
    const auto logger = vantrel::log::get("GUIBackend");
    for (const auto& reason : reasons) {
        if (std::find(seen.begin(), seen.end(), reason) != seen.end())
            continue;
        seen.push_back(reason);
        logger->warn("Filter not built: {} ({})", config, reason);
    }
}
