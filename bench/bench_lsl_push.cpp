// LSL push: time and heap allocations of LslStreamer::pushSampleBlock per block,
// for 200 and 1000 streams at 1 kHz with 10- and 20-sample blocks, through a fake
// outlet and through the real liblsl with an inlet connected and draining. The
// reference, measured in the same run, is the bare liblsl cost of the same
// samples: one lsl_push_sample_ftp per sample of an already filled buffer, with
// an inlet connected as well.
// Figure: with the real liblsl at 1000 streams and 20-sample blocks, under 5 % of
// the block period (1 ms of 20 ms), and zero allocations in the project's code.
// liblsl comes from $VANTREL_LIBLSL or the mne_lsl package of the project's .venv.
#include "backend/streaming/LslLibrary.h"
#include "backend/streaming/LslStreamer.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "AllocationCount.h"
#include "SyntheticBlock.h"
using bench::makeBlock;
using bench::allocations;
using bench::countAllocations;

namespace {

using Clock = std::chrono::steady_clock;

// Outlet that sends nothing, so that timing a streamer on top of it leaves the streamer's own
// cost. The volatile sum keeps the read of the sample from being optimised away.
class NullOutlet : public LslOutlet {
public:
    void pushSample(const float* data, double, bool) override { sink += data[0]; }
    volatile float sink = 0;
};

class NullFactory : public LslOutletFactory {
public:
    // Succeeds for any description and passes ownership of a fresh outlet to the caller through
    // the result.
    LslOpenResult open(const LslStreamDescription&) override
    {
        LslOpenResult r;
        r.outlet = std::make_unique<NullOutlet>();
        return r;
    }
};

// A non-empty environment variable wins and is returned unchecked. Otherwise the first file whose
// name starts with liblsl.so is taken, which also matches a versioned name such as liblsl.so.2.
// The error code turns a missing directory into an empty loop instead of an exception, and the
// empty result makes main use the default candidates.
std::string findLiblsl()
{
    if (const char* env = std::getenv("VANTREL_LIBLSL"); env && *env)
        return env;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& py : fs::directory_iterator(fs::path(VANTREL_SOURCE_DIR) / ".venv" / "lib", ec))
        for (const auto& f : fs::directory_iterator(py.path() / "site-packages" / "mne_lsl" / "lsl" / "lib", ec))
            if (f.path().filename().string().rfind("liblsl.so", 0) == 0)
                return f.path().string();
    return {};
}

// A consumer on this machine: resolves the stream by name and keeps pulling.
class Inlet {
public:
    // Blocks while it looks for the stream and subscribes, up to 10 s for each step. Any failure
    // returns early with connected still false and no thread started, so the benchmark goes on
    // without a consumer.
    Inlet(void* lib, const std::string& name, int channels) : channels_(channels)
    {
        auto resolve = reinterpret_cast<int32_t (*)(void**, uint32_t, const char*, const char*, int32_t, double)>(
            dlsym(lib, "lsl_resolve_byprop"));
        auto create = reinterpret_cast<void* (*)(void*, int32_t, int32_t, int32_t)>(dlsym(lib, "lsl_create_inlet"));
        auto open = reinterpret_cast<void (*)(void*, double, int32_t*)>(dlsym(lib, "lsl_open_stream"));
        pull_ = reinterpret_cast<unsigned long (*)(void*, float*, double*, unsigned long, unsigned long, double, int32_t*)>(
            dlsym(lib, "lsl_pull_chunk_f"));
        destroy_ = reinterpret_cast<void (*)(void*)>(dlsym(lib, "lsl_destroy_inlet"));
        if (!resolve || !create || !open || !pull_ || !destroy_)
            return;
        void* info = nullptr;
        if (resolve(&info, 1, "name", name.c_str(), 1, 10.0) < 1)
            return;
        inlet_ = create(info, 360, 0, 1);
        int32_t ec = 0;
        // Subscribing here, rather than in the first pull, means the consumer is already attached
        // when the timed pushes begin.
        open(inlet_, 10.0, &ec);
        if (ec != 0)
            return;
        connected = true;
        thread_ = std::thread([this] {
            std::vector<float> data(static_cast<std::size_t>(channels_) * 1024);
            std::vector<double> stamps(1024);
            int32_t e = 0;
            // A pull waits at most 0.05 s, so the loop soon notices stop_. The return value counts
            // channel values, not samples: one sample of 200 channels adds 200.
            while (!stop_)
                received += static_cast<long>(pull_(inlet_, data.data(), stamps.data(), data.size(), stamps.size(), 0.05, &e));
        });
    }
    // The thread must be joined before the inlet is destroyed, because it may still be inside a
    // pull. An inlet whose subscription failed has no thread but is destroyed all the same.
    ~Inlet()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (inlet_)
            destroy_(inlet_);
    }
    bool connected = false;
    // Atomic because the pulling thread adds to it while main reads it for the table.
    std::atomic<long> received{0};

private:
    int channels_;
    void* inlet_ = nullptr;
    unsigned long (*pull_)(void*, float*, double*, unsigned long, unsigned long, double, int32_t*) = nullptr;
    void (*destroy_)(void*) = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Figure {
    double usPerBlock = 0;
    double allocationsPerBlock = 0;
};

// Best (lowest mean) of `runs` runs of `blocks` blocks, paced at the block period
// so liblsl's queue drains as it would live.
template <typename Push>
Figure measure(Push push, int blocks, int runs, double periodUs)
{
    // The huge starting value lets the first run replace it.
    Figure best{1e300, 0};
    for (int r = 0; r < runs; ++r) {
        double total = 0;
        // Reset for every run, so the count reported belongs to the same run as the reported time.
        allocations = 0;
        for (int b = 0; b < blocks; ++b) {
            const auto t0 = Clock::now();
            // Counting is on only around the push, which keeps the pacing sleep out of the figure.
            countAllocations = true;
            push();
            countAllocations = false;
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            total += us;
            // With a 20000 us period and a 400 us push it sleeps 19600 us. A push longer than the
            // period is followed at once by the next, and a period of 0 turns pacing off.
            if (us < periodUs)
                std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(periodUs - us));
        }
        const double mean = total / blocks;
        if (mean < best.usPerBlock)
            best = {mean, static_cast<double>(allocations) / blocks};
    }
    return best;
}

} // namespace

// Runs every pairing of stream count and block size, first through the fake outlet, then through
// liblsl, then as the bare reference. A missed figure appears only in the printed verdict, and the
// exit code stays 0.
int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    QCoreApplication app(argc, argv);

    // Resolution on this machine only.
    const std::string cfg =
        (std::filesystem::temp_directory_path() / ("vantrel-bench-lsl-" + std::to_string(getpid()) + ".cfg")).string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // library is loaded and reads it.
    std::ofstream(cfg) << "[ports]\nIPv6 = disable\n[multicast]\nResolveScope = machine\n[lab]\nKnownPeers = {127.0.0.1}\n";
    setenv("LSLAPICFG", cfg.c_str(), 1);

    const std::string path = findLiblsl();
    LslLibrary library(path.empty() ? LslLibrary::defaultCandidates() : QStringList{QString::fromStdString(path)});
    const bool haveLsl = library.load();
    // RTLD_NOLOAD gives a handle to the copy already in memory, so the inlets and the streamer
    // work with the same library instance.
    void* raw = haveLsl ? dlopen(library.fileName().toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD) : nullptr;
    if (!haveLsl)
        std::printf("liblsl not available (%s): real-outlet figures skipped\n", library.errorString().toStdString().c_str());

    const int blocks = smoke ? 20 : 150;
    const int runs = smoke ? 1 : 3;
    const std::vector<int> streamCounts = smoke ? std::vector<int>{200} : std::vector<int>{200, 1000};
    const std::vector<int> blockSizes = smoke ? std::vector<int>{10} : std::vector<int>{10, 20};
    bool figureMet = true;

    std::printf("%-6s %-6s %-5s %12s %12s %10s %14s %12s\n", "outlet", "streams", "block", "us/block", "ref us/block",
                "% period", "allocs/block", "received");
    for (int n : streamCounts) {
        std::set<Vantrel::StreamID> streams;
        // Spreading over chassis of 200 sockets keeps the ids distinct, as a set would merge equal
        // ones. Index 450 becomes chassis 2, socket 50, number 451.
        for (int i = 0; i < n; ++i)
            streams.insert(Vantrel::StreamID(Vantrel::StreamIDBase::MakeValue(Vantrel::StreamIDBase::kBz,
                                                                            static_cast<uint32_t>(i / 200),
                                                                            static_cast<uint32_t>(i % 200)),
                                             i + 1, 1000.0));
        for (int samples : blockSizes) {
            // At 1 kHz one sample lasts 1000 us, so a 20-sample block has 20000 us.
            const double periodUs = samples * 1000.0;
            const Vantrel::SampleBlock block = makeBlock(streams, samples);

            NullFactory nullFactory;
            LslStreamer fake(streams, "bench-fake", nullFactory);
            // Period 0, since the fake outlet has no queue that needs time to drain.
            const Figure f = measure([&] { fake.pushSampleBlock(block); }, blocks, runs, 0);
            std::printf("%-6s %-7d %-5d %12.2f %12s %10.3f %14.2f %12s\n", "fake", n, samples, f.usPerBlock, "-",
                        100.0 * f.usPerBlock / periodUs, f.allocationsPerBlock, "-");
            // Comparing with exactly 0 is sound: the value is a whole count divided by the blocks,
            // so a single allocation makes it non-zero.
            figureMet = figureMet && f.allocationsPerBlock == 0;

            if (!haveLsl)
                continue;
            LslLibraryOutletFactory realFactory(library);
            // The inlet finds its stream by name, so each row needs a name of its own.
            const std::string name = "vantrel-bench-" + std::to_string(n) + "-" + std::to_string(samples);
            LslStreamer real(streams, name, realFactory);
            if (!real.ok()) {
                std::printf("real outlet failed: %s\n", real.error().c_str());
                figureMet = false;
                continue;
            }
            // Declared after the streamer and therefore destroyed before it, so the consumer
            // leaves while the outlet still exists.
            Inlet inlet(raw, name, n);
            const Figure r = measure([&] { real.pushSampleBlock(block); }, blocks, runs, periodUs);

            // Reference: the same samples straight into a bare liblsl outlet.
            const LslApi& api = *library.api();
            LslApi::StreamInfo info = api.createStreaminfo((name + "-ref").c_str(), "EEG", n, 1000.0,
                                                           LslApi::kFormatFloat32, "");
            LslApi::Outlet outlet = api.createOutlet(info, 0, 360);
            // The outlet keeps its own copy of the description, so this one can go straight away.
            api.destroyStreaminfo(info);
            Inlet refInlet(raw, name + "-ref", n);
            std::vector<float> buffer(static_cast<std::size_t>(n), 1.0f);
            const Figure ref = measure(
                [&] {
                    // Only the last sample asks for the push-through: of 20 samples, the first 19
                    // are held back and the block goes out together. The time stamp 0.0 lets
                    // liblsl use the current time.
                    for (int i = 0; i < samples; ++i)
                        api.pushSampleFtp(outlet, buffer.data(), 0.0, i + 1 == samples);
                },
                blocks, runs, periodUs);
            api.destroyOutlet(outlet);

            // For example, 500 us per block of 20 samples is 2.5 % of the period.
            const double percent = 100.0 * r.usPerBlock / periodUs;
            std::printf("%-6s %-7d %-5d %12.2f %12.2f %10.3f %14.2f %12ld%s\n", "liblsl", n, samples, r.usPerBlock,
                        ref.usPerBlock, percent, r.allocationsPerBlock, inlet.received.load(),
                        inlet.connected ? "" : " (no inlet)");
            // Only the largest combination is held to the 5 % limit. A smoke run stops at 200
            // streams, so its verdict does not include this limit.
            if (n == 1000 && samples == 20)
                figureMet = figureMet && percent < 5.0;
        }
    }
    std::printf("figure (real liblsl, 1000 streams, 20-sample blocks: < 5%% of the period; no allocation in the "
                "streamer): %s\n",
                figureMet ? "met" : "NOT met");
    // Allocations in the liblsl rows count liblsl's own too; the fake rows are the project's code alone.
    std::filesystem::remove(cfg);
    return 0;
}
