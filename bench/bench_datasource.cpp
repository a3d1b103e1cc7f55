// The whole live path for the largest system: blocks in, filtered, projected
// (live HFC mode 2 over bz/by), binned for a 10 s trace on 1920 px and fed to
// one spectrum engine per channel (N = 1024, K = 10). Prints the CPU time per
// second of data as a fraction of one core (target: under 5%), stream samples
// per CPU second, us per block, the p99 mutex hold time, and memory figures.
#include "data/DataSource.h"

#include "LargestSystem.h"

#include <vantrel/StreamID.h>

#include <nlohmann/json.hpp>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using Vantrel::StreamIDBase;
using bench::System;
using bench::largestSystem;

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

std::size_t heapInUse()
{
    return mallinfo2().uordblks + mallinfo2().hblkhd;
}

std::vector<Vantrel::SampleBlock> makeBlocks(const System& sys, double rate, int count)
{
    const int n = static_cast<int>(std::lround(rate * 0.01));
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 1e-12);
    std::vector<Vantrel::SampleBlock> blocks(count);
    for (int b = 0; b < count; ++b)
        for (const auto& s : sys.streams) {
            std::vector<double> x(n);
            for (int k = 0; k < n; ++k) {
                const double t = (b * n + k) / rate;
                x[k] = noise(rng) + 1e-10 * std::sin(2 * M_PI * 50 * t) + 5e-11 * std::sin(2 * M_PI * 7 * t);
            }
            blocks[b].entries.push_back({s.Value(), std::move(x)});
        }
    return blocks;
}

struct Options {
    double rate = 5000;
    bool line = true;
    bool highLow = false;
    bool hfc = true;
    int sources = 1;
};

FilterConfig record(FilterClass cls, double freq, int order, double delta, uint32_t id)
{
    FilterConfig c;
    c.filterClass = cls;
    c.freq = freq;
    c.order = order;
    c.notchDelta = delta;
    c.enabled = true;
    c.channel = FilterChannelAll;
    c.id = id;
    return c;
}

std::shared_ptr<DataSource> makeSource(const System& sys, const Options& o,
                                       const std::shared_ptr<const hfc::HfcProjector>& projector)
{
    auto source = std::make_shared<DataSource>(1);
    for (const auto& s : sys.streams)
        source->addChannel(s);
    if (o.line)
        source->addFilter(record(FilterClassWrapper::FilterClassLine, 50, 8, 3, 1));
    if (o.highLow) {
        source->addFilter(record(FilterClassWrapper::FilterClassHighPass, 1, 2, -1, 2));
        source->addFilter(record(FilterClassWrapper::FilterClassLowPass, 40, 8, -1, 3));
    }
    std::vector<uint32_t> all;
    for (const auto& s : sys.streams)
        all.push_back(s.Value());
    source->setActiveChannels(all);
    source->setTimeSpan(10.0 / 1920.0);
    for (uint32_t v : all) {
        auto fft = source->getChannelFFT(v);
        fft->init(1024, 0, 10, false);
        fft->start();
    }
    if (o.hfc) {
        source->setHfcProjector(projector);
        source->setLiveHfcMode(2);
    }
    return source;
}

void run(const char* label, const Options& o, int seconds, bool target)
{
    const System sys = largestSystem(o.rate);
    auto projector = std::make_shared<hfc::HfcProjector>();
    {
        std::vector<uint32_t> channels = sys.fieldStreams;
        Eigen::MatrixXd p = sys.positions, d = sys.orientations;
        projector->setSensorGeometry(std::move(channels), std::move(p), std::move(d));
        projector->recompute();
    }
    std::vector<std::shared_ptr<DataSource>> sources;
    for (int i = 0; i < o.sources; ++i)
        sources.push_back(makeSource(sys, o, projector));
    const auto blocks = makeBlocks(sys, o.rate, 20);
    const int blockCount = seconds * 100;

    // The mutex is taken at the start of ProcessData (uncontended here) and
    // sigDataReady is emitted at the end of the locked part: the time between
    // them is the hold. Spectrum frames are transformed after it.
    std::vector<double> holdUs;
    holdUs.reserve(blockCount * o.sources);
    std::chrono::steady_clock::time_point t0, ready;
    for (auto& source : sources)
        QObject::connect(source.get(), &DataSource::sigDataReady, [&ready] { ready = std::chrono::steady_clock::now(); });
    const double cpu0 = threadCpuSeconds();
    for (int b = 0; b < blockCount; ++b)
        for (auto& source : sources) {
            t0 = std::chrono::steady_clock::now();
            source->ProcessData(blocks[b % blocks.size()]);
            holdUs.push_back(std::chrono::duration<double, std::micro>(ready - t0).count());
        }
    const double cpu = threadCpuSeconds() - cpu0;
    std::sort(holdUs.begin(), holdUs.end());
    const double perSecond = cpu / seconds;
    const double samples = double(sys.streams.size()) * o.rate * seconds * o.sources;
    std::printf("%-34s %4zu streams %6.0f Hz: %6.2f%% of one core%s, %6.1f M stream samples/CPU s, "
                "%7.1f us/block, p99 mutex hold %7.1f us\n",
                label, sys.streams.size(), o.rate, 100 * perSecond, target ? (perSecond < 0.05 ? " (target < 5%: ok)" : " (target < 5%: OVER)") : "",
                samples / cpu / 1e6, 1e6 * cpu / (blockCount * o.sources), holdUs[holdUs.size() * 99 / 100]);
}

void memory()
{
    const System sys = largestSystem(5000);
    const std::size_t before = heapInUse();
    Options o;
    o.hfc = false;
    auto source = makeSource(sys, o, nullptr);
    source->ProcessData(makeBlocks(sys, 5000, 1)[0]);
    const std::size_t after = heapInUse();
    const std::size_t perChannel = (after - before) / sys.streams.size();
    const std::size_t e0 = heapInUse();
    OrFFT big(5000);
    big.init(1u << 20, 0, 10, false);
    const std::size_t e1 = heapInUse();
    std::printf("memory: %zu bytes per active channel (ring, latest block, filter state, engine N=1024 K=10), "
                "%.1f MB for the largest system; engine at N=2^20 K=10: %.1f MB\n",
                perChannel, (after - before) / 1e6, (e1 - e0) / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    // --whole: only the whole path with its target, for profiling.
    const bool wholeOnly = argc > 1 && std::strcmp(argv[1], "--whole") == 0;
    const int seconds = smoke ? 1 : 10;
    if (FILE* load = std::fopen("/proc/loadavg", "r")) {
        char text[128] = {};
        if (std::fgets(text, sizeof text, load))
            std::printf("machine load average: %s", text); // figures are CPU times, inflated on a busy machine
        std::fclose(load);
    }
    std::printf("live path, largest system, 10 ms blocks, Line 50/3/8 on All, HFC mode 2, spectra 1024/10, "
                "10 s on 1920 px\n");
    run("whole path", Options{}, seconds, true);
    if (wholeOnly)
        return 0;
    if (!smoke) {
        run("at 1000 Hz", Options{1000, true, false, true, 1}, seconds, false);
        run("Line + High Pass + Low Pass", Options{5000, true, true, true, 1}, seconds, false);
        run("filters off", Options{5000, false, false, true, 1}, seconds, false);
        run("HFC off", Options{5000, true, false, false, 1}, seconds, false);
        run("8 data sources (8 windows)", Options{5000, true, false, true, 8}, 2, false);
    }
    memory();
    return 0;
}
