// Recorder throughput with the largest simulated system (vantrel/configs/largest.json)
// at its rate: the streams it announces are fed to the recorder as fast as its
// queue takes them. Two figures: the write (from the first block to the file's
// last byte, seen by polling its size; target at least 10x real time) and the
// whole recording to its completion, final fsync included, as a rate beside
// the disk's own sequential write rate measured in the same run (the same
// number of bytes written in 1 MiB pieces, then fsync; target at least 0.8 of
// it). The two alternate, after a warm-up pair; medians and ranges. What the
// recorder's durability costs (an fdatasync at least once a second, the folder
// synced after each part is created) is shown beside the disk's own figure for
// the same pattern: the same bytes with an fdatasync after every second of
// recorded data, against the plain write; best of the runs. Before
// them, through the running simulated system, the latency from StopRecording
// to the RecordingComplete callback; the system is gone while the writes run.
#include "../tests/interop/tools/QuietCallbackHandler.h"
#include "Interleaved.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>
#include <vantrel/Vantrel.h>
#include <vantrel/fiff/Recorder.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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

    // 1. StopRecording -> RecordingComplete through the running system; then the
    // system goes, so that its simulation takes no CPU from what follows.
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

    // 2. Sustained write rate of the recorder alone, against the disk's.
    const int block = int(std::lround(rate / 100)); // 10 ms blocks, as the system delivers them
    std::vector<std::vector<double>> data(channels.size(), std::vector<double>(size_t(block)));
    for (size_t c = 0; c < channels.size(); ++c)
        for (int k = 0; k < block; ++k)
            data[c][size_t(k)] = 1e-12 * std::sin(0.01 * double(k * (c + 1)));
    std::vector<RecorderBlockEntry> entries;
    for (size_t c = 0; c < channels.size(); ++c)
        entries.push_back({channels[c].streamValue, data[c].data(), size_t(block)});

    struct Timing {
        double write = 0, whole = 0;
        double bytes = 0;
        bool ok = false;
    };
    int runNumber = 0;
    RecordingCompleteStatus status{};
    const auto recordOnce = [&]() -> Timing {
        RecorderSetup setup;
        setup.params.directory = dir.string();
        setup.params.fileName = "rate" + std::to_string(runNumber++);
        setup.params.lengthSec = seconds;
        setup.channels = channels;
        setup.sampleRate = rate;
        setup.lowpass = rate / 2;
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        setup.onComplete = [&](const std::string&, RecordingCompleteStatus s) {
            std::lock_guard lock(m);
            done = true;
            status = s;
            cv.notify_all();
        };
        // The queue holds the whole length, so the writer alone sets the pace.
        setup.queueSeconds = double(seconds) + 1;
        const fs::path file = dir / (setup.params.fileName + "_raw.fif");
        std::string error;
        auto recorder = Recorder::start(setup, error);
        if (!recorder) {
            std::fprintf(stderr, "recorder: %s\n", error.c_str());
            return {};
        }
        // The file's size, watched from the side: its last change is the last
        // byte written, before the final fsync.
        std::atomic<bool> watching{true};
        Clock::time_point lastGrowth;
        const auto t0 = Clock::now();
        std::thread watcher([&] {
            off_t size = -1;
            while (watching.load()) {
                struct stat st {};
                if (::stat(file.c_str(), &st) == 0 && st.st_size != size) {
                    size = st.st_size;
                    lastGrowth = Clock::now();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const int64_t blocks = int64_t(seconds) * 100;
        for (int64_t b = 0; b < blocks; ++b)
            recorder->push(entries.data(), entries.size());
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return done; });
        }
        const auto end = Clock::now();
        watching = false;
        watcher.join();
        recorder.reset();
        Timing t;
        t.write = Seconds(lastGrowth - t0);
        t.whole = Seconds(end - t0);
        t.bytes = double(fs::file_size(file));
        t.ok = status == RecordingCompleteStatus::LengthReached;
        fs::remove(file);
        return t;
    };
    // dd-style: the same bytes in 1 MiB writes to a new file, then fsync; with
    // `syncEvery`, an fdatasync after every that many bytes as well.
    std::vector<char> piece(1 << 20, 'x');
    const auto diskOnce = [&](double bytes, double syncEvery = 0) -> Timing {
        const fs::path file = dir / "disk_reference.bin";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return {};
        const auto t0 = Clock::now();
        bool ok = true;
        const int64_t total = int64_t(bytes), every = int64_t(syncEvery);
        int64_t unsynced = 0;
        for (int64_t left = total; left > 0 && ok;) {
            int64_t n = std::min<int64_t>(left, int64_t(piece.size()));
            if (every > 0)
                n = std::min(n, every - unsynced);
            ok = ::write(fd, piece.data(), size_t(n)) == ssize_t(n);
            left -= n;
            unsynced += n;
            if (every > 0 && unsynced >= every) {
                ok = ok && ::fdatasync(fd) == 0;
                unsynced = 0;
            }
        }
        const auto written = Clock::now();
        ok = ok && ::fsync(fd) == 0;
        const auto end = Clock::now();
        ::close(fd);
        fs::remove(file);
        Timing t;
        t.write = Seconds(written - t0);
        t.whole = Seconds(end - t0);
        t.bytes = bytes;
        t.ok = ok;
        return t;
    };

    const int pairs = smoke ? 1 : 5;
    std::vector<double> writeFactor, wholeRate, diskRate, ofDisk, syncSeconds, diskSyncedRate;
    double bytes = 0;
    bool allOk = true;
    for (int p = -1; p < pairs; ++p) { // the first pair warms up
        const Timing ours = recordOnce();
        const Timing disk = diskOnce(ours.bytes);
        const Timing diskSynced = diskOnce(ours.bytes, ours.bytes / seconds); // a second of data between syncs
        allOk = allOk && ours.ok && disk.ok && diskSynced.ok;
        if (p < 0)
            continue;
        bytes = ours.bytes;
        writeFactor.push_back(seconds / ours.write);
        wholeRate.push_back(ours.bytes / ours.whole / 1e6);
        diskRate.push_back(disk.bytes / disk.whole / 1e6);
        ofDisk.push_back(wholeRate.back() / diskRate.back());
        syncSeconds.push_back(ours.whole - ours.write);
        diskSyncedRate.push_back(diskSynced.bytes / diskSynced.whole / 1e6);
    }
    const bench::Spread wf = bench::spreadOf(writeFactor), wr = bench::spreadOf(wholeRate),
                        dr = bench::spreadOf(diskRate), od = bench::spreadOf(ofDisk),
                        sy = bench::spreadOf(syncSeconds);
    std::printf("recorder: %zu channels at %.0f Hz, %u s of data (%.0f MB) per run, %d run(s) beside the disk\n",
        channels.size(), rate, seconds, bytes / 1e6, pairs);
    std::printf("  write (to the last byte, no fsync): %.1f x real time (%.1f..%.1f) (target at least 10x): %s\n",
        wf.median, wf.low, wf.high, wf.median >= 10 ? "met" : "MISSED");
    std::printf("  final fsync and completion: %.3f s (%.3f..%.3f)\n", sy.median, sy.low, sy.high);
    std::printf("  whole recording with fsync: %.0f MB/s (%.0f..%.0f); the disk, dd-style with fsync: %.0f MB/s "
        "(%.0f..%.0f)\n", wr.median, wr.low, wr.high, dr.median, dr.low, dr.high);
    std::printf("  ratio recorder / disk: %.2f (%.2f..%.2f) (target at least 0.8): %s; status %u\n", od.median,
        od.low, od.high, od.median >= 0.8 ? "met" : "MISSED", unsigned(status));
    const double bestOurs = *std::max_element(wholeRate.begin(), wholeRate.end());
    const double bestDisk = *std::max_element(diskRate.begin(), diskRate.end());
    const double bestDiskSynced = *std::max_element(diskSyncedRate.begin(), diskSyncedRate.end());
    std::printf("  durability (best of %d): recorder with its fdatasync at least once a second %.0f MB/s; the disk "
        "with an fdatasync after every second of data %.0f MB/s, without %.0f MB/s: the syncs cost the disk "
        "%.0f%%, the recorder stands at %.2f of the synced disk\n", pairs, bestOurs, bestDiskSynced, bestDisk,
        100.0 * (1.0 - bestDiskSynced / bestDisk), bestOurs / bestDiskSynced);

    fs::remove_all(dir);
    return handler.complete && allOk ? 0 : 1;
}
