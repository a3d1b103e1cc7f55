// Recording driver for the interop tests (not installed): records synthetic
// streams through the recorder in several scenarios, keeps every block it fed
// (the "tapped" samples) and writes a manifest JSON:
//   record_driver <outdir>
#include "vantrel/fiff/BidsWriter.h"
#include "../../unit/fiff/HeldFolderSupport.h"
#include "vantrel/fiff/Recorder.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>

using namespace Vantrel;
using nlohmann::json;

namespace {

// The misc stream is in ampere only in the free-form recording: MNE-BIDS cannot
// read a FIFF channel whose unit is ampere (MNE-Python's set_channel_types refuses it).
bool gAmpere = true;

// The order is part of the contract: feed picks the signal by position in this list, and the
// tapped files have their rows in the same order. The first two entries are two directions of one
// sensor at one place, while the third has no place. gAmpere is read at each call, so it must be
// set before begin.
std::vector<RecorderChannel> channels()
{
    std::vector<RecorderChannel> c(6);
    c[0] = {0x010001, "s1_bz", 26, "T", 1, "A1", std::array<double, 3>{0.01, 0.02, 0.09}, std::array<double, 3>{0, 0, 1}, 0};
    c[1] = {0x010002, "s1_by", 27, "T", 1, "A1", std::array<double, 3>{0.01, 0.02, 0.09}, std::array<double, 3>{0, 1, 0}, 0};
    c[2] = {0x010003, "chassis1_sensor2_bz_long", 26, "T", 2, "", std::nullopt, std::nullopt, 0};
    c[3] = {0x020001, "trig1", 143, "V", -1, "", std::nullopt, std::nullopt, 1};
    c[4] = {0x030001, "di", 133, "", -1, "", std::nullopt, std::nullopt, 0};
    c[5] = {0x040001, "hpi_current", 200, gAmpere ? "A" : "V", -1, "", std::nullopt, std::nullopt, 0};
    return c;
}

// Carries the outcome from the recorder's completion callback to the waiting main. The callback
// holds a reference to it, so it must outlive the recorder; the scenarios declare it before the
// recorder for that reason.
struct Result {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string path;
    int status = -1;
};

// Feeds `blocks` blocks of 100 samples; returns the tapped samples (channel-major).
std::vector<double> feed(Recorder& rec, int blocks, int64_t& sample, bool dropLastStream = false)
{
    const auto chs = channels();
    std::vector<double> tapped;
    // One buffer per channel, reused for each block. The entries point into these buffers, so the
    // buffers must not be resized while a block is put together.
    std::vector<std::vector<double>> per(chs.size(), std::vector<double>(100));
    for (int b = 0; b < blocks; ++b) {
        std::vector<RecorderBlockEntry> entries;
        for (size_t c = 0; c < chs.size(); ++c) {
            for (int k = 0; k < 100; ++k) {
                // The counter belongs to the caller and runs on from block to block, so the
                // signals have no jump at block borders.
                const int64_t s = sample + k;
                double v;
                // Each channel gets its own signal, so swapped rows show up in a comparison. The
                // first three are sines at one, two and three times the same rate. The trigger is
                // high for 20 samples every 700, but s > 50 suppresses the pulse at 0, so the
                // first runs from sample 700 to 719. The fourth channel from zero cycles through
                // three neighbouring integers which a 32-bit float would merge into one.
                if (c < 3)
                    v = 1e-12 * std::sin(0.01 * s * (c + 1));
                else if (c == 3)
                    v = (s % 700) < 20 && s > 50 ? 5.0 : 0.0;
                else if (c == 4)
                    v = static_cast<double>((1u << 25) + (s % 3)); // above 2^24: needs doubles
                else
                    v = 1e-3 * (s % 11);
                per[c][k] = v;
            }
            // Leaves the last stream out of each odd block. With 25 blocks that is 12 blocks, or
            // 1200 samples, for which the tap holds NaN instead of the value computed above.
            if (dropLastStream && c == chs.size() - 1 && b % 2 == 1)
                continue;
            entries.push_back({chs[c].streamValue, per[c].data(), 100});
        }
        // One sample after another, with the six channels side by side: channel c of sample t is
        // at t * 6 + c. entry() relies on this layout.
        for (int k = 0; k < 100; ++k)
            for (size_t c = 0; c < chs.size(); ++c)
                tapped.push_back(dropLastStream && c == chs.size() - 1 && b % 2 == 1 ? NAN : per[c][k]);
        // The entries stay usable only until the next turn of the loop, which refills the buffers
        // they point to.
        rec.push(entries.data(), entries.size());
        sample += 100;
    }
    return tapped;
}

// Starts a recording with the shared test setup and routes its completion into r. When the start
// is refused it prints the reason and returns null.
std::unique_ptr<Recorder> begin(recording::RecordingParams p, Result& r, int64_t split = 0,
                                std::optional<int64_t> diskFull = std::nullopt)
{
    RecorderSetup s;
    s.params = std::move(p);
    s.channels = channels();
    s.sampleRate = 1000;
    s.highpass = 0.1;
    s.lowpass = 400;
    // Sensor 2 is the one without a place, so one channel is both bad and unplaced, while sensor 1
    // has a serial, a location and a position.
    s.badSensors = {2};
    s.sensors[1] = {"SER1", "A1", std::array<double, 3>{1.0, 2.0, 3.0}};
    s.sensors[2] = {"", "", std::nullopt};
    s.helmetType = "H64";
    s.helmetVersion = "1";
    s.triggerNames[1] = "stimulus";
    s.splitThreshold = split;
    s.diskFullAfterBytes = diskFull;
    // feed pushes without pacing. The longest run, 60 blocks of 100 samples, is 6 seconds of
    // signal at 1000 Hz that arrives far faster than that.
    s.queueSeconds = 100;
    // The fields are set under the mutex before the notify, so waitDone sees path and status
    // complete once done is true.
    s.onComplete = [&r](const std::string& path, recording::RecordingCompleteStatus st) {
        std::lock_guard<std::mutex> lock(r.m);
        r.done = true;
        r.path = path;
        r.status = static_cast<int>(st);
        r.cv.notify_all();
    };
    // Works on s.params, so it has to come before the setup is moved into start.
    heldtest::holdChosenFolder(s.params);
    filesafe::Result<std::unique_ptr<Recorder>> rec = Recorder::start(std::move(s));
    if (!rec) {
        std::cerr << "start failed: " << rec.error().message({}) << "\n";
        return nullptr;
    }
    return std::move(*rec);
}

// Has no time limit. It returns at once when the recording ended earlier, as it can while feed is
// still pushing.
void waitDone(Result& r)
{
    std::unique_lock<std::mutex> lock(r.m);
    r.cv.wait(lock, [&] { return r.done; });
}

// Writes the tapped samples next to the recordings and returns their manifest entry. It reads r
// without the lock, so the recording must have completed. An expectSamples of -1 is passed where
// the scenario sets no length.
json entry(const std::string& name, Result& r, const std::vector<double>& tapped, const std::string& outdir,
           int64_t expectSamples)
{
    const std::string bin = outdir + "/" + name + ".tapped.bin";
    // tapped is sample-major; store channel-major for numpy
    const size_t nchan = channels().size();
    // Whole samples per channel: 25 blocks give 15000 values, and 15000 / 6 = 2500.
    const size_t n = tapped.size() / nchan;
    std::vector<double> cm(tapped.size());
    // With n = 3000, sample 5 of channel 2 moves from 5 * 6 + 2 = 32 to 2 * 3000 + 5 = 6005.
    for (size_t s = 0; s < n; ++s)
        for (size_t c = 0; c < nchan; ++c)
            cm[c * n + s] = tapped[s * nchan + c];
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(cm.data()), cm.size() * 8);
    return {{"name", name}, {"path", r.path}, {"status", r.status}, {"tapped", bin},
            {"nsamp_tapped", n}, {"expect_samples", expectSamples}};
}

recording::RecordingParams bidsParams(const std::string& root, const std::string& sub, const std::string& ses,
                                      const std::string& task)
{
    recording::RecordingParams p;
    p.bids = true;
    p.datasetRoot = root;
    p.entities.subject = sub;
    p.entities.session = ses;
    p.entities.task = task;
    p.lineFreq = 50;
    p.operatorName = "op";
    p.project = "Study A";
    p.source = "gui";
    p.guiMetadata = R"({"axis_mode":"dual","version":"0.12.18"})";
    p.writeToDisk = true;
    p.participantAge = "31";
    p.participantHandedness = sub == "01" ? "R" : "L";
    // BIDS keeps participants in a tab-separated table, so the tab inside this value would start a
    // new column if it were written there unchanged.
    p.participantColumns["first_name"] = "Ann\tTab";
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: record_driver <outdir>\n";
        return 2;
    }
    const std::string out = argv[1];
    json manifest = json::array();

    { // free-form, untimed, several directory levels, stopped
        recording::RecordingParams p;
        p.directory = out + "/free/a/b";
        p.fileName = "run1";
        p.lineFreq = 60;
        p.operatorName = "op";
        p.project = "proj";
        p.guiMetadata = R"({"axis_mode":"single","version":"0.12.18"})";
        Result r;
        auto rec = begin(p, r);
        int64_t s = 0;
        // The only scenario with a stream missing from some blocks.
        auto tapped = feed(*rec, 25, s, true);
        std::string path;
        rec->stop(path);
        waitDone(r);
        manifest.push_back(entry("free", r, tapped, out, -1));
    }
    // Must stay after the free-form scenario and before the first begin of the others, which take
    // their units from channels().
    gAmpere = false;
    { // timed: exactly lengthSec x rate samples
        recording::RecordingParams p;
        p.directory = out + "/timed";
        p.fileName = "timed";
        p.lengthSec = 2;
        Result r;
        auto rec = begin(p, r);
        int64_t s = 0;
        // Feeds 3000 samples for a length of 2 s * 1000 Hz = 2000, so the recorder reaches its end
        // by itself and no stop is called. The tapped file is therefore longer than the recording,
        // and the manifest gives 2000 as the expected count.
        auto tapped = feed(*rec, 30, s);
        waitDone(r);
        manifest.push_back(entry("timed", r, tapped, out, 2000));
    }
    { // disk full after some bytes
        recording::RecordingParams p;
        p.directory = out + "/full";
        p.fileName = "full";
        Result r;
        // 60 blocks of 100 samples on 6 channels are 36000 values, 288000 bytes as doubles, so the
        // limit of 200000 is met while feeding. This recording also ends without a stop.
        auto rec = begin(p, r, 0, 200000);
        int64_t s = 0;
        auto tapped = feed(*rec, 60, s);
        waitDone(r);
        manifest.push_back(entry("diskfull", r, tapped, out, -1));
    }
    { // chassis lost
        recording::RecordingParams p;
        p.directory = out + "/lost";
        p.fileName = "lost";
        Result r;
        auto rec = begin(p, r);
        int64_t s = 0;
        auto tapped = feed(*rec, 15, s);
        rec->endWithChassisLoss();
        manifest.push_back(entry("lost", r, tapped, out, -1));
    }

    // BIDS study: two subjects, two sessions, runs, a split recording, an HPI scan.
    const std::string root = out + "/bids/StudyA";
    BidsDatasetDescription d;
    d.name = "Study A";
    d.authors = {"A. Author"};
    d.license = "CC0";
    d.keywords = {"meg"};
    d.readme = "Study A\n";
    BidsWriter::EnsureDataset(root, d);
    // Describes the extra column that bidsParams fills for each participant.
    BidsWriter::WriteParticipantsSidecar(root, {{"first_name", "First name of the participant"}});
    struct Run {
        const char* sub;
        const char* ses;
        const char* task;
        int64_t split;
    };
    // The first two rows are equal on purpose of the run numbering: same subject, session and
    // task, recorded twice. The third splits: 30 blocks are 18000 values, 144000 bytes as doubles,
    // above its 120000. The last has no session.
    const Run runs[] = {{"01", "01", "rest", 0}, {"01", "01", "rest", 0}, {"01", "02", "rest", 120000},
                        {"02", "01", "hpi", 0}, {"02", "", "rest", 0}};
    int k = 0;
    for (const Run& run : runs) {
        Result r;
        auto rec = begin(bidsParams(root, run.sub, run.ses, run.task), r, run.split);
        int64_t s = 0;
        auto tapped = feed(*rec, 30, s);
        std::string path;
        rec->stop(path);
        waitDone(r);
        manifest.push_back(entry("bids" + std::to_string(k++), r, tapped, out, -1));
    }
    // Written last, after each scenario has added its entry.
    std::ofstream(out + "/manifest.json") << manifest.dump(1);
    return 0;
}
