// Recorder throughput with the largest simulated system (vantrel/configs/largest.json)
// at its rate: the streams it announces are fed to the recorder as fast as its
// queue takes them; the figure is seconds of data written per wall-clock second.
// Then, through the running simulated system, the latency from StopRecording to
// the RecordingComplete callback.
#include "../tests/interop/tools/QuietCallbackHandler.h"

#include <unistd.h>
#include <vantrel/Vantrel.h>
#include <vantrel/fiff/Recorder.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace Vantrel;

namespace {

struct Streams final : QuietCallbackHandler {
    std::mutex m;
    std::condition_variable cv;
    std::map<uint32_t, StreamID, StreamValueLess> announced;
    size_t blocks = 0;
    bool complete = false;
    Clock::time_point completedAt;

    void AddChannel(const StreamID& s) override
    {
        std::lock_guard lock(m);
        announced[s.Value()] = s;
    }
    void RemoveChannel(const StreamID& s) override
    {
        std::lock_guard lock(m);
        announced.erase(s.Value());
    }
    void DataReady(SampleBlock) override
    {
        std::lock_guard lock(m);
        ++blocks;
        cv.notify_all();
    }
    void RecordingComplete(const std::string&, RecordingCompleteStatus) override
    {
        std::lock_guard lock(m);
        complete = true;
        completedAt = Clock::now();
        cv.notify_all();
    }
};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const uint32_t seconds = smoke ? 1 : 10;
    const fs::path dir = fs::temp_directory_path() / ("vantrel-bench-recorder-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("VANTREL_SIM_CONFIG", VANTREL_SOURCE_DIR "/vantrel/configs/largest.json", 1);

    VantrelMgr mgr;
    auto system = mgr.GetSystem("127.0.0.2");
    if (!system) {
        std::fprintf(stderr, "the largest simulated system is not available\n");
        return 1;
    }
    Streams handler;
    system->RegisterCallbackHandler(&handler);
    if (!system->Start())
        return 1;
    {
        std::unique_lock lock(handler.m);
        handler.cv.wait_for(lock, std::chrono::seconds(60), [&] { return handler.blocks > 50; });
    }
    std::vector<RecorderChannel> channels;
    double rate = 0;
    {
        std::lock_guard lock(handler.m);
        for (const auto& [v, id] : handler.announced) {
            RecorderChannel c;
            c.streamValue = v;
            c.name = id.GetName();
            c.streamType = int(id.GetBaseStreamType());
            c.units = StreamIDBase::GetUnits(id.GetBaseStreamType());
            c.sensorNum = id.IsZFSChannel() ? id.attribute : -1;
            channels.push_back(c);
            rate = std::max(rate, id.sampleRate);
        }
    }

    // 1. Sustained write rate of the recorder alone.
    RecorderSetup setup;
    setup.params.directory = dir.string();
    setup.params.fileName = "rate";
    setup.params.lengthSec = seconds;
    setup.channels = channels;
    setup.sampleRate = rate;
    setup.lowpass = rate / 2;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    RecordingCompleteStatus status{};
    setup.onComplete = [&](const std::string&, RecordingCompleteStatus s) {
        std::lock_guard lock(m);
        done = true;
        status = s;
        cv.notify_all();
    };
    const int block = int(std::lround(rate / 100)); // 10 ms blocks, as the system delivers them
    std::vector<std::vector<double>> data(channels.size(), std::vector<double>(size_t(block)));
    for (size_t c = 0; c < channels.size(); ++c)
        for (int k = 0; k < block; ++k)
            data[c][size_t(k)] = 1e-12 * std::sin(0.01 * double(k * (c + 1)));
    std::vector<RecorderBlockEntry> entries;
    for (size_t c = 0; c < channels.size(); ++c)
        entries.push_back({channels[c].streamValue, data[c].data(), size_t(block)});
    // The queue holds the whole length, so the writer alone sets the pace.
    setup.queueSeconds = double(seconds) + 1;
    std::string error;
    auto recorder = Recorder::start(setup, error);
    if (!recorder) {
        std::fprintf(stderr, "recorder: %s\n", error.c_str());
        return 1;
    }
    const auto t0 = Clock::now();
    const int64_t blocks = int64_t(seconds) * 100;
    for (int64_t b = 0; b < blocks; ++b)
        recorder->push(entries.data(), entries.size());
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }
    const double wall = Seconds(Clock::now() - t0);
    recorder.reset();
    const double bytes = double(fs::file_size(dir / "rate_raw.fif"));
    std::printf("recorder: %zu channels at %.0f Hz, %u s of data written in %.2f s: %.1f x real time, %.0f MB/s "
                "(figure: at least 10x), status %u\n",
        channels.size(), rate, seconds, wall, seconds / wall, bytes / wall / 1e6, unsigned(status));

    // 2. StopRecording -> RecordingComplete through the running system.
    RecordingParams params;
    params.directory = dir.string();
    params.fileName = "latency";
    if (!system->StartRecording(params, {}))
        return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(smoke ? 300 : 3000));
    std::string path;
    const auto stopAt = Clock::now();
    system->StopRecording(path);
    const auto returnedAt = Clock::now();
    {
        std::unique_lock lock(handler.m);
        handler.cv.wait_for(lock, std::chrono::seconds(30), [&] { return handler.complete; });
    }
    std::printf("StopRecording returned after %.1f ms; RecordingComplete after %.1f ms (figure: under 1000 ms)\n",
        1e3 * Seconds(returnedAt - stopAt), 1e3 * Seconds(handler.completedAt - stopAt));
    system->RegisterCallbackHandler(nullptr);
    system->Disconnect();
    fs::remove_all(dir);
    return handler.complete && status == RecordingCompleteStatus::LengthReached ? 0 : 1;
}
