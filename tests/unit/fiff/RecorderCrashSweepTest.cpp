// A crash at every operation of a recording: a split recording of several
// parts is stopped at operation K, for every K, as a kill or a power cut at that
// instant would stop it; then the next start's repair runs and the set is read
// back. It always loads, holds what the recorder was given up to its last whole
// buffer (after a power cut: at least every buffer on the disk), and the repair
// says what it found. Likewise operation K alone meets an error and the
// recording goes on as far as it can: it ends telling the error, and leaves a
// set that loads to its last whole buffer with nothing beside it. And a call
// chosen by what it does fails, its clean-up failing after it: the operator
// hears the first failure's reason.
#include "filesafe/SweepFolder.h"
#include "filesafe/CrashingFileOps.h"
#include "HeldFolderSupport.h"
#include "fiff/RecorderTestSupport.h"

#include "../../../vantrel/src/fiff/FiffTail.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/RecordingNotes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

using namespace Vantrel;
using namespace recordertest;
namespace fs = std::filesystem;
using Outcome = RecordingRepair::Outcome;

namespace {

constexpr int kRecorderChannels = 2;
constexpr double kRecorderRate = 4;    // buffers of 4 samples: a recording of many operations, each cheap
constexpr int64_t kRecorderTag = 16 + 4 * kRecorderChannels * 8;

enum class RecorderCrash {
    Kill,
    PowerCut,
    TornPowerCut, // the writes not yet synced land in part (CrashingFileOps::powerCut with a seed)
    Error,        // operation K alone meets `fault`
    ErrorThenPowerCut, // operation K meets `fault`, and the power goes `cutAfter` operations later
    ErrorThenKill,     // operation K meets `fault`, and the recording is killed `cutAfter` operations later
};

bool ErrorFirst(RecorderCrash crash)
{
    return crash == RecorderCrash::Error || crash == RecorderCrash::ErrorThenPowerCut
        || crash == RecorderCrash::ErrorThenKill;
}

struct RecorderVariant {
    const char* name;
    bool bids;
    RecorderCrash crash;
    bool unnamedFiles = true; // false: a file system without unnamed files
    Fault fault = Fault::Stop;
    unsigned seed = 0;
    int buffers = 12;    // the recording's length, in buffers (a quarter of a second each on the sweep's clock)
    int partBuffers = 4; // buffers a part holds
    // ErrorThenPowerCut: operations after K, -1: once the recording is done;
    // ErrorThenKill: operations after K, 0: the one right after it.
    int64_t cutAfter = -1;
};

// A folder on a memory file system where there is one: the sweep syncs often.
QString RecorderSweepRoot()
{
    return QString::fromStdString(filesafetest::sweepFolderRoot());
}

double Expected(int64_t sample, int channel)
{
    return 1e-12 * double(sample % 97) * (channel + 1);
}

struct CrashRun {
    QTemporaryDir dir{RecorderSweepRoot() + QStringLiteral("/vantrel-sweep-XXXXXX")};
    std::string root = dir.path().toStdString();
    std::string notes = root + "/notes";
    std::string recordings = root + "/rec";
    std::shared_ptr<CrashingFileOps> ops;
    RecordingCompleteStatus status{};
    bool started = false;
    std::string startError;
    std::vector<std::pair<int, std::string>> logged; // level and line

    // `callFault`, its folder beneath the run's root, fails besides.
    CrashRun(const RecorderVariant& v, int64_t stopAt, int64_t split, std::optional<CallFault> callFault = {})
    {
        fs::create_directories(notes);
        fs::create_directories(root + "/hold");
        const bool error = ErrorFirst(v.crash);
        ops = std::make_shared<CrashingFileOps>(stopAt, root + "/hold", v.unnamedFiles, error ? v.fault : Fault::Stop);
        ops->spare(notes);
        if (v.crash == RecorderCrash::ErrorThenPowerCut && v.cutAfter >= 0 && stopAt >= 0)
            ops->cutAt(stopAt + 1 + v.cutAfter);
        if (v.crash == RecorderCrash::ErrorThenKill && stopAt >= 0)
            ops->killAfterFault(v.cutAfter);
        if (callFault) {
            callFault->beneath = root + "/" + callFault->beneath;
            ops->failCall(*callFault);
        }
        RecordingNotes::setFolder(notes);
        RecorderSetup s;
        s.params.directory = recordings;
        s.params.fileName = "sweep";
        s.params.lengthSec = v.buffers;
        if (v.bids)
            MakeBids(s, root + "/bids");
        s.channels = Channels(kRecorderChannels);
        s.sampleRate = kRecorderRate;
        s.lowpass = kRecorderRate / 2;
        s.splitThreshold = split;
        s.queueSeconds = 1000;
        s.fileOps = ops;
        s.clock = ops ? ops->clock() : nullptr;
        Completion done;
        s.onComplete = done.callback();
        std::mutex logMutex;
        s.log = [&](int level, const std::string& line) {
            std::lock_guard lock(logMutex);
            logged.emplace_back(level, line);
            errno = ENOENT; // as a log sink's own calls may leave it
        };
        heldtest::holdChosenFolder(s.params);
        filesafe::Result<std::unique_ptr<Recorder>> begun = Recorder::start(std::move(s));
        startError = begun ? std::string() : begun.error().message({});
        std::unique_ptr<Recorder> rec = begun ? std::move(*begun) : nullptr;
        started = rec != nullptr;
        if (rec) {
            Feed(*rec, kRecorderChannels, int64_t(v.buffers * kRecorderRate), int(kRecorderRate));
            EXPECT_TRUE(done.wait());
            status = done.status;
        }
        rec.reset();
        RecordingNotes::setFolder({});
    }

    std::string megDir() const { return root + "/bids/sub-01/ses-01/meg"; }
    std::string partsDir(const RecorderVariant& v) const { return v.bids ? megDir() : recordings; }
    // The first part of the set, under the name it has now.
    std::string firstPart(const RecorderVariant& v) const
    {
        if (!v.bids)
            return recordings + "/sweep_raw.fif";
        const std::string split = megDir() + "/sub-01_ses-01_task-rest_run-01_split-01_meg.fif";
        return fs::exists(split) ? split : megDir() + "/sub-01_ses-01_task-rest_run-01_meg.fif";
    }
    std::vector<std::string> notesLeft() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(notes))
            names.push_back(e.path().filename().string());
        return names;
    }
};

// The buffers the set holds when it loads; -1 when it does not.
int64_t LoadedBuffers(const std::string& first, std::string& problem)
{
    FiffReader reader;
    Eigen::MatrixXd data, times;
    if (!reader.loadFile(QString::fromStdString(first)) || !reader.getData(data, times)) {
        problem = reader.errorString().toStdString();
        return -1;
    }
    if (data.rows() != kRecorderChannels || data.cols() % int64_t(kRecorderRate) != 0) {
        problem = "the set holds " + std::to_string(data.cols()) + " samples of " + std::to_string(data.rows())
            + " channels";
        return -1;
    }
    for (int64_t k = 0; k < data.cols(); ++k)
        for (int c = 0; c < kRecorderChannels; ++c)
            if (data(c, k) != Expected(k, c)) {
                problem = "sample " + std::to_string(k) + " of channel " + std::to_string(c) + " differs";
                return -1;
            }
    return data.cols() / int64_t(kRecorderRate);
}

// The split threshold that gives parts of `v.partBuffers` buffers.
int64_t RecorderSmallParts(const RecorderVariant& v)
{
    CrashRun whole(v, -1, 0);
    const std::string first = whole.firstPart(v);
    return int64_t(fs::file_size(first)) - v.buffers * kRecorderTag + 1024 + v.partBuffers * kRecorderTag;
}

std::vector<std::string> PartsIn(const std::string& dir)
{
    std::vector<std::string> parts;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".fif")
            parts.push_back(e.path().string());
    return parts;
}

// Every part beside the set holds whole buffers and whole tags only, and
// together they hold the buffers the set loads: no empty, header-only or
// zero-filled part is left, nor a part the set does not reach.
void ExpectOnlyWholeParts(const std::string& dir, int64_t loaded)
{
    int64_t buffers = 0;
    for (const std::string& part : PartsIn(dir)) {
        const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << part;
        const filesafe::Result<FIFFLIB::detail::FiffTail> scanned =
            FIFFLIB::detail::scanFiffTail(fd, int64_t(fs::file_size(part)));
        ::close(fd);
        ASSERT_TRUE(scanned) << part << ": " << scanned.error().message({});
        const FIFFLIB::detail::FiffTail& tail = *scanned;
        EXPECT_EQ(tail.kind, FIFFLIB::detail::FiffTail::Kind::WholeTags) << part << " does not end whole";
        EXPECT_GT(tail.wholeBuffers, 0) << part << " holds no data";
        buffers += tail.wholeBuffers;
    }
    EXPECT_EQ(buffers, loaded) << "a part beside the set is not part of it";
}

// The parts a BIDS set's table lists are the parts there are.
void ExpectScansListParts(const CrashRun& run)
{
    std::ifstream scans(run.root + "/bids/sub-01/ses-01/sub-01_ses-01_scans.tsv");
    std::vector<std::string> listed;
    for (std::string line; std::getline(scans, line);)
        if (line.rfind("meg/", 0) == 0)
            listed.push_back(run.root + "/bids/sub-01/ses-01/" + line.substr(0, line.find('\t')));
    std::vector<std::string> parts = PartsIn(run.megDir());
    std::sort(listed.begin(), listed.end());
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(listed, parts);
}

// The lines logged at `level` that begin with `start`.
std::vector<std::string> LinesOf(const CrashRun& run, int level, const std::string& start)
{
    std::vector<std::string> lines;
    for (const auto& [at, line] : run.logged)
        if (at == level && line.rfind(start, 0) == 0)
            lines.push_back(line);
    return lines;
}

// Operation `k` alone meets the variant's fault and the recording goes on;
// or, the recording's disk lost, every operation from `k` on fails but the
// note's (on another disk).
void CheckErrorAt(const RecorderVariant& v, int64_t k, int64_t split)
{
    CrashRun run(v, k, split);
    const bool carriesOn = v.fault == Fault::ShortWrite || v.fault == Fault::Interrupted;
    const bool diskLost = v.fault == Fault::DiskLost;
    // The note is the repair's help, not the recording: a recording whose note
    // cannot be written goes on without it.
    const bool onNote = run.ops->faultedOn().rfind(run.notes, 0) == 0;
    const RecordingNotes::Listing listing = RecordingNotes::read(run.notes);
    ASSERT_TRUE(listing.error.empty()) << listing.error;
    EXPECT_TRUE(listing.problems.empty()) << listing.problems.front();
    if (!run.started) {
        ASSERT_TRUE(run.ops->faulted());
        EXPECT_FALSE(carriesOn) << "a start that must go on failed";
        if (!diskLost)
            EXPECT_TRUE(PartsIn(run.partsDir(v)).empty()) << "a failed start left a part";
    }
    const int64_t written = run.ops->buffersWritten();
    if (diskLost && written > 0 && run.status != RecordingCompleteStatus::LengthReached)
        EXPECT_EQ(listing.notes.size(), 1u) << "the set could not be made whole, and nothing will repair it";
    for (const RecordingNote& note : listing.notes) {
        // Kept where the end could not be made sure of: the repair makes it whole.
        const RecordingRepair repair = RecordingNotes::repair(note);
        EXPECT_TRUE(repair.outcome == Outcome::Complete || repair.outcome == Outcome::Cut
                    || (written == 0 && (repair.outcome == Outcome::NoData || repair.outcome == Outcome::Gone)))
            << int(repair.outcome) << " " << repair.reason;
    }
    EXPECT_TRUE(run.notesLeft().empty());
    if (!run.started)
        return;
    if (!run.ops->faulted() || carriesOn || onNote) {
        EXPECT_EQ(run.status, RecordingCompleteStatus::LengthReached) << "on " << run.ops->faultedOn();
        EXPECT_EQ(written, v.buffers);
    } else {
        EXPECT_EQ(run.status, v.fault == Fault::NoSpace ? RecordingCompleteStatus::DiskFull
                                                        : RecordingCompleteStatus::WriteError)
            << "on " << run.ops->faultedOn();
    }
    std::string problem;
    const std::string first = run.firstPart(v);
    const int64_t loaded = fs::exists(first) ? LoadedBuffers(first, problem) : 0;
    if (written == 0 && loaded <= 0) {
        // Ended before its first buffer: the part, when there is one, holds its header alone.
        if (!diskLost)
            EXPECT_LE(PartsIn(run.partsDir(v)).size(), 1u);
        return;
    }
    ASSERT_EQ(loaded, written) << problem;
    // A lost disk keeps what could not be removed; the repair leaves a part without data as it is.
    if (diskLost)
        return;
    ExpectOnlyWholeParts(run.partsDir(v), loaded);
    if (v.bids)
        ExpectScansListParts(run);
}

// A colleague's file at the name the recording would give its next part: empty,
// as a part begun under that name would be, but another user's (where this
// process may give it away) or held locked by its writer.
struct PlantedAtNextPart {
    std::string path;
    int lockedBy = -1;

    explicit PlantedAtNextPart(const std::string& at)
        : path(at)
    {
        lockedBy = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        EXPECT_GE(lockedBy, 0) << path;
        if (lockedBy < 0 || (::geteuid() == 0 && ::fchown(lockedBy, 65534, 65534) == 0))
            return;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        EXPECT_EQ(::fcntl(lockedBy, F_OFD_SETLK, &lock), 0);
    }
    ~PlantedAtNextPart()
    {
        if (lockedBy >= 0)
            ::close(lockedBy);
    }
};

void CheckCrashAt(const RecorderVariant& v, int64_t k, int64_t split, int& partSwitches)
{
    if (v.crash == RecorderCrash::Error)
        return CheckErrorAt(v, k, split);
    CrashRun run(v, k, split);
    const bool noteRemoved = run.notesLeft().empty();
    if (v.crash == RecorderCrash::PowerCut)
        run.ops->powerCut();
    if (v.crash == RecorderCrash::TornPowerCut)
        run.ops->powerCut(v.seed);
    if (v.crash == RecorderCrash::ErrorThenPowerCut)
        run.ops->powerCut(v.seed ? std::optional(v.seed) : std::nullopt);
    const std::string first = run.firstPart(v);
    // What the recording did with the error is on the disk only as far as it synced it.
    const bool errorFirst = ErrorFirst(v.crash) && run.ops->faulted();
    const bool noteFailed = errorFirst && run.ops->faultedOn().rfind(run.notes, 0) == 0;
    // A recording whose note is not on the disk (its first could not be
    // written, or did not reach the disk) goes on without the repair's help.
    if (noteFailed && run.ops->stopped() && run.notesLeft().empty())
        return;
    // A note removed, and not told to be left on the disk, does not come back.
    if (errorFirst && noteRemoved && LinesOf(run, 3, "Cannot remove " + run.notes).empty())
        EXPECT_TRUE(run.notesLeft().empty()) << "a note removed came back after a power cut";

    if (!run.ops->stopped() && !errorFirst) {
        EXPECT_EQ(run.status, RecordingCompleteStatus::LengthReached);
        EXPECT_TRUE(run.notesLeft().empty());
        std::string problem;
        EXPECT_EQ(LoadedBuffers(first, problem), v.buffers) << problem;
        return;
    }
    const int64_t written = run.ops->buffersWritten();
    const bool killed = v.crash == RecorderCrash::Kill || v.crash == RecorderCrash::ErrorThenKill;
    const int64_t atLeast = killed ? written : run.ops->buffersSynced();
    // A power cut loses at most about the last second (four buffers here).
    EXPECT_LE(written - atLeast, int64_t(kRecorderRate) + 1) << "more than a second was not on the disk";

    const RecordingNotes::Listing listing = RecordingNotes::read(run.notes);
    ASSERT_TRUE(listing.error.empty()) << listing.error;
    EXPECT_TRUE(listing.problems.empty()) << listing.problems.front();
    ASSERT_LE(listing.notes.size(), 1u);
    std::optional<RecordingRepair> repair;
    uintmax_t before = 0;
    std::optional<PlantedAtNextPart> planted;
    if (!listing.notes.empty()) {
        // The part the repair settles on is the noted one, the one before it,
        // or one the set's references lead on to where its note could not follow.
        // (A BIDS start is noted before it makes its folders.)
        const RecordingNote& note = listing.notes.front();
        if (!note.nextPath.empty() && !fs::exists(fs::symlink_status(note.nextPath))
            && fs::is_directory(fs::path(note.nextPath).parent_path()))
            planted.emplace(note.nextPath);
        std::map<std::string, uintmax_t> sizes;
        for (const std::string& path : PartsIn(run.partsDir(v)))
            sizes[path] = fs::file_size(path);
        for (const std::string& path : {note.filePath, note.previousPath, note.previousOldPath}) {
            std::error_code ec;
            if (!sizes.count(path))
                sizes[path] = path.empty() ? 0 : fs::file_size(path, ec);
        }
        repair = RecordingNotes::repair(note);
        before = sizes[repair->filePath];
        if (!repair->partWithoutData.empty())
            ++partSwitches;
    }
    EXPECT_TRUE(run.notesLeft().empty()) << "a note was kept: " << run.notesLeft().front() << " of "
                                         << listing.notes.size() << " listed, " << listing.busy.size() << " busy, "
                                         << (repair ? int(repair->outcome) : -1) << " " << (repair ? repair->reason : "");
    if (planted) {
        EXPECT_TRUE(fs::exists(planted->path)) << "a colleague's file at the next part's name was removed";
        std::error_code ec;
        fs::remove(planted->path, ec); // not to be taken for a part below
    }
    // A first part whose note could only name it, before it was created, is
    // known by nothing once written: the repair says so and changes nothing.
    if (repair && repair->outcome == Outcome::Failed
        && repair->reason.rfind("its note was written before its first part was created", 0) == 0) {
        EXPECT_TRUE(noteFailed && !v.unnamedFiles) << "on " << run.ops->faultedOn();
        EXPECT_EQ(fs::file_size(first), before);
        return;
    }

    std::string problem;
    const int64_t loaded = fs::exists(first) ? LoadedBuffers(first, problem) : 0;
    if (atLeast == 0 && loaded <= 0) {
        // Nothing of the recording is on the disk: the file, when there is one, holds no data.
        if (fs::exists(first) && repair) {
            // A header torn by a power cut still names its part: what landed of its file id is its own.
            EXPECT_EQ(repair->outcome, Outcome::NoData) << repair->reason;
        } else if (fs::exists(first) && !errorFirst) {
            // Even without unnamed files, the first part is noted before it is created;
            // a recording ended by its error may leave the header of its first part.
            ADD_FAILURE() << "a part of " << fs::file_size(first) << " bytes is named by no note";
        }
        if (!fs::exists(first) && repair) {
            EXPECT_EQ(repair->outcome, Outcome::Gone) << repair->reason;
            // A BIDS run's first part cut short before its first byte, or before its
            // first data buffer, is removed by the repair; a BIDS run is noted before
            // its start makes its folders and the dataset's own files.
            EXPECT_TRUE(repair->reason == "no file is there"
                        || (v.bids && repair->reason == "it was cut short before its first byte and was removed")
                        || (v.bids
                            && repair->reason == "it holds no sample (it ended before its first data buffer) and was removed")
                        || (v.bids && repair->reason.starts_with("it was cut short before it held a sample, and its folder "))
                        || ((v.bids || !v.unnamedFiles)
                            && repair->reason == "it was cut short before its first part was created"))
                << repair->reason;
        }
        // Where no part stands (nor a colleague's file under a part's name), nothing names the run.
        if (v.bids && !planted && PartsIn(run.megDir()).empty())
            for (const char* side : {"_meg.json", "_channels.tsv"})
                EXPECT_FALSE(fs::exists(run.megDir() + "/sub-01_ses-01_task-rest_run-01" + side))
                    << "a side file is left of a run without parts";
        // No part but the first, which holds no data itself.
        std::vector<std::string> parts = PartsIn(run.partsDir(v));
        std::erase(parts, first);
        EXPECT_TRUE(parts.empty()) << parts.front() << " is left beside a recording that holds no data";
        return;
    }
    ASSERT_GE(loaded, 0) << problem;
    EXPECT_GE(loaded, atLeast);
    EXPECT_LE(loaded, written);
    if (!repair) {
        // Only a finished recording has no note left; one ended by an error holds what it wrote.
        EXPECT_EQ(loaded, errorFirst ? written : v.buffers) << "a recording with data was not noted";
        if (errorFirst)
            ExpectOnlyWholeParts(run.partsDir(v), loaded);
        if (errorFirst && v.bids)
            ExpectScansListParts(run);
        return;
    }
    std::error_code ec;
    const uintmax_t after = fs::file_size(repair->filePath, ec);
    EXPECT_EQ(repair->removedBytes, int64_t(before - after));
    // No empty, header-only or torn part of the recording is left beside the set.
    ExpectOnlyWholeParts(run.partsDir(v), loaded);
    if (loaded > 0) {
        EXPECT_EQ(repair->outcome, repair->removedBytes > 0 ? Outcome::Cut : Outcome::Complete) << repair->reason;
        // It tells the part the set ends with, and what became of a part after it.
        EXPECT_EQ(repair->part, int(PartsIn(run.partsDir(v)).size())) << repair->filePath;
        EXPECT_TRUE(fs::exists(repair->filePath)) << repair->filePath;
        if (!repair->partWithoutData.empty()) {
            const auto& removed = repair->removedParts;
            EXPECT_NE(fs::exists(repair->partWithoutData),
                      std::find(removed.begin(), removed.end(), repair->partWithoutData) != removed.end())
                << repair->partWithoutData;
        }
    }
}

// Each variant's recording is stopped or meets its fault at every one of its operations.
void RecorderSweepEveryOperation(const RecorderVariant& v)
{
    SCOPED_TRACE(v.name);
    const int64_t split = RecorderSmallParts(v);
    CrashRun whole(v, -1, split);
    ASSERT_EQ(whole.status, RecordingCompleteStatus::LengthReached);
    const int64_t operations = whole.ops->operations();
    ASSERT_GE(PartsIn(whole.partsDir(v)).size(), 3u) << "the recording is not split in three";
    int partSwitches = 0;
    for (int64_t k = 0; k <= operations; ++k) {
        SCOPED_TRACE("stopped at operation " + std::to_string(k) + " of " + std::to_string(operations));
        CheckCrashAt(v, k, split, partSwitches);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    if (v.crash != RecorderCrash::Error && v.crash != RecorderCrash::ErrorThenPowerCut)
        EXPECT_GT(partSwitches, 0) << "no stop fell in a part switch";
}

} // namespace

TEST(RecorderCrashSweep, EveryOperationOfASplitRecordingRepairsToALoadableSet)
{
    const RecorderVariant variants[] = {
        {"free-form, killed", false, RecorderCrash::Kill},
        {"free-form, power cut", false, RecorderCrash::PowerCut},
        {"BIDS, killed", true, RecorderCrash::Kill},
        {"BIDS, power cut", true, RecorderCrash::PowerCut},
        {"free-form without unnamed files, killed", false, RecorderCrash::Kill, false},
        {"free-form without unnamed files, power cut", false, RecorderCrash::PowerCut, false},
        {"BIDS without unnamed files, killed", true, RecorderCrash::Kill, false},
        {"BIDS without unnamed files, power cut", true, RecorderCrash::PowerCut, false},
    };
    for (const RecorderVariant& v : variants)
        RecorderSweepEveryOperation(v);
}

// The writes not yet on the disk land in part: torn, or as zeros where the
// file grew; the repair cuts either back to the last whole tag.
TEST(RecorderCrashSweep, APowerCutThatTearsUnsyncedWritesRepairsToALoadableSet)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        RecorderSweepEveryOperation({"free-form, torn power cut", false, RecorderCrash::TornPowerCut, true, Fault::Stop, seed});
        RecorderSweepEveryOperation({"BIDS, torn power cut", true, RecorderCrash::TornPowerCut, true, Fault::Stop, seed});
    }
}

// Parts longer than a second: only the once-a-second sync keeps the loss of a
// power cut within a second, as the part switches come too seldom.
TEST(RecorderCrashSweep, APowerCutInPartsLongerThanASecondLosesAtMostASecond)
{
    RecorderSweepEveryOperation({"free-form, power cut, long parts", false, RecorderCrash::PowerCut, true, Fault::Stop, 0, 20, 7});
}

TEST(RecorderCrashSweep, AnErrorAtAnyOneOperationEndsWithALoadableSetAndNothingBesideIt)
{
    for (const auto& f : kFaultsAtOneOperation) {
        SCOPED_TRACE(f.name);
        RecorderSweepEveryOperation({"free-form", false, RecorderCrash::Error, true, f.fault});
        RecorderSweepEveryOperation({"BIDS", true, RecorderCrash::Error, true, f.fault});
        RecorderSweepEveryOperation({"free-form without unnamed files", false, RecorderCrash::Error, false, f.fault});
    }
}

// Operation K meets an I/O error, and the power goes a little later or once
// the recording is done: what the recording did with the error (a part
// discarded, its side files or its note removed) is on the disk only where
// it was synced, and the next start's repair settles the rest.
TEST(RecorderCrashSweep, AnErrorThenAPowerCutRepairsToALoadableSet)
{
    for (int64_t cutAfter : {int64_t(-1), int64_t(2)}) {
        SCOPED_TRACE("power cut " + (cutAfter < 0 ? std::string("at the end") : std::to_string(cutAfter) + " operations after"));
        RecorderSweepEveryOperation({"free-form", false, RecorderCrash::ErrorThenPowerCut, true, Fault::IoError, 0, 12, 4, cutAfter});
        RecorderSweepEveryOperation({"BIDS", true, RecorderCrash::ErrorThenPowerCut, true, Fault::IoError, 0, 12, 4, cutAfter});
        RecorderSweepEveryOperation(
            {"BIDS without unnamed files", true, RecorderCrash::ErrorThenPowerCut, false, Fault::IoError, 0, 12, 4, cutAfter});
    }
    RecorderSweepEveryOperation({"BIDS, torn", true, RecorderCrash::ErrorThenPowerCut, true, Fault::IoError, 1, 12, 4, -1});
}

// Operation K meets an error and the recording is killed one to eight
// operations later: in its clean-up after the error, or, where it goes on
// (its note could not be written), in what it writes next. A part switch
// whose note failed leaves the note naming the part before it while the set
// goes on; the next start follows the set's references from the noted part
// and leaves a set that loads to its last whole buffer, nothing beside it,
// and says which part it ends with.
constexpr int64_t kKillsAfterTheError = 8;

void RecorderSweepErrorThenKill(RecorderVariant v)
{
    SCOPED_TRACE(v.name);
    const int64_t split = RecorderSmallParts(v);
    CrashRun whole(v, -1, split);
    ASSERT_EQ(whole.status, RecordingCompleteStatus::LengthReached);
    ASSERT_GE(PartsIn(whole.partsDir(v)).size(), 3u) << "the recording is not split in three";
    const int64_t operations = whole.ops->operations();
    int partSwitches = 0;
    for (int64_t k = 0; k <= operations && !::testing::Test::HasFailure(); ++k)
        for (v.cutAfter = 0; v.cutAfter < kKillsAfterTheError && !::testing::Test::HasFailure(); ++v.cutAfter) {
            SCOPED_TRACE("error at operation " + std::to_string(k) + " of " + std::to_string(operations)
                         + ", killed " + std::to_string(v.cutAfter + 1) + " after");
            CheckCrashAt(v, k, split, partSwitches);
        }
    EXPECT_GT(partSwitches, 0) << "no kill left a part without data after the set";
}

TEST(RecorderCrashSweep, AnErrorThenAKillRepairsToALoadableSet)
{
    RecorderSweepErrorThenKill({"free-form, I/O error", false, RecorderCrash::ErrorThenKill, true, Fault::IoError});
    RecorderSweepErrorThenKill({"free-form, disk full", false, RecorderCrash::ErrorThenKill, true, Fault::NoSpace});
    RecorderSweepErrorThenKill(
        {"free-form without unnamed files, I/O error", false, RecorderCrash::ErrorThenKill, false, Fault::IoError});
    RecorderSweepErrorThenKill({"BIDS, I/O error", true, RecorderCrash::ErrorThenKill, true, Fault::IoError});
}

// A part switch whose note cannot be written (each step of the note in turn
// fails), then a kill at each of the operations after, up to the new part's
// first buffers: the note on the disk mostly still names the part before the
// switch. The next start leaves a set that loads with every buffer written,
// without the new part where that holds none, and names the part it ends with.
TEST(RecorderCrashSweep, APartSwitchWhoseNoteFailsThenAKillRepairsToALoadableSet)
{
    const RecorderVariant counted{"free-form", false, RecorderCrash::ErrorThenKill, true, Fault::IoError};
    const int64_t split = RecorderSmallParts(counted);
    CrashRun whole(counted, -1, split);
    ASSERT_EQ(whole.status, RecordingCompleteStatus::LengthReached);
    // The second part's naming, and the note's operations just before it.
    int64_t secondPart = -1;
    for (const auto& [at, name] : whole.ops->namings())
        if (name == "sweep_raw-1.fif")
            secondPart = at;
    ASSERT_GT(secondPart, 0) << "the recording has no second part";
    int staleNotes = 0;
    for (int64_t k = secondPart - 6; k < secondPart; ++k) {
        for (int64_t after = 0; after < kKillsAfterTheError; ++after) {
            SCOPED_TRACE("error at operation " + std::to_string(k) + ", killed " + std::to_string(after + 1)
                         + " after");
            RecorderVariant v = counted;
            v.cutAfter = after;
            CrashRun run(v, k, split);
            if (run.ops->faultedOn().rfind(run.notes, 0) != 0)
                break; // not one of the note's
            ASSERT_EQ(LinesOf(run, 3, "The recording in progress is not noted in its new part "
                                          + run.recordings + "/sweep_raw-1.fif (cut short, it is still repaired "
                                          "from the note of the part before): ").size(), 1u);
            const RecordingNotes::Listing listing = RecordingNotes::read(run.notes);
            ASSERT_EQ(listing.notes.size(), 1u);
            // Only a note whose folder could not be synced has followed the switch.
            staleNotes += listing.notes.front().filePath == run.recordings + "/sweep_raw.fif";
            const RecordingRepair repair = RecordingNotes::repair(listing.notes.front());
            EXPECT_TRUE(repair.outcome == Outcome::Cut || repair.outcome == Outcome::Complete)
                << int(repair.outcome) << " " << repair.reason;
            EXPECT_TRUE(run.notesLeft().empty());
            std::string problem;
            const int64_t loaded = LoadedBuffers(run.firstPart(v), problem);
            EXPECT_EQ(loaded, run.ops->buffersWritten()) << problem;
            ExpectOnlyWholeParts(run.recordings, loaded);
            if (fs::exists(run.recordings + "/sweep_raw-1.fif")) {
                EXPECT_EQ(repair.filePath, run.recordings + "/sweep_raw-1.fif");
                EXPECT_EQ(repair.part, 2);
            } else {
                EXPECT_EQ(repair.filePath, run.recordings + "/sweep_raw.fif");
                EXPECT_EQ(repair.part, 1);
            }
        }
    }
    EXPECT_GE(staleNotes, kKillsAfterTheError) << "no failed note left the one before the switch";
}

// The clean-up after the error fails too: the note stays for the next start's repair.
TEST(RecorderCrashSweep, ARecordingWhoseDiskIsLostKeepsItsNoteForTheRepair)
{
    RecorderSweepEveryOperation({"free-form, disk lost", false, RecorderCrash::Error, true, Fault::DiskLost});
    RecorderSweepEveryOperation({"BIDS, disk lost", true, RecorderCrash::Error, true, Fault::DiskLost});
}

namespace {

// Where the operator hears of a failure.
enum class Heard {
    StartRefused,   // the start's error
    RecordingEnded, // the recording's end status and its logged error
    NotNoted,       // the warning that the recording goes on without its note
};

struct ReasonCase {
    const char* name;
    bool bids;
    bool unnamedFiles;
    Heard heard;
    CallFault fault; // its folder beneath the run's root
};


} // namespace

TEST(RecorderCrashSweep, TheOperatorHearsTheFirstFailureWhateverItsCleanUpMeets)
{
    // After the first failure, the clean-up finds nothing to remove, and its
    // closes, cuts and syncs fail with errors of their own.
    const std::vector<std::pair<Call, int>> cleanUp = {
        {Call::Unlink, ENOENT}, {Call::Close, EBADF}, {Call::Truncate, EIO}, {Call::Sync, EIO}};
    // A recording that goes on meets only the clean-up of the note's own write.
    const std::vector<std::pair<Call, int>> noteCleanUp = {{Call::Unlink, ENOENT}};
    const ReasonCase cases[] = {
        {"the first part's name", false, true, Heard::StartRefused,
         {Call::LinkUnnamed, "rec", 0, ENOSPC, ".fif", cleanUp}},
        {"the first part's lock", false, true, Heard::StartRefused, {Call::Lock, "rec", 0, EIO, "", cleanUp}},
        {"the first part's creation, without unnamed files", false, false, Heard::StartRefused,
         {Call::CreateExclusive, "rec", 0, ENOSPC, ".fif", cleanUp}},
        {"the second part's creation", false, true, Heard::RecordingEnded,
         {Call::CreateUnnamed, "rec", 1, ENOSPC, "", cleanUp}},
        {"the second part's lock", false, true, Heard::RecordingEnded, {Call::Lock, "rec", 1, ENOSPC, "", cleanUp}},
        {"the second part's name", false, true, Heard::RecordingEnded,
         {Call::LinkUnnamed, "rec", 1, ENOSPC, ".fif", cleanUp}},
        {"the second part's creation, without unnamed files", false, false, Heard::RecordingEnded,
         {Call::CreateExclusive, "rec", 1, ENOSPC, ".fif", cleanUp}},
        {"the BIDS first part's split name", true, true, Heard::RecordingEnded,
         {Call::Rename, "bids", 0, ENOSPC, "_run-01_meg.fif", cleanUp}},
        {"a data buffer's write", false, true, Heard::RecordingEnded, {Call::Write, "rec", 3, ENOSPC, "", cleanUp}},
        {"the note's write, without unnamed files", false, false, Heard::NotNoted,
         {Call::Write, "notes", 0, ENOSPC, "", noteCleanUp}},
        {"the note's name", false, true, Heard::NotNoted, {Call::LinkUnnamed, "notes", 0, ENOSPC, ".json", noteCleanUp}},
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RecorderVariant v{c.name, c.bids, RecorderCrash::Error, c.unnamedFiles};
        CrashRun run(v, -1, RecorderSmallParts(v), c.fault);
        ASSERT_TRUE(run.ops->callFaulted()) << "the chosen call never came";
        const std::string reason = std::strerror(c.fault.error);
        switch (c.heard) {
        case Heard::StartRefused:
            EXPECT_FALSE(run.started);
            EXPECT_NE(run.startError.find(reason), std::string::npos) << run.startError;
            break;
        case Heard::RecordingEnded: {
            ASSERT_TRUE(run.started) << run.startError;
            EXPECT_EQ(run.status, c.fault.error == ENOSPC ? RecordingCompleteStatus::DiskFull
                                                          : RecordingCompleteStatus::WriteError);
            const std::vector<std::string> failed = LinesOf(run, 4, "Recording write failed: ");
            ASSERT_EQ(failed.size(), 1u);
            EXPECT_NE(failed.front().find(reason), std::string::npos) << failed.front();
            break;
        }
        case Heard::NotNoted: {
            ASSERT_TRUE(run.started) << run.startError;
            EXPECT_EQ(run.status, RecordingCompleteStatus::LengthReached);
            const std::vector<std::string> warned = LinesOf(run, 3, "The recording in progress is not noted");
            ASSERT_FALSE(warned.empty());
            EXPECT_NE(warned.front().find(reason), std::string::npos) << warned.front();
            break;
        }
        }
    }
}

// A recording that ended whole, whose note cannot be removed: the note left
// says so, and the next start removes it without taking the recording for an
// interrupted one.
TEST(RecorderCrashSweep, ANoteLeftByACompleteRecordingIsRemovedQuietlyAtTheNextStart)
{
    for (const bool bids : {false, true}) {
        const RecorderVariant v{bids ? "BIDS" : "free-form", bids, RecorderCrash::Error};
        SCOPED_TRACE(v.name);
        CrashRun run(v, -1, RecorderSmallParts(v), CallFault{Call::Unlink, "notes", 0, EIO, ".json"});
        ASSERT_TRUE(run.ops->callFaulted()) << "the note's removal never came";
        EXPECT_EQ(run.status, RecordingCompleteStatus::LengthReached);
        const std::vector<std::string> warned = LinesOf(run, 3, "Cannot remove " + run.notes);
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_NE(warned.front().find(std::strerror(EIO)), std::string::npos) << warned.front();
        ASSERT_EQ(run.notesLeft().size(), 1u);

        const RecordingNotes::Listing listing = RecordingNotes::read(run.notes);
        EXPECT_TRUE(listing.error.empty()) << listing.error;
        EXPECT_TRUE(listing.problems.empty()) << listing.problems.front();
        EXPECT_TRUE(listing.notes.empty()) << "a complete recording is taken for an interrupted one";
        EXPECT_TRUE(run.notesLeft().empty());
        std::string problem;
        EXPECT_EQ(LoadedBuffers(run.firstPart(v), problem), v.buffers) << problem;
    }
}

// A BIDS start that fails once its channel table is written, and removes it
// again, meets an I/O error at one operation of that clean-up, then a power
// cut: whatever the disk kept of the run, the note is there for the repair,
// which leaves no side file of a run without parts.
TEST(RecorderCrashSweep, AFailedBidsStartWhoseCleanUpFailsKeepsItsNoteUntilTheSideFilesAreGone)
{
    const RecorderVariant v{"BIDS", true, RecorderCrash::ErrorThenPowerCut, true, Fault::IoError};
    const int64_t split = RecorderSmallParts(v);
    // The write of the run's sidecar fails, the channel table written before it.
    CallFault sidecarRefused{Call::Write, "bids/sub-01/ses-01/meg", 0, ENOSPC, "", {}};
    for (; sidecarRefused.nth < 8; ++sidecarRefused.nth) {
        const CrashRun refused(v, -1, split, sidecarRefused);
        if (!refused.started && refused.startError.find("_meg.json") != std::string::npos)
            break;
    }
    const CrashRun refused(v, -1, split, sidecarRefused);
    ASSERT_FALSE(refused.started) << "no write of the sidecar failed the start";
    const int64_t operations = refused.ops->operations();
    int cleanUpsFailed = 0;
    for (int64_t k = 0; k <= operations; ++k) {
        SCOPED_TRACE("I/O error at operation " + std::to_string(k) + " of " + std::to_string(operations));
        CrashRun run(v, k, split, sidecarRefused);
        if (run.started || !run.ops->callFaulted() || !run.ops->faulted())
            continue; // the error came before the refusal, or it did not fail the start
        ++cleanUpsFailed;
        run.ops->powerCut();
        const RecordingNotes::Listing listing = RecordingNotes::read(run.notes);
        for (const RecordingNote& note : listing.notes)
            RecordingNotes::repair(note);
        if (PartsIn(run.megDir()).empty())
            for (const char* side : {"_meg.json", "_channels.tsv"})
                EXPECT_FALSE(fs::exists(run.megDir() + "/sub-01_ses-01_task-rest_run-01" + side))
                    << "a side file is left of a run without parts";
        EXPECT_TRUE(run.notesLeft().empty());
    }
    EXPECT_GT(cleanUpsFailed, 0) << "no error fell in the failed start's clean-up";
}
