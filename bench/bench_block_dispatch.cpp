// Block dispatch: library-thread time of one DataReady through QtCallbackHandler,
// with 0, 1 and 8 data sources connected directly (as views connect them) and
// with one queued receiver on the GUI thread, for 128/256/512 streams, 1/2/5 kHz
// and 10/50/100-sample blocks. Prints the time as a fraction of the block period
// (median and p99) and the heap allocations per block made on the library thread. Figure:
// dispatch plus one queued copy under 2% of the block period at 512 streams,
// 5 kHz, 50-sample blocks.
#include "backend/device/QtCallbackHandler.h"
#include "data/DataSource.h"

#include "LargestSystem.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

// Allocation count of the measured thread only.
#include "AllocationCount.h"
#include "SyntheticBlock.h"
using bench::makeBlock;
using bench::allocations;
using bench::countAllocations;

namespace {

struct Result {
    double medianFraction = 0.0;
    double p99Fraction = 0.0;
    double allocationsPerBlock = 0.0;
};

// Runs `blocks` dispatches on a thread of its own, as the library does, while
// this thread runs the event loop that drains the queued copies.
Result measure(QCoreApplication& app, const std::vector<Vantrel::StreamID>& streams, int samples, double rate,
               int sources, bool queued, int blocks)
{
    QtCallbackHandler handler;
    std::vector<std::shared_ptr<DataSource>> dataSources;
    for (int i = 0; i < sources; ++i) {
        auto source = std::make_shared<DataSource>(i + 1);
        for (const auto& s : streams)
            source->addChannel(Vantrel::StreamID(s));
        std::weak_ptr<DataSource> weak = source;
        QObject::connect(
            &handler, &QtCallbackHandler::dataReadySig, source.get(),
            [weak](const Vantrel::SampleBlock& block) {
                if (const auto alive = weak.lock())
                    alive->ProcessData(block);
            },
            Qt::DirectConnection);
        dataSources.push_back(std::move(source));
    }
    QObject receiver;
    std::atomic<int> delivered{0};
    if (queued)
        QObject::connect(
            &handler, &QtCallbackHandler::dataReadySig, &receiver,
            [&delivered](const Vantrel::SampleBlock& block) {
                if (!block.entries.empty())
                    delivered.fetch_add(1, std::memory_order_relaxed);
            },
            Qt::QueuedConnection);

    const Vantrel::SampleBlock prototype = makeBlock(streams, samples);
    std::vector<double> times;
    long allocated = 0;
    std::atomic<bool> finished{false};
    std::thread library([&]() {
        times.reserve(static_cast<std::size_t>(blocks));
        for (int b = 0; b < blocks; ++b) {
            Vantrel::SampleBlock block = prototype; // the library hands over a block it owns
            block.firstSample = static_cast<uint64_t>(b) * static_cast<uint64_t>(samples);
            allocations = 0;
            countAllocations = true;
            const auto start = std::chrono::steady_clock::now();
            handler.DataReady(std::move(block));
            const auto stop = std::chrono::steady_clock::now();
            countAllocations = false;
            allocated += allocations;
            times.push_back(std::chrono::duration<double>(stop - start).count());
            // Leave the GUI thread room to drain, as the block period would.
            if (queued && b % 8 == 7)
                while (delivered.load() < b - 16)
                    std::this_thread::yield();
        }
        finished.store(true);
    });
    while (!finished.load() || (queued && delivered.load() < blocks))
        app.processEvents(QEventLoop::AllEvents, 5);
    library.join();

    const double period = samples / rate;
    std::sort(times.begin(), times.end());
    Result r;
    r.medianFraction = times[times.size() / 2] / period;
    r.p99Fraction = times[std::min(times.size() - 1, static_cast<std::size_t>(times.size() * 0.99))] / period;
    r.allocationsPerBlock = static_cast<double>(allocated) / blocks;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    QCoreApplication app(argc, argv);
    const int blocks = smoke ? 3 : 300;
    const std::vector<int> streamCounts = smoke ? std::vector<int>{512} : std::vector<int>{128, 256, 512};
    const std::vector<double> rates = smoke ? std::vector<double>{5000} : std::vector<double>{1000, 2000, 5000};
    const std::vector<int> blockSizes = smoke ? std::vector<int>{50} : std::vector<int>{10, 50, 100};

    std::printf("block dispatch on the library thread, %d blocks each: median (p99) %% of the block period, "
                "allocations per block\n", blocks);
    std::printf("%7s %6s %6s | %-22s | %-22s | %-22s | %-22s\n", "streams", "rate", "block", "0 sources",
                "1 source", "8 sources", "0 sources + queued");
    double figure = 0.0;
    for (int count : streamCounts)
        for (double rate : rates) {
            auto all = bench::largestSystem(rate).streams;
            if (all.size() < static_cast<std::size_t>(count)) {
                std::fprintf(stderr, "the largest system has only %zu streams\n", all.size());
                return 1;
            }
            const std::vector<Vantrel::StreamID> streams(all.begin(), all.begin() + count);
            for (int samples : blockSizes) {
                std::printf("%7d %6.0f %6d", count, rate, samples);
                struct Case { int sources; bool queued; };
                for (Case c : {Case{0, false}, Case{1, false}, Case{8, false}, Case{0, true}}) {
                    const Result r = measure(app, streams, samples, rate, c.sources, c.queued, blocks);
                    std::printf(" | %6.3f%% (%6.3f%%) %5.1f", 100 * r.medianFraction, 100 * r.p99Fraction,
                                r.allocationsPerBlock);
                    if (c.queued && count == 512 && rate == 5000 && samples == 50)
                        figure = r.medianFraction;
                }
                std::printf("\n");
            }
        }
    std::printf("dispatch plus one queued copy, 512 streams, 5 kHz, 50-sample blocks: %.3f%% of the block period "
                "(target < 2%%): %s\n", 100 * figure, figure < 0.02 ? "met" : "MISSED");
    return 0;
}
