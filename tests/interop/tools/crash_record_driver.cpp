// Crash driver for the interop tests (not installed): records a split
// recording through the recorder, stopped at chosen operations as a kill or a
// power cut would stop it, or with that operation alone failing with ENOSPC or
// EIO, or with the disk full from that operation on, or with that operation
// failing with EIO or ENOSPC and a kill one to eight operations later (see
// tests/unit/filesafe/CrashingFileOps.h), repairs it as the next start of the
// application does, and writes a manifest JSON:
//   crash_record_driver <outdir> kill|power|torn|nospace|eio|full|eio-kill|nospace-kill|start-eio-kill free|bids|copy
// The operations are every part switch's (from the sync before the next part
// is made to its first buffer) and every fifth one besides; with "start-eio-kill",
// every operation of the start up to a little past the first part's name,
// each with every kill after it. With "copy", a
// filtered copy of a split recording is saved instead, over an earlier copy
// split in twice as many parts, stopped at every one of its operations.
#include "../../unit/fiff/CopyTargetSupport.h"
#include "../../unit/filesafe/CrashingFileOps.h"
#include "../../unit/fiff/FiffTestUtil.h"
#include "../../unit/fiff/HeldFolderSupport.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/FiffStream.h"
#include "vantrel/fiff/Recorder.h"
#include "vantrel/fiff/RecordingNotes.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

using namespace Vantrel;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr int kChannels = 2;
constexpr double kRate = 4; // buffers of four samples
constexpr int kBuffers = 12;
constexpr int64_t kTag = 16 + 4 * kChannels * 8;

struct Outcome {
    std::string first; // the set's first part, under the name it has now
    int64_t operations = 0, written = 0, synced = 0;
    bool stopped = false;
    bool killed = false; // stopped as a kill would, after any error
    int status = -1; // the recording's end; -1: it did not start
    bool onNote = false; // the fault fell on the recording's note
    std::vector<std::pair<int64_t, std::string>> namings;
    json repairs = json::array();
    json parts = json::array(); // every part file beside the set after the repair
};

enum class Mode { Kill, Power, Torn, NoSpace, IoError, DiskFull, IoErrorThenKill, NoSpaceThenKill, StartIoErrorThenKill };

bool killedAfterTheError(Mode mode)
{
    return mode == Mode::IoErrorThenKill || mode == Mode::NoSpaceThenKill || mode == Mode::StartIoErrorThenKill;
}

// `killAfter`: with an error then a kill, the operations between them (0: the kill at the next one).
Outcome record(const std::string& root, int64_t stopAt, Mode mode, bool bids, int64_t split, int64_t killAfter = 0)
{
    using recordertest::Fault;
    const bool power = mode == Mode::Power || mode == Mode::Torn;
    fs::create_directories(root + "/notes");
    fs::create_directories(root + "/hold");
    const std::map<Mode, Fault> faults = {
        {Mode::NoSpace, Fault::NoSpace}, {Mode::IoError, Fault::IoError}, {Mode::DiskFull, Fault::DiskFull},
        {Mode::IoErrorThenKill, Fault::IoError}, {Mode::NoSpaceThenKill, Fault::NoSpace},
        {Mode::StartIoErrorThenKill, Fault::IoError}};
    const Fault fault = faults.count(mode) ? faults.at(mode) : Fault::Stop;
    auto ops = std::make_shared<recordertest::CrashingFileOps>(stopAt, root + "/hold", true, fault);
    if (killedAfterTheError(mode) && stopAt >= 0)
        ops->killAfterFault(killAfter);
    RecordingNotes::setFolder(root + "/notes");
    RecorderSetup s;
    s.params.directory = root + "/rec";
    s.params.fileName = "crash";
    s.params.lengthSec = kBuffers;
    if (bids) {
        s.params.bids = true;
        s.params.datasetRoot = root + "/bids";
        s.params.entities.subject = "01";
        s.params.entities.task = "rest";
        s.params.runPadWidth = 2;
    }
    for (int c = 0; c < kChannels; ++c) {
        RecorderChannel ch;
        ch.streamValue = uint32_t(0x1a + (c << 8));
        ch.name = "s" + std::to_string(c + 1) + "_bz";
        ch.streamType = 26;
        ch.units = "T";
        ch.sensorNum = c + 1;
        s.channels.push_back(ch);
    }
    s.sampleRate = kRate;
    s.lowpass = kRate / 2;
    s.splitThreshold = split;
    s.queueSeconds = 1000;
    s.fileOps = ops;
    s.clock = ops ? ops->clock() : nullptr;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int status = -1;
    s.onComplete = [&](const std::string&, recording::RecordingCompleteStatus st) {
        std::lock_guard lock(m);
        done = true;
        status = int(st);
        cv.notify_all();
    };
    heldtest::holdChosenFolder(s.params);
    filesafe::Result<std::unique_ptr<Recorder>> started = Recorder::start(s);
    std::unique_ptr<Recorder> rec = started ? std::move(*started) : nullptr; // a refused start is an outcome too
    if (rec) {
        std::vector<std::vector<double>> data(kChannels, std::vector<double>(size_t(kRate)));
        for (int64_t at = 0; at < int64_t(kBuffers * kRate); at += int64_t(kRate)) {
            std::vector<RecorderBlockEntry> entries;
            for (int c = 0; c < kChannels; ++c) {
                for (int k = 0; k < int(kRate); ++k)
                    data[c][k] = 1e-12 * double((at + k) % 97) * (c + 1);
                entries.push_back({s.channels[c].streamValue, data[c].data(), size_t(kRate)});
            }
            rec->push(entries.data(), entries.size());
        }
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }
    rec.reset();
    RecordingNotes::setFolder({});
    if (power && ops->stopped())
        ops->powerCut(mode == Mode::Torn ? std::optional<unsigned>(unsigned(stopAt)) : std::nullopt);

    Outcome o;
    o.operations = ops->operations();
    o.stopped = ops->stopped() || ops->faulted();
    o.killed = ops->stopped();
    o.status = status;
    o.onNote = ops->faultedOn().rfind(root + "/notes", 0) == 0;
    o.written = ops->buffersWritten();
    o.synced = power ? ops->buffersSynced() : o.written;
    o.namings = ops->namings();
    const std::string meg = root + "/bids/sub-01/meg/";
    o.first = !bids ? root + "/rec/crash_raw.fif"
        : fs::exists(meg + "sub-01_task-rest_run-01_split-01_meg.fif") ? meg + "sub-01_task-rest_run-01_split-01_meg.fif"
                                                                      : meg + "sub-01_task-rest_run-01_meg.fif";
    const RecordingNotes::Listing listing = RecordingNotes::read(root + "/notes");
    for (const RecordingNote& note : listing.notes) {
        const RecordingRepair r = RecordingNotes::repair(note);
        o.repairs.push_back({{"file", r.filePath}, {"outcome", int(r.outcome)}, {"removed", r.removedBytes},
                             {"without_data", r.partWithoutData}, {"reason", r.reason}});
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(o.first).parent_path(), ec))
        if (e.path().extension() == ".fif")
            o.parts.push_back(e.path().string());
    return o;
}

// The samples of `buffers` buffers, those of the recordings shifted by `shift`.
Eigen::MatrixXd copySamples(int buffers, int shift)
{
    Eigen::MatrixXd data(kChannels, buffers * int(kRate));
    for (int c = 0; c < kChannels; ++c)
        for (Eigen::Index at = 0; at < data.cols(); ++at)
            data(c, at) = 1e-12 * double((at + shift) % 97) * (c + 1);
    return data;
}

bool writeCopySet(const std::string& path, const Eigen::MatrixXd& data, int64_t split)
{
    const FIFFLIB::FiffInfo info =
        fifftest::makeInfo({{"s1_bz", 1, 112, 26, 1}, {"s2_bz", 1, 112, 26, 2}}, float(kRate), true);
    FIFFLIB::FiffStream::setSplitThreshold(split);
    Eigen::RowVectorXd cals;
    const FIFFLIB::FiffCopyTarget copyTarget = heldtest::copyTargetAt(QString::fromStdString(path));
    auto stream = FIFFLIB::FiffStream::start_writing_raw(copyTarget, info, cals);
    const bool written = stream && stream->write_raw_buffer(data) && stream->finish_writing_raw();
    FIFFLIB::FiffStream::setSplitThreshold(0);
    return written;
}

struct CopyOutcome {
    std::string first;   // the copy's first part, as the stop left it
    std::string started; // the same after the next start settled the save's note
    int64_t operations = 0;
    bool stopped = false, saved = false;
    json parts = json::array(); // every part of a copy beside the recording
    json hidden = json::array(); // every hidden file of the save left after the next start
};

// The copy of "crash_raw.fif" (samples shifted by 0) saved as "crash_filt.fif"
// over an earlier copy of twice the length (shifted by 5) in `root`/rec, as
// the analysis saves it, stopped at `stopAt` as `mode` stops it.
CopyOutcome copyOver(const std::string& root, int64_t stopAt, Mode mode, int64_t split)
{
    using recordertest::Fault;
    const std::string folder = root + "/rec";
    fs::create_directories(folder);
    fs::create_directories(root + "/hold");
    fs::create_directories(root + "/notes");
    CopyOutcome o;
    o.first = root + "/stopped/crash_filt.fif";
    o.started = folder + "/crash_filt.fif";
    if (!writeCopySet(folder + "/crash_raw.fif", copySamples(kBuffers, 0), split)
        || !writeCopySet(o.started, copySamples(2 * kBuffers, 5), split))
        return o;
    FiffReader reader;
    Eigen::MatrixXd data, times;
    if (!reader.loadFile(QString::fromStdString(folder + "/crash_raw.fif")) || !reader.getData(data, times))
        return o;
    const Fault fault = mode == Mode::NoSpace ? Fault::NoSpace : mode == Mode::IoError ? Fault::IoError : Fault::Stop;
    auto ops = std::make_shared<recordertest::CrashingFileOps>(stopAt, root + "/hold", true, fault);
    ::close(ops->watchFolder(folder)); // the folder whose names a power cut puts back
    FIFFLIB::FiffInfo info = *reader.info();
    info.filename.clear();
    const FIFFLIB::FiffCopyTarget target{reader.heldFolder(), QString::fromStdString(folder),
                                         QStringLiteral("crash_filt.fif"), reader.permissionBits(), ops};
    FIFFLIB::FiffStream::setSplitThreshold(split);
    RecordingNotes::setFolder(root + "/notes");
    Eigen::RowVectorXd cals;
    auto stream = FIFFLIB::FiffStream::start_writing_raw(target, info, cals, Eigen::MatrixXi(), true);
    o.saved = stream && stream->write_raw_buffer(data, reader.rawData().cals) && stream->finish_writing_raw();
    stream.reset();
    RecordingNotes::setFolder({});
    FIFFLIB::FiffStream::setSplitThreshold(0);
    if ((mode == Mode::Power || mode == Mode::Torn) && ops->stopped())
        ops->powerCut(mode == Mode::Torn ? std::optional<unsigned>(unsigned(stopAt)) : std::nullopt);
    // The folder as the stop left it, kept aside; then the next start settles the save's note.
    fs::copy(folder, root + "/stopped", fs::copy_options::recursive);
    for (const RecordingNote& note : RecordingNotes::read(root + "/notes").notes)
        RecordingNotes::repair(note);
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().front() == '.')
            o.hidden.push_back(e.path().string());
    o.operations = ops->operations();
    o.stopped = ops->stopped() || ops->faulted();
    for (const auto& e : fs::directory_iterator(root + "/stopped"))
        if (e.path().filename().string().rfind("crash_filt", 0) == 0)
            o.parts.push_back(e.path().string());
    return o;
}

// Every operation of the copy, each as a run of the manifest; parts of about
// four buffers.
json copySweep(const std::string& out, Mode mode)
{
    fs::create_directories(out + "/unsplit");
    if (!writeCopySet(out + "/unsplit/crash.fif", copySamples(kBuffers, 0), 0))
        return json{{"operations", 0}, {"saved", false}, {"runs", json::array()}};
    const int64_t split = int64_t(fs::file_size(out + "/unsplit/crash.fif")) - kBuffers * kTag + 1024 + 4 * kTag;
    const CopyOutcome whole = copyOver(out + "/whole", -1, mode, split);
    json runs = json::array();
    for (int64_t k = 0; k <= whole.operations; ++k) {
        const CopyOutcome o = copyOver(out + "/k" + std::to_string(k), k, mode, split);
        runs.push_back({{"k", k}, {"stopped", o.stopped}, {"saved", o.saved}, {"first", o.first},
                        {"started", o.started}, {"hidden", o.hidden}, {"parts", o.parts}});
    }
    return json{{"operations", whole.operations}, {"saved", whole.saved}, {"runs", runs}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::map<std::string, Mode> modes = {{"kill", Mode::Kill}, {"power", Mode::Power}, {"torn", Mode::Torn},
                                               {"nospace", Mode::NoSpace}, {"eio", Mode::IoError},
                                               {"full", Mode::DiskFull}, {"eio-kill", Mode::IoErrorThenKill},
                                               {"nospace-kill", Mode::NoSpaceThenKill},
                                               {"start-eio-kill", Mode::StartIoErrorThenKill}};
    if (argc != 4 || !modes.count(argv[2])) {
        std::cerr << "usage: crash_record_driver <outdir> kill|power|torn|nospace|eio|full|eio-kill|nospace-kill|"
                     "start-eio-kill free|bids|copy\n";
        return 2;
    }
    const std::string out = argv[1];
    const Mode mode = modes.at(argv[2]);
    const bool bids = std::string(argv[3]) == "bids";
    if (std::string(argv[3]) == "copy") {
        std::ofstream(out + "/manifest.json") << copySweep(out, mode).dump(1);
        return 0;
    }
    // Parts of about four buffers, from the header of an unsplit recording.
    const Outcome unsplit = record(out + "/unsplit", -1, mode, bids, 0);
    const int64_t split = int64_t(fs::file_size(unsplit.first)) - kBuffers * kTag + 1024 + 4 * kTag;
    const Outcome whole = record(out + "/whole", -1, mode, bids, split);
    if (mode == Mode::StartIoErrorThenKill) {
        int64_t firstNamed = whole.operations;
        for (const auto& [at, name] : whole.namings)
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".fif") == 0)
                firstNamed = std::min(firstNamed, at);
        json manifest = json::array();
        for (int64_t k = 0; k <= firstNamed + 16 && k < whole.operations; ++k)
            for (int64_t after = 0; after < 8; ++after) {
                const std::string dir = out + "/k" + std::to_string(k) + "-" + std::to_string(after + 1);
                const Outcome o = record(dir, k, mode, bids, split, after);
                manifest.push_back({{"k", k}, {"kill_after", after + 1}, {"dir", dir}, {"stopped", o.stopped},
                                    {"first", o.first}, {"written", o.written}, {"repairs", o.repairs},
                                    {"status", o.status}, {"parts", o.parts}});
            }
        std::ofstream(out + "/manifest.json") << json{{"operations", whole.operations}, {"runs", manifest}}.dump(1);
        return 0;
    }
    std::set<int64_t> stops;
    for (int64_t k = 0; k < whole.operations; k += 5)
        stops.insert(k);
    int parts = 0;
    for (const auto& [at, name] : whole.namings)
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".fif") == 0 && parts++ > 0)
            for (int64_t k = std::max<int64_t>(0, at - 6); k <= at + 6; ++k)
                stops.insert(k);
    json manifest = json::array();
    // After an error, a kill at each of the eight operations that follow it.
    const int64_t kills = killedAfterTheError(mode) ? 8 : 1;
    for (int64_t k : stops)
        for (int64_t after = 0; after < kills; ++after) {
            const std::string at = "/k" + std::to_string(k) + (kills > 1 ? "-" + std::to_string(after) : "");
            const Outcome o = record(out + at, k, mode, bids, split, after);
            manifest.push_back({{"k", k}, {"after", after}, {"stopped", o.stopped}, {"first", o.first},
                                {"written", o.written}, {"synced", o.synced}, {"repairs", o.repairs},
                                {"status", o.status}, {"on_note", o.onNote}, {"killed", o.killed},
                                {"parts", o.parts}});
        }
    std::ofstream(out + "/manifest.json") << json{{"operations", whole.operations}, {"runs", manifest}}.dump(1);
    return 0;
}
