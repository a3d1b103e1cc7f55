// Recorder throughput with the largest simulated system (vantrel/configs/largest.json)
// at its rate, at the size of a real session: 100 s of data (about 2.1 GB) in
// parts of 768 MiB, so that the recorder's once-a-second fdatasync, its part
// changes and its final fsync all happen as they do in a recording. The streams
// it announces are fed to the recorder as fast as its writer drains them, never
// more than a few seconds ahead, so that the queue keeps its ordinary size.
//
// Figures: the write (from the first block to the last byte, seen by polling the
// parts' sizes; target at least 10x real time); the whole recording to its
// completion, final fsync included, as a rate beside a reference measured in the
// same run that does what the recorder asks of the disk: the same part sizes in
// the same piece sizes (one data buffer per write), an fdatasync once a wall
// second and an fsync at the end of each part (target at least 0.8 of it); the
// plain disk (1 MiB writes, one fsync per part) to show what the syncs cost.
// Warm runs alternate with the references after a warm-up round; medians,
// ranges and the best. The first recording of a fresh process (this program
// started again, once per sample) prints beside the warm ones. Before them,
// through the running simulated system, the latency from StopRecording to the
// RecordingComplete callback; the system is gone while the writes run. One
// recording's parts at a time are on the disk; each run removes its files.
#include "../tests/interop/tools/QuietCallbackHandler.h"
#include "../tests/unit/fiff/HeldFolderSupport.h"
#include "Interleaved.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>
#include <vantrel/Vantrel.h>
#include <vantrel/fiff/Recorder.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace Vantrel;

namespace {

constexpr const char* kFreshOption = "--first-recording";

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

struct Size {
    uint32_t seconds;    // of data per recording
    int64_t splitBytes;  // part size
};

Size sizeFor(bool smoke)
{
    return smoke ? Size{2, 8 << 20} : Size{100, int64_t(768) << 20};
}

// The streams of the running system, as the recorder takes them.
struct Channels {
    std::vector<RecorderChannel> list;
    double rate = 0;
};

Channels announcedChannels(Streams& handler)
{
    {
        std::unique_lock lock(handler.m);
        handler.cv.wait_for(lock, std::chrono::seconds(60), [&] { return handler.blocks > 50; });
    }
    Channels out;
    std::lock_guard lock(handler.m);
    for (const auto& [v, id] : handler.announced) {
        RecorderChannel c;
        c.streamValue = v;
        c.name = id.GetName();
        c.streamType = int(id.GetBaseStreamType());
        c.units = StreamIDBase::GetUnits(id.GetBaseStreamType());
        c.sensorNum = id.IsZFSChannel() ? id.attribute : -1;
        out.list.push_back(c);
        out.rate = std::max(out.rate, id.sampleRate);
    }
    return out;
}

struct Timing {
    double write = 0, whole = 0;
    double bytes = 0;
    std::vector<int64_t> parts; // bytes of each part, in order
    bool ok = false;
};

// "<name>_raw.fif", "<name>_raw-1.fif", ...
fs::path partPath(const fs::path& dir, const std::string& name, size_t index)
{
    return dir / (name + (index == 0 ? "_raw.fif" : "_raw-" + std::to_string(index) + ".fif"));
}

// Records `size.seconds` of the channels' data into `dir` as one recording.
class RecorderRun {
public:
    RecorderRun(const Channels& channels, Size size, fs::path dir)
        : channels_(channels), size_(size), dir_(std::move(dir))
    {
        block_ = int(std::lround(channels.rate / 100)); // 10 ms blocks, as the system delivers them
        data_.assign(channels.list.size(), std::vector<double>(size_t(block_)));
        for (size_t c = 0; c < channels.list.size(); ++c)
            for (int k = 0; k < block_; ++k)
                data_[c][size_t(k)] = 1e-12 * std::sin(0.01 * double(k * (c + 1)));
        for (size_t c = 0; c < channels.list.size(); ++c)
            entries_.push_back({channels.list[c].streamValue, data_[c].data(), size_t(block_)});
    }

    Timing once(const std::string& name)
    {
        RecorderSetup setup;
        setup.params.directory = dir_.string();
        setup.params.fileName = name;
        setup.params.lengthSec = size_.seconds;
        setup.channels = channels_.list;
        setup.sampleRate = channels_.rate;
        setup.lowpass = channels_.rate / 2;
        setup.splitThreshold = size_.splitBytes;
        heldtest::holdChosenFolder(setup.params);
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::atomic<bool> ended{false};
        RecordingCompleteStatus status{};
        setup.onComplete = [&](const std::string&, RecordingCompleteStatus s) {
            std::lock_guard lock(m);
            done = true;
            ended = true;
            status = s;
            cv.notify_all();
        };
        filesafe::Result<std::unique_ptr<Recorder>> started = Recorder::start(setup);
        if (!started) {
            std::fprintf(stderr, "recorder: %s\n", started.error().message({}).c_str());
            return {};
        }
        std::unique_ptr<Recorder> recorder = std::move(*started);
        // The parts' sizes, watched from the side: their last change is the
        // last byte written, before the final fsync.
        std::atomic<bool> watching{true};
        std::atomic<int64_t> onDisk{0};
        Clock::time_point lastGrowth;
        const auto t0 = Clock::now();
        std::thread watcher([&] {
            int64_t seen = -1;
            while (watching.load()) {
                const int64_t now = partBytes(name, nullptr);
                if (now != seen) {
                    seen = now;
                    onDisk = now;
                    lastGrowth = Clock::now();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // Fed no further ahead of the parts than the queue holds with room to
        // spare (the queue keeps its ordinary five seconds): the writer sets the pace.
        const double bytesPerBlock = double(block_) * double(channels_.list.size()) * 8;
        const double ahead = 3 * 100 * bytesPerBlock;
        const int64_t blocks = int64_t(size_.seconds) * 100;
        for (int64_t b = 0; b < blocks && !ended.load(); ++b) {
            while (double(b + 1) * bytesPerBlock - double(onDisk.load()) > ahead && !ended.load())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            recorder->push(entries_.data(), entries_.size());
        }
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
        t.bytes = double(partBytes(name, &t.parts));
        t.ok = status == RecordingCompleteStatus::LengthReached;
        for (size_t i = 0; i < t.parts.size(); ++i)
            fs::remove(partPath(dir_, name, i));
        return t;
    }

    // One data buffer as the recorder writes it: a second of samples and the tag header.
    size_t bufferBytes() const { return 16 + size_t(std::floor(channels_.rate)) * channels_.list.size() * 8; }

private:
    int64_t partBytes(const std::string& name, std::vector<int64_t>* sizes) const
    {
        int64_t total = 0;
        for (size_t i = 0;; ++i) {
            struct stat st {};
            if (::stat(partPath(dir_, name, i).c_str(), &st) != 0)
                return total;
            total += st.st_size;
            if (sizes)
                sizes->push_back(st.st_size);
        }
    }

    const Channels& channels_;
    Size size_;
    fs::path dir_;
    int block_ = 0;
    std::vector<std::vector<double>> data_;
    std::vector<RecorderBlockEntry> entries_;
};

// The disk doing what the recorder asks of it, or less: each part written to a
// new file in pieces of `piece` bytes, with an fdatasync whenever a wall second
// has passed since the last (`syncEverySecond`), and an fsync at its end.
Timing diskOnce(const fs::path& dir, const std::vector<int64_t>& parts, size_t piece, bool syncEverySecond)
{
    std::vector<char> bytes(piece, 'x');
    const auto t0 = Clock::now();
    Timing t;
    t.ok = true;
    for (size_t p = 0; p < parts.size() && t.ok; ++p) {
        const fs::path file = dir / ("disk_reference-" + std::to_string(p) + ".bin");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return {};
        auto lastSync = Clock::now();
        for (int64_t left = parts[p]; left > 0 && t.ok;) {
            const int64_t n = std::min<int64_t>(left, int64_t(piece));
            t.ok = ::write(fd, bytes.data(), size_t(n)) == ssize_t(n);
            left -= n;
            if (syncEverySecond && Clock::now() - lastSync >= std::chrono::seconds(1)) {
                t.ok = t.ok && ::fdatasync(fd) == 0;
                lastSync = Clock::now();
            }
        }
        t.ok = t.ok && ::fsync(fd) == 0;
        ::close(fd);
        t.bytes += double(parts[p]);
    }
    t.whole = Seconds(Clock::now() - t0);
    for (size_t p = 0; p < parts.size(); ++p)
        fs::remove(dir / ("disk_reference-" + std::to_string(p) + ".bin"));
    return t;
}

fs::path freshFolder()
{
    const fs::path dir = fs::temp_directory_path() / ("vantrel-bench-recorder-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Started again by the benchmark: the channels, the system gone, then one
// recording, the first of this process; prints "<whole s> <write s> <bytes> <ok>".
int firstRecordingOfThisProcess(bool smoke)
{
    const fs::path dir = freshFolder();
    Channels channels;
    {
        VantrelMgr mgr;
        auto system = mgr.GetSystem("127.0.0.2");
        if (!system)
            return 1;
        Streams handler;
        system->RegisterCallbackHandler(&handler);
        if (!system->Start())
            return 1;
        channels = announcedChannels(handler);
        system->RegisterCallbackHandler(nullptr);
        system->Disconnect();
    }
    RecorderRun run(channels, sizeFor(smoke), dir);
    const Timing t = run.once("fresh");
    std::printf("%.6f %.6f %.0f %d\n", t.whole, t.write, t.bytes, t.ok ? 1 : 0);
    fs::remove_all(dir);
    return t.ok ? 0 : 1;
}

// This program started again for one first recording; its figures, or not ok.
Timing firstRecordingInANewProcess(bool smoke)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string self = "/proc/self/exe", option = kFreshOption, smokeOption = "--smoke";
    std::vector<char*> argv{self.data(), option.data()};
    if (smoke)
        argv.push_back(smokeOption.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(chunk, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    Timing t;
    int ok = 0;
    if (std::sscanf(text.c_str(), "%lf %lf %lf %d", &t.whole, &t.write, &t.bytes, &ok) != 4)
        return {};
    t.ok = ok == 1;
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false, fresh = false;
    for (int i = 1; i < argc; ++i) {
        smoke = smoke || std::strcmp(argv[i], "--smoke") == 0;
        fresh = fresh || std::strcmp(argv[i], kFreshOption) == 0;
    }
    setenv("VANTREL_SIM_CONFIG", VANTREL_SOURCE_DIR "/vantrel/configs/largest.json", 1);
    if (fresh)
        return firstRecordingOfThisProcess(smoke);

    const Size size = sizeFor(smoke);
    const fs::path dir = freshFolder();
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
    const Channels channels = announcedChannels(handler);

    // 1. StopRecording -> RecordingComplete through the running system; then the
    // system goes, so that its simulation takes no CPU from what follows.
    RecordingParams params;
    params.directory = dir.string();
    params.fileName = "latency";
    heldtest::holdChosenFolder(params);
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

    // 2. The first recording of fresh processes, then warm runs beside the disk.
    const int freshRuns = smoke ? 1 : 3;
    std::vector<double> freshRate;
    bool allOk = true;
    for (int i = 0; i < freshRuns; ++i) {
        const Timing t = firstRecordingInANewProcess(smoke);
        allOk = allOk && t.ok;
        if (t.ok)
            freshRate.push_back(t.bytes / t.whole / 1e6);
    }

    RecorderRun run(channels, size, dir);
    const int rounds = smoke ? 1 : 5;
    std::vector<double> writeFactor, wholeRate, syncedRate, plainRate, ofSynced, syncSeconds;
    Timing last;
    for (int r = -1; r < rounds; ++r) { // the first round warms up
        const Timing ours = run.once("rate" + std::to_string(r + 1));
        const Timing synced = diskOnce(dir, ours.parts, run.bufferBytes(), true);
        const Timing plain = diskOnce(dir, ours.parts, 1 << 20, false);
        allOk = allOk && ours.ok && synced.ok && plain.ok;
        if (r < 0 || !allOk)
            continue;
        last = ours;
        writeFactor.push_back(size.seconds / ours.write);
        wholeRate.push_back(ours.bytes / ours.whole / 1e6);
        syncedRate.push_back(synced.bytes / synced.whole / 1e6);
        plainRate.push_back(plain.bytes / plain.whole / 1e6);
        ofSynced.push_back(wholeRate.back() / syncedRate.back());
        syncSeconds.push_back(ours.whole - ours.write);
    }
    fs::remove_all(dir);
    if (!allOk || wholeRate.empty() || freshRate.empty()) {
        std::fprintf(stderr, "a recording or a reference run failed\n");
        return 1;
    }
    const auto best = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    const bench::Spread wf = bench::spreadOf(writeFactor), wr = bench::spreadOf(wholeRate),
                        sr = bench::spreadOf(syncedRate), pr = bench::spreadOf(plainRate),
                        os = bench::spreadOf(ofSynced), sy = bench::spreadOf(syncSeconds),
                        fr = bench::spreadOf(freshRate);
    std::printf("recorder: %zu channels at %.0f Hz, %u s of data (%.0f MB in %zu parts of at most %lld MiB) per "
        "recording; %d warm round(s) after a warm-up, %d fresh process(es)\n",
        channels.list.size(), channels.rate, size.seconds, last.bytes / 1e6, last.parts.size(),
        static_cast<long long>(size.splitBytes >> 20), rounds, freshRuns);
    std::printf("  write (to the last byte, before the final fsync): %.1f x real time (%.1f..%.1f) (target at least "
        "10x): %s\n", wf.median, wf.low, wf.high, wf.median >= 10 ? "met" : "MISSED");
    std::printf("  final fsync and completion: %.3f s (%.3f..%.3f)\n", sy.median, sy.low, sy.high);
    std::printf("  whole recording, warm: %.0f MB/s (%.0f..%.0f), best %.0f; first recording of a fresh process: "
        "%.0f MB/s (%.0f..%.0f), %.2f of the warm median\n", wr.median, wr.low, wr.high, best(wholeRate),
        fr.median, fr.low, fr.high, fr.median / wr.median);
    std::printf("  reference, the same parts in the same %zu-byte pieces, fdatasync once a wall second: %.0f MB/s "
        "(%.0f..%.0f), best %.0f\n", run.bufferBytes(), sr.median, sr.low, sr.high, best(syncedRate));
    std::printf("  ratio recorder / reference: %.2f (%.2f..%.2f), best against best %.2f (target at least 0.8): %s\n",
        os.median, os.low, os.high, best(wholeRate) / best(syncedRate), os.median >= 0.8 ? "met" : "MISSED");
    std::printf("  the plain disk, 1 MiB writes and one fsync per part: %.0f MB/s (%.0f..%.0f), best %.0f; the "
        "syncs once a second cost the reference %.0f%%\n", pr.median, pr.low, pr.high, best(plainRate),
        100.0 * (1.0 - best(syncedRate) / best(plainRate)));
    return handler.complete ? 0 : 1;
}
