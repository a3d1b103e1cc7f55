// Trigger watching: GUI-thread time per sample block while the backend watches
// 4 triggers: the queued copy of each block delivered to the backend, the
// extraction of the trigger changes and the copy's release. 512 streams (4 of
// them trigger streams), 50-sample blocks at 5 kHz, a pulse on each trigger
// every 4th block. Figure: under 5% of the 10 ms block period.
#include "BackendBench.h"

#include "LargestSystem.h"

#include <QApplication>
#include <QMetaObject>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using bench::Access;
using Vantrel::StreamIDBase;

constexpr int kStreams = 512;
constexpr int kTriggers = 4;
constexpr int kSamples = 50;
constexpr double kRate = 5000.0;

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

std::vector<Vantrel::SampleBlock> makeBlocks(int count)
{
    auto streams = bench::largestSystem(kRate).streams;
    std::vector<uint32_t> values;
    for (const auto& s : streams)
        if (s.GetBaseStreamType() != StreamIDBase::kTrig && values.size() < kStreams - kTriggers)
            values.push_back(s.Value());
    for (uint32_t t = 0; t < kTriggers; ++t)
        values.push_back(StreamIDBase::MakeValue(StreamIDBase::kTrig, 0, t));

    std::vector<Vantrel::SampleBlock> blocks(static_cast<std::size_t>(count));
    for (int b = 0; b < count; ++b) {
        auto& block = blocks[static_cast<std::size_t>(b)];
        block.firstSample = static_cast<uint64_t>(b) * kSamples;
        for (uint32_t v : values) {
            std::vector<double> x(kSamples, 0.0);
            if (StreamIDBase::GetBaseStreamType(v) == StreamIDBase::kTrig) {
                const int trigger = static_cast<int>(block.entries.size() % kTriggers);
                if (b % kTriggers == trigger)
                    for (int k = 10; k < 20; ++k)
                        x[static_cast<std::size_t>(k)] = 1.0;
            } else {
                for (int k = 0; k < kSamples; ++k)
                    x[static_cast<std::size_t>(k)] = 1e-12 * ((k * 7 + static_cast<int>(v)) % 13);
            }
            block.entries.push_back({v, std::move(x)});
        }
    }
    return blocks;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SystemBackend& b = SystemBackend::instance();
    for (int trigger = 1; trigger <= kTriggers; ++trigger)
        Access::addTriggerWatch(b, trigger);
    int changes = 0;
    QObject::connect(&b, &SystemBackend::triggerValueChanged, [&changes](int, bool) { ++changes; });

    const int count = smoke ? 8 : 500;
    std::vector<Vantrel::SampleBlock> blocks = makeBlocks(count);
    QtCallbackHandler& handler = Access::handler(b);

    // The library thread queues every block first; the GUI thread then drains
    // them, so that its time is the delivery's alone.
    std::thread library([&]() {
        for (auto& block : blocks)
            handler.DataReady(std::move(block));
    });
    library.join();
    bool drained = false;
    QMetaObject::invokeMethod(&b, [&drained]() { drained = true; }, Qt::QueuedConnection);
    const double cpuStart = threadCpuMs();
    const auto wallStart = std::chrono::steady_clock::now();
    while (!drained)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double cpuMs = threadCpuMs() - cpuStart;
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();

    const int expectedChanges = 2 * count; // one pulse per block, on one of the triggers
    if (changes != expectedChanges) {
        std::fprintf(stderr, "expected %d trigger changes, saw %d\n", expectedChanges, changes);
        return 1;
    }
    const double periodMs = 1e3 * kSamples / kRate;
    const double perBlockMs = cpuMs / count;
    std::printf("trigger watching, %d streams with %d trigger streams, %d-sample blocks at %.0f Hz: GUI-thread CPU "
                "%.4f ms per block (wall %.4f ms) = %.2f%% of the %.0f ms block period (target < 5%%): %s\n",
                kStreams, kTriggers, kSamples, kRate, perBlockMs, wallMs / count, 100 * perBlockMs / periodMs,
                periodMs, perBlockMs < 0.05 * periodMs ? "met" : "MISSED");
    return 0;
}
