// Filtering cost: ns per sample through our filter chains, fed in 50-sample
// blocks as the live path does, beside scipy's sosfilt on the whole array with
// filters of the same designs, on the same 10^6 samples. Target: ratio <= 1.5.
#include "PythonReference.h"

#include "data/FilterFactory.h"
#include "data/FilterLanes.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// CPU time of this thread: a busy machine preempts the benchmark, which wall
// time would count.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// One filter design as plain parameters. build and referenceStages both read it, so a change here
// reaches our chains and the scipy side together.
struct Stage {
    FilterClass cls;
    FilterType type;
    double freq;
    int order;
    // Full width of the stop band in Hz, centred on freq: 3 at 50 Hz spans 48.5 to 51.5. The
    // low-pass and high-pass stages carry -1, which referenceStages does not read.
    double delta;
};

struct Case {
    // Both the printed label and the key under which main looks up the reference time, so it must
    // be unique among the cases.
    std::string name;
    double fs;
    std::vector<Stage> stages;
};

// referenceStages writes every type other than BW as cheby1, so a third filter type needs a branch
// there too.
constexpr auto BW = FilterClassWrapper::FilterTypeButterworth;
constexpr auto CHE = FilterClassWrapper::FilterTypeChebyshev;

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (double fs : {1000.0, 5000.0}) {
        // The rate in the name keeps the two passes of the loop apart, as in "low-pass 8 @1000"
        // and "low-pass 8 @5000".
        const std::string at = " @" + std::to_string(static_cast<int>(fs));
        const Stage line{FilterClassWrapper::FilterClassLine, BW, 50, 8, 3};
        const Stage low{FilterClassWrapper::FilterClassLowPass, BW, 40, 8, -1};
        const Stage high{FilterClassWrapper::FilterClassHighPass, BW, 1, 2, -1};
        const Stage cheLow{FilterClassWrapper::FilterClassLowPass, CHE, 40, 8, -1};
        out.push_back({"line 50/3/8" + at, fs, {line}});
        out.push_back({"low-pass 8" + at, fs, {low}});
        out.push_back({"high-pass 2" + at, fs, {high}});
        out.push_back({"chebyshev low-pass 8" + at, fs, {cheLow}});
        out.push_back({"line+high+low" + at, fs, {line, high, low}});
    }
    return out;
}

// Turns a case into the stage list that goes to the Python script, in the same order as build
// makes the filters.
nlohmann::json referenceStages(const Case& c)
{
    nlohmann::json stages = nlohmann::json::array();
    for (const Stage& s : c.stages) {
        const std::string type = s.type == BW ? "butter" : "cheby1";
        if (s.cls == FilterClassWrapper::FilterClassLine) {
            // A line stage becomes three bandstops, at the line frequency and its next two
            // harmonics. With 50 Hz and delta 3 they are 48.5-51.5, 98.5-101.5 and 148.5-151.5,
            // each of the same width.
            for (int k = 1; k <= 3; ++k)
                stages.push_back({{"kind", "bandstop"}, {"type", type}, {"order", s.order},
                                  {"lower", k * s.freq - s.delta / 2}, {"upper", k * s.freq + s.delta / 2}});
        } else {
            stages.push_back({{"kind", s.cls == FilterClassWrapper::FilterClassLowPass ? "lowpass" : "highpass"},
                              {"type", type}, {"order", s.order}, {"freq", s.freq}});
        }
    }
    return stages;
}

// One stage may yield several filters from createFilter. They are appended in stage order, which
// is the order the samples pass through them.
FilterChainList build(const Case& c)
{
    FilterChainList chain;
    for (const Stage& s : c.stages) {
        FilterConfig cfg;
        cfg.filterClass = s.cls;
        cfg.type = s.type;
        cfg.freq = s.freq;
        cfg.order = s.order;
        cfg.notchDelta = s.delta;
        for (auto& f : createFilter(cfg, c.fs))
            chain.push_back(f);
    }
    return chain;
}

// Takes the fastest of three rounds, since disturbances can only add time. Each round gets a newly
// built chain and a new copy of the input, both made before the clock starts.
double nsPerSample(const Case& c, const std::vector<double>& data)
{
    double best = 1e300;
    std::vector<double> work(data.size());
    for (int round = 0; round < 3; ++round) {
        FilterChainList chain = build(c);
        // processBlock is handed work itself, so without this copy the second round would start
        // from the first round's output.
        work = data;
        const double t0 = cpuSeconds();
        // Each block goes through the whole chain before the next one starts, as it must when
        // samples arrive live.
        for (std::size_t at = 0; at < work.size(); at += 50) {
            // Shortens the last block when the sample count is no multiple of 50, so that no
            // filter reads past the end.
            const std::size_t n = std::min<std::size_t>(50, work.size() - at);
            for (auto& f : chain)
                f->processBlock(work.data() + at, n);
        }
        const double s = cpuSeconds() - t0;
        best = std::min(best, s);
    }
    // Divides by input samples, not by filters, so a chain of three stages shows their summed
    // cost: 0.01 s for 10^6 samples is 10 ns.
    return best / data.size() * 1e9;
}

// The live path's way for many streams of one design: side by side in lanes,
// the delay states held lane by lane from block to block.
double nsPerSampleInLanes(const Case& c, const std::vector<double>& data, std::size_t streams)
{
    // Rounds down: 1,000,000 samples over 512 streams give 1953 each, and the last 64 samples stay
    // unused.
    const std::size_t perStream = data.size() / streams;
    // Owns the filters; raw holds bare pointers to them, so this must live as long as the lanes
    // run.
    std::vector<FilterChainList> owned;
    std::vector<FilterLanes::Chain> raw;
    for (std::size_t s = 0; s < streams; ++s) {
        owned.push_back(build(c));
        raw.emplace_back();
        for (auto& f : owned.back())
            raw.back().push_back(f.get());
    }
    // Filled only once raw is complete, because growing raw could move its elements and leave
    // these pointers dangling.
    std::vector<const FilterLanes::Chain*> chains;
    for (auto& r : raw)
        chains.push_back(&r);
    std::vector<double> work(data.begin(), data.begin() + perStream * streams);
    FilterLanes lanes;
    FilterLanes::HeldStates held;
    std::vector<double*> pointers(streams);
    double best = 1e300;
    for (int round = 0; round < 7; ++round) {
        const double t0 = cpuSeconds();
        // Whole blocks only: 1953 samples per stream make 39 blocks, or 1950 samples.
        for (std::size_t at = 0; at + 50 <= perStream; at += 50) {
            // Streams lie one after another in work. Stream 2 at offset 100 starts at 2 * 1953 +
            // 100 = 4006.
            for (std::size_t s = 0; s < streams; ++s)
                pointers[s] = work.data() + s * perStream + at;
            lanes.run(chains.data(), pointers.data(), pointers.data(), streams, 50, held);
        }
        best = std::min(best, cpuSeconds() - t0);
    }
    FilterLanes::release(held);
    // The integer division comes first, so only samples really run are counted: 1953 / 50 * 50 *
    // 512 = 998,400.
    return best / (perStream / 50 * 50 * streams) * 1e9;
}

// Returns null when there is no Python to run; main then prints dashes in the reference columns.
nlohmann::json runReference(const std::vector<Case>& all, const std::vector<double>& data)
{
    const auto python = bench::referencePython();
    const auto script = bench::referenceScript("sosfilt_reference.py");
    if (!std::filesystem::exists(python))
        return nullptr;
    // The process id keeps two benchmarks running at once from sharing a file.
    const auto dataFile = std::filesystem::temp_directory_path() / ("vantrel-bench-filters-" + std::to_string(getpid()) + ".f64");
    // Raw doubles in machine byte order, without a header. The stream is a temporary, so it is
    // flushed and closed at the end of this statement, before the script opens the file.
    std::ofstream(dataFile, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                    static_cast<std::streamsize>(data.size() * sizeof(double)));
    nlohmann::json spec = nlohmann::json::array();
    for (const Case& c : all)
        spec.push_back({{"name", c.name}, {"fs", c.fs}, {"stages", referenceStages(c)}});
    // The single quotes carry the JSON's double quotes through the shell, so case names and paths
    // must contain no single quote.
    const std::string command = "'" + python.string() + "' '" + script.string() + "' '" + dataFile.string() + "' '"
        + spec.dump() + "'";
    nlohmann::json result = bench::jsonPrintedBy(command);
    std::filesystem::remove(dataFile);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const std::size_t samples = smoke ? 10000 : 1000000;
    // A fixed seed gives the same noise on each run, so that timings can be compared.
    std::mt19937 rng(1);
    std::normal_distribution<double> noise;
    std::vector<double> data(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        // The time base is 1000 samples per second for the one array that serves the cases of both
        // rates.
        const double t = i / 1000.0;
        data[i] = noise(rng) + 2.0 * std::sin(2 * M_PI * 50 * t) + std::sin(2 * M_PI * 100 * t)
            + 0.5 * std::sin(2 * M_PI * 150 * t) + 3.0;
    }
    const auto all = cases();
    // VANTREL_BENCH_NO_REFERENCE skips scipy (quick runs while tuning).
    const bool reference_wanted = !smoke && !std::getenv("VANTREL_BENCH_NO_REFERENCE");
    const nlohmann::json reference = reference_wanted ? runReference(all, data) : nlohmann::json();
    std::printf("filtering, %zu samples in 50-sample blocks (target: ratio to sosfilt <= 1.5)\n", samples);
    std::printf("%-28s %12s %14s %8s\n", "case", "ours ns/smp", "sosfilt ns/smp", "ratio");
    for (const Case& c : all) {
        const double ours = nsPerSample(c, data);
        if (reference.is_object() && reference.contains(c.name)) {
            const double ref = reference.at(c.name);
            std::printf("%-28s %12.2f %14.2f %8.2f %s\n", c.name.c_str(), ours, ref, ours / ref,
                        ours / ref <= 1.5 ? "ok" : "OVER TARGET");
        } else {
            std::printf("%-28s %12.2f %14s %8s\n", c.name.c_str(), ours, "-", "-");
        }
    }
    // The stream count also sets the length of each stream: 10,000 / 4 = 2500 samples in a smoke
    // run, 1953 in a full one.
    const std::size_t streams = smoke ? 4 : 512;
    std::printf("\n%zu streams of one design side by side in vector lanes, 50-sample blocks (the live path)\n",
                streams);
    for (const Case& c : all)
        std::printf("%-28s %12.2f ns per stream sample\n", c.name.c_str(), nsPerSampleInLanes(c, data, streams));
    return 0;
}
