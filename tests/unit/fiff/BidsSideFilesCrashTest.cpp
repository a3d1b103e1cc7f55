// What a BIDS run's side files say after its recording was cut short or its
// start failed. A split recording is stopped at every operation, as a kill or a
// power cut would stop it, or meets an error or a disk that fills up there (an
// error also followed by a power cut once it is done), and is repaired as the
// next start repairs it: the scans table then names exactly the run's parts on
// the disk (never a missing file), the sidecar's duration is that of the
// samples the set holds, no temporary file is left, and a run of which no part
// stands leaves nothing behind (not even the subject's coordinate system) and
// is taken again by the next start. A start that fails leaves no row or
// sidecar of its run either.
#include "filesafe/SweepFolder.h"
#include "filesafe/CrashingFileOps.h"
#include "HeldFolderSupport.h"
#include "fiff/RecorderTestSupport.h"

#include "../../../vantrel/src/fiff/RecordingNoteRepair.h"
#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/RecordingNotes.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace Vantrel;
using namespace recordertest;
namespace fs = std::filesystem;

namespace {

constexpr int kChannels = 2;
constexpr double kRate = 4;  // buffers of 4 samples: many operations, each cheap
constexpr int kBuffers = 12; // the recording's length, in buffers (and seconds)
constexpr int64_t kTag = 16 + 4 * kChannels * 8;
constexpr const char* kRun = "sub-01_ses-01_task-rest_run-01";

// ErrorThenPowerCut: operation K meets an I/O error, the recording goes on as
// far as it can, and the power goes once it is done.
// ErrorThenKill: operation K meets an I/O error, and the recording (or its
// clean-up) is killed `killAfter` operations later.
enum class Crash { Kill, PowerCut, ErrorOnce, DiskFull, ErrorThenPowerCut, ErrorThenKill };

// What the dataset holds of the subject before the recording: nothing; its
// participant row alone (listed, not yet recorded); or a row (giving an age)
// and a recorded session of its own.
enum class Before { Nothing, Listed, AnotherSession };

// Where each stop's repair meets an error at every one of its own, the
// recording stops at every this many operations, and at every one while the
// run's first side files are written (a run left without parts).
constexpr int64_t kRepairSweepStride = 10;

struct Variant {
    const char* name;
    Crash crash;
    bool unnamedFiles; // false: a file system without unnamed files
    int64_t killAfter = 0;
    // Where the recording goes: the dataset `study` beneath a held BIDS root,
    // as the application records ("": the held folder is the dataset).
    const char* study = "";
    Before before = Before::Nothing;
};

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsRegularFile(const fs::path& p)
{
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

// A folder on a memory file system where there is one: the repairs and the
// datasets set up before a recording sync through the system's operations,
// thousands of times a sweep.
QString SideFilesRoot()
{
    return QString::fromStdString(filesafetest::sweepFolderRoot());
}

// A dataset and a notes folder of one test, beneath a temporary folder.
struct Dataset {
    QTemporaryDir dir{SideFilesRoot() + QStringLiteral("/vantrel-side-files-XXXXXX")};
    std::string root = dir.path().toStdString();
    std::string notes = root + "/notes";
    std::string held = root + "/bids"; // the BIDS root the recording holds
    std::string study;                 // the dataset beneath it; "": the held folder itself
    std::string bids = held;           // the dataset

    explicit Dataset(std::string studyFolder = {})
        : study(std::move(studyFolder))
    {
        fs::create_directories(notes);
        fs::create_directories(root + "/hold");
        if (!study.empty())
            bids = held + "/" + study;
    }
    fs::path subjectDir() const { return bids + "/sub-01/ses-01"; }
    fs::path megDir() const { return subjectDir() / "meg"; }
    fs::path scansTable() const { return subjectDir() / "sub-01_ses-01_scans.tsv"; }
    fs::path megSidecar() const { return megDir() / (std::string(kRun) + "_meg.json"); }
    fs::path channelsTable() const { return megDir() / (std::string(kRun) + "_channels.tsv"); }
    fs::path coordSystem() const { return megDir() / "sub-01_ses-01_coordsystem.json"; }

    // The temporary files of writes cut short, anywhere in the dataset.
    std::vector<std::string> temporaries() const
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(bids, ec))
            if (e.path().filename().string().find(".tmp-") != std::string::npos)
                found.push_back(e.path().string());
        return found;
    }

    RecorderSetup setup(std::shared_ptr<recordertest::CrashingFileOps> ops, int64_t split, Completion& done) const
    {
        RecorderSetup s;
        MakeBids(s, bids);
        s.params.lengthSec = kBuffers;
        s.channels = Channels(kChannels);
        s.sampleRate = kRate;
        s.lowpass = kRate / 2;
        s.splitThreshold = split;
        s.queueSeconds = 1000;
        if (!study.empty()) {
            s.params.folder = heldtest::holdFolder(held);
            s.params.datasetFolder = study;
        }
        heldtest::holdChosenFolder(s.params);
        s.clock = ops ? ops->clock() : nullptr;
        s.fileOps = std::move(ops);
        s.onComplete = done.callback();
        return s;
    }

    // Records the whole length through `ops`; false when the start failed
    // (`error`), else with how it ended in `status` when given.
    bool record(std::shared_ptr<recordertest::CrashingFileOps> ops, int64_t split, std::string& error,
                RecordingCompleteStatus* status = nullptr) const
    {
        RecordingNotes::setFolder(notes);
        Completion done;
        filesafe::Result<std::unique_ptr<Recorder>> started = Recorder::start(setup(std::move(ops), split, done));
        error = started ? std::string() : started.error().message({});
        std::unique_ptr<Recorder> rec = started ? std::move(*started) : nullptr;
        if (rec) {
            Feed(*rec, kChannels, int64_t(kBuffers * kRate), int(kRate));
            EXPECT_TRUE(done.wait());
        }
        rec.reset();
        RecordingNotes::setFolder({});
        if (status)
            *status = done.status;
        return done.done;
    }

    // The run's FIFF parts in the meg folder, by name.
    std::set<std::string> partsOnDisk() const
    {
        std::set<std::string> parts;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(megDir(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(kRun, 0) == 0 && e.path().extension() == ".fif")
                parts.insert(name);
        }
        return parts;
    }

    // The scans rows of the run: part name (without "meg/") to acquisition time.
    std::map<std::string, std::string> runRows() const
    {
        std::map<std::string, std::string> rows;
        std::istringstream in(ReadText(scansTable()));
        for (std::string line; std::getline(in, line);) {
            const std::string own = "meg/" + std::string(kRun) + "_";
            const size_t tab = line.find('\t');
            if (line.rfind(own, 0) == 0 && tab != std::string::npos)
                rows[line.substr(4, tab - 4)] = line.substr(tab + 1);
        }
        return rows;
    }

    // What stood before the recording of a test: the subject's row giving an
    // age, and for AnotherSession a whole recording of its second session.
    void prepare(Before before) const
    {
        if (before == Before::Nothing)
            return;
        if (before == Before::Listed) {
            fs::create_directories(bids);
            std::ofstream(fs::path(bids) / "participants.tsv") << "participant_id\tage\nsub-01\t30\n";
            return;
        }
        RecordingNotes::setFolder(notes);
        Completion done;
        // Through operations that never fail: their syncs cost nothing.
        RecorderSetup s = setup(std::make_shared<CrashingFileOps>(-1, root + "/hold"), 0, done);
        s.params.entities.session = "02";
        s.params.participantAge = "30";
        filesafe::Result<std::unique_ptr<Recorder>> started = Recorder::start(std::move(s));
        ASSERT_TRUE(started) << started.error().message({});
        Feed(**started, kChannels, int64_t(kBuffers * kRate), int(kRate));
        EXPECT_TRUE(done.wait());
        started->reset();
        RecordingNotes::setFolder({});
    }
    fs::path otherSession() const { return fs::path(bids) / "sub-01/ses-02"; }

    // The participants table's row of the subject, its cells by column; none without one.
    std::optional<std::map<std::string, std::string>> participantRow() const
    {
        std::istringstream in(ReadText(fs::path(bids) / "participants.tsv"));
        std::vector<std::string> header;
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> cells;
            std::istringstream fields(line);
            for (std::string cell; std::getline(fields, cell, '\t');)
                cells.push_back(cell);
            if (header.empty()) {
                header = cells;
                continue;
            }
            if (cells.empty() || cells.front() != "sub-01")
                continue;
            std::map<std::string, std::string> row;
            for (size_t i = 0; i < cells.size() && i < header.size(); ++i)
                row[header[i]] = cells[i];
            return row;
        }
        return std::nullopt;
    }

    // The first part under the name it has now.
    fs::path firstPart() const
    {
        const fs::path split = megDir() / (std::string(kRun) + "_split-01_meg.fif");
        return fs::exists(split) ? split : megDir() / (std::string(kRun) + "_meg.fif");
    }
};

// The samples the set holds from its first part, read by the layer's own
// reader (which follows the parts); 0 when it holds none or does not load.
int64_t LoadedSamples(const fs::path& first)
{
    FiffReader reader;
    Eigen::MatrixXd data, times;
    if (!fs::exists(first) || !reader.loadFile(QString::fromStdString(first.string()))
        || !reader.getData(data, times))
        return 0;
    return data.cols();
}

// The split threshold that gives parts of about four buffers.
int64_t SmallParts()
{
    Dataset whole;
    std::string error;
    EXPECT_TRUE(whole.record(std::make_shared<CrashingFileOps>(-1, whole.root + "/hold"), 0, error)) << error;
    return int64_t(fs::file_size(whole.firstPart())) - kBuffers * kTag + 1024 + 4 * kTag;
}

// The side files as a reader finds them after a kill, before any repair: once
// the scans table was rewritten after the last part took its name, it names
// exactly the parts on the disk; once the sidecar was rewritten after a later
// part took its name, it gives the duration of those before (never the
// first part's 0 s).
void CheckSideFilesAsKilled(const Dataset& d, const CrashingFileOps& ops)
{
    const auto endsWith = [](const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    };
    int64_t lastPart = -1, lastScans = -1, lastSidecar = -1;
    int partsBeforeSidecar = 0, partsNamed = 0;
    int partsBegun = 0, scansWritten = 0, sidecarsWritten = 0;
    for (const Logged& e : ops.log()) {
        // Only operations that were done: the kill's own fails, and all after it.
        if (e.operation < 0 || (ops.stopped() && e.operation >= ops.operations()))
            continue;
        const bool names = e.call == Call::LinkUnnamed || e.call == Call::CreateExclusive;
        if ((names && endsWith(e.name, "_meg.fif")) || (e.call == Call::Rename && endsWith(e.to, "_meg.fif"))) {
            lastPart = e.operation;
            ++partsNamed;
        }
        partsBegun += names && endsWith(e.name, "_meg.fif");
        if (e.call == Call::Rename && endsWith(e.to, "_scans.tsv")) {
            lastScans = e.operation;
            ++scansWritten;
        }
        if (e.call == Call::Rename && endsWith(e.to, "_meg.json")) {
            lastSidecar = e.operation;
            partsBeforeSidecar = partsNamed;
            ++sidecarsWritten;
        }
    }
    // Each part switch rewrites both before the next part begins: the scans
    // table once per part named, the sidecar once at the start and once per switch.
    EXPECT_GE(scansWritten, partsBegun - 1) << "a part switch did not rewrite the scans table";
    EXPECT_GE(sidecarsWritten, partsBegun - 1) << "a part switch did not rewrite the sidecar";
    if (lastPart >= 0 && lastScans > lastPart) {
        std::set<std::string> named;
        for (const auto& [name, time] : d.runRows())
            named.insert(name);
        EXPECT_EQ(named, d.partsOnDisk()) << "before the repair, the scans table does not name the parts on the disk";
    }
    // The first part's rename to its split name and the second part: a set of two.
    if (lastSidecar > lastPart && partsBeforeSidecar >= 3)
        EXPECT_GT(nlohmann::json::parse(ReadText(d.megSidecar())).at("RecordingDuration").get<double>(), 0)
            << "before the repair, the sidecar gives no duration for the parts before the last";
}

// Stops the recording at operation `k`, repairs what the notes name, and checks
// the side files against the parts on the disk. With `repairErrorAt`, a first
// repair meets an I/O error at that operation of its own and the power goes
// once it is done (`repairFaulted`: whether the error came); the next start's
// repair is the one checked. `killedRuns` counts the stops a kill made after
// the error.
void CheckSideFilesAfterStopAt(const Variant& v, int64_t k, int64_t split, int& runsLeftEmpty,
                               std::optional<int64_t> repairErrorAt = {}, bool* repairFaulted = nullptr,
                               int* killedRuns = nullptr)
{
    Dataset d(v.study);
    d.prepare(v.before);
    const bool subjectStood = v.before == Before::AnotherSession, rowStood = v.before != Before::Nothing;
    const Fault fault = v.crash == Crash::DiskFull          ? Fault::DiskFull
                      : v.crash == Crash::ErrorOnce         ? Fault::NoSpace
                      : v.crash == Crash::ErrorThenPowerCut || v.crash == Crash::ErrorThenKill ? Fault::IoError
                                                                                               : Fault::Stop;
    auto ops = std::make_shared<CrashingFileOps>(k, d.root + "/hold", v.unnamedFiles, fault);
    if (v.crash == Crash::ErrorThenKill)
        ops->killAfterFault(v.killAfter);
    std::string error;
    RecordingCompleteStatus status{};
    const bool recorded = d.record(ops, split, error, &status);
    // A disk that fills up is one to the operator wherever it fills, a part switch too.
    // (Only the note's last mark may meet it with no harm: the recording ended whole.)
    if (v.crash == Crash::DiskFull && ops->faulted()) {
        const bool onTheLastMark = status == RecordingCompleteStatus::LengthReached
            && ops->faultedOn().rfind(fs::canonical(d.notes).string(), 0) == 0;
        if (recorded && !onTheLastMark)
            EXPECT_EQ(status, RecordingCompleteStatus::DiskFull) << "at " << ops->faultedOn();
        else if (!recorded)
            EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    }
    const bool killed = v.crash == Crash::Kill || (v.crash == Crash::ErrorThenKill && ops->stopped());
    if (killedRuns && v.crash == Crash::ErrorThenKill && ops->faulted() && ops->stopped())
        ++*killedRuns;
    // (After an error the recording ends with the part before; one begun
    // beside it is the repair's to remove.)
    if (v.crash == Crash::Kill)
        CheckSideFilesAsKilled(d, *ops);
    if (v.crash == Crash::PowerCut || v.crash == Crash::ErrorThenPowerCut)
        ops->powerCut();
    // A start that failed, and went on to clean up, leaves nothing of a subject
    // with no data: no participant row, no folders (but those that stood before).
    if (!recorded && !killed && v.crash != Crash::PowerCut) {
        EXPECT_FALSE(fs::exists(d.subjectDir())) << "empty folders of a session with no data";
        EXPECT_EQ(fs::exists(fs::path(d.bids) / "sub-01"), subjectStood) << "empty folders of a subject with no data";
        EXPECT_EQ(d.participantRow().has_value(), rowStood) << "a participant row for a subject with no data";
        if (!rowStood)
            EXPECT_EQ(fs::exists(fs::path(d.bids) / "participants.json"),
                      fs::exists(fs::path(d.bids) / "participants.tsv"));
    }
    if (repairErrorAt) {
        CrashingFileOps repairOps(*repairErrorAt, d.root + "/hold", true, Fault::IoError);
        for (const RecordingNote& note : RecordingNotes::read(d.notes).notes)
            detail::repairRecording(note, repairOps);
        *repairFaulted = repairOps.faulted();
        repairOps.powerCut();
    }
    const RecordingNotes::Listing listing = RecordingNotes::read(d.notes);
    ASSERT_TRUE(listing.error.empty()) << listing.error;
    std::string partWithoutData;
    for (const RecordingNote& note : listing.notes) {
        const RecordingRepair r = RecordingNotes::repair(note);
        ASSERT_NE(r.outcome, RecordingRepair::Outcome::Failed) << r.reason;
        partWithoutData = r.partWithoutData;
    }
    // A write cut short anywhere, the dataset's own files too, leaves no
    // temporary once the notes are settled, before any recording starts (a
    // start whose note cannot be written makes nothing).
    EXPECT_EQ(d.temporaries(), std::vector<std::string>{}) << "faulted on " << ops->faultedOn();

    std::set<std::string> expected = d.partsOnDisk();
    expected.erase(fs::path(partWithoutData).filename().string());
    const bool onlyEmptyParts = std::all_of(expected.begin(), expected.end(),
                                            [&](const std::string& p) { return fs::file_size(d.megDir() / p) == 0; });
    if (listing.notes.empty() && onlyEmptyParts)
        expected.clear(); // nothing was noted: the run had not begun its side files (a part, empty, at most)
    const std::map<std::string, std::string> rows = d.runRows();
    std::set<std::string> named;
    std::set<std::string> times;
    for (const auto& [name, time] : rows) {
        named.insert(name);
        times.insert(time);
        EXPECT_TRUE(IsRegularFile(d.megDir() / name)) << "the scans table names the missing " << name;
    }
    EXPECT_EQ(named, expected) << "the scans table does not name the run's parts on the disk";
    EXPECT_LE(times.size(), 1u) << "the parts of one set have different acquisition times";

    // Once the notes are settled, what a reader finds holds samples: the
    // scans table names no run that does not load, and a subject's folders
    // and row stand only for a recording with data, or as they stood before.
    const bool holdsData = LoadedSamples(d.firstPart()) > 0;
    if (!rows.empty())
        EXPECT_TRUE(holdsData) << "the scans table names a run that holds no sample";
    if (holdsData) {
        EXPECT_TRUE(d.participantRow()) << "a recording without its participant's row";
    } else {
        EXPECT_EQ(d.partsOnDisk(), std::set<std::string>{}) << "a part without a sample stands";
        EXPECT_FALSE(fs::exists(d.subjectDir())) << "the folders of a session without data";
        EXPECT_EQ(fs::exists(fs::path(d.bids) / "sub-01"), subjectStood) << "the folder of a subject without data";
        EXPECT_EQ(d.participantRow().has_value(), rowStood) << "the row of a subject without data";
    }
    if (rowStood)
        EXPECT_EQ(d.participantRow().value_or(std::map<std::string, std::string>{})["age"], "30")
            << "the row that stood before is not as it was";
    if (subjectStood)
        EXPECT_GT(LoadedSamples(d.otherSession() / "meg/sub-01_ses-02_task-rest_run-01_meg.fif"), 0)
            << "the session that stood before is gone";

    if (expected.empty()) {
        // No part of the run stands: nothing names it, and the next start takes it.
        EXPECT_FALSE(fs::exists(d.megSidecar()));
        EXPECT_FALSE(fs::exists(d.channelsTable()));
        EXPECT_FALSE(fs::exists(d.coordSystem())) << "a sidecar of the subject stands without a recording";
        if (d.partsOnDisk().empty()) {
            ++runsLeftEmpty;
            Completion done;
            // (Through operations that never fail: their syncs cost nothing.)
            const filesafe::Result<std::unique_ptr<Recorder>> next
                = Recorder::start(d.setup(std::make_shared<CrashingFileOps>(-1, d.root + "/hold"), split, done));
            ASSERT_TRUE(next) << next.error().message({});
            EXPECT_EQ(fs::path((*next)->path()).filename(), std::string(kRun) + "_meg.fif");
        }
    } else {
        ASSERT_TRUE(IsRegularFile(d.megSidecar())) << "a part stands without its sidecar";
        EXPECT_TRUE(IsRegularFile(d.channelsTable())) << "a part stands without its channel table";
        const nlohmann::json sidecar = nlohmann::json::parse(ReadText(d.megSidecar()));
        EXPECT_DOUBLE_EQ(sidecar.at("RecordingDuration").get<double>(),
                         double(LoadedSamples(d.firstPart())) / kRate);
    }
}

} // namespace

// One test per way of stopping, so that each runs, and is timed, on its own.
class BidsSideFilesSweep : public ::testing::TestWithParam<Variant> {};

TEST_P(BidsSideFilesSweep, EveryStopOfASplitRecordingLeavesSideFilesNamingThePartsOnDisk)
{
    const Variant& v = GetParam();
    const int64_t split = SmallParts();
    SCOPED_TRACE(v.name);
    Dataset whole;
    std::string error;
    auto counted = std::make_shared<CrashingFileOps>(-1, whole.root + "/hold", v.unnamedFiles);
    ASSERT_TRUE(whole.record(counted, split, error)) << error;
    ASSERT_GE(whole.partsOnDisk().size(), 3u) << "the recording is not split in three";
    const int64_t operations = counted->operations();
    int runsLeftEmpty = 0, killedRuns = 0;
    for (int64_t k = 0; k <= operations; ++k) {
        SCOPED_TRACE("stopped at operation " + std::to_string(k) + " of " + std::to_string(operations));
        CheckSideFilesAfterStopAt(v, k, split, runsLeftEmpty, {}, nullptr, &killedRuns);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(runsLeftEmpty, 0) << "no stop fell before the first part had its name";
    if (v.crash == Crash::ErrorThenKill)
        EXPECT_GT(killedRuns, 0) << "no error was followed by a kill";
}

INSTANTIATE_TEST_SUITE_P(
    Stops, BidsSideFilesSweep,
    ::testing::Values(Variant{"Killed", Crash::Kill, true}, Variant{"PowerCut", Crash::PowerCut, true},
                      Variant{"KilledWithoutUnnamedFiles", Crash::Kill, false},
                      Variant{"OneOperationFails", Crash::ErrorOnce, true},
                      Variant{"DiskFills", Crash::DiskFull, true},
                      Variant{"DiskFillsWithoutUnnamedFiles", Crash::DiskFull, false},
                      Variant{"IoErrorThenPowerCut", Crash::ErrorThenPowerCut, true},
                      Variant{"IoErrorThenKilledAtOnce", Crash::ErrorThenKill, true, 0},
                      Variant{"IoErrorThenKilledInTheCleanUp", Crash::ErrorThenKill, true, 3},
                      Variant{"IoErrorThenKilledWithoutUnnamedFiles", Crash::ErrorThenKill, false, 2}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// The first repair after a kill meets an I/O error at one of its operations,
// and the power goes once it is done: a run it found without parts keeps its
// note until its side files are gone on the disk, and the next start's repair
// settles the run as an uninterrupted one would.
TEST(BidsSideFilesCrash, ARepairMeetingAnErrorThenAPowerCutIsSettledByTheNext)
{
    const Variant v{"killed, repair cut short", Crash::Kill, true};
    const int64_t split = SmallParts();
    Dataset whole;
    std::string error;
    auto counted = std::make_shared<CrashingFileOps>(-1, whole.root + "/hold", v.unnamedFiles);
    ASSERT_TRUE(whole.record(counted, split, error)) << error;
    const int64_t operations = counted->operations();
    int64_t sideFilesBegin = operations, scansNamed = operations;
    for (const auto& [at, name] : counted->namings()) {
        if (name.find("_channels.tsv") != std::string::npos)
            sideFilesBegin = std::min(sideFilesBegin, at);
        if (name.find("_scans.tsv") != std::string::npos)
            scansNamed = std::min(scansNamed, at);
    }
    ASSERT_LT(sideFilesBegin, scansNamed);
    int runsLeftEmpty = 0;
    for (int64_t k = 0; k <= operations;
         k = sideFilesBegin - 8 <= k && k < scansNamed ? k + 1 : k + kRepairSweepStride) {
        // Every operation of the repair, and (the last) none.
        for (int64_t j = 0;; ++j) {
            SCOPED_TRACE("stopped at operation " + std::to_string(k) + " of " + std::to_string(operations)
                         + ", the repair's operation " + std::to_string(j) + " failing");
            bool faulted = false;
            CheckSideFilesAfterStopAt(v, k, split, runsLeftEmpty, j, &faulted);
            if (HasFatalFailure() || !faulted)
                break;
        }
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(runsLeftEmpty, 0) << "no stop fell before the first part had its name";
}

// Every operation of a BIDS start, up to its first data buffer, meets a kill,
// or an I/O error and a kill 1 to 8 operations later (in the start's
// clean-up, or on); then the next start's repair runs and the side files are
// checked as above: nothing of a subject without data is left, and what stood
// before the start stays. (The sweep above meets every operation with an
// error alone or a disk that fills up.)
TEST(BidsSideFilesCrash, EveryStopOfAStartLeavesNothingOfASubjectWithoutData)
{
    const struct {
        const char* name;
        const char* study;
        Before before;
    } datasets[] = {{"a new dataset", "", Before::Nothing},
                    {"a study that lists the participant", "Study", Before::Listed},
                    {"a study whose subject has another session", "Study", Before::AnotherSession}};
    for (const auto& b : datasets) {
        SCOPED_TRACE(b.name);
        Dataset whole(b.study);
        whole.prepare(b.before);
        auto counted = std::make_shared<CrashingFileOps>(-1, whole.root + "/hold");
        int64_t firstBuffer = -1; // the operation that writes it
        counted->before(Call::Write, [&firstBuffer, ops = counted.get()](const Logged&) {
            if (ops->buffersWritten() == 0)
                firstBuffer = ops->operations();
        });
        std::string error;
        ASSERT_TRUE(whole.record(counted, 0, error)) << error;
        ASSERT_GT(firstBuffer, 0);
        int runsLeftEmpty = 0, killedRuns = 0;
        for (int64_t k = 0; k <= firstBuffer; ++k) {
            std::vector<Variant> stops = {{"killed", Crash::Kill, true}};
            for (int64_t after = 0; after < 8; ++after)
                stops.push_back({"an I/O error, then a kill", Crash::ErrorThenKill, true, after});
            for (Variant& v : stops) {
                v.study = b.study;
                v.before = b.before;
                SCOPED_TRACE(std::string(v.name) + " at operation " + std::to_string(k) + " of " + std::to_string(firstBuffer)
                             + (v.crash == Crash::ErrorThenKill ? ", killed " + std::to_string(v.killAfter + 1) + " later" : ""));
                CheckSideFilesAfterStopAt(v, k, 0, runsLeftEmpty, {}, nullptr, &killedRuns);
                if (HasFatalFailure())
                    return;
            }
        }
        EXPECT_GT(runsLeftEmpty, 0);
        EXPECT_GT(killedRuns, 0) << "no error was followed by a kill";
    }
}

TEST(BidsSideFilesCrash, AFailedStartLeavesNoRowOrSidecarAndTheNextStartTakesItsRun)
{
    const std::string run = kRun;
    const std::string failingNames[] = {
        run + "_meg.fif",          // the first part
        run + "_channels.tsv",     // the run's sidecars
        run + "_meg.json",
        "sub-01_ses-01_coordsystem.json", // the subject's, written with them
        "sub-01_ses-01_scans.tsv", // its row
    };
    for (const std::string& failing : failingNames) {
        SCOPED_TRACE("the naming of " + failing + " fails");
        Dataset d;
        // The one call that gives the name to a file (the link of a new file,
        // or the rename of a written one) fails once.
        auto ops = std::make_shared<CrashingFileOps>(-1, d.root + "/hold");
        ops->failCall({Call::Name, {}, 0, ENOSPC, failing});
        Completion done;
        const filesafe::Result<std::unique_ptr<Recorder>> started = Recorder::start(d.setup(ops, 0, done));
        EXPECT_FALSE(started);
        const std::string error = started.error().message({});
        EXPECT_TRUE(ops->callFaulted());
        EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
        EXPECT_TRUE(d.runRows().empty()) << "a row names a file that never was";
        EXPECT_TRUE(d.partsOnDisk().empty());
        EXPECT_FALSE(fs::exists(d.megSidecar()));
        EXPECT_FALSE(fs::exists(d.channelsTable()));
        EXPECT_FALSE(fs::exists(d.coordSystem()));

        std::string again;
        ASSERT_TRUE(d.record({}, 0, again)) << again;
        EXPECT_EQ(d.partsOnDisk(), std::set<std::string>{run + "_meg.fif"});
        EXPECT_EQ(d.runRows().size(), 1u);
    }
}

// A dataset table a recording rewrites that cannot be read (an I/O error at
// every read of it) holds rows that are not known: the recording stops, and
// the table is never written from nothing.
TEST(BidsSideFilesCrash, ATableThatCannotBeReadIsNeverWrittenFromNothing)
{
    for (const char* table : {"participants.tsv", "participants.json", "sub-01_ses-01_scans.tsv"}) {
        SCOPED_TRACE(table);
        Dataset d;
        std::string error;
        ASSERT_TRUE(d.record(std::make_shared<CrashingFileOps>(-1, d.root + "/hold"), 0, error)) << error;
        std::map<std::string, std::string> before;
        for (const auto& e : fs::recursive_directory_iterator(d.bids))
            if (e.is_regular_file() && e.path().extension() != ".fif")
                before[e.path().string()] = ReadText(e.path());
        auto ops = std::make_shared<CrashingFileOps>(-1, d.root + "/hold");
        ops->failCall({Call::Read, {}, 0, EIO, table, {}, true});
        RecordingCompleteStatus status{};
        const bool recorded = d.record(ops, 0, error, &status);
        ASSERT_TRUE(ops->callFaulted());
        EXPECT_TRUE(!recorded || status == RecordingCompleteStatus::WriteError) << int(status);
        for (const auto& [path, text] : before)
            if (fs::path(path).filename() == table)
                EXPECT_EQ(ReadText(path), text) << path << " was written without what it held";
    }
}

TEST(BidsSideFilesCrash, ASplitTheNoteCannotFollowEndsTheRecordingUnderTheNameTheNoteKnows)
{
    const int64_t split = SmallParts();
    // How the operator hears of the note's failure: a full disk as one.
    const struct {
        int error;
        RecordingCompleteStatus status;
    } cases[] = {{ENOSPC, RecordingCompleteStatus::DiskFull}, {EIO, RecordingCompleteStatus::WriteError}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        Dataset d;
        // The note that would follow the recording into its second part can never
        // be put in place of the first one's.
        auto ops = std::make_shared<CrashingFileOps>(-1, d.root + "/hold");
        ops->failCall({Call::Rename, fs::canonical(d.notes).string(), 0, c.error, {}, {}, true});
        RecordingNotes::setFolder(d.notes);
        Completion done;
        RecorderSetup s = d.setup(ops, split, done);
        std::vector<std::string> failures;
        s.log = [&failures](int level, const std::string& line) {
            if (level >= 4)
                failures.push_back(line);
        };
        filesafe::Result<std::unique_ptr<Recorder>> started = Recorder::start(std::move(s));
        ASSERT_TRUE(started) << started.error().message({});
        std::unique_ptr<Recorder> rec = std::move(*started);
        Feed(*rec, kChannels, int64_t(kBuffers * kRate), int(kRate));
        ASSERT_TRUE(done.wait());
        rec.reset();
        RecordingNotes::setFolder({});
        ASSERT_TRUE(ops->callFaulted());

        // The operator hears of it, and the set ends with its first part, under its own name.
        EXPECT_EQ(done.status, c.status);
        ASSERT_FALSE(failures.empty());
        EXPECT_NE(failures.front().find(std::strerror(c.error)), std::string::npos) << failures.front();
        const std::string first = std::string(kRun) + "_meg.fif";
        EXPECT_EQ(d.partsOnDisk(), std::set<std::string>{first});
        EXPECT_EQ(fs::path(done.path).filename(), first);
        const std::map<std::string, std::string> rows = d.runRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.begin()->first, first);
        const int64_t samples = LoadedSamples(d.firstPart());
        EXPECT_GT(samples, 0);
        EXPECT_DOUBLE_EQ(nlohmann::json::parse(ReadText(d.megSidecar())).at("RecordingDuration").get<double>(),
                         double(samples) / kRate);
    }
}

TEST(BidsSideFilesCrash, ARunWhoseNotedPartStandsUnderItsSplitNameIsNamedSo)
{
    // Earlier versions renamed the first part at the split even where its note
    // could not follow: the note names the unsplit part, the disk holds split-01,
    // and the side files name the unsplit part with no duration.
    Dataset whole;
    std::string error;
    auto counted = std::make_shared<CrashingFileOps>(-1, whole.root + "/hold");
    ASSERT_TRUE(whole.record(counted, 0, error)) << error;

    const std::string first = std::string(kRun) + "_meg.fif", renamed = std::string(kRun) + "_split-01_meg.fif";
    int64_t named = -1;
    for (const auto& [at, name] : counted->namings())
        if (fs::path(name).filename() == first)
            named = at;
    ASSERT_GE(named, 0);
    Dataset d; // killed halfway through its data
    d.record(std::make_shared<CrashingFileOps>((named + counted->operations()) / 2, d.root + "/hold"), 0, error);
    ASSERT_EQ(d.partsOnDisk(), std::set<std::string>{first});
    ASSERT_EQ(d.runRows().count(first), 1u);
    fs::rename(d.megDir() / first, d.megDir() / renamed);

    const RecordingNotes::Listing listing = RecordingNotes::read(d.notes);
    ASSERT_EQ(listing.notes.size(), 1u);
    const RecordingRepair r = RecordingNotes::repair(listing.notes.front());
    EXPECT_EQ(r.outcome, RecordingRepair::Outcome::Gone) << r.reason;
    const std::map<std::string, std::string> rows = d.runRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->first, renamed);
    EXPECT_NE(rows.begin()->second, "n/a") << "the row keeps its acquisition time";
    const int64_t samples = LoadedSamples(d.megDir() / renamed);
    EXPECT_GT(samples, 0);
    EXPECT_DOUBLE_EQ(nlohmann::json::parse(ReadText(d.megSidecar())).at("RecordingDuration").get<double>(),
                     double(samples) / kRate);
}
