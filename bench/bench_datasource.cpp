// The whole live path for the largest system: blocks in, filtered, projected
// (live HFC mode 2 over bz/by), binned for a 10 s trace on 1920 px and fed to
// one spectrum engine per channel (N = 1024, K = 10). Pinned to one core; the
// rings and spectra are filled before anything is measured, and the blocks are
// distinct (a second of them, cycled), as fresh from the device library. Runs
// of one second of data alternate with a reference run on the same core (one
// copy of every entry and the bare r2c transforms of the frames the second
// completes), after a warm-up pair. Prints the CPU time per second of data as
// a fraction of one core, median of the runs with their range (target: at
// most 2.5%), beside the reference's; stream samples per CPU second, us per
// block, the p99 mutex hold time, variants (other rates and filters, NaN
// samples in some streams, 8 windows, the AVX2 form of the vector loops where
// the processor has a wider one) and memory figures. --form=NAME (baseline,
// avx2, avx512) runs every figure in that form of the vector loops.
#include "data/DataSource.h"

#include "Interleaved.h"
#include "LargestSystem.h"

#include "data/FftwPlans.h"
#include "data/VectorWidth.h"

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
#include <iterator>
#include <limits>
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

// Distinct blocks of 10 ms; with nanStreams, every nanStreams-th stream has
// a run of NaN samples in every fifth block (a sensor dropping out).
std::vector<Vantrel::SampleBlock> makeBlocks(const System& sys, double rate, int count, int nanStreams = 0)
{
    const int n = static_cast<int>(std::lround(rate * 0.01));
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 1e-12);
    std::vector<Vantrel::SampleBlock> blocks(count);
    for (int b = 0; b < count; ++b)
        for (std::size_t c = 0; c < sys.streams.size(); ++c) {
            std::vector<double> x(n);
            for (int k = 0; k < n; ++k) {
                const double t = (b * n + k) / rate;
                x[k] = noise(rng) + 1e-10 * std::sin(2 * M_PI * 50 * t) + 5e-11 * std::sin(2 * M_PI * 7 * t);
            }
            if (nanStreams > 0 && c % nanStreams == 0 && b % 5 == 0)
                for (int k = n / 4; k < n / 2; ++k)
                    x[k] = std::numeric_limits<double>::quiet_NaN();
            blocks[b].entries.push_back({sys.streams[c].Value(), std::move(x)});
        }
    return blocks;
}

struct Options {
    double rate = 5000;
    bool line = true;
    bool highLow = false;
    bool hfc = true;
    int sources = 1;
    int nanStreams = 0;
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

struct Figures {
    bench::Spread fraction, reference;
    double samplesPerCpuSecond = 0, usPerBlock = 0, p99HoldUs = 0;
    std::size_t streams = 0;
};

// The reference second: one copy of every entry of the second's blocks and
// the bare transforms of the spectrum frames it completes, on one buffer.
double referenceSecond(const std::vector<Vantrel::SampleBlock>& blocks, int first, int framesPerSecond,
                       fftw_plan plan, double* x, fftw_complex* y, std::vector<double>& copy)
{
    const double cpu0 = threadCpuSeconds();
    for (int b = 0; b < 100; ++b)
        for (const auto& entry : blocks[(first + b) % blocks.size()].entries) {
            copy.resize(entry.samples.size());
            std::copy(entry.samples.begin(), entry.samples.end(), copy.begin());
        }
    for (int f = 0; f < framesPerSecond; ++f)
        fftw_execute_dft_r2c(plan, x, y);
    return threadCpuSeconds() - cpu0;
}

Figures run(const Options& o, int pairs, bool warm)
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
    const auto blocks = makeBlocks(sys, o.rate, 100, o.nanStreams);

    // The mutex is taken at the start of ProcessData (uncontended here) and
    // sigDataReady is emitted at the end of the locked part: the time between
    // them is the hold. Spectrum frames are transformed after it.
    std::vector<double> holdUs;
    std::chrono::steady_clock::time_point t0, ready;
    for (auto& source : sources)
        QObject::connect(source.get(), &DataSource::sigDataReady, [&ready] { ready = std::chrono::steady_clock::now(); });
    int next = 0;
    const auto feed = [&](int count, bool timed) {
        for (int b = 0; b < count; ++b, ++next)
            for (auto& source : sources) {
                t0 = std::chrono::steady_clock::now();
                source->ProcessData(blocks[next % blocks.size()]);
                if (timed)
                    holdUs.push_back(std::chrono::duration<double, std::micro>(ready - t0).count());
            }
    };
    // Until the trace rings (two entries per bin, two seconds of samples) and
    // the spectrum averages hold their full lengths.
    if (warm) {
        const int samples = static_cast<int>(std::lround(o.rate * 0.01));
        const double bin = std::max(1.0, std::round(10.0 / 1920.0 * o.rate));
        const int ringBlocks = static_cast<int>(std::ceil(2.0 * o.rate / (2.0 * samples / bin)));
        const int spectrumBlocks = 1024 * 11 / samples;
        feed(std::max(ringBlocks, spectrumBlocks) + 10, false);
    }

    const int framesPerSecond = static_cast<int>(sys.streams.size()) * o.sources * static_cast<int>(o.rate) / 1024;
    double* x = fftw::allocReal(1024);
    fftw_complex* y = fftw::allocComplex(513);
    std::fill(x, x + 1024, 1e-12);
    const fftw::RealForwardPlan* shared = fftw::realForwardPlan(1024);
    shared->waitUntilSettled(60);
    const fftw_plan plan = shared->ready();
    std::vector<double> copy;
    const bench::Pairs p = bench::interleave(
        pairs,
        [&] {
            const double cpu0 = threadCpuSeconds();
            feed(100, true);
            return threadCpuSeconds() - cpu0;
        },
        [&] { return referenceSecond(blocks, next, framesPerSecond, plan, x, y, copy); });
    fftw::release(x);
    fftw::release(y);

    std::sort(holdUs.begin(), holdUs.end());
    Figures f;
    f.streams = sys.streams.size();
    f.fraction = bench::spreadOf(p.ours);
    f.reference = bench::spreadOf(p.reference);
    f.samplesPerCpuSecond = double(sys.streams.size()) * o.rate * o.sources / f.fraction.median;
    f.usPerBlock = 1e6 * f.fraction.median / (100.0 * o.sources);
    f.p99HoldUs = holdUs.empty() ? 0 : holdUs[holdUs.size() * 99 / 100];
    return f;
}

void print(const char* label, const Options& o, const Figures& f, bool target)
{
    const char* verdict = !target ? "" : f.fraction.median <= 0.025 ? " (target <= 2.5%: ok)" : " (target <= 2.5%: OVER)";
    std::printf("%-30s %4zu streams %5.0f Hz: %6.2f%% (%.2f..%.2f) of one core%s; reference %.2f%% (%.2f..%.2f); "
                "%6.1f M stream samples/CPU s, %6.1f us/block, p99 mutex hold %6.1f us\n",
                label, f.streams, o.rate, 100 * f.fraction.median, 100 * f.fraction.low, 100 * f.fraction.high,
                verdict, 100 * f.reference.median, 100 * f.reference.low, 100 * f.reference.high,
                f.samplesPerCpuSecond / 1e6, f.usPerBlock, f.p99HoldUs);
    std::fflush(stdout);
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
    bool smoke = false, wholeOnly = false; // --whole: only the whole path with its target, for profiling
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strcmp(argv[i], "--whole") == 0)
            wholeOnly = true;
        else if (std::strncmp(argv[i], "--form=", 7) == 0) {
            const vwidth::Width asked = vwidth::parse(argv[i] + 7, vwidth::Width::Baseline);
            if (!vwidth::runs(asked) || std::strcmp(vwidth::nameOf(asked), argv[i] + 7) != 0) {
                std::printf("form %s: not run (unknown, or this processor lacks it)\n", argv[i] + 7);
                return 1;
            }
            vwidth::useWidth(asked);
        }
    }
    const vwidth::Width form = vwidth::activeWidth();
    const int cpu = bench::pinToOneCore();
    if (FILE* load = std::fopen("/proc/loadavg", "r")) {
        char text[128] = {};
        if (std::fgets(text, sizeof text, load))
            std::printf("machine load average: %s", text); // figures are CPU times, inflated on a busy machine
        std::fclose(load);
    }
    const int pairs = smoke ? 1 : 9;
    std::printf("live path, largest system, 10 ms blocks, Line 50/3/8 on All, HFC mode 2, spectra 1024/10, "
                "10 s on 1920 px; %s vector loops; pinned to core %d; %d runs of 1 s of data, each beside a "
                "reference run\n",
                vwidth::nameOf(form), cpu, pairs);
    print("whole path", Options{}, run(Options{}, pairs, !smoke), true);
    if (wholeOnly)
        return 0;
    if (!smoke) {
        const Options variants[] = {
            {1000, true, false, true, 1, 0}, {5000, true, true, true, 1, 0}, {5000, false, false, true, 1, 0},
            {5000, true, false, false, 1, 0}, {5000, true, false, true, 1, 16}, {5000, true, false, true, 8, 0}};
        const char* labels[] = {"at 1000 Hz", "Line + High Pass + Low Pass", "filters off", "HFC off",
                                "NaN runs in 1/16 of the streams", "8 data sources (8 windows)"};
        for (std::size_t i = 0; i < std::size(variants); ++i)
            print(labels[i], variants[i], run(variants[i], 5, true), false);
        // The narrower form a processor without AVX-512 runs, with its target.
        if (form == vwidth::Width::Avx512) {
            vwidth::useWidth(vwidth::Width::Avx2);
            print("whole path, avx2 form", Options{}, run(Options{}, pairs, true), true);
            vwidth::useWidth(form);
        }
    }
    memory();
    return 0;
}
