// Live data for the benchmarks of the data-visualiser views: blocks as the device
// sends them (10 ms each), handed to data sources at the device's pace by a
// thread of their own.
#pragma once

#include "data/DataSource.h"

#include <vantrel/SampleBlock.h>
#include <vantrel/StreamID.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <random>
#include <thread>
#include <vector>

namespace bench {

// 1 s of 10 ms blocks: a few nT of sine and noise per stream, with offsets.
inline std::vector<Vantrel::SampleBlock> liveBlocks(const std::vector<Vantrel::StreamID>& streams, double rate)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.1e-9);
    const int perBlock = static_cast<int>(rate / 100);
    std::vector<Vantrel::SampleBlock> blocks(100);
    for (int b = 0; b < 100; ++b)
        for (std::size_t s = 0; s < streams.size(); ++s) {
            Vantrel::SampleEntry e{streams[s].Value(), {}};
            e.samples.reserve(static_cast<std::size_t>(perBlock));
            const double f = 1.0 + static_cast<double>(s % 17);
            for (int k = 0; k < perBlock; ++k) {
                const double t = (b * perBlock + k) / rate;
                e.samples.push_back(1e-6 * static_cast<double>(s % 5) + 1e-9 * std::sin(2 * M_PI * f * t) + noise(rng));
            }
            blocks[b].entries.push_back(std::move(e));
        }
    return blocks;
}

inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One block every 10 ms to every source, in turn, until destroyed. Counts its
// own CPU time (ProcessData's) from the first block after startCounting.
class PacedFeeder {
public:
    PacedFeeder(std::vector<DataSourcePtr> sources, const std::vector<Vantrel::SampleBlock>& blocks)
        : thread([this, sources = std::move(sources), &blocks] { run(sources, blocks); })
    {
    }
    ~PacedFeeder()
    {
        stop = true;
        thread.join();
    }
    PacedFeeder(const PacedFeeder&) = delete;
    PacedFeeder& operator=(const PacedFeeder&) = delete;

    void startCounting() { counting = true; }
    double cpuSeconds() const { return cpu.load(); }
    int threadId() const { return tid.load(); }

private:
    void run(const std::vector<DataSourcePtr>& sources, const std::vector<Vantrel::SampleBlock>& blocks)
    {
        tid = static_cast<int>(gettid());
        auto next = std::chrono::steady_clock::now();
        std::size_t b = 0;
        double cpuAtStart = 0.0;
        bool counted = false;
        while (!stop) {
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
            if (counting && !counted) {
                counted = true;
                cpuAtStart = threadCpuSeconds();
            }
            const Vantrel::SampleBlock& block = blocks[b++ % blocks.size()];
            for (const auto& s : sources)
                s->ProcessData(block);
            if (counted)
                cpu = threadCpuSeconds() - cpuAtStart;
        }
    }

    std::atomic<bool> stop{false};
    std::atomic<bool> counting{false};
    std::atomic<double> cpu{0.0};
    std::atomic<int> tid{0};
    std::thread thread;
};

} // namespace bench
