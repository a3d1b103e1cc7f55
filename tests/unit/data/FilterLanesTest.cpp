/*
 * Checks that the filter chains of several streams, run side by side by FilterLanes, give the same
 * doubles as each stream's own chain run alone. Short records become owning chains through
 * createFilter and then lists of borrowed pointers, the form FilterLanes takes. The lane tests
 * build two equal sets of chains, pass the same noise through one with run and through the other
 * with processBlock, and compare the samples and then the states left in the filters. A further
 * test checks which chains count as the same design.
 */
#include "data/FilterFactory.h"
#include "data/FilterLanes.h"

#include "EveryForm.h"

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

// Appends the filters of each record in record order. createFilter returns an empty list for a
// record it refuses, so a bad record here shortens the chain without an error. A LINE record adds
// three filters, so line, high-pass and low-pass together make a chain of five.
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

// Borrows the pointers only; the FilterChainList keeps the ownership and must outlive the result.
FilterLanes::Chain raw(const FilterChainList& chain)
{
    FilterLanes::Chain out;
    for (const auto& f : chain)
        out.push_back(f.get());
    return out;
}

class FilterLanesForm : public EveryForm {};

} // namespace

// Streams side by side in lanes must give exactly what each stream's own chain
// gives (the same operations in the same order), block after block, so that
// the live path may switch between both ways at any block. In every vector form.
TEST_P(FilterLanesForm, LanesMatchEachStreamsOwnChainBitForBit)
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
    // Uneven lengths, down to a single sample, make the filter states carry over between blocks of
    // different size.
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
        // The addresses are taken only now that rawLanes has its final size; a later push_back
        // could move the elements and leave these pointers dangling.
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
            // No held states are passed here, so run has to leave the final states in the filter
            // objects, where the process calls after the last block read them.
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

// Three variants differ from the line chain in one property each: sampling rate, type or order.
// The low-pass and high-pass pair differs only in class. The chain twice starts with the same
// three filters as line and adds a fourth, so comparing just the common part would not tell them
// apart.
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

// States held in the lanes between runs belong to their chains, not to lane
// positions: runs over the chains in another order or a subset, and a stream
// run on its own after a release, continue each chain exactly as its own.
TEST_P(FilterLanesForm, HeldStatesStayWithTheirChains)
{
    const std::vector<Record> records = {{LINE, BW, 50, 8, 3}, {HP, CHE, 1, 4, -1}};
    // 19 is prime, so lanes of any width from 2 to 18 leave a partial last group.
    const std::size_t streams = 19;
    std::vector<FilterChainList> lanes, own;
    std::vector<FilterLanes::Chain> rawLanes;
    for (std::size_t s = 0; s < streams; ++s) {
        lanes.push_back(build(records, 5000));
        own.push_back(build(records, 5000));
        rawLanes.push_back(raw(lanes.back()));
    }
    FilterLanes runner;
    FilterLanes::HeldStates held;
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    // Per block: the streams in lane order (empty: stream 3 alone, per stream, after a release).
    const std::vector<std::vector<std::size_t>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
        {18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
        {1, 5, 7, 3},
        {},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
    };
    const std::size_t n = 3;
    for (std::size_t b = 0; b < orders.size(); ++b) {
        SCOPED_TRACE(b);
        std::vector<std::size_t> order = orders[b];
        if (order.empty()) {
            // The release has to come before stream 3's filters are used directly: until then
            // their newest states may be in held, and the filters would go on from older ones.
            FilterLanes::release(held);
            order = {3};
        }
        std::vector<std::vector<double>> x(order.size(), std::vector<double>(n));
        for (auto& stream : x)
            for (double& v : stream)
                v = noise(rng) + 3.0;
        auto expected = x;
        std::vector<const FilterLanes::Chain*> chains;
        std::vector<double*> pointers;
        for (std::size_t i = 0; i < order.size(); ++i) {
            for (auto& f : own[order[i]])
                f->processBlock(expected[i].data(), n);
            chains.push_back(&rawLanes[order[i]]);
            pointers.push_back(x[i].data());
        }
        // orders[b] is tested again because order was filled with {3} above. run gets the same
        // pointers twice, so its results land in x, where processBlock leaves them too.
        if (orders[b].empty())
            for (auto& f : lanes[3])
                f->processBlock(x[0].data(), n);
        else
            runner.run(chains.data(), pointers.data(), pointers.data(), order.size(), n, held);
        for (std::size_t i = 0; i < order.size(); ++i)
            for (std::size_t k = 0; k < n; ++k)
                ASSERT_EQ(x[i][k], expected[i][k]) << "stream " << order[i] << " sample " << k;
    }
    // The filters are read directly below, so the held states must be back in them first.
    FilterLanes::release(held);
    for (std::size_t s = 0; s < streams; ++s)
        for (std::size_t f = 0; f < own[s].size(); ++f)
            EXPECT_EQ(lanes[s][f]->process(1.0), own[s][f]->process(1.0));
}

VANTREL_EVERY_FORM(FilterLanes, FilterLanesForm);
