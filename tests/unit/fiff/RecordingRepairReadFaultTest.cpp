// A repair that cannot read the part it examines (a read error, or the file
// ending before its size while it is read) says so and changes nothing: the
// part keeps every byte, the note stays for the next start, which repairs it.

#include "fiff/RecordingNotesTestSupport.h"

#include "../../../vantrel/src/fiff/RecordingNoteRepair.h"
#include "vantrel/fiff/RecordingNotes.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace Vantrel;
using namespace notetest;
using RepairFaultOutcome = RecordingRepair::Outcome;

namespace {

TEST(RecordingRepairReadFault, AReadThatFailsAtAnyPointKeepsTheNoteAndEveryByte)
{
    struct Case {
        const char* name;
        std::function<void(recordertest::CrashingFileOps&, int64_t)> fault;
    };
    const Case cases[] = {
        {"read error", [](recordertest::CrashingFileOps& ops, int64_t k) { ops.failRead(k, EIO); }},
        {"short read", [](recordertest::CrashingFileOps& ops, int64_t k) { ops.shortenRead(k); }},
    };
    Scene scene;
    const Noted n = RecordNoted(scene.notes, scene.root, "cut", 3);
    ASSERT_FALSE(n.note.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t reads = 0;
        for (int64_t k = 0;; ++k) {
            SCOPED_TRACE("read " + std::to_string(k));
            n.killAt(1, 40);
            const std::string killed = ReadAll(n.file);
            const RecordingNotes::Listing listing = RecordingNotes::read(scene.notes.path());
            ASSERT_EQ(listing.notes.size(), 1u);
            recordertest::CrashingFileOps ops;
            c.fault(ops, k);
            const RecordingRepair r = detail::repairRecording(listing.notes.front(), ops);
            if (!ops.readFaulted()) {
                // Past the repair's last read: it cuts the torn tag alone.
                EXPECT_EQ(r.outcome, RepairFaultOutcome::Cut) << r.reason;
                EXPECT_EQ(r.removedBytes, 40);
                break;
            }
            ++reads;
            EXPECT_EQ(r.outcome, RepairFaultOutcome::Failed) << r.reason;
            EXPECT_FALSE(r.reason.empty());
            EXPECT_EQ(ReadAll(n.file), killed) << "a repair that could not read the part changed it";
            ASSERT_EQ(FilesIn(scene.notes.path()).size(), 1u) << "the note was not kept";

            const RecordingRepair next = RepairTheOneNote(scene.notes);
            EXPECT_EQ(next.outcome, RepairFaultOutcome::Cut) << next.reason;
            EXPECT_EQ(ReadAll(n.file), killed.substr(0, killed.size() - 40));
            EXPECT_TRUE(FilesIn(scene.notes.path()).empty());
        }
        EXPECT_GT(reads, 0) << "the repair read nothing through its operations";
    }
}

} // namespace
