/*
 * Checks the IIR filter classes and the factory that builds them from a FilterConfig record. One
 * group of tests constructs filters directly and looks at section counts, settled gains, cascade
 * records and behaviour without sections. Another goes through the factory: accepted records yield
 * a chain, while refused ones come back with reasons that logFilterRefusals turns into a warning.
 * The response helpers compute a transfer function from a filter's coefficients, so that the last
 * test can compare the designs with reference sections made by scipy. Filters keep state between
 * calls, so a test that compares two runs builds a chain for each.
 */
#include "data/FilterFactory.h"

#include "LogCapture.h"
#include "NonFinite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using cd = std::complex<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A width of -1 means not entered, which suits low-pass and high-pass records; Line and Notch
// records are refused without a real width.
FilterConfig record(FilterClass cls, FilterType type, double freq, int order, double delta = -1.0)
{
    FilterConfig c;
    c.filterClass = cls;
    c.type = type;
    c.freq = freq;
    c.order = order;
    c.notchDelta = delta;
    c.enabled = true;
    return c;
}

// Feeds a constant and returns the last output. The state stays in f afterwards, so a second call
// on the same filter continues from there and does not start at rest.
double settle(FilterBase& f, double input, int samples)
{
    double y = 0;
    for (int i = 0; i < samples; ++i)
        y = f.process(input);
    return y;
}

// Evaluates the cascade's transfer function at zi, which is 1/z. The numerator is (1 + zi)^2 for
// low-pass and (1 - zi)^2 for high-pass, so at zero frequency, where zi = 1, it is 4 or 0. The den
// values enter with a minus sign. With no sections the result is the output gain alone.
cd biquadResponse(const BiquadSections& s, bool highPass, cd zi)
{
    cd h = 1.0;
    for (int i = 0; i < s.sectionCount; ++i) {
        const double b1 = highPass ? -2.0 : 2.0;
        h *= s.gain[i] * (1.0 + b1 * zi + zi * zi) / (1.0 - s.den1[i] * zi - s.den2[i] * zi * zi);
    }
    return h * s.outputGain;
}

// Each band-stop section is of fourth order. All sections share the symmetric numerator 1, -numA,
// numB, -numA, 1; only their gains and denominators differ.
cd bandStopResponse(const BandStopSections& s, cd zi)
{
    cd h = 1.0;
    const cd z2 = zi * zi, z3 = z2 * zi, z4 = z3 * zi;
    for (int i = 0; i < s.sectionCount; ++i)
        h *= s.gain[i] * (1.0 - s.numA * zi + s.numB * z2 - s.numA * z3 + z4)
            / (1.0 - s.den1[i] * zi - s.den2[i] * z2 - s.den3[i] * z3 - s.den4[i] * z4);
    return h * s.outputGain;
}

// A row is one scipy section in the order b0, b1, b2, a0, a1, a2. Its denominator terms are added,
// the opposite sign to den1 and den2 above, so coefficients from the two sides cannot be compared
// as they stand.
cd sosResponse(const nlohmann::json& sos, cd zi)
{
    cd h = 1.0;
    for (const auto& row : sos) {
        const cd num = row[0].get<double>() + row[1].get<double>() * zi + row[2].get<double>() * zi * zi;
        const cd den = row[3].get<double>() + row[4].get<double>() * zi + row[5].get<double>() * zi * zi;
        h *= num / den;
    }
    return h;
}

} // namespace

TEST(IirFilters, SectionCountsFollowTheOrder)
{
    struct Case { int order; int lowPass; int bandStop; };
    // Low-pass and high-pass filters get order / 2 sections and band-stops order / 4, both rounded
    // down: order 5 gives 2 and 1, order 2 gives 1 and 0, order 1 gives none. The classes
    // themselves accept such orders; the factory is what refuses them.
    for (const Case c : {Case{8, 4, 2}, Case{4, 2, 1}, Case{12, 6, 3}, Case{2, 1, 0}, Case{1, 0, 0}, Case{5, 2, 1}}) {
        EXPECT_EQ(BWLPFilter(c.order, 1000, 40).sectionCount(), c.lowPass) << c.order;
        EXPECT_EQ(CheHPFilter(c.order, 1000, 0.5, 40).sectionCount(), c.lowPass) << c.order;
        EXPECT_EQ(BWBSFilter(c.order, 1000, 48, 52).sectionCount(), c.bandStop) << c.order;
        EXPECT_EQ(CheBSFilter(c.order, 1000, 0.5, 48, 52).sectionCount(), c.bandStop) << c.order;
    }
}

TEST(IirFilters, StepResponsesSettleAtTheDesignedGain)
{
    BWLPFilter bwLow(8, 1000, 40);
    EXPECT_NEAR(settle(bwLow, 1.0, 5000), 1.0, 1e-9);
    BWHPFilter bwHigh(8, 1000, 40);
    EXPECT_NEAR(settle(bwHigh, 1.0, 5000), 0.0, 1e-9);
    CheLPFilter cheLow(8, 1000, 0.5, 40);
    // An even-order Chebyshev low-pass has the bottom of its ripple at zero frequency, so a
    // constant settles at 1 / sqrt(1 + epsilon^2), which for epsilon 0.5 is about 0.894.
    EXPECT_NEAR(settle(cheLow, 1.0, 20000), 1.0 / std::sqrt(1.25), 1e-9);
    BWBSFilter bwStop(8, 1000, 48.5, 51.5);
    // A constant lies outside the stop band and passes with gain 1. The band is only 3 Hz wide, so
    // the filter rings for long and needs more samples to settle than the 40 Hz Butterworth
    // filters above.
    EXPECT_NEAR(settle(bwStop, 1.0, 20000), 1.0, 1e-9);
}

TEST(IirFilters, ChebyshevConstructorPassesSampFreqAndEpsilonInDesignOrder)
{
    // The constructor takes the sampling rate before epsilon, the design function takes epsilon
    // before the rate. Both are plain numbers, so a swap inside the class would still compile;
    // comparing with a direct design catches it.
    CheLPFilter f(8, 1000, 0.5, 40);
    EXPECT_EQ(f.sampFreq, 1000);
    EXPECT_EQ(f.epsilon, 0.5);
    BiquadSections* ref = designCheLowPass(8, 0.5, 1000, 40);
    ASSERT_EQ(f.sectionCount(), ref->sectionCount);
    EXPECT_EQ(f.design().outputGain, 4.0);
    for (int i = 0; i < ref->sectionCount; ++i) {
        EXPECT_EQ(f.design().gain[i], ref->gain[i]);
        EXPECT_EQ(f.design().den1[i], ref->den1[i]);
        EXPECT_EQ(f.design().den2[i], ref->den2[i]);
    }
    // The design function hands its result over to the caller, who has to free it with the
    // matching function.
    freeCheLowPass(ref);
}

// The lanes run an object's cascade from its record alone: the record must
// name the object's own sections, its kind and whether the output is scaled.
TEST(IirFilters, EachObjectsCascadeRecordNamesItsOwnSections)
{
    struct Case {
        const char* name;
        std::shared_ptr<FilterBase> filter;
        CascadeRef::Kind kind;
        bool scaled;
        const void* sections;
    };
    const auto bwLow = std::make_shared<BWLPFilter>(8, 1000, 40);
    const auto bwHigh = std::make_shared<BWHPFilter>(4, 1000, 1);
    const auto bwStop = std::make_shared<BWBSFilter>(8, 1000, 48, 52);
    const auto cheLow = std::make_shared<CheLPFilter>(8, 1000, 0.5, 40);
    const auto cheHigh = std::make_shared<CheHPFilter>(4, 1000, 0.5, 1);
    const auto cheStop = std::make_shared<CheBSFilter>(8, 1000, 0.5, 48, 52);
    // Only the Chebyshev filters are expected to be scaled, in line with their output gain.
    // BWBSFilter::design() already returns a pointer, because it is null for a refused band; the
    // others return references.
    for (const Case& c : {Case{"bw low", bwLow, CascadeRef::LowPass, false, &bwLow->design()},
                          Case{"bw high", bwHigh, CascadeRef::HighPass, false, &bwHigh->design()},
                          Case{"bw stop", bwStop, CascadeRef::BandStop, false, bwStop->design()},
                          Case{"che low", cheLow, CascadeRef::LowPass, true, &cheLow->design()},
                          Case{"che high", cheHigh, CascadeRef::HighPass, true, &cheHigh->design()},
                          Case{"che stop", cheStop, CascadeRef::BandStop, true, &cheStop->design()}}) {
        const CascadeRef& ref = c.filter->cascade();
        EXPECT_EQ(ref.kind, c.kind) << c.name;
        EXPECT_EQ(ref.scaled, c.scaled) << c.name;
        const bool stop = c.kind == CascadeRef::BandStop;
        // The record has one pointer for each section layout. The one that fits the kind must lead
        // to the object's own sections and the other must be null, so code that picks the wrong
        // layout finds nothing to read.
        EXPECT_EQ(stop ? static_cast<const void*>(ref.bandStops) : ref.biquads, c.sections) << c.name;
        EXPECT_EQ(stop ? static_cast<const void*>(ref.biquads) : ref.bandStops, nullptr) << c.name;
    }
}

TEST(IirFilters, RefusedBandStopHoldsNoSectionsAndPassesSamplesUnchanged)
{
    ::testing::internal::CaptureStdout();
    // The lower edge, 52, lies above the upper edge, 48, so the design is refused. It also prints
    // an error, which the capture keeps out of the test output.
    BWBSFilter f(8, 1000, 52, 48);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(f.designed());
    EXPECT_EQ(f.sectionCount(), 0);
    EXPECT_EQ(f.design(), nullptr);
    EXPECT_EQ(f.cascade().kind, CascadeRef::PassThrough);
    EXPECT_EQ(f.cascade().bandStops, nullptr);
    EXPECT_EQ(f.process(3.5), 3.5);
    std::vector<double> block{1.0, kNaN, -2.0, 1e300};
    f.processBlock(block.data(), block.size());
    EXPECT_EQ(block[0], 1.0);
    EXPECT_TRUE(std::isnan(block[1]));
    EXPECT_EQ(block[2], -2.0);
    EXPECT_EQ(block[3], 1e300);
    EXPECT_TRUE(BWBSFilter(8, 1000, 48, 52).designed());
}

TEST(IirFilters, OrderOneObjectsPassOrScaleAsDesignedButTheFactoryRefusesThem)
{
    BWLPFilter bw(1, 1000, 40);
    CheLPFilter che(1, 1000, 0.5, 40);
    EXPECT_EQ(bw.process(3.0), 3.0);
    // Order 1 yields no sections, so only the output gain acts: 1 for Butterworth, and 4 for
    // Chebyshev with epsilon 0.5, which turns 3 into 12.
    EXPECT_EQ(che.process(3.0), 12.0);
    for (FilterType t : {FilterClassWrapper::FilterTypeButterworth, FilterClassWrapper::FilterTypeChebyshev})
        EXPECT_TRUE(createFilter(record(FilterClassWrapper::FilterClassLowPass, t, 40, 1), 1000).empty());
}

TEST(IirFilters, LineRecordBuildsThreeHarmonicBandStops)
{
    const FilterChainList chain =
        createFilter(record(FilterClassWrapper::FilterClassLine, FilterClassWrapper::FilterTypeButterworth, 50, 8, 3), 1000);
    ASSERT_EQ(chain.size(), 3u);
    // Harmonic k is centred on k * 50 Hz, and the width stays 3 Hz for all three, so the edges lie
    // 1.5 Hz to either side: 100 - 1.5 = 98.5 and 100 + 1.5 = 101.5.
    const double bands[3][2] = {{48.5, 51.5}, {98.5, 101.5}, {148.5, 151.5}};
    for (int k = 0; k < 3; ++k) {
        const auto* bs = dynamic_cast<const BWBSFilter*>(chain[k].get());
        ASSERT_NE(bs, nullptr);
        EXPECT_DOUBLE_EQ(bs->lower, bands[k][0]);
        EXPECT_DOUBLE_EQ(bs->upper, bands[k][1]);
        EXPECT_EQ(bs->sectionCount(), 2);
    }
    const FilterChainList che =
        createFilter(record(FilterClassWrapper::FilterClassLine, FilterClassWrapper::FilterTypeChebyshev, 50, 8, 3), 1000);
    ASSERT_EQ(che.size(), 3u);
    EXPECT_NE(dynamic_cast<const CheBSFilter*>(che[2].get()), nullptr);
    const FilterChainList low =
        createFilter(record(FilterClassWrapper::FilterClassLowPass, FilterClassWrapper::FilterTypeChebyshev, 40, 8), 1000);
    ASSERT_EQ(low.size(), 1u);
    ASSERT_NE(dynamic_cast<const CheLPFilter*>(low[0].get()), nullptr);
    // record() sets no ripple value, so this epsilon comes from the factory itself.
    EXPECT_EQ(dynamic_cast<const CheLPFilter*>(low[0].get())->epsilon, 0.5);
}

struct RefusedCase {
    // Becomes the name of the test instance, so it must be unique and hold only characters that
    // GoogleTest allows there.
    const char* name;
    FilterConfig config;
    double fs;
    size_t built;           // objects still built (Line bands that fit)
    const char* reason;     // the logged reason
    bool printsDesignError; // the Butterworth band-stop design's own line
};

class FilterFactoryRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FilterFactoryRefuses, LeavesTheDataUnchangedWithOneWarning)
{
    const RefusedCase& c = GetParam();
    LogCapture log;
    ::testing::internal::CaptureStdout();
    // The refusals are returned along with the filters, so building and logging are separate
    // steps. Stdout is captured only around the build, because the Butterworth band-stop design
    // prints there directly.
    const FilterBuild build = buildFilters(c.config, c.fs);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(build.filters.size(), c.built);
    EXPECT_EQ(printed, c.printsDesignError
                  ? "ERROR:Lower half-power frequency is smaller than higher half-power frequency" : "");
    logFilterRefusals(c.config, build.refusals);
    logFilterRefusals(c.config, {}); // nothing for a record without refusals
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, spdlog::level::warn);
    std::ostringstream text;
    text << c.config;
    EXPECT_EQ(log.texts()[0], "Filter not built: " + text.str() + " (" + c.reason + ")");
    // An empty chain runs no filter and so leaves the data as it was. The Line case that still
    // builds two filters is left out of this check.
    if (c.built == 0) {
        FilterChainList chain = build.filters;
        EXPECT_TRUE(chain.empty());
    }
}

// The limit is half the sampling rate and is itself refused: 500 Hz at rate 1000. At rate 300 the
// limit is 150 Hz, so the harmonics at 50 and 100 Hz are built and the third, 148.5 to 151.5 Hz,
// is not. Only one reason is reported: a missing frequency comes before a missing width, and the
// order's range before its divisibility, so notch order 2 reads "outside 4 to 32". A Butterworth
// notch at 50 with width -1 has its edges crossed, 50.5 and 49.5, hence the printed design error.
INSTANTIATE_TEST_SUITE_P(
    Records, FilterFactoryRefuses,
    ::testing::Values(
        RefusedCase{"freqNotEntered", record(FilterClassWrapper::FilterClassLowPass, FilterClassWrapper::FilterTypeButterworth, -1, 2), 1000, 0,
                    "frequency missing", false},
        RefusedCase{"freqNaN", record(FilterClassWrapper::FilterClassHighPass, FilterClassWrapper::FilterTypeChebyshev, kNaN, 2), 1000, 0,
                    "frequency missing", false},
        RefusedCase{"freqZero", record(FilterClassWrapper::FilterClassLowPass, FilterClassWrapper::FilterTypeButterworth, 0, 2), 1000, 0,
                    "frequency missing", false},
        RefusedCase{"freqInfinite", record(FilterClassWrapper::FilterClassHighPass, FilterClassWrapper::FilterTypeButterworth, kInf, 2), 1000, 0,
                    "frequency inf Hz outside 0 to 500 Hz", false},
        RefusedCase{"freqAtNyquist", record(FilterClassWrapper::FilterClassLowPass, FilterClassWrapper::FilterTypeButterworth, 500, 4), 1000, 0,
                    "frequency 500 Hz outside 0 to 500 Hz", false},
        RefusedCase{"chebyshevOrderOne", record(FilterClassWrapper::FilterClassLowPass, FilterClassWrapper::FilterTypeChebyshev, 40, 1), 1000, 0,
                    "order 1 outside 2 to 32", false},
        RefusedCase{"hugeOrder", record(FilterClassWrapper::FilterClassHighPass, FilterClassWrapper::FilterTypeButterworth, 1, 2000000000), 1000, 0,
                    "order 2000000000 outside 2 to 32", false},
        RefusedCase{"negativeOrder", record(FilterClassWrapper::FilterClassHighPass, FilterClassWrapper::FilterTypeButterworth, 1, -8), 1000, 0,
                    "order -8 outside 2 to 32", false},
        RefusedCase{"butterworthLowPassOrderThree", record(FilterClassWrapper::FilterClassLowPass, FilterClassWrapper::FilterTypeButterworth, 40, 3), 1000, 0,
                    "order must be even", false},
        RefusedCase{"chebyshevLowPassOrderFive", record(FilterClassWrapper::FilterClassLowPass, FilterClassWrapper::FilterTypeChebyshev, 40, 5), 1000, 0,
                    "order must be even", false},
        RefusedCase{"butterworthHighPassOrderFive", record(FilterClassWrapper::FilterClassHighPass, FilterClassWrapper::FilterTypeButterworth, 1, 5), 1000, 0,
                    "order must be even", false},
        RefusedCase{"chebyshevHighPassOrderThree", record(FilterClassWrapper::FilterClassHighPass, FilterClassWrapper::FilterTypeChebyshev, 1, 3), 1000, 0,
                    "order must be even", false},
        RefusedCase{"butterworthLowPassOrder31", record(FilterClassWrapper::FilterClassLowPass, FilterClassWrapper::FilterTypeButterworth, 40, 31), 1000, 0,
                    "order must be even", false},
        RefusedCase{"chebyshevLowPassOrder31", record(FilterClassWrapper::FilterClassLowPass, FilterClassWrapper::FilterTypeChebyshev, 40, 31), 1000, 0,
                    "order must be even", false},
        RefusedCase{"notchOrderSix", record(FilterClassWrapper::FilterClassNotch, FilterClassWrapper::FilterTypeChebyshev, 50, 6, 2), 1000, 0,
                    "order must be a multiple of 4", false},
        RefusedCase{"lineOrderTen", record(FilterClassWrapper::FilterClassLine, FilterClassWrapper::FilterTypeChebyshev, 50, 10, 2), 1000, 0,
                    "order must be a multiple of 4", false},
        RefusedCase{"notchOrderTwo", record(FilterClassWrapper::FilterClassNotch, FilterClassWrapper::FilterTypeButterworth, 50, 2, 2), 1000, 0,
                    "order 2 outside 4 to 32", false},
        RefusedCase{"notchWidthNotEntered", record(FilterClassWrapper::FilterClassNotch, FilterClassWrapper::FilterTypeButterworth, 50, 4, -1), 1000, 0,
                    "notch width missing", true},
        RefusedCase{"chebyshevNotchWidthNotEntered", record(FilterClassWrapper::FilterClassNotch, FilterClassWrapper::FilterTypeChebyshev, 50, 4, -1), 1000, 0,
                    "notch width missing", false},
        RefusedCase{"notchWidthEmptied", record(FilterClassWrapper::FilterClassNotch, FilterClassWrapper::FilterTypeChebyshev, 50, 4, kNaN), 1000, 0,
                    "notch width missing", false},
        RefusedCase{"notchFreqNotEntered", record(FilterClassWrapper::FilterClassNotch, FilterClassWrapper::FilterTypeButterworth, -1, 4, 2), 1000, 0,
                    "frequency missing", false},
        RefusedCase{"notchNothingEntered", record(FilterClassWrapper::FilterClassNotch, FilterClassWrapper::FilterTypeButterworth, -1, 4, -1), 1000, 0,
                    "frequency missing", true},
        RefusedCase{"notchBandBelowZero", record(FilterClassWrapper::FilterClassNotch, FilterClassWrapper::FilterTypeButterworth, 1, 4, 4), 1000, 0,
                    "band -1 to 3 Hz outside 0 to 500 Hz", false},
        RefusedCase{"lineFreqNotEntered", record(FilterClassWrapper::FilterClassLine, FilterClassWrapper::FilterTypeButterworth, -1, 8, 3), 1000, 0,
                    "frequency missing", false},
        RefusedCase{"lineWidthNotEntered", record(FilterClassWrapper::FilterClassLine, FilterClassWrapper::FilterTypeChebyshev, 50, 8, -1), 1000, 0,
                    "notch width missing", false},
        RefusedCase{"lineThirdHarmonicReachesNyquist", record(FilterClassWrapper::FilterClassLine, FilterClassWrapper::FilterTypeButterworth, 50, 8, 3), 300, 2,
                    "harmonic 3: band 148.5 to 151.5 Hz outside 0 to 150 Hz", false},
        RefusedCase{"unknownClass", record(FilterClassWrapper::FilterClassUnknown, FilterClassWrapper::FilterTypeButterworth, 50, 8, 3), 1000, 0,
                    "unknown filter class", false},
        RefusedCase{"unknownType", record(FilterClassWrapper::FilterClassLowPass, FilterClassWrapper::FilterTypeUnknown, 50, 8), 1000, 0,
                    "unknown filter type", false},
        RefusedCase{"rateNaN", record(FilterClassWrapper::FilterClassLowPass, FilterClassWrapper::FilterTypeButterworth, 50, 8), kNaN, 0,
                    "sampling frequency nan Hz", false}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(IirFilters, NaNSamplesLeaveTheStateUntouched)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise;
    std::vector<double> clean(400);
    for (auto& x : clean)
        x = noise(rng) + 2.0;
    std::vector<double> holed = clean;
    // The second index counts the NaN just inserted, so the 402 samples have NaN at 100 and 250.
    holed.insert(holed.begin() + 100, kNaN);
    holed.insert(holed.begin() + 250, kNaN);

    for (const FilterConfig& c :
         {record(FilterClassWrapper::FilterClassLine, FilterClassWrapper::FilterTypeButterworth, 50, 8, 3),
          record(FilterClassWrapper::FilterClassHighPass, FilterClassWrapper::FilterTypeChebyshev, 1, 4)}) {
        FilterChainList a = createFilter(c, 1000), b = createFilter(c, 1000);
        std::vector<double> outClean = clean, outHoled = holed;
        for (auto& f : a)
            f->processBlock(outClean.data(), outClean.size());
        for (auto& f : b)
            f->processBlock(outHoled.data(), outHoled.size());
        // Removed from the back: taking out index 100 first would move the second NaN to 249. The
        // comparison after both removals is exact, and a NaN left anywhere would fail it, as NaN
        // is not equal to itself.
        outHoled.erase(outHoled.begin() + 250);
        EXPECT_TRUE(std::isnan(outHoled[100]));
        outHoled.erase(outHoled.begin() + 100);
        EXPECT_EQ(outHoled, outClean);
    }
}

TEST(IirFilters, ProcessBlockEqualsProcessPerSample)
{
    const FilterConfig c = record(FilterClassWrapper::FilterClassNotch, FilterClassWrapper::FilterTypeChebyshev, 50, 12, 2);
    FilterChainList a = createFilter(c, 1000), b = createFilter(c, 1000);
    std::vector<double> block(300);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = std::sin(0.3 * i) + (i % 7);
    std::vector<double> perSample = block;
    // Here each sample passes the whole chain before the next one starts, while processBlock takes
    // the whole block through one filter at a time. The results must agree, because each filter
    // still sees the same samples in the same order.
    for (auto& y : perSample)
        for (auto& f : a)
            y = f->process(y);
    for (auto& f : b)
        f->processBlock(block.data(), block.size());
    EXPECT_EQ(block, perSample);
}

// The complex frequency responses (output gain included) agree with scipy's
// designs of the same filters; sections are paired differently, so the
// responses are compared, not the coefficients.
TEST(IirFilters, DesignsMatchScipyFrequencyResponses)
{
    const auto path = std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "unit" / "data" / "fixtures" / "filter_designs.json";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    const nlohmann::json fixture = nlohmann::json::parse(in);
    // Counted so that an empty or shortened list of cases fails at the end; a loop over no cases
    // would otherwise pass.
    int compared = 0;
    for (const auto& c : fixture.at("cases")) {
        const std::string kind = c.at("kind"), type = c.at("type");
        const int order = c.at("order");
        const double fs = c.at("fs"), freq = c.at("freq");
        const bool cheb = type == "cheby1";
        std::function<cd(cd)> ours;
        // Keeps the filter alive for the rest of the iteration. For low-pass and high-pass the
        // response lambda captures only a raw pointer into the filter's design, which would dangle
        // once the branch's own f is gone.
        std::shared_ptr<FilterBase> keep;
        if (kind == "bandstop") {
            const double lo = c.at("lower"), hi = c.at("upper");
            if (cheb) {
                auto f = std::make_shared<CheBSFilter>(order, fs, 0.5, lo, hi);
                keep = f;
                ours = [f](cd zi) { return bandStopResponse(f->design(), zi); };
            } else {
                auto f = std::make_shared<BWBSFilter>(order, fs, lo, hi);
                keep = f;
                // design() is null for a refused band, so the fixture's bands need their lower
                // edge below the upper one.
                ours = [f](cd zi) { return bandStopResponse(*f->design(), zi); };
            }
        } else {
            const bool high = kind == "highpass";
            std::shared_ptr<FilterBase> f;
            const BiquadSections* s = nullptr;
            if (cheb && high) { auto g = std::make_shared<CheHPFilter>(order, fs, 0.5, freq); s = &g->design(); f = g; }
            else if (cheb) { auto g = std::make_shared<CheLPFilter>(order, fs, 0.5, freq); s = &g->design(); f = g; }
            else if (high) { auto g = std::make_shared<BWHPFilter>(order, fs, freq); s = &g->design(); f = g; }
            else { auto g = std::make_shared<BWLPFilter>(order, fs, freq); s = &g->design(); f = g; }
            keep = f;
            ours = [s, high](cd zi) { return biquadResponse(*s, high, zi); };
        }
        std::vector<cd> a, b;
        double peak = 0;
        for (int k = 1; k <= 2000; ++k) {
            // The 2000 points lie strictly between 0 and half the sampling rate: at fs 1000 they
            // run from 500 / 2001, about 0.25 Hz, to about 499.75 Hz. The angle below is negative
            // because zi is 1/z.
            const double f = fs / 2.0 * k / 2001.0;
            const cd zi = std::polar(1.0, -2.0 * M_PI * f / fs);
            a.push_back(ours(zi));
            b.push_back(sosResponse(c.at("sos"), zi));
            peak = std::max(peak, std::abs(b.back()));
        }
        double worst = 0;
        // The distance is taken between complex values, so a difference in phase counts as well as
        // one in size.
        for (size_t k = 0; k < a.size(); ++k)
            worst = std::max(worst, std::abs(a[k] - b[k]));
        // The tolerance is relative to the largest reference response, not to the value at each
        // point: deep in a stop band the values are close to 0, and plain rounding could exceed a
        // limit tied to them.
        EXPECT_LE(worst, 1e-9 * peak) << kind << " " << type << " order " << order << " fs " << fs << " f " << freq;
        ++compared;
    }
    EXPECT_EQ(compared, 72);
}
