// Block generation of the simulated chassis on the benchmark's largest system
// (vantrel/configs/largest.json): how many blocks the signal model makes per second
// against the blocks per second the stream rate needs, and the margin between them;
// then a live session of that system, blocks delivered per second against the rate.
#include "../tests/interop/tools/QuietCallbackHandler.h"
#include "../vantrel/src/SignalGenerator.h"
#include "../vantrel/src/SimConfig.h"

#include <vantrel/Vantrel.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace Vantrel::Sim;

namespace {

std::string LargestConfigPath()
{
    return (std::filesystem::path(VANTREL_SOURCE_DIR) / "vantrel" / "configs" / "largest.json").string();
}

// Every stream the largest system has on at connect: the field streams of each sensor
// following its axis mode, and the analog inputs, all with their sensor ready.
std::vector<ChannelSpec> Channels(const SystemSpec& spec, BlockContext& context)
{
    // Indexed by k together with axis 2 - k below, so the order matters: k = 0 pairs type 26 with
    // axis 2, k = 1 pairs 27 with axis 1, k = 2 pairs 28 with axis 0. A sensor in axis mode 1 gets
    // the first pair only, and modes above 3 are capped at 3.
    static const uint32_t fieldTypes[3] = {26, 27, 28};
    std::vector<ChannelSpec> channels;
    for (size_t c = 0; c < spec.chassis.size(); ++c) {
        for (size_t s = 0; s < spec.chassis[c].slots.size(); ++s) {
            const SlotSpec& slot = spec.chassis[c].slots[s];
            if (slot.card == 2) {
                for (size_t p = 0; p < slot.sensors.size(); ++p) {
                    // Sensor numbers start at 1 and step by 64 per chassis and 4 per slot: c = 1,
                    // s = 2, p = 3 gives 64 + 8 + 3 + 1 = 76. The stream value below instead takes
                    // the chassis separately and a zero-based channel, here 4 * 2 + 3 = 11.
                    const int n = int(64 * c + 4 * s + p + 1);
                    // Written into the caller's context, so this function has to run before the
                    // first Generate, which must be given the same context.
                    context.sensors[n].status = 5;
                    const double a = 0.7 * n, b = 0.3 + 0.007 * n;
                    // A unit vector, as sin²b (sin²a + cos²a) + cos²b = 1; a and b vary with n, so
                    // the sensors point different ways. The position scales it by 0.11, which puts
                    // every sensor on a sphere of that radius.
                    const Vec3 normal{std::sin(b) * std::sin(a), std::sin(b) * std::cos(a), std::cos(b)};
                    for (int k = 0; k < std::min(slot.sensors[p].axisMode, 3); ++k) {
                        ChannelSpec ch;
                        ch.kind = ChannelSpec::Kind::Field;
                        ch.value = Vantrel::StreamIDBase::MakeValue(fieldTypes[k], uint32_t(c), uint32_t(4 * s + p));
                        ch.number = n;
                        ch.axis = 2 - k;
                        ch.direction = normal;
                        ch.position = {0.11 * normal[0], 0.11 * normal[1], 0.11 * normal[2]};
                        channels.push_back(ch);
                    }
                }
            } else if (slot.card == 4) {
                for (uint32_t p = 0; p < 4; ++p) {
                    ChannelSpec ch;
                    ch.kind = ChannelSpec::Kind::AnalogIn;
                    ch.value = Vantrel::StreamIDBase::MakeValue(134, uint32_t(c), uint32_t(4 * s + p));
                    // The number restarts at 1 in each such slot; chassis and slot are carried by
                    // the value alone.
                    ch.number = int(p + 1);
                    channels.push_back(ch);
                }
            }
        }
    }
    return channels;
}

// Counts the blocks of a live session.
class CountingHandler : public QuietCallbackHandler {
public:
    // Atomic because main reads the counters while the session is still delivering blocks.
    std::atomic<uint64_t> blocks{0};
    std::atomic<uint64_t> gaps{0};
    std::atomic<size_t> streams{0};

    void DataReady(Vantrel::SampleBlock block) override
    {
        ++blocks;
        gaps += block.gap ? 1 : 0;
        // The stream count of the latest block, not a running total.
        streams = block.entries.size();
    }
};

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    std::ifstream in(LargestConfigPath(), std::ios::binary);
    // The empty braces are the end-of-stream iterator, so the whole file is read; a file that did
    // not open gives an empty text.
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const ConfigResult parsed = ParseConfig(text);
    if (!parsed.error.empty() || parsed.config.systems.empty()) {
        std::fprintf(stderr, "cannot use %s: %s\n", LargestConfigPath().c_str(), parsed.error.c_str());
        return 1;
    }
    const SystemSpec& spec = parsed.config.systems.front();
    // Rounded to whole samples, and the needed rate follows from the rounded count: 5000 Hz with
    // 10 ms blocks gives 50 samples and 100 blocks/s.
    const int samplesPerBlock = int(std::lround(spec.sampleRate * spec.blockMs / 1000.0));
    const double neededBlocksPerSecond = spec.sampleRate / samplesPerBlock;

    // 1. The signal model alone, as fast as it goes.
    BlockContext context;
    const std::vector<ChannelSpec> channels = Channels(spec, context);
    SignalGenerator generator(spec.signal, parsed.config.seed, spec.sampleRate, spec.lineFreq);
    Vantrel::SampleBlock block;
    const int blocks = smoke ? 5 : 1000;
    // Block 0 stays outside the timing; the timed loop goes on from block 1, so the start samples
    // run on without a break (with 50 samples, block 3 starts at 150).
    generator.Generate(0, samplesPerBlock, channels, context, block); // warm the per-stream state
    const auto start = std::chrono::steady_clock::now();
    for (int b = 1; b <= blocks; ++b)
        generator.Generate(uint64_t(b) * uint64_t(samplesPerBlock), samplesPerBlock, channels, context, block);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double generatedPerSecond = blocks / seconds;
    std::printf("Block generation, %s: %zu streams at %.0f Hz, %d-sample blocks\n", spec.name.c_str(),
        channels.size(), spec.sampleRate, samplesPerBlock);
    std::printf("  generated %.0f blocks/s (%.3f ms per block); the stream rate needs %.0f blocks/s; margin %.1fx\n",
        generatedPerSecond, 1000.0 * seconds / blocks, neededBlocksPerSecond, generatedPerSecond / neededBlocksPerSecond);

    // 2. A live session of the same system: delivery keeps the stream rate.
    setenv("VANTREL_SIM_CONFIG", LargestConfigPath().c_str(), 1);
    // Declared outside the inner scope so that it outlives the manager and the system that call
    // it.
    CountingHandler handler;
    {
        Vantrel::VantrelMgr mgr;
        auto system = mgr.GetSystem(spec.address);
        // The comma registers the handler only on a system that was found, and before Start, so
        // the first blocks are counted too.
        if (!system || (system->RegisterCallbackHandler(&handler), !system->Start())) {
            std::fprintf(stderr, "cannot start a session with %s\n", spec.address.c_str());
            return 1;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Keeps the start-up time out of the rate. After 10 s without a block the measurement goes
        // on regardless and reports what it finds.
        while (handler.blocks == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const uint64_t first = handler.blocks;
        const auto liveStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(smoke ? 300 : 5000));
        const double liveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - liveStart).count();
        // Only blocks after the baseline count, over the measured time rather than the requested
        // sleep, which may overrun: 3 before and 503 after 5 s make 100 blocks/s.
        const double delivered = double(handler.blocks - first) / liveSeconds;
        system->RegisterCallbackHandler(nullptr);
        system->Disconnect();
        // The gaps cover the session from its first block, the rate only the timed window.
        std::printf("  live session: %zu streams, %.1f blocks/s delivered of %.0f (%.1f%%), %llu gaps\n",
            handler.streams.load(), delivered, neededBlocksPerSecond, 100.0 * delivered / neededBlocksPerSecond,
            static_cast<unsigned long long>(handler.gaps.load()));
    }
    return 0;
}
