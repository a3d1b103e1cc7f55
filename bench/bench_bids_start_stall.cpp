// How long the caller of a BIDS recording's start and stop waits (the GUI
// thread in the application) when the study's participants.tsv holds 14 MB:
// the recorder's start with the study's files made on its writer thread, and
// its stop that only asks for the end. Beside them, measured in the same run:
// the old synchronous start and stop (the files made and the final sync
// joined by the caller) and a plain read and atomic rewrite of the table.
// Each figure is the best of several runs; each run removes its recording.
// Target: each wait < 50 ms.
#include "../tests/unit/fiff/HeldFolderSupport.h"
#include "../tests/unit/fiff/RecorderChannels.h"

#include "vantrel/fiff/Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace Vantrel;

namespace {

constexpr int kChannels = 64;
constexpr double kRate = 1000;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Start, running and completion as the recorder tells them.
struct Events {
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    bool done = false;
    RecordingCompleteStatus status{};

    bool waitFor(bool Events::*flag)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(120), [&] { return this->*flag; });
    }
};

RecorderSetup SetupFor(const std::string& root, bool onWriter, Events& events)
{
    RecorderSetup s;
    s.params.bids = true;
    s.params.datasetRoot = root;
    s.params.entities.subject = "01";
    s.params.entities.session = "01";
    s.params.entities.task = "rest";
    s.params.runPadWidth = 2;
    s.params.operatorName = "operator";
    s.params.participantAge = "30";
    s.channels = recordertest::Channels(kChannels);
    s.sampleRate = kRate;
    s.lowpass = kRate / 2;
    for (int i = 1; i <= kChannels; ++i)
        s.sensors[i] = {"AB12CD", "L" + std::to_string(i), std::array<double, 3>{1.0, 2.0, 3.0}};
    s.helmetType = "H64";
    s.queueSeconds = 60;
    s.filesOnWriterThread = onWriter;
    s.onStarted = [&events](const std::string&) {
        std::lock_guard lock(events.m);
        events.started = true;
        events.cv.notify_all();
    };
    s.onComplete = [&events](const std::string&, RecordingCompleteStatus status) {
        std::lock_guard lock(events.m);
        events.done = true;
        events.status = status;
        events.cv.notify_all();
    };
    heldtest::holdChosenFolder(s.params);
    return s;
}

struct Waits {
    double start = 0;
    double stop = 0;
    bool ok = false;
};

// One recording of a second of data; the caller's waits in start and stop.
Waits Record(const std::string& root, bool onWriter)
{
    Events events;
    Waits w;
    RecorderSetup setup = SetupFor(root, onWriter, events);
    const auto t0 = Clock::now();
    filesafe::Result<std::unique_ptr<Recorder>> started = Recorder::start(std::move(setup));
    w.start = Ms(Clock::now() - t0);
    if (!started) {
        std::fprintf(stderr, "start failed: %s\n", started.error().message({}).c_str());
        return w;
    }
    std::unique_ptr<Recorder> rec = std::move(*started);
    if (onWriter && !events.waitFor(&Events::started)) {
        std::fprintf(stderr, "the recording never ran\n");
        return w;
    }
    recordertest::Feed(*rec, kChannels, int64_t(kRate), 100);
    const auto t1 = Clock::now();
    if (onWriter) {
        rec->requestStop();
    } else {
        std::string path;
        rec->stop(path);
    }
    w.stop = Ms(Clock::now() - t1);
    w.ok = events.waitFor(&Events::done) && events.status == RecordingCompleteStatus::Stopped;
    if (!w.ok)
        std::fprintf(stderr, "the recording ended with status %d\n", int(events.status));
    rec.reset();
    fs::remove_all(root + "/sub-01");
    return w;
}

// What the table's rewrite alone costs: read it, write it beside, sync, rename.
double RewriteTable(const std::string& root)
{
    const std::string path = root + "/participants.tsv";
    const auto t0 = Clock::now();
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string tmp = root + "/.participants.tsv.bench";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(tmp.c_str(), path.c_str());
    return Ms(Clock::now() - t0);
}

void Report(const char* what, double ms, double oldMs, double tableMs)
{
    std::printf("%s, caller's wait: %.2f ms (old synchronous path: %.2f ms; table read + rewrite: %.2f ms; "
                "target < 50 ms): %s\n",
        what, ms, oldMs, tableMs, ms < 50.0 ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int runs = smoke ? 1 : 5;
    const size_t tableBytes = smoke ? size_t(64) << 10 : size_t(14) << 20;

    // Beneath TMPDIR as every other bench: a shared machine's /tmp may be small or another's.
    std::string dirTemplate = (fs::temp_directory_path() / "bench_bids_start_XXXXXX").string();
    if (!::mkdtemp(dirTemplate.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string base = dirTemplate;
    std::printf("working folder: %s\n", base.c_str());
    const std::string root = base + "/study";
    fs::create_directories(root);
    std::ofstream(root + "/dataset_description.json") << R"({"Name": "S", "BIDSVersion": "1.9.0"})" << "\n";
    {
        std::ofstream table(root + "/participants.tsv", std::ios::binary);
        table << "participant_id\tage\tsex\thandedness\tfirst_name\tbirthday\n";
        size_t written = 0;
        char row[128];
        for (int r = 2; written < tableBytes; ++r) {
            const int n = std::snprintf(row, sizeof row, "sub-%07d\t%d\tF\tR\tName%07d\t1980/01/02\n", r, 20 + r % 60, r);
            table.write(row, n);
            written += size_t(n);
        }
    }
    const double tableSize = double(fs::file_size(root + "/participants.tsv")) / (1 << 20);

    // A warm-up round, then the paths alternate so that both see the same disk.
    Record(root, true);
    Waits best{1e300, 1e300, true};
    Waits bestOld{1e300, 1e300, true};
    double tableMs = 1e300;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        const Waits now = Record(root, true);
        const Waits old = Record(root, false);
        ok = ok && now.ok && old.ok;
        best.start = std::min(best.start, now.start);
        best.stop = std::min(best.stop, now.stop);
        bestOld.start = std::min(bestOld.start, old.start);
        bestOld.stop = std::min(bestOld.stop, old.stop);
        tableMs = std::min(tableMs, RewriteTable(root));
    }
    fs::remove_all(base);
    if (!ok) {
        std::fprintf(stderr, "a recording failed\n");
        return 1;
    }
    std::printf("BIDS recording of %d channels at %.0f Hz, participants.tsv of %.1f MiB, best of %d\n", kChannels,
        kRate, tableSize, runs);
    Report("start", best.start, bestOld.start, tableMs);
    Report("stop", best.stop, bestOld.stop, tableMs);
    return 0;
}
