// A crash at every operation of a filtered copy: the copy of a recording split
// in three parts is saved beside it, over a previous file at the copy's name,
// over an earlier copy split in as many parts or in more, or where nothing
// stands, and stopped at operation K for every K, as a kill or a power cut
// (whole or tearing what was not synced) would stop it; or operation K alone
// meets an error. After each, the recording is as it was; the copy's name holds
// what it held before or a whole copy that loads with every sample, or after a
// kill nothing (what stood there was set aside before a later part took its
// name); every part a reader reaches from the first is of the set the first is
// of, whatever reader it is; what is left beside the name is taken for a part
// by nothing; an error is told; the next start settles the save's note, which
// puts the earlier copy back or completes the new one and leaves no hidden
// file; and the next save succeeds and removes what was left: beside the
// recording stand its parts and the copy's, nothing else.
#include "filesafe/CrashingFileOps.h"
#include "fiff/FiffTestUtil.h"
#include "fiff/CopyTargetSupport.h"
#include "filesafe/FileSafetySupport.h"
#include "filesafe/OwnedFd.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/FiffStream.h"
#include "vantrel/fiff/RecordingNotes.h"

#include "../../../vantrel/src/fiff/RecordingNoteRepair.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

using namespace recordertest;
namespace fs = std::filesystem;

namespace {

constexpr int kCopyChannels = 2;
constexpr float kCopyRate = 4; // buffers of 4 samples: a copy of many operations, each cheap
constexpr int kCopyBuffers = 12;
constexpr int kPartBuffers = 4;
constexpr int64_t kCopyTag = 16 + 4 * kCopyChannels * 8;
const char* const kSource = "run_raw.fif";
const char* const kCopy = "run_filt.fif";

enum class CopyCrash {
    Kill,
    PowerCut,
    TornPowerCut, // the writes not yet synced land in part (CrashingFileOps::powerCut with a seed)
    Error,        // operation K alone meets `fault`
    ErrorThenPowerCut, // operation K meets `fault`, and the power goes `cutAfter` operations later
    ErrorThenKill,     // operation K meets `fault`, and the save is killed `cutAfter` operations later
};

// What stands at the copy's name before the save.
enum class Previous {
    None,
    File,      // a file of one part
    SplitCopy, // an earlier copy of as many parts as the new one, under the same names
    LongerSplitCopy, // an earlier copy of twice as many parts
};

struct CopyVariant {
    const char* name;
    CopyCrash crash;
    Previous previous;
    Fault fault = Fault::Stop;
    unsigned seed = 0;
    bool unnamedFiles = true; // false: a file system without O_TMPFILE
    int64_t cutAfter = -1; // ErrorThenPowerCut, ErrorThenKill: operations after K; -1: once the save is done
    // No folder keeps notes (the start could not make one): the save goes on
    // unnoted, and no start settles it.
    bool unnoted = false;
    // The file system writes the copy's folder back on its own before each
    // rename in it, as a journal commits renames in order: a power cut keeps
    // every rename but the last.
    bool renamesWrittenBack = false;
    int noteWriteFails = -1; // the save's nth write of its note (0: the first) meets EIO; -1: none
    // Set on the operations before the save: hooks of a test's own.
    std::function<void(const std::string& folder, const std::string& notes, CrashingFileOps& ops)> prepare;
};

bool ErrorFirst(CopyCrash crash)
{
    return crash == CopyCrash::Error || crash == CopyCrash::ErrorThenPowerCut || crash == CopyCrash::ErrorThenKill;
}

// A folder on a memory file system where there is one: the sweep syncs often.
QString SweepRoot()
{
    const QString shm = QStringLiteral("/dev/shm");
    return QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
}

FIFFLIB::FiffInfo Info()
{
    return fifftest::makeInfo({{"s1_bz", 1, 112, 26, 1}, {"s2_bz", 1, 112, 26, 2}}, kCopyRate, true);
}

// A set at `path` written with the system's operations, split at `split` bytes (0: never).
bool WriteSet(const std::string& path, const Eigen::MatrixXd& data, int64_t split)
{
    FIFFLIB::FiffStream::setSplitThreshold(split);
    Eigen::RowVectorXd cals;
    const FIFFLIB::FiffCopyTarget copyTarget = heldtest::copyTargetAt(QString::fromStdString(path));
    auto stream = FIFFLIB::FiffStream::start_writing_raw(copyTarget, Info(), cals);
    const bool written = stream && stream->write_raw_buffer(data) && stream->finish_writing_raw();
    FIFFLIB::FiffStream::setSplitThreshold(0);
    return written;
}

// The split threshold that gives parts of kPartBuffers buffers.
int64_t CopySmallParts()
{
    QTemporaryDir dir(SweepRoot() + QStringLiteral("/vantrel-copy-sweep-XXXXXX"));
    const std::string path = dir.path().toStdString() + "/whole.fif";
    if (!WriteSet(path, fifftest::makeData(kCopyChannels, kCopyBuffers * int(kCopyRate), 1), 0))
        return -1;
    return int64_t(fs::file_size(path)) - kCopyBuffers * kCopyTag + 1024 + kPartBuffers * kCopyTag;
}

// The files in `folder` whose names begin with `prefix`, with what they hold.
std::map<std::string, std::string> Contents(const std::string& folder, const std::string& prefix = "")
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            files[e.path().filename().string()] = filesafetest::readFile(e.path());
    return files;
}

// The samples of the set at `path`; nullopt with `problem` when it does not load.
std::optional<Eigen::MatrixXd> Load(const std::string& path, std::string& problem)
{
    FiffReader reader;
    Eigen::MatrixXd data, times;
    if (!reader.loadFile(QString::fromStdString(path)) || !reader.getData(data, times)) {
        problem = reader.errorString().toStdString();
        return std::nullopt;
    }
    return data;
}

// The names a copy's set of `parts` parts has.
std::set<std::string> CopyNames(int parts)
{
    std::set<std::string> names{kCopy};
    for (int i = 1; i < parts; ++i)
        names.insert("run_filt-" + std::to_string(i) + ".fif");
    return names;
}

// Saves the copy of the recording loaded in `reader` as the analysis does:
// all samples in one buffer with the loaded calibration. False with `error`
// telling why.
bool SaveCopy(const FiffReader& reader, const Eigen::MatrixXd& data, const std::string& folder,
              std::shared_ptr<filesafe::FileOps> ops, QString& error)
{
    FIFFLIB::FiffInfo info = *reader.info();
    info.filename.clear();
    const FIFFLIB::FiffCopyTarget target{reader.heldFolder(), QString::fromStdString(folder),
                                         QString::fromLatin1(kCopy), reader.permissionBits(), std::move(ops)};
    Eigen::RowVectorXd cals;
    auto started = FIFFLIB::FiffStream::try_start_writing_raw(target, info, cals, Eigen::MatrixXi(), true);
    if (!started) {
        error = QString::fromStdString(started.error().line);
        return false;
    }
    const auto& stream = *started;
    if (stream->write_raw_buffer(data, reader.rawData().cals) && stream->finish_writing_raw())
        return true;
    error = stream->errorString();
    return false;
}

struct CopyRun {
    QTemporaryDir dir{SweepRoot() + QStringLiteral("/vantrel-copy-sweep-XXXXXX")};
    std::string root = dir.path().toStdString();
    std::string folder = root + "/rec";
    std::string notes = root + "/notes"; // where the save keeps its note, as a recording does
    Eigen::MatrixXd recorded = fifftest::makeData(kCopyChannels, kCopyBuffers * int(kCopyRate), 7);
    Eigen::MatrixXd previous;
    std::map<std::string, std::string> recording, previousSet; // their files before the save
    FiffReader reader;
    Eigen::MatrixXd loaded;
    std::shared_ptr<CrashingFileOps> ops;
    filesafe::OwnedFd watched; // the copy's folder, as the operations see it
    bool writeBackFaulted = false; // the fault came on the file system's own write-back, not the save's
    bool saved = false;
    QString error;

    CopyRun(const CopyVariant& v, int64_t stopAt, int64_t split)
        : previous(fifftest::makeData(kCopyChannels, (v.previous == Previous::LongerSplitCopy ? 2 : 1) * kCopyBuffers * int(kCopyRate),
                                      9))
    {
        fs::create_directories(folder);
        fs::create_directories(notes);
        fs::create_directories(root + "/hold");
        EXPECT_TRUE(WriteSet(folder + "/" + kSource, recorded, split));
        if (v.previous != Previous::None)
            EXPECT_TRUE(WriteSet(folder + "/" + kCopy, previous, v.previous == Previous::File ? 0 : split));
        recording = Contents(folder, "run_raw");
        previousSet = Contents(folder, "run_filt");
        Eigen::MatrixXd times;
        EXPECT_TRUE(reader.loadFile(QString::fromStdString(folder + "/" + kSource)) && reader.getData(loaded, times))
            << reader.errorString().toStdString();
        ops = std::make_shared<CrashingFileOps>(stopAt, root + "/hold", v.unnamedFiles,
                                                ErrorFirst(v.crash) ? v.fault : Fault::Stop);
        if (v.crash == CopyCrash::ErrorThenPowerCut && v.cutAfter >= 0 && stopAt >= 0)
            ops->cutAt(stopAt + 1 + v.cutAfter);
        if (v.crash == CopyCrash::ErrorThenKill && stopAt >= 0)
            ops->killAfterFault(v.cutAfter);
        if (v.noteWriteFails >= 0)
            ops->failCall({Call::Write, notes, v.noteWriteFails, EIO});
        if (v.prepare)
            v.prepare(folder, notes, *ops);
        watched = filesafe::OwnedFd(ops->watchFolder(folder)); // the folder whose names a power cut puts back
        if (v.renamesWrittenBack)
            ops->before(Call::Rename, [this](const Logged& e) {
                if (fs::path(e.on) != fs::path(folder))
                    return;
                const bool earlier = ops->faulted();
                ops->fsync(watched.get());
                writeBackFaulted = writeBackFaulted || (!earlier && ops->faulted());
            });
        FIFFLIB::FiffStream::setSplitThreshold(split);
        Vantrel::RecordingNotes::setFolder(v.unnoted ? std::string() : notes);
        saved = SaveCopy(reader, loaded, folder, ops, error);
        Vantrel::RecordingNotes::setFolder({});
        FIFFLIB::FiffStream::setSplitThreshold(0);
        if (v.crash == CopyCrash::PowerCut)
            ops->powerCut();
        if (v.crash == CopyCrash::TornPowerCut)
            ops->powerCut(v.seed);
        if (v.crash == CopyCrash::ErrorThenPowerCut)
            ops->powerCut(v.seed ? std::optional(v.seed) : std::nullopt);
    }

    // Settles the notes left, as the next start of the application does.
    std::vector<Vantrel::RecordingRepair> settleNotes() const
    {
        std::vector<Vantrel::RecordingRepair> repairs;
        const Vantrel::RecordingNotes::Listing listing = Vantrel::RecordingNotes::read(notes);
        EXPECT_TRUE(listing.error.empty()) << listing.error;
        EXPECT_TRUE(listing.problems.empty()) << listing.problems.front();
        for (const Vantrel::RecordingNote& note : listing.notes)
            repairs.push_back(Vantrel::RecordingNotes::repair(note));
        return repairs;
    }
};

// Whether the save was cut short where only the next start settles it: a
// kill, or a power cut that kept some of its renames.
bool CutShort(const CopyRun& run, const CopyVariant& v)
{
    const bool powerCut = v.crash == CopyCrash::PowerCut || v.crash == CopyCrash::TornPowerCut
        || v.crash == CopyCrash::ErrorThenPowerCut;
    return v.crash == CopyCrash::Kill || (v.crash == CopyCrash::ErrorThenKill && run.ops->stopped())
        || (powerCut && v.renamesWrittenBack);
}

// What the copy's name holds after the run: the previous file, nothing (when
// there was none, or after a kill once the previous file went aside), or the
// whole copy.
enum class AtName { Previous, Nothing, Copy };

// `settled`: after the next start settled the save's note.
AtName CheckTheName(const CopyRun& run, const CopyVariant& v, bool settled = false)
{
    const std::string path = run.folder + "/" + kCopy;
    if (!fs::exists(fs::symlink_status(path))) {
        // A file of one part is replaced by one rename: it never goes first;
        // the next start puts back an earlier copy a kill left aside.
        const bool killed = !settled && CutShort(run, v);
        EXPECT_TRUE(v.previous == Previous::None || (killed && v.previous != Previous::File))
            << "the previous file is gone and no copy stands in its place";
        return AtName::Nothing;
    }
    const std::string bytes = filesafetest::readFile(path);
    if (v.previous != Previous::None && bytes == run.previousSet.at(kCopy)) {
        std::string problem;
        const auto previous = Load(path, problem);
        EXPECT_TRUE(previous && previous->isApprox(run.previous, 1e-12)) << "the previous set is broken: " << problem;
        return AtName::Previous;
    }
    std::string problem;
    const auto copy = Load(path, problem);
    EXPECT_TRUE(copy) << "what stands at the copy's name does not load: " << problem;
    if (copy) {
        // Never part of the set taken for the whole: every sample, as saved.
        EXPECT_EQ(copy->cols(), run.loaded.cols());
        EXPECT_TRUE(copy->cols() == run.loaded.cols() && copy->isApprox(run.loaded, 1e-12))
            << "the copy's samples differ";
    }
    return AtName::Copy;
}

// A reader starts at the first part and follows the names it refers to; other
// readers than ours check no file ids, so the parts at those names must be of
// the set the first part is of: the earlier set's, byte for byte, or none of
// the earlier set's. Nothing of the earlier set stands under a part's name
// beside a copy.
void CheckNoMixedSet(const CopyRun& run, const std::map<std::string, std::string>& after, AtName at, int parts)
{
    if (at == AtName::Previous) {
        for (const auto& [name, bytes] : run.previousSet) {
            const auto it = after.find(name);
            EXPECT_TRUE(it != after.end() && it->second == bytes)
                << "the earlier copy's first part stands with " << name
                << (it == after.end() ? " gone" : " of another set");
        }
        return;
    }
    if (at != AtName::Copy)
        return;
    std::set<std::string> earlierBytes;
    for (const auto& [name, bytes] : run.previousSet)
        earlierBytes.insert(bytes);
    for (const std::string& name : CopyNames(parts)) {
        const auto it = after.find(name);
        EXPECT_TRUE(it != after.end()) << "the copy's first part stands without " << name;
        EXPECT_FALSE(it != after.end() && earlierBytes.count(it->second))
            << "the copy's first part stands with " << name << " of the earlier copy";
    }
    for (const auto& [name, bytes] : run.previousSet)
        EXPECT_FALSE(!CopyNames(parts).count(name) && after.count(name))
            << name << ", a part of the earlier copy, stands beside the copy";
}

// Whether the new copy's first part had its name before operation `k`: the
// save's last step, after which only its note's removal is left.
bool CopyStoodBefore(const CopyRun& run, int64_t k)
{
    const std::vector<Logged> log = run.ops->log();
    return std::any_of(log.begin(), log.end(), [&](const Logged& e) {
        return e.call == Call::Rename && e.operation >= 0 && e.operation < k && fs::path(e.on) == fs::path(run.folder)
            && e.to == kCopy;
    });
}

// Whether the save was stopped (a kill or a power cut came).
bool CheckCopyAt(const CopyVariant& v, int64_t k, int64_t split, int parts, std::set<AtName>& outcomes)
{
    CopyRun run(v, k, split);
    const bool stopped = run.ops->stopped();
    const bool faulted = run.ops->faulted();
    // A note that cannot be written stops the save, unless the copy stands
    // already and only the note's removal is left.
    const bool noteFault = run.ops->faultedOn().rfind(run.notes, 0) == 0;
    const bool harmless = v.fault == Fault::ShortWrite || v.fault == Fault::Interrupted
        || (noteFault && CopyStoodBefore(run, k)) || run.writeBackFaulted;

    // The recording is as it was.
    const std::map<std::string, std::string> after = Contents(run.folder);
    for (const auto& [name, bytes] : run.recording) {
        EXPECT_TRUE(after.count(name)) << name << " of the recording is gone";
        if (!after.count(name))
            return stopped;
        EXPECT_EQ(after.at(name), bytes) << name << " of the recording changed";
    }

    // What the save says.
    const bool errorFirst = ErrorFirst(v.crash);
    if (errorFirst) {
        if (faulted && !harmless) {
            EXPECT_FALSE(run.saved) << "an error on " << run.ops->faultedOn() << " was not told";
            const std::string told = run.error.toStdString();
            EXPECT_NE(told.find(run.folder), std::string::npos) << "the message names no file: " << told;
            if (noteFault)
                EXPECT_EQ(told.rfind("The save of the copy " + run.folder + "/" + kCopy
                                         + " stopped, as its note cannot be written: ",
                                     0),
                          0u)
                    << told;
            const char* cause = std::strerror(v.fault == Fault::NoSpace ? ENOSPC : EIO);
            EXPECT_NE(told.find(cause), std::string::npos) << "the message gives no cause: " << told;
        } else if (!stopped) { // a cut after a harmless error stops the save all the same
            EXPECT_TRUE(run.saved) << run.error.toStdString();
        }
    } else if (!stopped) {
        EXPECT_TRUE(run.saved) << run.error.toStdString();
    }

    const AtName at = CheckTheName(run, v);
    outcomes.insert(at);
    if (run.saved)
        EXPECT_EQ(at, AtName::Copy) << "the save succeeded but its copy is not there";
    CheckNoMixedSet(run, after, at, parts);

    // Beside the name: the copy's own parts when it stands, else nothing; a
    // kill may leave finished parts where no first part stands (no file refers
    // to them, the next save replaces them) and its temporaries, hidden names
    // no set refers to. Nothing else, and nothing of the kind after a power cut
    // (the names were not synced) or an error (the save cleans up), but for an
    // earlier copy's part set aside whose removal met the error, told.
    const std::set<std::string> copyNames = CopyNames(parts);
    for (const auto& [name, bytes] : after) {
        const bool part = copyNames.count(name) > 0;
        const bool earlier = run.previousSet.count(name) > 0;
        if (name == kCopy || run.recording.count(name) || (at == AtName::Copy && part)
            || (at == AtName::Previous && earlier))
            continue;
        EXPECT_TRUE(name.front() == '.' || part || (at == AtName::Nothing && earlier))
            << name << " is no name of the copy";
        const bool toldLeftOver = errorFirst && at == AtName::Copy && name.front() == '.' && !run.saved;
        EXPECT_TRUE(CutShort(run, v) || toldLeftOver) << name << " is left beside the copy's name";
    }

    // The next start settles the save's note: the name holds the earlier copy
    // whole or the new one, and nothing hidden or of the other set is left;
    // nothing stood aside but what the save had set aside itself.
    const std::vector<Vantrel::RecordingRepair> repairs = run.settleNotes();
    for (const Vantrel::RecordingRepair& r : repairs) {
        EXPECT_TRUE(r.outcome == Vantrel::RecordingRepair::Outcome::CopyCompleted
                    || r.outcome == Vantrel::RecordingRepair::Outcome::CopyPutBack)
            << int(r.outcome) << " " << r.reason;
        EXPECT_TRUE(r.leftAside.empty()) << r.leftAside.front() << " was left aside";
    }
    const std::map<std::string, std::string> settled = Contents(run.folder);
    // (A save that kept no note leaves what a kill cut short to the next save.)
    const AtName atStart = v.unnoted ? at : CheckTheName(run, v, true);
    CheckNoMixedSet(run, settled, atStart, parts);
    if (!repairs.empty() && repairs.front().outcome == Vantrel::RecordingRepair::Outcome::CopyPutBack)
        EXPECT_EQ(repairs.front().copyName, atStart == AtName::Nothing ? Vantrel::RecordingRepair::CopyName::Nothing
                                                                       : Vantrel::RecordingRepair::CopyName::Back);
    for (const auto& [name, bytes] : v.unnoted ? std::map<std::string, std::string>() : settled) {
        const auto earlier = run.previousSet.find(name);
        EXPECT_TRUE(run.recording.count(name) || (atStart == AtName::Copy && copyNames.count(name))
                    || (atStart == AtName::Previous && earlier != run.previousSet.end() && earlier->second == bytes))
            << name << " is left after the next start";
    }
    if (!repairs.empty())
        EXPECT_EQ(repairs.front().outcome == Vantrel::RecordingRepair::Outcome::CopyCompleted, atStart == AtName::Copy);

    // The next save succeeds, and leaves the copy's set and nothing else beside
    // the recording: what the stopped save left hidden goes with it.
    QString error;
    FIFFLIB::FiffStream::setSplitThreshold(split);
    const bool again = SaveCopy(run.reader, run.loaded, run.folder, nullptr, error);
    FIFFLIB::FiffStream::setSplitThreshold(0);
    EXPECT_TRUE(again) << error.toStdString();
    std::string problem;
    const auto copy = Load(run.folder + "/" + kCopy, problem);
    EXPECT_TRUE(copy) << problem;
    EXPECT_TRUE(copy && copy->cols() == run.loaded.cols() && copy->isApprox(run.loaded, 1e-12));
    for (const auto& e : fs::directory_iterator(run.folder)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(copyNames.count(name) || run.recording.count(name)) << name << " stands beside the saved copy";
    }
    return stopped;
}

void SweepEveryOperation(const CopyVariant& v)
{
    SCOPED_TRACE(v.name);
    const int64_t split = CopySmallParts();
    ASSERT_GT(split, 0);
    CopyRun whole(v, -1, split);
    ASSERT_TRUE(whole.saved) << whole.error.toStdString();
    int sourceParts = 0, parts = 0;
    for (const auto& e : fs::directory_iterator(whole.folder)) {
        const std::string name = e.path().filename().string();
        sourceParts += name.rfind("run_raw", 0) == 0;
        // Not an earlier copy's part left standing.
        const auto earlier = whole.previousSet.find(name);
        parts += name.rfind("run_filt", 0) == 0
            && (earlier == whole.previousSet.end() || earlier->second != filesafetest::readFile(e.path()));
    }
    ASSERT_GE(sourceParts, 3) << "the recording is not split in three";
    ASSERT_GE(parts, 3) << "the copy is not split in three";
    const int64_t operations = whole.ops->operations();
    std::set<AtName> outcomes;
    for (int64_t k = 0; k <= operations; ++k) {
        SCOPED_TRACE("stopped at operation " + std::to_string(k) + " of " + std::to_string(operations));
        CheckCopyAt(v, k, split, parts, outcomes);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    const AtName before = v.previous == Previous::None ? AtName::Nothing : AtName::Previous;
    if (!ErrorFirst(v.crash))
        EXPECT_TRUE(outcomes.count(before) && outcomes.count(AtName::Copy))
            << "no stop left the name as it was, or none after the copy stood";
}

} // namespace

TEST(FiffCopyCrashSweep, AKillOrPowerCutAtAnyOperationLeavesThePreviousFileOrTheWholeCopy)
{
    const CopyVariant variants[] = {
        {"over a previous file, killed", CopyCrash::Kill, Previous::File},
        {"over a previous file, power cut", CopyCrash::PowerCut, Previous::File},
        {"over a previous split copy, killed", CopyCrash::Kill, Previous::SplitCopy},
        {"over a previous split copy, killed, without unnamed files", CopyCrash::Kill, Previous::SplitCopy,
         Fault::Stop, 0, false},
        {"over a previous split copy, power cut", CopyCrash::PowerCut, Previous::SplitCopy},
        {"over a longer previous split copy, killed", CopyCrash::Kill, Previous::LongerSplitCopy},
        {"over a longer previous split copy, power cut", CopyCrash::PowerCut, Previous::LongerSplitCopy},
        {"where nothing stands, killed", CopyCrash::Kill, Previous::None},
        {"where nothing stands, power cut", CopyCrash::PowerCut, Previous::None},
    };
    for (const CopyVariant& v : variants)
        SweepEveryOperation(v);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("torn power cut, seed " + std::to_string(seed));
        for (const auto& [name, previous] : {std::pair{"over a previous file", Previous::File},
                                             std::pair{"over a previous split copy", Previous::SplitCopy},
                                             std::pair{"over a longer previous split copy", Previous::LongerSplitCopy},
                                             std::pair{"where nothing stands", Previous::None}})
            SweepEveryOperation({name, CopyCrash::TornPowerCut, previous, Fault::Stop, seed});
    }
}

TEST(FiffCopyCrashSweep, AnErrorAtAnyOneOperationIsToldAndLeavesThePreviousFileOrTheWholeCopy)
{
    for (const auto& f : kFaultsAtOneOperation) {
        SCOPED_TRACE(f.name);
        SweepEveryOperation({"over a previous file", CopyCrash::Error, Previous::File, f.fault});
        SweepEveryOperation({"over a previous split copy", CopyCrash::Error, Previous::SplitCopy, f.fault});
        SweepEveryOperation({"over a longer previous split copy", CopyCrash::Error, Previous::LongerSplitCopy, f.fault});
        SweepEveryOperation({"where nothing stands", CopyCrash::Error, Previous::None, f.fault});
    }
}

// What the save does after its error (its temporaries and set-aside parts
// removed) reaches the disk only where it synced it; the power goes once the
// save is done, or just after the error.
TEST(FiffCopyCrashSweep, AnErrorThenAPowerCutLeavesThePreviousFileOrTheWholeCopy)
{
    for (int64_t cutAfter : {int64_t(-1), int64_t(1)}) {
        SCOPED_TRACE("power cut " + (cutAfter < 0 ? std::string("at the end") : std::to_string(cutAfter) + " operations after"));
        SweepEveryOperation({"over a previous file", CopyCrash::ErrorThenPowerCut, Previous::File, Fault::IoError, 0, true, cutAfter});
        SweepEveryOperation(
            {"over a previous split copy", CopyCrash::ErrorThenPowerCut, Previous::SplitCopy, Fault::IoError, 0, true, cutAfter});
        SweepEveryOperation({"where nothing stands", CopyCrash::ErrorThenPowerCut, Previous::None, Fault::IoError, 0, true, cutAfter});
    }
    SweepEveryOperation({"over a previous split copy, torn", CopyCrash::ErrorThenPowerCut, Previous::SplitCopy,
                         Fault::IoError, 1, true, -1});
}

// As above, on a file system that writes each rename in the copy's folder to
// the disk before the next: the clean-up's own renames, but its last, are on
// the disk when the power goes, so what it put back must be on the disk before
// its note goes.
TEST(FiffCopyCrashSweep, AnErrorThenAPowerCutWhereEachRenameReachesTheDiskLeavesThePreviousFileOrTheWholeCopy)
{
    for (const auto& [name, previous] : {std::pair{"over a previous split copy", Previous::SplitCopy},
                                         std::pair{"over a longer previous split copy", Previous::LongerSplitCopy}}) {
        CopyVariant v{name, CopyCrash::ErrorThenPowerCut, previous, Fault::IoError};
        v.renamesWrittenBack = true;
        SweepEveryOperation(v);
    }
}

// The files of the copy a counted save made: the copy's parts that the earlier
// set did not hold as they are.
int NewCopyParts(const CopyRun& counted)
{
    int parts = 0;
    for (const auto& e : fs::directory_iterator(counted.folder)) {
        const auto earlier = counted.previousSet.find(e.path().filename().string());
        parts += e.path().filename().string().rfind("run_filt", 0) == 0
            && (earlier == counted.previousSet.end() || earlier->second != filesafetest::readFile(e.path()));
    }
    return parts;
}

// The first and the last operation of a counted save that renamed in the
// copy's folder (what goes aside and what takes its name); -1 for none.
std::pair<int64_t, int64_t> RenamesInCopyFolder(const CopyRun& counted)
{
    int64_t firstRename = -1, lastRename = -1;
    for (const Logged& e : counted.ops->log())
        if (e.call == Call::Rename && e.operation >= 0 && fs::path(e.on) == fs::path(counted.folder)) {
            firstRename = firstRename < 0 ? e.operation : firstRename;
            lastRename = e.operation;
        }
    return {firstRename, lastRename};
}

// The copy saved as `v` once whole (counted), then with an error at each of
// the operations `errorsAt` picks from that save, each followed by a kill 1,
// 2, ... operations later (at most `kills` of them; -1: until the save ends
// before the kill), each run checked; some runs must be killed.
void SweepErrorsThenKills(const CopyVariant& v, const std::function<std::vector<int64_t>(const CopyRun&)>& errorsAt,
                          int64_t kills)
{
    SCOPED_TRACE(v.name);
    const int64_t split = CopySmallParts();
    ASSERT_GT(split, 0);
    CopyRun counted(v, -1, split);
    ASSERT_TRUE(counted.saved) << counted.error.toStdString();
    const int parts = NewCopyParts(counted);
    ASSERT_GE(parts, 3) << "the copy is not split in three";
    std::set<AtName> outcomes;
    int killed = 0;
    for (const int64_t k : errorsAt(counted))
        for (int64_t after = 0; (kills < 0 || after < kills) && !::testing::Test::HasFailure(); ++after) {
            SCOPED_TRACE("error at operation " + std::to_string(k) + ", killed at " + std::to_string(k + 1 + after));
            CopyVariant run = v;
            run.cutAfter = after;
            if (!CheckCopyAt(run, k, split, parts, outcomes))
                break;
            ++killed;
        }
    EXPECT_GT(killed, 0) << "no error was followed by a kill";
}

// The save's clean-up after an error (its parts removed, what it set aside
// put back, the first part last) killed at each of its operations in turn: the
// name holds the earlier copy whole, nothing, or the new copy, never a set
// mixed of both, and the next start and save leave nothing of the earlier copy
// beside its own. The sweep grows with the square of the save's operations, so
// each earlier state runs in shards of the erring operation, side by side.
constexpr int kErrorThenKillShards = 3;

// What stands at the copy's name before the save, as a test's name says it.
struct EarlierState {
    const char* name;
    Previous previous;
};
constexpr EarlierState kEarlierStates[] = {{"OverAPreviousFile", Previous::File},
                                           {"OverAPreviousSplitCopy", Previous::SplitCopy},
                                           {"OverALongerPreviousSplitCopy", Previous::LongerSplitCopy},
                                           {"WhereNothingStands", Previous::None}};

struct ErrorThenKillShard {
    const char* name;
    Previous previous;
    int shard;
};

class FiffCopyErrorThenKillSweep : public ::testing::TestWithParam<ErrorThenKillShard> {};

TEST_P(FiffCopyErrorThenKillSweep, LeavesThePreviousFileOrTheWholeCopy)
{
    const ErrorThenKillShard& p = GetParam();
    const auto everyOperationOfTheShard = [&p](const CopyRun& counted) {
        std::vector<int64_t> errorsAt;
        for (int64_t k = p.shard; k <= counted.ops->operations(); k += kErrorThenKillShards)
            errorsAt.push_back(k);
        return errorsAt;
    };
    SweepErrorsThenKills({p.name, CopyCrash::ErrorThenKill, p.previous, Fault::IoError}, everyOperationOfTheShard, -1);
}

std::vector<ErrorThenKillShard> errorThenKillShards()
{
    std::vector<ErrorThenKillShard> out;
    for (const auto& [name, previous] : kEarlierStates)
        for (int shard = 0; shard < kErrorThenKillShards; ++shard)
            out.push_back({name, previous, shard});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Earlier, FiffCopyErrorThenKillSweep, ::testing::ValuesIn(errorThenKillShards()),
                         [](const auto& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.param.shard);
                         });

// An error at any operation of the save's notes (the first, each part's, the
// one before the renames, its removal once the copy stands), then a kill 1 to
// 8 operations later, in what the save does after it: the save tells that it
// stopped, as its note cannot be written, unless its copy stood already, and
// the next start leaves no hidden file: the save never begins a hidden file
// its note does not name.
class FiffCopyNoteErrorThenKillSweep : public ::testing::TestWithParam<EarlierState> {};

TEST_P(FiffCopyNoteErrorThenKillSweep, IsToldAndLeavesTheNextStartNothingHidden)
{
    const EarlierState& p = GetParam();
    const auto onItsNotes = [](const CopyRun& counted) {
        std::vector<int64_t> errorsAt;
        for (const Logged& e : counted.ops->log())
            if (e.operation >= 0 && e.on.rfind(counted.notes, 0) == 0)
                errorsAt.push_back(e.operation);
        EXPECT_FALSE(errorsAt.empty()) << "the save wrote no note";
        return errorsAt;
    };
    SweepErrorsThenKills({p.name, CopyCrash::ErrorThenKill, p.previous, Fault::IoError}, onItsNotes, 8);
}

INSTANTIATE_TEST_SUITE_P(Notes, FiffCopyNoteErrorThenKillSweep, ::testing::ValuesIn(kEarlierStates),
                         [](const auto& info) { return std::string(info.param.name); });

// A save over a longer earlier split copy, killed at each operation while its
// parts take their names (and at the one after the last): `settle` is given
// each run with the note the kill left.
void ForEachKillWhileThePartsTakeTheirNames(
    const std::function<void(const CopyRun&, const CopyVariant&, const Vantrel::RecordingNote&, int parts)>& settle)
{
    const int64_t split = CopySmallParts();
    ASSERT_GT(split, 0);
    const CopyVariant v{"over a longer previous split copy, killed", CopyCrash::Kill, Previous::LongerSplitCopy};
    CopyRun counted(v, -1, split);
    ASSERT_TRUE(counted.saved) << counted.error.toStdString();
    const auto [firstRename, lastRename] = RenamesInCopyFolder(counted);
    ASSERT_GE(firstRename, 0);
    const int parts = NewCopyParts(counted);
    ASSERT_GE(parts, 3) << "the copy is not split in three";
    for (int64_t k = firstRename; k <= lastRename + 1 && !::testing::Test::HasFailure(); ++k) {
        SCOPED_TRACE("killed at operation " + std::to_string(k));
        CopyRun run(v, k, split);
        const Vantrel::RecordingNotes::Listing listing = Vantrel::RecordingNotes::read(run.notes);
        ASSERT_EQ(listing.notes.size(), 1u) << "the save left no note";
        settle(run, v, listing.notes.front(), parts);
    }
}

// The next start settles a save killed while its parts took their names, and
// the power goes once it is done: what it put back or completed is on the disk
// before its note goes, so that the earlier copy is never left under hidden
// names with no note to bring it back.
TEST(FiffCopyCrashSweep, ASettlingFollowedByAPowerCutLeavesItsNoteOrTheFolderSettled)
{
    ForEachKillWhileThePartsTakeTheirNames([](const CopyRun& run, const CopyVariant& v,
                                              const Vantrel::RecordingNote& note, int parts) {
        CrashingFileOps settling(-1, run.root + "/hold");
        ::close(settling.watchFolder(run.folder));
        const Vantrel::RecordingRepair r = Vantrel::detail::repairRecording(note, settling);
        EXPECT_TRUE(r.outcome == Vantrel::RecordingRepair::Outcome::CopyCompleted
                    || r.outcome == Vantrel::RecordingRepair::Outcome::CopyPutBack)
            << int(r.outcome) << " " << r.reason;
        settling.powerCut();
        // A note the power brought back is the start after's to settle.
        run.settleNotes();
        const AtName settled = CheckTheName(run, v, true);
        CheckNoMixedSet(run, Contents(run.folder), settled, parts);
        for (const auto& [name, bytes] : Contents(run.folder))
            EXPECT_NE(name.front(), '.') << name << " is left with no note to settle it";
    });
}

// A save killed while its parts took their names, on a disk attached again
// under another device number before the next start (device numbers follow
// the order disks are attached in): the next start knows the copy's folder by
// its file system and settles the save, so that the copy's name holds the
// earlier copy or the new one whole, and nothing hidden is left.
TEST(FiffCopyCrashSweep, ASaveCutShortOnADiskAttachedAgainIsSettledAtTheNextStart)
{
    std::set<Vantrel::RecordingRepair::Outcome> outcomes;
    ForEachKillWhileThePartsTakeTheirNames([&outcomes](const CopyRun& run, const CopyVariant& v,
                                                       const Vantrel::RecordingNote& note, int parts) {
        if (!fileSystemGivesAnId(run.folder))
            GTEST_SKIP() << "the file system of " << run.folder << " gives no id";
        struct stat disk {};
        ASSERT_EQ(::stat(run.folder.c_str(), &disk), 0);
        CrashingFileOps attachedAgain(-1, run.root + "/hold");
        attachedAgain.attachAs(disk.st_dev, disk.st_dev + 7);
        const Vantrel::RecordingRepair r = Vantrel::detail::repairRecording(note, attachedAgain);
        EXPECT_TRUE(r.outcome == Vantrel::RecordingRepair::Outcome::CopyCompleted
                    || r.outcome == Vantrel::RecordingRepair::Outcome::CopyPutBack)
            << int(r.outcome) << " " << r.reason;
        outcomes.insert(r.outcome);
        EXPECT_TRUE(Vantrel::RecordingNotes::read(run.notes).notes.empty()) << "the save's note was kept";
        const AtName settled = CheckTheName(run, v, true);
        EXPECT_NE(settled, AtName::Nothing) << "nothing stands at the copy's name";
        CheckNoMixedSet(run, Contents(run.folder), settled, parts);
        for (const auto& [name, bytes] : Contents(run.folder))
            EXPECT_NE(name.front(), '.') << name << " is left hidden";
    });
    if (!IsSkipped())
        EXPECT_EQ(outcomes.size(), 2u) << "the kills did not fall both before and after the first part took its name";
}

// The save keeps no note (no folder keeps them), a rename or setting aside
// meets an error, and its clean-up is killed at each of its operations in
// turn. No start settles it: the earlier copy's later parts it put back stand
// without a gap, so that the next save, which finds their end at the first
// free name, takes them all, and nothing of the earlier copy is left beside
// the new one.
TEST(FiffCopyCrashSweep, AnUnnotedSaveWhoseCleanUpIsKilledLeavesTheNextSaveNothingOfTheEarlierCopy)
{
    for (const auto& [name, previous] : {std::pair{"over a previous split copy", Previous::SplitCopy},
                                         std::pair{"over a longer previous split copy", Previous::LongerSplitCopy}}) {
        CopyVariant v{name, CopyCrash::ErrorThenKill, previous, Fault::IoError};
        v.unnoted = true;
        SweepErrorsThenKills(v, [](const CopyRun& counted) {
            EXPECT_TRUE(fs::is_empty(counted.notes)) << "the unnoted save left a note";
            const auto [firstRename, lastRename] = RenamesInCopyFolder(counted);
            EXPECT_GE(firstRename, 0);
            std::vector<int64_t> renames;
            for (int64_t k = firstRename; k >= 0 && k <= lastRename; ++k)
                renames.push_back(k);
            return renames;
        }, -1);
    }
}

// The next start's settling of a save killed while its parts took their names
// is itself killed at each of its operations: a reader then finds the earlier
// copy whole, nothing, or the new copy at the name, never a mixed set, and the
// start after settles it as if it had not been cut.
TEST(FiffCopyCrashSweep, ASettlingCutShortAtAnyOperationIsSettledByTheNextStart)
{
    const int64_t split = CopySmallParts();
    ASSERT_GT(split, 0);
    const CopyVariant v{"over a longer previous split copy, killed", CopyCrash::Kill, Previous::LongerSplitCopy};
    CopyRun counted(v, -1, split);
    ASSERT_TRUE(counted.saved) << counted.error.toStdString();
    const auto [firstRename, lastRename] = RenamesInCopyFolder(counted);
    ASSERT_GE(firstRename, 0);
    const int parts = int(CopyNames(3).size());
    int settlingsCut = 0;
    for (int64_t k = firstRename; k <= lastRename && !HasFailure(); ++k)
        for (int64_t j = 0; !HasFailure(); ++j) {
            SCOPED_TRACE("killed at operation " + std::to_string(k) + ", its settling at operation " + std::to_string(j));
            CopyRun run(v, k, split);
            const Vantrel::RecordingNotes::Listing listing = Vantrel::RecordingNotes::read(run.notes);
            ASSERT_EQ(listing.notes.size(), 1u) << "the save left no note";
            CrashingFileOps settling(j, run.root + "/hold");
            Vantrel::detail::repairRecording(listing.notes.front(), settling);
            const AtName at = CheckTheName(run, v);
            CheckNoMixedSet(run, Contents(run.folder), at, parts);
            run.settleNotes();
            const AtName settled = CheckTheName(run, v, true);
            CheckNoMixedSet(run, Contents(run.folder), settled, parts);
            for (const auto& [name, bytes] : Contents(run.folder))
                EXPECT_NE(name.front(), '.') << name << " is left after the next start";
            if (!settling.stopped())
                break;
            ++settlingsCut;
        }
    EXPECT_GT(settlingsCut, 0);
}
// A copy's note always says which folder the save held: one that does not
// (planted, or edited) is refused, and nothing in the folder at its root's
// path is put back, completed or removed; the note stays for the operator.
TEST(FiffCopyNote, ANoteThatDoesNotNameTheFolderHeldIsRefusedAndNothingIsChanged)
{
    const int64_t split = CopySmallParts();
    ASSERT_GT(split, 0);
    const CopyVariant v{"over a longer previous split copy, killed", CopyCrash::Kill, Previous::LongerSplitCopy};
    CopyRun counted(v, -1, split);
    ASSERT_TRUE(counted.saved) << counted.error.toStdString();
    int64_t firstRename = -1;
    for (const Logged& e : counted.ops->log())
        if (firstRename < 0 && e.call == Call::Rename && e.operation >= 0 && fs::path(e.on) == fs::path(counted.folder))
            firstRename = e.operation;
    ASSERT_GE(firstRename, 0);
    // Killed once the first part and a later one of the earlier copy went aside.
    CopyRun run(v, firstRename + 2, split);
    std::vector<fs::path> notes;
    for (const auto& e : fs::directory_iterator(run.notes))
        notes.push_back(e.path());
    ASSERT_EQ(notes.size(), 1u) << "the save left no note";
    nlohmann::json note = nlohmann::json::parse(filesafetest::readFile(notes.front()));
    ASSERT_TRUE(note.contains("rootFolder"));
    note.erase("rootFolder");
    {
        std::ofstream out(notes.front(), std::ios::binary | std::ios::trunc);
        out << note.dump();
    }
    const std::map<std::string, std::string> before = Contents(run.folder);
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const auto& f) { return f.first.front() == '.'; }))
        << "nothing was set aside to put back";

    const std::vector<Vantrel::RecordingRepair> repairs = run.settleNotes();
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(repairs.front().outcome, Vantrel::RecordingRepair::Outcome::Failed);
    EXPECT_EQ(repairs.front().reason, "its note does not say which folder the copy was saved into");
    EXPECT_EQ(Contents(run.folder), before) << "the folder at the note's root was changed";
    EXPECT_TRUE(fs::exists(notes.front())) << "the refused note went";
}

// A save whose note cannot be written, be it its first, the one naming a later
// part or the one before its renames, stops before it begins a hidden file
// or changes a name the note does not know, says so as the save's, and
// leaves the folder as it was and no note.
TEST(FiffCopyNote, ASaveWhoseNoteCannotBeWrittenStopsAndSaysSo)
{
    const int64_t split = CopySmallParts();
    ASSERT_GT(split, 0);
    for (const auto& [state, previous] : {std::pair{"over a longer previous split copy", Previous::LongerSplitCopy},
                                          std::pair{"where nothing stands", Previous::None}}) {
        CopyVariant counting{state, CopyCrash::Error, previous};
        CopyRun counted(counting, -1, split);
        ASSERT_TRUE(counted.saved) << counted.error.toStdString();
        const int parts = NewCopyParts(counted);
        ASSERT_GE(parts, 3) << "the copy is not split in three";
        // Its note writes: one as each part begins, one before the renames.
        const struct {
            const char* label;
            int write;
        } notes[] = {{"its first note", 0}, {"the note of its second part", 1},
                     {"the note of its last part", parts - 1}, {"the note before its renames", parts}};
        for (const auto& n : notes) {
            SCOPED_TRACE(std::string(state) + ", " + n.label);
            CopyVariant v = counting;
            v.noteWriteFails = n.write;
            CopyRun run(v, -1, split);
            ASSERT_TRUE(run.ops->callFaulted()) << "the save wrote its note fewer times";
            EXPECT_FALSE(run.saved) << "the save went on without its note";
            const std::string told = run.error.toStdString();
            const std::string start = "The save of the copy " + run.folder + "/" + kCopy
                + " stopped, as its note cannot be written: Cannot write " + run.notes + "/recording-";
            const std::string end = std::string(".json: ") + std::strerror(EIO);
            EXPECT_TRUE(told.rfind(start, 0) == 0 && told.size() > end.size()
                        && told.compare(told.size() - end.size(), end.size(), end) == 0)
                << told;
            std::map<std::string, std::string> before = run.recording;
            before.insert(run.previousSet.begin(), run.previousSet.end());
            EXPECT_EQ(Contents(run.folder), before) << "the folder is not as it was";
            EXPECT_TRUE(Contents(run.notes).empty()) << "the stopped save left its note";
        }
    }
}

// What stands at a set-aside name the save had not used yet when it was cut
// short is no part of it: the next start renames it over no part's name,
// leaves it as it is and tells it, and says what the copy's name holds. The
// hard link stands for one that another user makes, without root, in a
// folder all may write to, to a file of the operator's that all may write:
// the same file, whoever made the link. So with a note of the earlier
// version too, which does not say what was set aside.
TEST(FiffCopyNote, WhatIsPlantedWhereTheSaveSetsAsideIsLeftAndTold)
{
    const int64_t split = CopySmallParts();
    ASSERT_GT(split, 0);
    enum class Plant { HardLink, SymbolicLink, OtherUsersFile };
    const std::pair<const char*, Plant> plants[] = {{"a hard link to a file of the operator's", Plant::HardLink},
                                                    {"a link to it", Plant::SymbolicLink},
                                                    {"a file of another user", Plant::OtherUsersFile}};
    for (const auto& [state, previous] : {std::pair{"over a longer previous split copy", Previous::LongerSplitCopy},
                                          std::pair{"where nothing stands", Previous::None}}) {
        const CopyVariant killed{state, CopyCrash::Kill, previous};
        CopyRun counted(killed, -1, split);
        ASSERT_TRUE(counted.saved) << counted.error.toStdString();
        const int64_t firstRename = RenamesInCopyFolder(counted).first;
        ASSERT_GE(firstRename, 0);
        CopyVariant erred{state, CopyCrash::ErrorThenKill, previous, Fault::IoError};
        erred.cutAfter = 1; // in its clean-up
        const std::pair<CopyVariant, int64_t> stops[] = {
            {killed, firstRename},     // before anything went aside or took its name
            {killed, firstRename + 2}, // once some names changed
            {erred, firstRename},
        };
        for (const auto& [v, k] : stops)
            for (const auto& [plantName, plant] : plants)
                for (const bool earlierVersion : {false, true}) {
                    SCOPED_TRACE(std::string(state) + ", stopped at " + std::to_string(k) + ", " + plantName
                                 + (earlierVersion ? ", noted as the earlier version notes" : ""));
                    CopyRun run(v, k, split);
                    ASSERT_TRUE(run.ops->stopped());
                    std::vector<fs::path> notes;
                    for (const auto& e : fs::directory_iterator(run.notes))
                        notes.push_back(e.path());
                    ASSERT_EQ(notes.size(), 1u) << "the save left no note";
                    nlohmann::json note = nlohmann::json::parse(filesafetest::readFile(notes.front()));
                    ASSERT_TRUE(note["copy"]["renaming"].get<bool>());
                    if (earlierVersion) {
                        for (nlohmann::json& part : note["copy"]["parts"])
                            part.erase("asideInode");
                        std::ofstream(notes.front(), std::ios::binary | std::ios::trunc) << note.dump();
                    }
                    const fs::path own = fs::path(run.root) / "own rows";
                    filesafetest::writeFile(own, "the operator's own rows", 0666);
                    std::set<std::string> planted;
                    bool plantedAsAnother = true;
                    for (const nlohmann::json& part : note["copy"]["parts"]) {
                        const fs::path at = fs::path(run.folder) / part["aside"].get<std::string>();
                        if (fs::exists(fs::symlink_status(at)))
                            continue; // set aside by the save
                        if (plant == Plant::HardLink)
                            fs::create_hard_link(own, at);
                        else if (plant == Plant::SymbolicLink)
                            fs::create_symlink(own, at);
                        else {
                            filesafetest::writeFile(at, "another user's rows", 0644);
                            plantedAsAnother = plantedAsAnother
                                && ::chown(at.c_str(), filesafetest::kSecondUser, filesafetest::kSecondUser) == 0;
                        }
                        planted.insert(at.string());
                    }
                    if (!plantedAsAnother)
                        continue; // another user's file needs root to make
                    ASSERT_FALSE(planted.empty()) << "every set-aside name was used";

                    const std::vector<Vantrel::RecordingRepair> repairs = run.settleNotes();
                    ASSERT_EQ(repairs.size(), 1u);
                    const Vantrel::RecordingRepair& r = repairs.front();
                    ASSERT_EQ(r.outcome, Vantrel::RecordingRepair::Outcome::CopyPutBack) << r.reason;
                    EXPECT_EQ(std::set<std::string>(r.leftAside.begin(), r.leftAside.end()), planted);
                    const AtName at = CheckTheName(run, v, true);
                    EXPECT_EQ(at, previous == Previous::None ? AtName::Nothing : AtName::Previous);
                    EXPECT_EQ(r.copyName, previous == Previous::None ? Vantrel::RecordingRepair::CopyName::Nothing
                                                                     : Vantrel::RecordingRepair::CopyName::Back);
                    CheckNoMixedSet(run, Contents(run.folder), at, int(CopyNames(3).size()));
                    for (const std::string& name : planted)
                        EXPECT_TRUE(fs::exists(fs::symlink_status(name))) << name << " was taken away";
                    EXPECT_EQ(filesafetest::readFile(own), "the operator's own rows");
                    for (const auto& e : fs::directory_iterator(run.folder)) {
                        const std::string name = e.path().filename().string();
                        if (name.front() == '.')
                            continue;
                        EXPECT_FALSE(fs::is_symlink(e.path())) << name << " is a planted link";
                        EXPECT_NE(filesafetest::inodeOf(e.path()), filesafetest::inodeOf(own))
                            << name << " is the operator's other file";
                        EXPECT_NE(filesafetest::readFile(e.path()), "another user's rows")
                            << name << " is another user's file";
                    }
                }
    }
}

// The file at a part's name is replaced (another save of the copy ends there)
// after the note before the renames gave what stood there, and before it goes
// aside: the note gives the file that goes aside before it does, and the next
// start after a kill puts that one back.
TEST(FiffCopyNote, WhatGoesAsideIsTheFileTheNoteGivesThoughTheNameChangedHandsMeanwhile)
{
    const int64_t split = CopySmallParts();
    ASSERT_GT(split, 0);
    CopyVariant v{"over a previous split copy, replaced before it goes aside", CopyCrash::Kill, Previous::SplitCopy};
    v.prepare = [](const std::string& folder, const std::string& notes, CrashingFileOps& ops) {
        // As the note before the renames takes its name.
        auto swapped = std::make_shared<bool>(false);
        ops.before(Call::Rename, [=](const Logged& e) {
            if (*swapped || fs::path(e.on) != fs::path(notes))
                return;
            const nlohmann::json note = nlohmann::json::parse(filesafetest::readFile(fs::path(notes) / e.name));
            if (!note["copy"]["renaming"].get<bool>())
                return;
            *swapped = true;
            filesafetest::writeFile(folder + "/another save", "another save's copy", 0644);
            fs::rename(folder + "/another save", folder + "/" + kCopy);
        });
    };
    CopyRun counted(v, -1, split);
    ASSERT_TRUE(counted.saved) << counted.error.toStdString();
    const int64_t firstRename = RenamesInCopyFolder(counted).first;
    ASSERT_GE(firstRename, 0);
    CopyRun run(v, firstRename + 1, split); // killed once the first name's file went aside
    ASSERT_TRUE(run.ops->stopped());
    ASSERT_FALSE(fs::exists(fs::symlink_status(run.folder + "/" + kCopy))) << "nothing went aside";

    const std::vector<Vantrel::RecordingRepair> repairs = run.settleNotes();
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(repairs.front().outcome, Vantrel::RecordingRepair::Outcome::CopyPutBack) << repairs.front().reason;
    EXPECT_TRUE(repairs.front().leftAside.empty()) << repairs.front().leftAside.front() << " is left aside";
    EXPECT_EQ(repairs.front().copyName, Vantrel::RecordingRepair::CopyName::Back);
    EXPECT_EQ(filesafetest::readFile(run.folder + "/" + kCopy), "another save's copy");
    for (const auto& [name, bytes] : Contents(run.folder))
        EXPECT_NE(name.front(), '.') << name << " is left after the next start";
}
