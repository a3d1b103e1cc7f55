// A crash at every operation of a recording: a split recording of several
// parts is stopped at operation K, for every K, as a kill or a power cut at that
// instant would stop it; then the next start's repair runs and the set is read
// back. It always loads, holds what the recorder was given up to its last whole
// buffer (after a power cut: at least every buffer on the disk), and the repair
// says what it found.
#include "fiff/CrashingFileOps.h"
#include "fiff/RecorderTestSupport.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/RecordingNotes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <optional>

using namespace Vantrel;
using namespace recordertest;
namespace fs = std::filesystem;
using Outcome = RecordingRepair::Outcome;

namespace {

constexpr int kChannels = 2;
constexpr double kRate = 4;    // buffers of 4 samples: a recording of many operations, each cheap
constexpr int kBuffers = 12;   // the recording's length, in buffers (and seconds)
constexpr int64_t kTag = 16 + 4 * kChannels * 8;

enum class Crash { Kill, PowerCut };

struct Variant {
    const char* name;
    bool bids;
    Crash crash;
    bool unnamedFiles; // false: a file system without unnamed files
};

// A folder on a memory file system where there is one: the sweep syncs often.
QString SweepRoot()
{
    const QString shm = QStringLiteral("/dev/shm");
    return QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
}

double Expected(int64_t sample, int channel)
{
    return 1e-12 * double(sample % 97) * (channel + 1);
}

struct CrashRun {
    QTemporaryDir dir{SweepRoot() + QStringLiteral("/vantrel-sweep-XXXXXX")};
    std::string root = dir.path().toStdString();
    std::string notes = root + "/notes";
    std::string recordings = root + "/rec";
    std::shared_ptr<CrashingFileOps> ops;
    RecordingCompleteStatus status{};
    bool started = false;

    CrashRun(const Variant& v, int64_t stopAt, int64_t split)
    {
        fs::create_directories(notes);
        fs::create_directories(root + "/hold");
        ops = std::make_shared<CrashingFileOps>(stopAt, root + "/hold", v.unnamedFiles);
        RecordingNotes::setFolder(notes);
        RecorderSetup s;
        s.params.directory = recordings;
        s.params.fileName = "sweep";
        s.params.lengthSec = kBuffers;
        if (v.bids) {
            s.params.bids = true;
            s.params.datasetRoot = root + "/bids";
            s.params.entities.subject = "01";
            s.params.entities.session = "01";
            s.params.entities.task = "rest";
            s.params.runPadWidth = 2;
        }
        s.channels = Channels(kChannels);
        s.sampleRate = kRate;
        s.lowpass = kRate / 2;
        s.splitThreshold = split;
        s.queueSeconds = 1000;
        s.fileOps = ops;
        Completion done;
        s.onComplete = done.callback();
        std::string error;
        auto rec = Recorder::start(std::move(s), error);
        started = rec != nullptr;
        if (rec) {
            Feed(*rec, kChannels, int64_t(kBuffers * kRate), int(kRate));
            EXPECT_TRUE(done.wait());
            status = done.status;
        }
        rec.reset();
        RecordingNotes::setFolder({});
    }

    std::string megDir() const { return root + "/bids/sub-01/ses-01/meg"; }
    // The first part of the set, under the name it has now.
    std::string firstPart(const Variant& v) const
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
    if (data.rows() != kChannels || data.cols() % int64_t(kRate) != 0) {
        problem = "the set holds " + std::to_string(data.cols()) + " samples of " + std::to_string(data.rows())
            + " channels";
        return -1;
    }
    for (int64_t k = 0; k < data.cols(); ++k)
        for (int c = 0; c < kChannels; ++c)
            if (data(c, k) != Expected(k, c)) {
                problem = "sample " + std::to_string(k) + " of channel " + std::to_string(c) + " differs";
                return -1;
            }
    return data.cols() / int64_t(kRate);
}

// The split threshold that gives parts of about four buffers.
int64_t SmallParts(const Variant& v)
{
    CrashRun whole(v, -1, 0);
    const std::string first = whole.firstPart(v);
    return int64_t(fs::file_size(first)) - kBuffers * kTag + 1024 + 4 * kTag;
}

// Stops one recording at operation `k` and checks what the repair makes of it.
void CheckCrashAt(const Variant& v, int64_t k, int64_t split, int& partSwitches)
{
    CrashRun run(v, k, split);
    if (v.crash == Crash::PowerCut)
        run.ops->powerCut();
    const std::string first = run.firstPart(v);

    if (!run.ops->stopped()) {
        EXPECT_EQ(run.status, RecordingCompleteStatus::LengthReached);
        EXPECT_TRUE(run.notesLeft().empty());
        std::string problem;
        EXPECT_EQ(LoadedBuffers(first, problem), kBuffers) << problem;
        return;
    }
    const int64_t written = run.ops->buffersWritten();
    const int64_t atLeast = v.crash == Crash::Kill ? written : run.ops->buffersSynced();

    const RecordingNotes::Listing listing = RecordingNotes::read(run.notes);
    ASSERT_TRUE(listing.error.empty()) << listing.error;
    EXPECT_TRUE(listing.problems.empty()) << listing.problems.front();
    ASSERT_LE(listing.notes.size(), 1u);
    std::optional<RecordingRepair> repair;
    uintmax_t before = 0;
    if (!listing.notes.empty()) {
        // The part the repair will settle on is the noted one or the one before it.
        const RecordingNote& note = listing.notes.front();
        std::map<std::string, uintmax_t> sizes;
        for (const std::string& path : {note.filePath, note.previousPath, note.previousOldPath}) {
            std::error_code ec;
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

    std::string problem;
    const int64_t loaded = fs::exists(first) ? LoadedBuffers(first, problem) : 0;
    if (atLeast == 0 && loaded <= 0) {
        // Nothing of the recording is on the disk: the file, when there is one, holds no data.
        if (fs::exists(first) && repair) {
            EXPECT_EQ(repair->outcome, Outcome::NoData) << repair->reason;
        } else if (fs::exists(first)) {
            // Only a file system without unnamed files shows a part, empty, before it is noted.
            EXPECT_TRUE(!v.unnamedFiles && fs::file_size(first) == 0) << "a file with data named nowhere";
        } else if (repair) {
            EXPECT_EQ(repair->outcome, Outcome::Gone) << repair->reason;
            // A BIDS run's first part cut short before its first byte is removed by the repair.
            EXPECT_TRUE(repair->reason == "no file is there"
                        || (v.bids && repair->reason == "it was cut short before its first byte and was removed"))
                << repair->reason;
        }
        return;
    }
    ASSERT_GE(loaded, 0) << problem;
    EXPECT_GE(loaded, atLeast);
    EXPECT_LE(loaded, written);
    // A power cut loses at most about the last second (four buffers here).
    EXPECT_LE(written - atLeast, int64_t(kRate) + 1) << "more than a second was not on the disk";
    if (!repair) {
        // Only a finished recording has no note left.
        EXPECT_EQ(loaded, kBuffers) << "a recording with data was not noted";
        return;
    }
    std::error_code ec;
    const uintmax_t after = fs::file_size(repair->filePath, ec);
    EXPECT_EQ(repair->removedBytes, int64_t(before - after));
    if (loaded > 0)
        EXPECT_EQ(repair->outcome, repair->removedBytes > 0 ? Outcome::Cut : Outcome::Complete) << repair->reason;
}

} // namespace

TEST(RecorderCrashSweep, EveryOperationOfASplitRecordingRepairsToALoadableSet)
{
    const Variant variants[] = {
        {"free-form, killed", false, Crash::Kill, true},
        {"free-form, power cut", false, Crash::PowerCut, true},
        {"BIDS, killed", true, Crash::Kill, true},
        {"BIDS, power cut", true, Crash::PowerCut, true},
        {"free-form without unnamed files, killed", false, Crash::Kill, false},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const int64_t split = SmallParts(v);
        CrashRun whole(v, -1, split);
        ASSERT_EQ(whole.status, RecordingCompleteStatus::LengthReached);
        const int64_t operations = whole.ops->operations();
        int parts = 0;
        for (const auto& e : fs::directory_iterator(fs::path(whole.firstPart(v)).parent_path()))
            parts += e.path().extension() == ".fif";
        ASSERT_GE(parts, 3) << "the recording is not split in three";
        int partSwitches = 0;
        for (int64_t k = 0; k <= operations; ++k) {
            SCOPED_TRACE("stopped at operation " + std::to_string(k) + " of " + std::to_string(operations));
            CheckCrashAt(v, k, split, partSwitches);
            if (HasFatalFailure())
                return;
        }
        EXPECT_GT(partSwitches, 0) << "no stop fell in a part switch";
    }
}
