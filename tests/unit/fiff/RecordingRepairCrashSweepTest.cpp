// A crash in the middle of a repair: the repair of a recording cut short is
// itself stopped at each of its operations K, as a kill or a power cut at that
// instant would stop it (and the power cut once it is done); then the next start
// repairs again. The set ends as an
// uninterrupted repair leaves it, the note is gone, and each repair says what it
// did: the next one cuts what the first left, or finds the file ending with a
// whole buffer. And a repair whose cut or removal fails, its clean-up failing
// after it, says the first failure's reason.
#include "filesafe/CrashingFileOps.h"
#include "fiff/RecordingNotesTestSupport.h"

#include "../../../vantrel/src/fiff/RecordingNoteRepair.h"
#include "vantrel/fiff/FiffReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vantrel;
using namespace notetest;
namespace fs = std::filesystem;
using RepairOutcome = RecordingRepair::Outcome;

namespace {

// ErrorThenPowerCut: operation K meets an I/O error, the repair goes on as far
// as it can, and the power goes once it is done or at the operation after K.
enum class RepairCrash { Kill, PowerCut, ErrorThenPowerCut, ErrorThenPowerCutNext };

// A recording killed where `kill` says, in a set of one or more parts.
struct Scenario {
    const char* name;
    int buffers;
    int partBuffers; // 0: one part
    int killBuffer;  // in the last part
    int64_t killByte;
    RepairOutcome outcome; // of an uninterrupted repair
};

// What the set is after a repair: every part's bytes, and what it loads.
struct SetState {
    std::map<std::string, std::string> parts;
    bool loads = false;
    Eigen::MatrixXd data;

    bool operator==(const SetState& o) const
    {
        return parts == o.parts && loads == o.loads && data.rows() == o.data.rows() && data.cols() == o.data.cols()
            && data == o.data;
    }
};

SetState StateOf(const Noted& n)
{
    SetState s;
    for (const std::string& part : n.parts)
        s.parts[part] = ReadAll(part);
    FiffReader reader;
    Eigen::MatrixXd times;
    s.loads = reader.loadFile(QString::fromStdString(n.parts.front())) && reader.getData(s.data, times);
    return s;
}

RecordingNote TheOneNote(const NoteFolder& notes)
{
    const RecordingNotes::Listing listing = RecordingNotes::read(notes.path());
    EXPECT_EQ(listing.notes.size(), 1u);
    return listing.notes.empty() ? RecordingNote{} : listing.notes.front();
}

} // namespace

TEST(RecordingRepairCrashSweep, ARepairCutShortAnywhereIsCompletedByTheNext)
{
    const Scenario scenarios[] = {
        {"an incomplete last buffer", 3, 0, 1, 333, RepairOutcome::Cut},
        {"an incomplete first buffer", 3, 0, 0, 100, RepairOutcome::NoData},
        {"a next part without data", 7, 3, 0, 50, RepairOutcome::Cut},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        Scene scene;
        const std::string hold = scene.root + "/hold";
        const std::string dir = scene.root + "/rec";
        fs::create_directories(hold);
        fs::create_directories(dir);
        const Noted n = RecordNoted(scene.notes, dir, "sweep", sc.buffers, sc.partBuffers);
        ASSERT_FALSE(n.note.empty());
        ASSERT_EQ(n.parts.size() > 1, sc.partBuffers > 0);
        n.killAt(sc.killBuffer, sc.killByte);
        std::map<std::string, std::string> killed;
        for (const std::string& part : n.parts)
            killed[part] = ReadAll(part);
        // Every part as the kill left it (in place: each keeps its inode, a
        // part the repair removed is linked back), its note back.
        const std::string kept = scene.root + "/kept";
        fs::create_directories(kept);
        for (size_t i = 0; i < n.parts.size(); ++i)
            fs::create_hard_link(n.parts[i], kept + "/" + std::to_string(i));
        const auto putBack = [&] {
            for (size_t i = 0; i < n.parts.size(); ++i)
                if (!fs::exists(n.parts[i]))
                    fs::create_hard_link(kept + "/" + std::to_string(i), n.parts[i]);
            for (const auto& [part, bytes] : killed)
                WriteAll(part, bytes);
            WriteAll(n.notePath, n.note);
        };

        recordertest::CrashingFileOps whole(-1, hold);
        const RecordingRepair expected = detail::repairRecording(TheOneNote(scene.notes), whole);
        ASSERT_EQ(expected.outcome, sc.outcome) << expected.reason;
        EXPECT_EQ(expected.firstFile, n.parts.front());
        EXPECT_EQ(expected.partWithoutData.empty(), sc.partBuffers == 0);
        // The part without data, no longer referred to, is removed.
        EXPECT_EQ(expected.removedParts.empty(), expected.partWithoutData.empty());
        if (!expected.partWithoutData.empty())
            EXPECT_FALSE(fs::exists(expected.partWithoutData));
        const SetState repaired = StateOf(n);
        EXPECT_EQ(repaired.loads, sc.outcome != RepairOutcome::NoData);
        const int64_t operations = whole.operations();
        ASSERT_GT(operations, 0) << "the repair changed the disk past its operations";
        ASSERT_TRUE(FilesIn(scene.notes.path()).empty());

        const std::map<RepairCrash, std::string> crashNames = {{RepairCrash::Kill, "killed"},
                                                         {RepairCrash::PowerCut, "power cut"},
                                                         {RepairCrash::ErrorThenPowerCut, "error, then a power cut at the end"},
                                                         {RepairCrash::ErrorThenPowerCutNext, "error, then a power cut"}};
        for (const auto& [crash, crashName] : crashNames)
            // At every operation, and (k == operations) once the repair is done.
            for (int64_t k = 0; k <= operations; ++k) {
                SCOPED_TRACE(crashName + " at operation " + std::to_string(k) + " of " + std::to_string(operations));
                putBack();
                const std::string tornFile = ReadAll(expected.filePath);
                const bool errorFirst = crash == RepairCrash::ErrorThenPowerCut || crash == RepairCrash::ErrorThenPowerCutNext;
                recordertest::CrashingFileOps ops(k, hold, true, errorFirst ? recordertest::Fault::IoError : recordertest::Fault::Stop);
                if (crash == RepairCrash::ErrorThenPowerCutNext)
                    ops.cutAt(k + 1);
                const RecordingRepair first = detail::repairRecording(TheOneNote(scene.notes), ops);
                if (!errorFirst)
                    ASSERT_EQ(ops.stopped(), k < operations);
                // Whatever the cut-short try says is true of what it did.
                if (first.outcome == RepairOutcome::Failed) {
                    const std::string part = fs::path(expected.partWithoutData).filename().string();
                    EXPECT_TRUE(first.reason == "cannot cut it: Input/output error"
                                || first.reason == "cannot remove " + part + ": Input/output error"
                                || first.reason == "cannot remove " + part + " on the disk: Input/output error"
                                || first.reason == "cannot remove its note: Input/output error"
                                || first.reason == "cannot remove its note on the disk: Input/output error")
                        << first.reason;
                }
                else
                    EXPECT_EQ(first.removedBytes, expected.removedBytes);
                if (crash != RepairCrash::Kill)
                    ops.powerCut();

                // The next start.
                const uintmax_t before = fs::file_size(expected.filePath);
                // A try cut short after it removed the part without data leaves it unknown to the next.
                const bool withoutDataLeft = !expected.partWithoutData.empty() && fs::exists(expected.partWithoutData);
                const RecordingNotes::Listing listing = RecordingNotes::read(scene.notes.path());
                EXPECT_TRUE(listing.problems.empty());
                ASSERT_LE(listing.notes.size(), 1u);
                // A try told done, that ran to its end, is done on the disk.
                if (crash != RepairCrash::Kill && !ops.stopped() && first.outcome != RepairOutcome::Failed)
                    EXPECT_TRUE(listing.notes.empty()) << "the note of a repair told done came back";
                if (listing.notes.empty()) {
                    // Only a try that had removed its note leaves none; after a
                    // kill it may not have made sure of that on the disk.
                    if (crash != RepairCrash::Kill || first.reason != "cannot remove its note on the disk: Input/output error")
                        EXPECT_NE(first.outcome, RepairOutcome::Failed);
                    EXPECT_EQ(ReadAll(expected.filePath), repaired.parts.at(expected.filePath));
                } else {
                    const RecordingRepair next = RecordingNotes::repair(listing.notes.front());
                    const int64_t cutNow = int64_t(before) - int64_t(fs::file_size(expected.filePath));
                    EXPECT_EQ(next.filePath, expected.filePath);
                    EXPECT_EQ(next.firstFile, expected.firstFile);
                    EXPECT_EQ(next.part, expected.part);
                    EXPECT_EQ(next.partWithoutData, withoutDataLeft ? expected.partWithoutData : std::string());
                    EXPECT_EQ(next.removedBytes, cutNow);
                    if (cutNow == 0) {
                        EXPECT_EQ(next.outcome, sc.outcome == RepairOutcome::NoData ? RepairOutcome::NoData : RepairOutcome::Complete)
                            << next.reason;
                        EXPECT_NE(before, tornFile.size()) << "the file was left torn and not cut";
                    } else {
                        EXPECT_EQ(next.outcome, expected.outcome) << next.reason;
                        EXPECT_EQ(next.removedBytes, expected.removedBytes);
                        EXPECT_EQ(next.dataBuffer, expected.dataBuffer);
                    }
                }
                EXPECT_TRUE(FilesIn(scene.notes.path()).empty());
                EXPECT_TRUE(StateOf(n) == repaired) << "the set differs from an uninterrupted repair's";
            }
    }
}

TEST(RecordingRepairCrashSweep, AFailedRepairSaysTheFirstFailureWhateverItsCleanUpMeets)
{
    using recordertest::Call;
    using recordertest::CallFault;
    // After the first failure, nothing is there to remove and every close fails.
    const std::vector<std::pair<Call, int>> cleanUp = {{Call::Unlink, ENOENT}, {Call::Close, EBADF}};
    const struct {
        const char* name;
        bool nextPartWithoutData; // else: an incomplete last buffer, cut by the repair
        CallFault fault;          // beneath the recordings folder; `named` is the last part's name
    } cases[] = {
        {"the cut", false, {Call::Truncate, "", 0, EIO, "", cleanUp}},
        {"the cut on the disk", false, {Call::Sync, "", 0, ENOSPC, "", cleanUp}},
        {"the removal of the part without data", true, {Call::Unlink, "", 0, EACCES, "", cleanUp}},
        {"the removal of the part without data on the disk", true, {Call::Sync, "", 1, EIO, "", cleanUp}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const std::string dir = scene.root + "/rec";
        fs::create_directories(scene.root + "/hold");
        fs::create_directories(dir);
        const Noted n = c.nextPartWithoutData ? RecordNoted(scene.notes, dir, "sweep", 7, 3)
                                              : RecordNoted(scene.notes, dir, "sweep", 3);
        ASSERT_FALSE(n.note.empty());
        if (c.nextPartWithoutData)
            n.killAt(0, 50);
        else
            n.killAt(1, 333);
        recordertest::CrashingFileOps ops(-1, scene.root + "/hold");
        CallFault fault = c.fault;
        fault.beneath = dir;
        ops.failCall(fault);
        const RecordingRepair repair = detail::repairRecording(TheOneNote(scene.notes), ops);
        ASSERT_TRUE(ops.callFaulted()) << "the chosen call never came";
        EXPECT_EQ(repair.outcome, RepairOutcome::Failed);
        EXPECT_NE(repair.reason.find(std::strerror(c.fault.error)), std::string::npos) << repair.reason;
        EXPECT_EQ(FilesIn(scene.notes.path()).size(), 1u) << "the note of a failed repair went";
    }
}
