// Test driver of the live data path's interop tests: exchanges raw float64
// files and JSON with the pytest files, which compare against scipy, numpy and
// MNE-Python.
//
//   data_driver design   SPEC_JSON OUT_JSON          the sections of each record's filter objects
//   data_driver filter   SPEC_JSON IN.f64 OUT.f64    IN through the chain in 50-sample blocks, per
//                                                    stream and side by side in lanes (OUT: 2 rows)
//   data_driver spectrum N WINDOW K CUMULATIVE FS IN.f64 OUT_JSON
//   data_driver hfc      ORDER IN_POS.f64 IN_ORI.f64 OUT.f64  (positions, orientations: n x 3 row-major)
//   data_driver geometry OUT_JSON                    the largest system's bz/by geometry
//
// SPEC_JSON: {"fs": 1000, "records": [{"class": 2, "type": 0, "freq": 50, "order": 8, "delta": 3}]}
#include "data/FilterFactory.h"
#include "data/FilterLanes.h"
#include "data/HfcProjector.h"
#include "data/OrFFT.h"

#include "../../../bench/LargestSystem.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Opens at the end so that tellg gives the size in bytes. Bytes that do not fill a whole double
// are left out: 20 bytes give 2 values.
std::vector<double> readDoubles(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<std::size_t>(in.tellg());
    std::vector<double> x(bytes / sizeof(double));
    // The stream still stands at the end of the file after measuring it.
    in.seekg(0);
    in.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(double)));
    return x;
}

// Writes bare doubles with no header. Results of several rows are laid out one row after another,
// and the reader has to know their number.
void writeDoubles(const std::string& path, const std::vector<double>& x)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(double)));
}

// Malformed JSON throws; main turns that into a message and exit code 1.
nlohmann::json readJson(const std::string& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// Turns the records into one flat chain in their order; a record may contribute several filters.
// filter() calls this again for every stream, because running a filter changes its state.
FilterChainList chainOf(const nlohmann::json& spec)
{
    FilterChainList chain;
    for (const auto& r : spec.at("records")) {
        FilterConfig c;
        // Class and type are cast from plain integers without a range check, so the JSON must use
        // the enums' own values.
        c.filterClass = static_cast<FilterClass>(r.at("class").get<int>());
        c.type = static_cast<FilterType>(r.at("type").get<int>());
        c.freq = r.at("freq");
        c.order = r.at("order");
        // Only the delta may be missing, and becomes -1 then; the other keys throw when absent.
        c.notchDelta = r.value("delta", -1.0);
        for (auto& f : createFilter(c, spec.at("fs").get<double>()))
            chain.push_back(f);
    }
    return chain;
}

// Copies the first n coefficients into a vector, which JSON can store as an array; callers pass
// the section count, so only sections in use are written.
std::vector<double> array(const double* x, int n)
{
    return std::vector<double>(x, x + n);
}

// Writes one object per filter, not per record, so the output can be longer than the list of
// records.
int design(const std::string& specPath, const std::string& outPath)
{
    nlohmann::json out = nlohmann::json::array();
    for (const auto& f : chainOf(readJson(specPath))) {
        // The kind decides which of the cascade's pointers may be followed: biquads for low and
        // high pass, bandStops for band stop.
        const CascadeRef& c = f->cascade();
        nlohmann::json item;
        if (c.kind == CascadeRef::LowPass || c.kind == CascadeRef::HighPass) {
            const BiquadSections& s = *c.biquads;
            item = {{"kind", c.kind == CascadeRef::LowPass ? "lowpass" : "highpass"},
                    {"gain", array(s.gain, s.sectionCount)}, {"den1", array(s.den1, s.sectionCount)},
                    {"den2", array(s.den2, s.sectionCount)}, {"outputGain", s.outputGain}};
        } else if (c.kind == CascadeRef::BandStop) {
            // Each band-stop section has four denominator coefficients, while numA, numB and the
            // output gain are given once for the whole filter.
            const BandStopSections& s = *c.bandStops;
            item = {{"kind", "bandstop"}, {"gain", array(s.gain, s.sectionCount)},
                    {"den1", array(s.den1, s.sectionCount)}, {"den2", array(s.den2, s.sectionCount)},
                    {"den3", array(s.den3, s.sectionCount)}, {"den4", array(s.den4, s.sectionCount)},
                    {"numA", s.numA}, {"numB", s.numB}, {"outputGain", s.outputGain}};
        } else {
            // A filter of another kind still gets an entry, so positions in the output match the
            // chain.
            item = {{"kind", "none"}};
        }
        out.push_back(item);
    }
    std::ofstream(outPath) << out.dump();
    return 0;
}

// The per-stream path (processBlock) on row 0 and the lanes of the live path
// (five streams of the same design side by side, the third one written) on row 1.
int filter(const std::string& specPath, const std::string& inPath, const std::string& outPath)
{
    const auto spec = readJson(specPath);
    const std::vector<double> x = readDoubles(inPath);
    // Filtering works in place; x has to stay unfiltered as the input of the lanes below.
    std::vector<double> own = x;
    FilterChainList chain = chainOf(spec);
    // The filters carry their state from block to block, so blocks must run in time order, each
    // through the whole chain. The last one may be shorter: 120 samples run as 50, 50 and 20.
    constexpr std::size_t kBlock = 50;
    for (std::size_t at = 0; at < own.size(); at += kBlock)
        for (auto& f : chain)
            f->processBlock(own.data() + at, std::min(kBlock, own.size() - at));

    constexpr std::size_t kStreams = 5;
    // chains owns the filters and raw only points at them, so chains must live as long as the
    // lanes run. Its growth moves the lists but not the filter objects.
    std::vector<FilterChainList> chains;
    std::vector<FilterLanes::Chain> raw(kStreams);
    std::vector<std::vector<double>> data(kStreams, x);
    for (std::size_t s = 0; s < kStreams; ++s) {
        chains.push_back(chainOf(spec));
        for (auto& f : chains.back())
            raw[s].push_back(f.get());
    }
    // Points at the elements of raw, which must not grow or shrink from here on.
    std::vector<const FilterLanes::Chain*> rawPointers;
    for (auto& r : raw)
        rawPointers.push_back(&r);
    FilterLanes lanes;
    std::vector<double*> pointers(kStreams);
    for (std::size_t at = 0; at < x.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, x.size() - at);
        // One scan of the input serves all streams, since they start as copies of x. A single NaN
        // sends the whole block down the per-stream path.
        bool hasNaN = false;
        for (std::size_t k = 0; k < n; ++k)
            hasNaN |= std::isnan(x[at + k]);
        if (hasNaN) { // NaN blocks take the per-stream path, as in DataSource
            for (std::size_t s = 0; s < kStreams; ++s)
                for (auto& f : chains[s])
                    f->processBlock(data[s].data() + at, n);
            // The block is already filtered in place; running the lanes as well would filter it
            // twice.
            continue;
        }
        for (std::size_t s = 0; s < kStreams; ++s)
            pointers[s] = data[s].data() + at;
        lanes.run(rawPointers.data(), pointers.data(), kStreams, n);
    }
    // Row 0 is the per-stream result and row 1 the third lane, each as long as the input.
    std::vector<double> out = own;
    out.insert(out.end(), data[2].begin(), data[2].end());
    writeDoubles(outPath, out);
    return 0;
}

// Moving-average engines are fed as the live path does (blocks of 50, two
// steps), cumulative ones as the analysis does (one addSamples call).
int spectrum(char** argv)
{
    // main has already skipped the program name and the command: argv[0] is N and argv[6] is
    // OUT_JSON.
    const unsigned n = static_cast<unsigned>(std::stoul(argv[0]));
    const int window = std::stoi(argv[1]);
    const int averages = std::stoi(argv[2]);
    // Only the exact text "1" selects the cumulative mode.
    const bool cumulative = std::string(argv[3]) == "1";
    const double fs = std::stod(argv[4]);
    const std::vector<double> x = readDoubles(argv[5]);
    OrFFT fft(fs);
    fft.init(n, window, averages, cumulative);
    fft.start();
    if (cumulative) {
        fft.addSamples(x.data(), static_cast<int>(x.size()));
    } else {
        for (std::size_t at = 0; at < x.size(); at += 50)
            if (fft.feedBlock(x.data() + at, std::min<std::size_t>(50, x.size() - at)))
                fft.finishFrames();
    }
    // Sized from the engine's own window size after init, not from the argument.
    std::vector<double> out(static_cast<std::size_t>(fft.getWindowSize()) / 2);
    const bool ok = fft.getAveragedSpectrum(out);
    // The spectrum goes beside the JSON, with .f64 appended to its whole name: out.json gives
    // out.json.f64. It is written even when ok is false, and the exit code is 0 then too, so a
    // reader must check ok first.
    writeDoubles(std::string(argv[6]) + ".f64", out);
    std::ofstream(argv[6]) << nlohmann::json{{"ok", ok},
                                             {"windowSize", fft.getWindowSize()},
                                             {"windowSum", fft.getWindowSum()},
                                             {"windowSquareSum", fft.getWindowSquareSum()}}
                                  .dump();
    return 0;
}

// Value 3 * i + c of the file is column c of row i, so row 2, column 1 is value 7. Values beyond
// the last full row of three are ignored.
Eigen::MatrixXd readRows(const std::string& path)
{
    const std::vector<double> x = readDoubles(path);
    Eigen::MatrixXd m(static_cast<Eigen::Index>(x.size() / 3), 3);
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (int c = 0; c < 3; ++c)
            m(i, c) = x[static_cast<std::size_t>(3 * i + c)];
    return m;
}

int projector(const std::string& order, const std::string& posPath, const std::string& oriPath, const std::string& outPath)
{
    const Eigen::MatrixXd p = hfc::computeProjector(readRows(posPath), readRows(oriPath), std::stoi(order));
    std::vector<double> out(static_cast<std::size_t>(p.size()));
    // Copied element by element because Eigen's default storage is column-major and the file is
    // row-major.
    for (Eigen::Index i = 0; i < p.rows(); ++i)
        for (Eigen::Index j = 0; j < p.cols(); ++j)
            out[static_cast<std::size_t>(i * p.cols() + j)] = p(i, j);
    writeDoubles(outPath, out);
    return 0;
}

// Entry i of positions and entry i of orientations describe the same channel; both are written as
// triples.
int geometry(const std::string& outPath)
{
    const bench::System sys = bench::largestSystem(5000);
    nlohmann::json positions = nlohmann::json::array(), orientations = nlohmann::json::array();
    for (Eigen::Index i = 0; i < sys.positions.rows(); ++i) {
        positions.push_back({sys.positions(i, 0), sys.positions(i, 1), sys.positions(i, 2)});
        orientations.push_back({sys.orientations(i, 0), sys.orientations(i, 1), sys.orientations(i, 2)});
    }
    std::ofstream(outPath) << nlohmann::json{{"positions", positions}, {"orientations", orientations}}.dump();
    return 0;
}

} // namespace

// Dispatches on the command and the exact argument count, which includes the program name and the
// command. Exit code 2 means a wrong call.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // OrFFT is a QObject
    const std::string command = argc > 1 ? argv[1] : "";
    // Covers bad numbers, missing JSON keys and parse errors from every command: the message goes
    // to stderr and the exit code is 1.
    try {
        if (command == "design" && argc == 4)
            return design(argv[2], argv[3]);
        if (command == "filter" && argc == 5)
            return filter(argv[2], argv[3], argv[4]);
        if (command == "spectrum" && argc == 9)
            return spectrum(argv + 2);
        if (command == "hfc" && argc == 6)
            return projector(argv[2], argv[3], argv[4], argv[5]);
        if (command == "geometry" && argc == 3)
            return geometry(argv[2]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: see the top of data_driver.cpp\n";
    return 2;
}
