#include "data/FilterFactory.h"
#include "data/FilterLanes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Record {
    FilterClass cls;
    FilterType type;
    double freq;
    int order;
    double delta;
};

constexpr auto BW = FilterClassWrapper::FilterTypeButterworth;
constexpr auto CHE = FilterClassWrapper::FilterTypeChebyshev;
constexpr auto LP = FilterClassWrapper::FilterClassLowPass;
constexpr auto HP = FilterClassWrapper::FilterClassHighPass;
constexpr auto LINE = FilterClassWrapper::FilterClassLine;
constexpr auto NOTCH = FilterClassWrapper::FilterClassNotch;

FilterChainList build(const std::vector<Record>& records, double fs)
{
    FilterChainList chain;
    for (const Record& r : records) {
        FilterConfig c;
        c.filterClass = r.cls;
        c.type = r.type;
        c.freq = r.freq;
        c.order = r.order;
        c.notchDelta = r.delta;
        for (auto& f : createFilter(c, fs))
            chain.push_back(f);
    }
    return chain;
}

FilterLanes::Chain raw(const FilterChainList& chain)
{
    FilterLanes::Chain out;
    for (const auto& f : chain)
        out.push_back(f.get());
    return out;
}

} // namespace

// Streams side by side in lanes must give exactly what each stream's own chain
// gives (the same operations in the same order), block after block, so that
// the live path may switch between both ways at any block.
TEST(FilterLanes, LanesMatchEachStreamsOwnChainBitForBit)
{
    const struct {
        std::string name;
        double fs;
        std::vector<Record> records;
    } cases[] = {
        {"line butterworth", 5000, {{LINE, BW, 50, 8, 3}}},
        {"line chebyshev", 1000, {{LINE, CHE, 50, 8, 3}}},
        {"notch 12", 1000, {{NOTCH, BW, 50, 12, 2}}},
        {"low-pass 8", 1000, {{LP, BW, 40, 8, -1}}},
        {"chebyshev high-pass 4", 5000, {{HP, CHE, 1, 4, -1}}},
        {"line + high + low", 5000, {{LINE, BW, 50, 8, 3}, {HP, BW, 0.5, 2, -1}, {LP, CHE, 40, 8, -1}}},
    };
    const std::size_t blockLengths[] = {50, 1, 7, 50};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t streams = 21; // one full pass of lanes and a partial one
        std::vector<FilterChainList> lanes, own;
        std::vector<FilterLanes::Chain> rawLanes;
        for (std::size_t s = 0; s < streams; ++s) {
            lanes.push_back(build(c.records, c.fs));
            own.push_back(build(c.records, c.fs));
            rawLanes.push_back(raw(lanes.back()));
        }
        ASSERT_TRUE(FilterLanes::sameDesign(rawLanes[0], rawLanes[streams - 1]));
        std::vector<const FilterLanes::Chain*> chains;
        for (const auto& r : rawLanes)
            chains.push_back(&r);

        FilterLanes runner;
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (std::size_t n : blockLengths) {
            std::vector<std::vector<double>> x(streams, std::vector<double>(n));
            for (auto& stream : x)
                for (double& v : stream)
                    v = noise(rng) + 3.0;
            auto expected = x;
            for (std::size_t s = 0; s < streams; ++s)
                for (auto& f : own[s])
                    f->processBlock(expected[s].data(), n);
            std::vector<double*> pointers;
            for (auto& stream : x)
                pointers.push_back(stream.data());
            runner.run(chains.data(), pointers.data(), streams, n);
            for (std::size_t s = 0; s < streams; ++s)
                for (std::size_t k = 0; k < n; ++k)
                    ASSERT_EQ(x[s][k], expected[s][k]) << "stream " << s << " sample " << k;
        }
        // The states left behind continue exactly as the stream's own.
        for (std::size_t s = 0; s < streams; ++s)
            for (std::size_t f = 0; f < own[s].size(); ++f)
                EXPECT_EQ(lanes[s][f]->process(1.0), own[s][f]->process(1.0));
    }
}

TEST(FilterLanes, SameDesignTellsDesignsApart)
{
    const auto line = build({{LINE, BW, 50, 8, 3}}, 1000);
    const auto line5k = build({{LINE, BW, 50, 8, 3}}, 5000);
    const auto lineChe = build({{LINE, CHE, 50, 8, 3}}, 1000);
    const auto line12 = build({{LINE, BW, 50, 12, 3}}, 1000);
    const auto lowPass = build({{LP, BW, 40, 8, -1}}, 1000);
    const auto highPass = build({{HP, BW, 40, 8, -1}}, 1000);
    const auto twice = build({{LINE, BW, 50, 8, 3}, {LP, BW, 40, 8, -1}}, 1000);
    EXPECT_TRUE(FilterLanes::sameDesign(raw(line), raw(build({{LINE, BW, 50, 8, 3}}, 1000))));
    EXPECT_FALSE(FilterLanes::sameDesign(raw(line), raw(line5k)));
    EXPECT_FALSE(FilterLanes::sameDesign(raw(line), raw(lineChe)));
    EXPECT_FALSE(FilterLanes::sameDesign(raw(line), raw(line12)));
    EXPECT_FALSE(FilterLanes::sameDesign(raw(lowPass), raw(highPass)));
    EXPECT_FALSE(FilterLanes::sameDesign(raw(line), raw(twice)));
    EXPECT_TRUE(FilterLanes::sameDesign({}, {}));
}
