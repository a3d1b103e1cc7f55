// The recorder's notes of the files it is writing, and the repair of a file
// whose writing was cut short. A kill is played back from a finished recording:
// its note, taken while the file was open, is put back and the file cut where
// the kill would have left it.
#include "fiff/RecordingNotesTestSupport.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/RecordingNotes.h"

#include "../../../vantrel/src/fiff/RecordingNoteRepair.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Vantrel;
using namespace notetest;
namespace fs = std::filesystem;
using NotesOutcome = RecordingRepair::Outcome;

namespace {

// Another process recording through the device library into the same notes
// folder: it starts its recording, reports, and once told to go on writes until
// its writer is killed `killAt` into a data buffer, as a power cut or a kill would.
class RecordingChild {
public:
    RecordingChild(const std::string& dir, const std::string& name, RecorderSetup::Kill killAt)
    {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::alarm(60); // never outlives a failed test
            ::close(ready[0]);
            ::close(go[1]);
            Completion done;
            auto rec = Start(dir, kChannels, kRate, 0, done, 0, 1000, [&](RecorderSetup& s) {
                s.params.fileName = name;
                s.killWhileWriting = killAt;
            });
            const char started = rec ? 1 : 0;
            (void)!::write(ready[1], &started, 1);
            char byte;
            if (rec && ::read(go[0], &byte, 1) == 1)
                Feed(*rec, kChannels, int64_t(100 * kRate), int(kRate));
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        goFd_ = go[1];
        char started = 0;
        started_ = pid_ > 0 && ::read(ready[0], &started, 1) == 1 && started == 1;
        ::close(ready[0]);
    }
    ~RecordingChild()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (goFd_ >= 0)
            ::close(goFd_);
    }
    RecordingChild(const RecordingChild&) = delete;
    RecordingChild& operator=(const RecordingChild&) = delete;

    bool started() const { return started_; }
    // Writes on until the kill; true once the child died of it.
    bool writeUntilKilled()
    {
        const char byte = 1;
        int status = 0;
        if (::write(goFd_, &byte, 1) != 1 || ::waitpid(pid_, &status, 0) != pid_)
            return false;
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
    int goFd_ = -1;
    bool started_ = false;
};

} // namespace

// Only the incomplete last tag goes, wherever the kill came; a file that ends with
// a whole tag (killed between buffers, or finished) is not written to at all. A
// file cut short in its first buffer holds no data once that buffer is cut off.
TEST(RecordingNotes, RepairCutsOffOnlyTheIncompleteLastTag)
{
    struct Case {
        const char* name;
        int buffer;
        int64_t byte; // -1: the finished file
        NotesOutcome outcome;
        int64_t removed;
        bool dataBuffer;
    };
    const Case cases[] = {
        {"between buffers", 2, 0, NotesOutcome::Complete, 0, false},
        {"inside a tag header", 2, 5, NotesOutcome::Cut, 5, false},
        {"header whole, no sample", 2, 16, NotesOutcome::Cut, 16, true},
        {"inside a sample", 1, 16 + 333, NotesOutcome::Cut, 16 + 333, true},
        {"all but the last byte of the second buffer", 1, kTag - 1, NotesOutcome::Cut, kTag - 1, true},
        {"all but the last byte of the first buffer", 0, kTag - 1, NotesOutcome::NoData, kTag - 1, true},
        {"inside the first buffer's tag header", 0, 7, NotesOutcome::NoData, 7, false},
        {"before the first buffer", 0, 0, NotesOutcome::NoData, 0, false},
        {"finished", 0, -1, NotesOutcome::Complete, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const NoteFolder& notes = scene.notes;
        const Noted n = RecordNoted(notes, scene.root, "cut", 3);
        ASSERT_FALSE(n.note.empty());
        if (c.byte < 0)
            WriteAll(n.notePath, n.note);
        else
            n.killAt(c.buffer, c.byte);
        const std::string killed = ReadAll(n.file);
        struct stat before {};
        ASSERT_EQ(::stat(n.file.c_str(), &before), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a write would move the time

        const RecordingRepair r = RepairTheOneNote(notes);
        EXPECT_EQ(r.outcome, c.outcome) << r.reason;
        EXPECT_EQ(r.filePath, n.file);
        EXPECT_EQ(r.removedBytes, c.removed);
        EXPECT_EQ(r.dataBuffer, c.dataBuffer);
        EXPECT_EQ(ReadAll(n.file), killed.substr(0, killed.size() - size_t(c.removed)));
        EXPECT_TRUE(FilesIn(notes.path()).empty()) << "the note was kept";
        if (c.removed == 0) {
            struct stat after {};
            ASSERT_EQ(::stat(n.file.c_str(), &after), 0);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        }
    }
}

// The note names one file: a file moved away, another file put in its place, or
// another recording written over it (same inode) is never cut, even when it too
// ends in an incomplete tag.
TEST(RecordingNotes, AFileMovedOrReplacedSinceIsLeftAlone)
{
    enum class Change { Moved, Replaced, RewrittenInPlace };
    for (Change change : {Change::Moved, Change::Replaced, Change::RewrittenInPlace}) {
        SCOPED_TRACE(int(change));
        Scene scene;
        const std::string& root = scene.root;
        const NoteFolder& notes = scene.notes;
        const Noted n = RecordNoted(notes, root, "first", 2);
        const Noted other = RecordNoted(notes, root, "other", 2);
        n.killAt(1, 100);
        // The other recording, killed too, is what sits at the noted path now.
        const std::string otherTorn = other.bytes.substr(0, size_t(other.header + kTag + 100));
        switch (change) {
        case Change::Moved:
            fs::rename(n.file, root + "/moved_raw.fif");
            break;
        case Change::Replaced:
            fs::remove(n.file);
            WriteAll(root + "/new.tmp", otherTorn);
            fs::rename(root + "/new.tmp", n.file);
            break;
        case Change::RewrittenInPlace:
            WriteAll(n.file, otherTorn); // truncates and writes the same inode
            break;
        }
        const std::string moved = change == Change::Moved ? ReadAll(root + "/moved_raw.fif") : std::string();

        const RecordingRepair r = RepairTheOneNote(notes);
        EXPECT_EQ(r.outcome, NotesOutcome::Gone);
        if (change == Change::Moved) {
            EXPECT_FALSE(fs::exists(n.file));
            EXPECT_EQ(ReadAll(root + "/moved_raw.fif"), moved);
        } else {
            EXPECT_EQ(ReadAll(n.file), otherTorn);
        }
        EXPECT_TRUE(FilesIn(notes.path()).empty());
    }
}

// Every other process's note is listed, one per file, each repaired on its own;
// the note of a recording this process is writing is never listed. A note that
// cannot be read, or one left half written, is removed.
TEST(RecordingNotes, ListsEveryNoteLeftButThoseOfThisProcess)
{
    Scene scene;
    const std::string& root = scene.root;
    const NoteFolder& notes = scene.notes;
    const Noted a = RecordNoted(notes, root, "a", 2);
    const Noted b = RecordNoted(notes, root, "b", 2);
    a.killAt(1, 40);
    b.killAt(0, 16);
    WriteAll(notes.path() + "/recording-1-2-3.json", "{\"file\": 12");
    WriteAll(notes.path() + "/recording-1-2-4.json.tmp-AbC123", "{");

    Completion done;
    auto running = Start(root, kChannels, kRate, 0, done);
    ASSERT_TRUE(running);
    ASSERT_EQ(FilesIn(notes.path()).size(), 5u);

    RecordingNotes::Listing listing = RecordingNotes::read(notes.path());
    EXPECT_TRUE(listing.error.empty());
    ASSERT_EQ(listing.notes.size(), 2u);
    std::vector<std::string> files {listing.notes[0].filePath, listing.notes[1].filePath};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string> {a.file, b.file}));
    ASSERT_EQ(listing.problems.size(), 1u);
    EXPECT_NE(listing.problems.front().find("recording-1-2-3.json"), std::string::npos);
    for (const RecordingNote& note : listing.notes)
        EXPECT_EQ(RecordingNotes::repair(note).outcome, note.filePath == a.file ? NotesOutcome::Cut : NotesOutcome::NoData);
    EXPECT_EQ(ReadAll(a.file).size(), size_t(a.header + kTag));
    EXPECT_EQ(ReadAll(b.file).size(), size_t(b.header));
    // Only the running recording's own note is left.
    EXPECT_EQ(FilesIn(notes.path()).size(), 1u);
    std::string path;
    ASSERT_TRUE(running->stop(path));
    EXPECT_TRUE(FilesIn(notes.path()).empty());
}

// What a note says a BIDS start made is taken back beneath its root alone: a
// note naming a folder or participant any other way cannot be read, and the
// folder it names is not touched.
TEST(RecordingNotes, ANoteWhoseStartNamesAnythingOutsideItsDatasetCannotBeRead)
{
    const struct {
        const char* what;
        nlohmann::json dataset;
        nlohmann::json folders;
        nlohmann::json participant;
    } cases[] = {
        {"a folder above the root", "", {"../outside"}, ""},
        {"a folder by its whole path", "", {"/outside"}, ""},
        {"a folder that steps out on its way", "", {"sub-01/../../outside"}, ""},
        {"no folder", "", {""}, ""},
        {"a dataset above the root", "..", {"outside"}, ""},
        {"a participant above the root", "", nlohmann::json::array(), "../outside"},
        {"folders that are no list", "", "sub-01", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        const std::string root = scene.root + "/bids";
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(scene.root + "/outside");
        const std::string run = "sub-01/meg/sub-01_task-rest_run-01_meg.fif";
        const nlohmann::json note = {{"file", run}, {"device", 0}, {"inode", 0}, {"fileId", ""}, {"root", root},
                                     {"next", run},
                                     {"bidsStart", {{"dataset", c.dataset}, {"folders", c.folders},
                                                    {"scansTable", false}, {"participant", c.participant},
                                                    {"participantsTable", false}, {"participantsSidecar", false}}}};
        WriteAll(scene.notes.path() + "/recording-1-2-3.json", note.dump());
        const RecordingNotes::Listing listing = RecordingNotes::read(scene.notes.path());
        EXPECT_TRUE(listing.notes.empty());
        ASSERT_EQ(listing.problems.size(), 1u);
        EXPECT_NE(listing.problems.front().find("cannot be read"), std::string::npos) << listing.problems.front();
        EXPECT_TRUE(std::filesystem::is_directory(scene.root + "/outside"));
    }
}

// A split recording is noted by the part being written; a kill there cuts only
// that part, and the parts before it, closed, are never touched.
TEST(RecordingNotes, ASplitRecordingIsNotedByThePartBeingWritten)
{
    Scene scene;
    const std::string& root = scene.root;
    const NoteFolder& notes = scene.notes;
    Completion done;
    // Parts of about 10 buffers.
    auto rec = Start(root, kChannels, kRate, 0, done, 10 * kTag + 4096);
    ASSERT_TRUE(rec);
    const auto written = [&root] {
        uintmax_t bytes = 0;
        for (const auto& e : fs::directory_iterator(root))
            bytes += e.file_size();
        return bytes;
    };
    std::string notePath, note;
    for (int buffer = 0; buffer < 40 && note.empty(); ++buffer) {
        // One buffer at a time, each on disk before the next.
        const uintmax_t before = written();
        Feed(*rec, kChannels, int64_t(kRate), int(kRate));
        // Grown, and no note half replaced (its temporary file beside it), seen in
        // one listing: the writer may begin replacing the note at any moment.
        std::vector<std::string> noted;
        for (int wait = 0; wait < 10000; ++wait) {
            noted = FilesIn(notes.path());
            if (written() != before && noted.size() == 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(noted.size(), 1u);
        notePath = notes.path() + "/" + noted.front();
        const std::string text = ReadAll(notePath);
        if (const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
            doc.is_object() && NotedPath(doc, doc.value("file", "")) == root + "/sized_raw-1.fif")
            note = text;
    }
    ASSERT_FALSE(note.empty()) << "the second part was never noted";
    Feed(*rec, kChannels, int64_t(kRate), int(kRate)); // the second part holds two buffers
    std::string path;
    ASSERT_TRUE(rec->stop(path));
    const std::string first = ReadAll(root + "/sized_raw.fif");
    const std::string second = ReadAll(root + "/sized_raw-1.fif");
    ASSERT_GT(second.size(), size_t(2 * kTag + kEndTags));
    WriteAll(root + "/sized_raw-1.fif", second.substr(0, second.size() - kEndTags - 10));
    WriteAll(notePath, note);

    const RecordingRepair r = RepairTheOneNote(notes);
    EXPECT_EQ(r.outcome, NotesOutcome::Cut);
    EXPECT_EQ(r.filePath, root + "/sized_raw-1.fif");
    EXPECT_EQ(r.firstFile, root + "/sized_raw.fif");
    EXPECT_EQ(r.part, 2);
    EXPECT_EQ(r.removedBytes, kTag - 10);
    EXPECT_EQ(ReadAll(root + "/sized_raw.fif"), first);
}

// The note of a split recording's first part, left as it was when the notes
// of its later parts could not be written: the repair follows the set's
// next-part references from the part it names to the part the set ends with,
// cuts that part's torn tag, or, where it holds no data, cuts the reference to
// it and removes it. It follows only a bare name in the part's own folder, to
// a regular file that carries the set's measurement id and names the part
// before it; a part of another set holding data, or anything it may not
// follow, leaves every file as it was and the note for the operator.
TEST(RecordingNotes, ANoteTheSetWentOnWithoutIsRepairedAlongTheSetsReferences)
{
    enum class Expect { CutInTheLastPart, EndsBeforeTheLastPart, Refused };
    struct Case {
        const char* name;
        std::function<void(const Noted&, const std::string& root)> change;
        Expect expect;
        const char* reason; // Refused: how the reason begins
    };
    const auto other = [](const std::string& root) {
        NoteFolder otherNotes;
        const std::string folder = root + "/other";
        fs::create_directory(folder);
        return RecordNoted(otherNotes, folder, "chain", 6, 1);
    };
    const Case cases[] = {
        {"killed in the last part's buffer", [](const Noted& n, const std::string&) { n.killAt(1, 40); },
         Expect::CutInTheLastPart, ""},
        {"the last part holding its header alone", [](const Noted& n, const std::string&) { n.killAt(0, 0); },
         Expect::EndsBeforeTheLastPart, ""},
        {"a part of another set with data where the second was",
         [&](const Noted& n, const std::string& root) {
             n.killAt(1, 40);
             const Noted o = other(root);
             fs::copy_file(o.parts.at(1), n.parts.at(1), fs::copy_options::overwrite_existing);
         },
         Expect::Refused, "its next part "},
        {"a link where the second part was",
         [](const Noted& n, const std::string& root) {
             n.killAt(1, 40);
             fs::rename(n.parts.at(1), root + "/elsewhere.fif");
             fs::create_symlink(root + "/elsewhere.fif", n.parts.at(1));
         },
         Expect::Refused, "its next part "},
        {"a reference leading out of the part's folder",
         [](const Noted& n, const std::string&) {
             n.killAt(1, 40);
             std::string first = ReadAll(n.parts.at(0));
             const size_t at = first.rfind("chain_raw-1.fif");
             ASSERT_NE(at, std::string::npos);
             first.replace(at, 15, "../chain_raw-1.");
             WriteAll(n.parts.at(0), first);
         },
         Expect::Refused, "it refers to its next part as \"../chain_raw-1.\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const Noted n = RecordNoted(scene.notes, scene.root, "chain", 6, 1); // parts of two buffers
        ASSERT_EQ(n.parts.size(), 3u);
        ASSERT_FALSE(n.notes.empty());
        c.change(n, scene.root);
        // Only the first part's note reached the disk.
        WriteAll(n.notePath, n.notes.front());
        std::vector<std::string> before;
        for (const std::string& part : n.parts)
            before.push_back(ReadAll(part));

        const RecordingRepair r = RepairTheOneNote(scene.notes);
        if (c.expect == Expect::Refused) {
            EXPECT_EQ(r.outcome, NotesOutcome::Failed) << r.reason;
            EXPECT_EQ(r.reason.rfind(c.reason, 0), 0u) << r.reason;
            for (size_t i = 0; i < n.parts.size(); ++i)
                EXPECT_TRUE(ReadAll(n.parts[i]) == before[i]) << n.parts[i] << " was changed";
            EXPECT_EQ(FilesIn(scene.notes.path()).size(), 1u) << "the note went";
            continue;
        }
        EXPECT_EQ(r.outcome, NotesOutcome::Cut) << r.reason;
        EXPECT_EQ(r.firstFile, n.parts[0]);
        EXPECT_TRUE(FilesIn(scene.notes.path()).empty());
        if (c.expect == Expect::CutInTheLastPart) {
            EXPECT_EQ(r.filePath, n.parts[2]);
            EXPECT_EQ(r.part, 3);
            EXPECT_EQ(r.removedBytes, 40);
            EXPECT_TRUE(r.partWithoutData.empty()) << r.partWithoutData;
        } else {
            EXPECT_EQ(r.filePath, n.parts[1]);
            EXPECT_EQ(r.part, 2);
            EXPECT_EQ(r.partWithoutData, n.parts[2]);
            EXPECT_EQ(r.removedParts, std::vector<std::string>{n.parts[2]});
            EXPECT_FALSE(fs::exists(n.parts[2]));
        }
        EXPECT_TRUE(ReadAll(n.parts[0]) == before[0]) << "the first part was changed";
        FiffReader reader;
        Eigen::MatrixXd data, times;
        ASSERT_TRUE(reader.loadFile(QString::fromStdString(n.parts[0]))) << reader.errorString().toStdString();
        ASSERT_TRUE(reader.getData(data, times));
        EXPECT_EQ(data.cols(), int64_t((c.expect == Expect::CutInTheLastPart ? 5 : 4) * kRate));
    }
}

// Each note of a split recording names the recording's first part, under the
// name it has by then (a BIDS set's first part takes its split name with the
// second part), and the noted part's place in the set.
TEST(RecordingNotes, EveryNoteNamesTheFirstPartAndThePlaceOfItsOwn)
{
    struct Case {
        const char* name;
        bool bids;
        std::function<std::string(const std::string& root, int part)> path; // part from 1
    };
    const Case cases[] = {
        {"free-form", false,
         [](const std::string& root, int part) {
             return root + "/parts_raw" + (part == 1 ? std::string() : "-" + std::to_string(part - 1)) + ".fif";
         }},
        {"BIDS", true,
         [](const std::string& root, int part) {
             return root + "/bids/sub-01/ses-01/meg/sub-01_ses-01_task-rest_run-01_split-0" + std::to_string(part)
                 + "_meg.fif";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const auto capture = std::make_shared<NoteCapture>();
        Completion done;
        // The notes written before the start made its subject's folder.
        std::optional<size_t> notedBeforeFolders;
        capture->ops->before(Call::MakeFolder, [&, capture = capture.get()](const Logged& e) {
            if (e.name == "sub-01" && !notedBeforeFolders)
                notedBeforeFolders = capture->notes().size();
        });
        auto rec = Start(scene.root, kChannels, kRate, 11, done, 2 * kTag + 4096, 1000, [&](RecorderSetup& s) {
            s.params.fileName = "parts";
            s.fileOps = capture->ops;
            s.clock = capture->ops ? capture->ops->clock() : nullptr;
            if (c.bids)
                MakeBids(s, scene.root + "/bids");
        });
        ASSERT_TRUE(rec);
        Feed(*rec, kChannels, int64_t(11 * kRate), int(kRate));
        ASSERT_TRUE(done.wait());
        std::vector<std::string> notes = capture->notes();
        if (c.bids) {
            // A BIDS run is noted before the dataset's own files, as its first part before it is created.
            ASSERT_FALSE(notes.empty());
            const nlohmann::json early = nlohmann::json::parse(notes.front());
            const std::string unsplit = scene.root + "/bids/sub-01/ses-01/meg/sub-01_ses-01_task-rest_run-01_meg.fif";
            EXPECT_EQ(NotedPath(early, early.value("file", "")), unsplit);
            EXPECT_EQ(NotedPath(early, early.value("next", "")), unsplit);
            EXPECT_EQ(early.value("inode", uint64_t(1)), 0u);
            // It knows what the start makes for the subject before any of it stands,
            // and so does every note after it.
            EXPECT_EQ(notedBeforeFolders, std::optional<size_t>(1));
            const nlohmann::json made = {{"dataset", ""},
                                         {"folders", {"sub-01", "sub-01/ses-01", "sub-01/ses-01/meg"}},
                                         {"scansTable", true},
                                         {"participant", "sub-01"},
                                         {"participantsTable", true},
                                         {"participantsSidecar", true}};
            for (const std::string& text : notes)
                EXPECT_EQ(nlohmann::json::parse(text).value("bidsStart", nlohmann::json()), made) << text;
            notes.erase(notes.begin());
        }
        ASSERT_GE(notes.size(), 3u);
        for (size_t i = 0; i < notes.size(); ++i) {
            SCOPED_TRACE(i);
            const nlohmann::json note = nlohmann::json::parse(notes[i]);
            const std::string first = c.bids && i == 0
                ? scene.root + "/bids/sub-01/ses-01/meg/sub-01_ses-01_task-rest_run-01_meg.fif"
                : c.path(scene.root, 1);
            // Named beneath the folder the operator chose: the recordings folder, or the dataset.
            EXPECT_EQ(note.value("root", ""), c.bids ? scene.root + "/bids" : scene.root);
            EXPECT_EQ(NotedPath(note, note.value("first", nlohmann::json::object()).value("file", "")), first);
            EXPECT_EQ(note.value("first", nlohmann::json::object()).value("part", 0), int(i + 1));
            EXPECT_EQ(NotedPath(note, note.value("file", "")), i == 0 ? first : c.path(scene.root, int(i + 1)));
        }
        EXPECT_EQ(done.path, c.path(scene.root, 1));
    }
}

// Once its file is closed, however the recording ended, no note is left.
TEST(RecordingNotes, NoNoteOutlivesTheFile)
{
    enum class End { Stopped, LengthReached, DiskFull, Aborted };
    for (End end : {End::Stopped, End::LengthReached, End::DiskFull, End::Aborted}) {
        SCOPED_TRACE(int(end));
        NoteFolder notes;
        QTemporaryDir dir;
        Completion done;
        auto rec = Start(dir.path().toStdString(), kChannels, kRate, end == End::LengthReached ? 2 : 0, done, 0,
                         1000, [end](RecorderSetup& s) {
                             if (end == End::DiskFull)
                                 s.diskFullAfterBytes = 20000;
                         });
        ASSERT_TRUE(rec);
        EXPECT_EQ(FilesIn(notes.path()).size(), 1u);
        Feed(*rec, kChannels, int64_t(30 * kRate), int(kRate));
        std::string path;
        if (end == End::Stopped)
            EXPECT_TRUE(rec->stop(path));
        else if (end == End::Aborted)
            rec->abort();
        else
            EXPECT_TRUE(done.wait());
        if (end == End::DiskFull)
            EXPECT_EQ(done.status, RecordingCompleteStatus::DiskFull);
        EXPECT_TRUE(FilesIn(notes.path()).empty());
    }
}

// A note whose writer is still recording, in another process, is busy: neither
// the listing nor any number of repairs takes it, writes to the file or removes
// the note. Once the writer is killed in a buffer, the next listing takes the
// note and the repair cuts that buffer off.
TEST(RecordingNotes, ANoteIsTakenOnlyOnceItsWriterIsGone)
{
    Scene scene;
    const NoteFolder& notes = scene.notes;
    RecordingChild child(scene.root, "live", RecorderSetup::Kill{3, 16 + 100});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(FilesIn(notes.path()).size(), 1u);
    const std::string notePath = notes.path() + "/" + FilesIn(notes.path()).front();
    const std::string file = scene.root + "/live_raw.fif";

    const RecordingNotes::Listing live = RecordingNotes::read(notes.path());
    EXPECT_TRUE(live.notes.empty());
    EXPECT_TRUE(live.problems.empty());
    ASSERT_EQ(live.busy.size(), 1u);
    EXPECT_EQ(live.busy.front().notePath, notePath);
    EXPECT_EQ(live.busy.front().filePath, file);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const RecordingRepair r = RecordingNotes::repair(live.busy.front());
        EXPECT_EQ(r.outcome, NotesOutcome::Busy) << r.reason;
        EXPECT_TRUE(fs::exists(notePath));
    }

    const uintmax_t header = fs::file_size(file);
    ASSERT_TRUE(child.writeUntilKilled());
    const std::string killed = ReadAll(file);
    ASSERT_EQ(killed.size(), size_t(header + 3 * kTag + 16 + 100)) << "the file was written to by the repairs";

    const RecordingRepair r = RepairTheOneNote(notes);
    EXPECT_EQ(r.outcome, NotesOutcome::Cut) << r.reason;
    EXPECT_EQ(r.removedBytes, 16 + 100);
    EXPECT_TRUE(r.dataBuffer);
    EXPECT_EQ(ReadAll(file), killed.substr(0, size_t(header + 3 * kTag)));
    EXPECT_TRUE(FilesIn(notes.path()).empty());
}

// The file is known by its inode and FIFF file id: a disk or share attached
// again comes with another device number, and a note without one is read too.
TEST(RecordingNotes, TheDeviceNumberDoesNotNameTheFile)
{
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
    };
    const Case cases[] = {
        {"as noted", [](nlohmann::json&) {}},
        {"attached again", [](nlohmann::json& n) { n["device"] = n["device"].get<uint64_t>() + 1; }},
        {"no device", [](nlohmann::json& n) { n.erase("device"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const Noted n = RecordNoted(scene.notes, scene.root, "moved", 2);
        n.killAt(1, 40);
        nlohmann::json note = nlohmann::json::parse(n.note);
        c.change(note);
        WriteAll(n.notePath, note.dump());

        const RecordingRepair r = RepairTheOneNote(scene.notes);
        EXPECT_EQ(r.outcome, NotesOutcome::Cut) << r.reason;
        EXPECT_EQ(r.removedBytes, 40);
        EXPECT_EQ(ReadAll(n.file).size(), size_t(n.header + kTag));
        EXPECT_TRUE(FilesIn(scene.notes.path()).empty());
    }
}

// A disk attached again may get another device number (they follow the order
// disks are attached in): its file system's id, which the disk carries, says
// it is the same disk, and the recording on it is repaired. Another disk
// under the device number noted is not the one recorded into, whatever its
// folders hold. A note of an earlier version knows the disk by its device
// number alone: on another one it is left for a later start, and the line
// says no more than is known.
TEST(RecordingNotes, TheDiskIsKnownByItsFileSystemNotItsDeviceNumber)
{
    enum class Seen { AttachedAgain, AnotherDiskAtTheNumber, AsItWas };
    struct Case {
        const char* name;
        Seen seen;
        bool earlierNote; // no file system ids in the note
        bool removed;     // the recording's file is gone from the disk
        NotesOutcome outcome;
        const char* reason; // after "its folder <root> "; empty: none
    };
    const char* const notTheFolder = " is not the folder it was recorded into (that one was moved or replaced, or a "
                                     "link there leads elsewhere now); nothing in it was changed";
    const Case cases[] = {
        {"attached again under another device number", Seen::AttachedAgain, false, false, NotesOutcome::Cut, ""},
        {"attached again, the file gone from it", Seen::AttachedAgain, false, true, NotesOutcome::Gone, ""},
        {"another disk under the device number noted", Seen::AnotherDiskAtTheNumber, false, false,
         NotesOutcome::FolderMissing, notTheFolder},
        {"an earlier note, the disk as it was", Seen::AsItWas, true, false, NotesOutcome::Cut, ""},
        {"an earlier note, the disk attached again", Seen::AttachedAgain, true, false, NotesOutcome::FolderMissing,
         " is on another device than the one it was written to, and nothing shows that it is the same disk attached "
         "again; nothing in it was changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        if (!fileSystemGivesAnId(scene.root))
            GTEST_SKIP() << "the file system of " << scene.root << " gives no id";
        const Noted n = RecordNoted(scene.notes, scene.root, "replugged", 2);
        ASSERT_FALSE(n.note.empty());
        nlohmann::json note = nlohmann::json::parse(n.note);
        ASSERT_TRUE(note.contains("fileSystem"));
        ASSERT_TRUE(note["rootFolder"].contains("fileSystem"));
        if (c.earlierNote) {
            note.erase("fileSystem");
            note["rootFolder"].erase("fileSystem");
        }
        n.killAt(1, 40);
        WriteAll(n.notePath, note.dump());
        if (c.removed)
            fs::remove(n.file);
        const std::string killed = c.removed ? std::string() : ReadAll(n.file);

        struct stat disk {};
        ASSERT_EQ(::stat(scene.root.c_str(), &disk), 0);
        CrashingFileOps ops;
        if (c.seen == Seen::AttachedAgain)
            ops.attachAs(disk.st_dev, disk.st_dev + 7);
        if (c.seen == Seen::AnotherDiskAtTheNumber)
            ops.attachAs(disk.st_dev, disk.st_dev, note["rootFolder"]["fileSystem"].get<uint64_t>() ^ 0x5a5a);
        const RecordingNotes::Listing listing = RecordingNotes::read(scene.notes.path());
        ASSERT_EQ(listing.notes.size(), 1u);
        const RecordingRepair r = detail::repairRecording(listing.notes.front(), ops);
        EXPECT_EQ(r.outcome, c.outcome) << r.reason;
        if (c.outcome == NotesOutcome::FolderMissing) {
            EXPECT_EQ(r.reason, "its folder " + scene.root + c.reason);
            EXPECT_TRUE(ReadAll(n.file) == killed) << "the recording on another disk was changed";
            EXPECT_EQ(FilesIn(scene.notes.path()).size(), 1u) << "the note went";
            continue;
        }
        EXPECT_TRUE(FilesIn(scene.notes.path()).empty());
        if (c.removed) {
            EXPECT_EQ(r.reason, "no file is there");
            continue;
        }
        EXPECT_EQ(r.removedBytes, 40);
        EXPECT_EQ(ReadAll(n.file).size(), size_t(n.header + kTag));
    }
}

// A recording folder that is itself the mount point of a disk (here a link to a
// folder of another file system stands for the mount): with the disk not
// attached, its empty mount point is there in its place, on another device than
// the one noted. The note is kept, nothing is taken for gone, and once the disk
// is back the file is repaired. A folder of the noted device without the file
// is where the file is gone.
TEST(RecordingNotes, AFolderOnAnotherDiskThanNotedKeepsTheNote)
{
    QTemporaryDir disk(QStringLiteral("/dev/shm/vantrel-disk-XXXXXX"));
    struct stat diskSt {}, here {};
    Scene scene;
    if (!disk.isValid() || ::stat(disk.path().toUtf8().constData(), &diskSt) != 0
        || ::stat(scene.root.c_str(), &here) != 0 || diskSt.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string mountPoint = scene.root + "/usb";
    const auto attach = [&] { fs::create_directory_symlink(disk.path().toStdString(), mountPoint); };
    const auto detach = [&] {
        fs::remove(mountPoint);
        fs::create_directory(mountPoint); // the empty mount point
    };
    attach();
    const Noted n = RecordNoted(scene.notes, mountPoint, "usb", 2);
    ASSERT_FALSE(n.note.empty());
    n.killAt(1, 40);
    const std::string torn = ReadAll(n.file);

    detach();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const RecordingRepair r = RepairTheOneNote(scene.notes);
        EXPECT_EQ(r.outcome, NotesOutcome::FolderMissing) << r.reason;
        EXPECT_EQ(r.reason,
                  "its folder " + mountPoint + " is not on the disk it was written to (that disk is not attached)");
        EXPECT_EQ(FilesIn(scene.notes.path()).size(), 1u) << "the note of a file on a disk not attached was taken";
    }

    fs::remove(mountPoint);
    attach();
    const RecordingRepair r = RepairTheOneNote(scene.notes);
    EXPECT_EQ(r.outcome, NotesOutcome::Cut) << r.reason;
    EXPECT_TRUE(ReadAll(n.file) == torn.substr(0, torn.size() - 40)) << "more than the torn buffer was cut";
    FiffReader reader;
    Eigen::MatrixXd data, times;
    ASSERT_TRUE(reader.loadFile(QString::fromStdString(n.file)));
    ASSERT_TRUE(reader.getData(data, times));
    EXPECT_EQ(data.cols(), int64_t(kRate));

    // The same disk, the file not on it: gone.
    n.killAt(1, 40);
    fs::remove(n.file);
    const RecordingRepair gone = RepairTheOneNote(scene.notes);
    EXPECT_EQ(gone.outcome, NotesOutcome::Gone) << gone.reason;
    EXPECT_EQ(gone.reason, "no file is there");
    EXPECT_TRUE(FilesIn(scene.notes.path()).empty());
}

// Something other than a regular file where the recording was, or where a note
// is, is never opened in a way that waits on it or follows it: the listing and
// the repair return at once and the target of a link is left as it was. A
// plant where the recording was is refused and its note kept for the operator;
// a plant as a note is removed.
TEST(RecordingNotes, SpecialFilesAreNeverWaitedOnOrFollowed)
{
    enum class Where { AtTheFile, AsANote };
    struct Case {
        const char* name;
        Where where;
        bool fifo; // else a link to a torn recording
    };
    const Case cases[] = {
        {"FIFO where the recording was", Where::AtTheFile, true},
        {"link where the recording was", Where::AtTheFile, false},
        {"FIFO as a note", Where::AsANote, true},
        {"link as a note", Where::AsANote, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const Noted n = RecordNoted(scene.notes, scene.root, "special", 2);
        n.killAt(1, 40);
        const std::string torn = ReadAll(n.file);
        const std::string target = scene.root + "/elsewhere_raw.fif";
        fs::rename(n.file, target);
        std::string special = n.file;
        if (c.where == Where::AsANote) {
            WriteAll(n.file, torn); // the recording is back; the note is the special file
            special = n.notePath;
            fs::copy_file(n.notePath, target + ".json");
            fs::remove(n.notePath);
        }
        if (c.fifo)
            ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
        else
            fs::create_symlink(c.where == Where::AsANote ? target + ".json" : target, special);

        HangGuard guard(20);
        const RecordingNotes::Listing listing = RecordingNotes::read(scene.notes.path());
        if (c.where == Where::AtTheFile) {
            ASSERT_EQ(listing.notes.size(), 1u);
            const RecordingRepair r = RecordingNotes::repair(listing.notes.front());
            EXPECT_EQ(r.outcome, NotesOutcome::Failed) << r.reason;
            EXPECT_EQ(r.reason, c.fifo ? "something other than a file is there now"
                                       : n.file + " is a link; nothing is read or written through it");
            EXPECT_EQ(ReadAll(target), torn);
            EXPECT_EQ(FilesIn(scene.notes.path()).size(), 1u) << "the note of a refused repair went";
            continue;
        } else {
            EXPECT_TRUE(listing.notes.empty());
            ASSERT_EQ(listing.problems.size(), 1u);
            EXPECT_NE(listing.problems.front().find("is not a file and was removed"), std::string::npos)
                << listing.problems.front();
            EXPECT_EQ(ReadAll(n.file), torn);
            EXPECT_TRUE(fs::exists(target + ".json"));
        }
        EXPECT_TRUE(FilesIn(scene.notes.path()).empty());
    }
}

// A note is a few hundred bytes: one past the limit is refused unread (and
// removed) even when it would parse, one at the limit is read.
TEST(RecordingNotes, ANoteLargerThanANoteCanBeIsAProblem)
{
    constexpr size_t kLimit = 64 * 1024;
    struct Case {
        const char* name;
        size_t bytes;
        bool taken;
    };
    const Case cases[] = {
        {"at the limit", kLimit, true},
        {"one byte more", kLimit + 1, false},
        {"100 MB", size_t(100) << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const Noted n = RecordNoted(scene.notes, scene.root, "padded", 2);
        n.killAt(1, 40);
        ASSERT_LT(n.note.size(), c.bytes);
        WriteAll(n.notePath, n.note + std::string(c.bytes - n.note.size(), ' '));

        const RecordingNotes::Listing listing = RecordingNotes::read(scene.notes.path());
        EXPECT_EQ(listing.notes.size(), c.taken ? 1u : 0u);
        if (c.taken) {
            EXPECT_TRUE(listing.problems.empty());
            EXPECT_EQ(RecordingNotes::repair(listing.notes.front()).outcome, NotesOutcome::Cut);
        } else {
            ASSERT_EQ(listing.problems.size(), 1u);
            EXPECT_EQ(listing.problems.front(),
                      "The note " + n.notePath + " is larger than a note can be and was removed");
        }
        EXPECT_TRUE(FilesIn(scene.notes.path()).empty());
    }
}

// The repair follows tags only as the recorder writes them, one after the other:
// a header with a negative size or a pointer to another position is not cut
// after, whatever follows it.
TEST(RecordingNotes, ATagTheRecorderDoesNotWriteIsNeverCutAfter)
{
    struct Case {
        const char* name;
        int field;     // byte of the forged header field: 8 size, 12 next
        uint32_t value; // big-endian on disk
    };
    const Case cases[] = {
        {"negative size", 8, 0xffffffffu},
        {"next tag elsewhere", 12, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const Noted n = RecordNoted(scene.notes, scene.root, "forged", 3);
        n.killAt(2, 100);
        std::string bytes = ReadAll(n.file);
        const size_t at = size_t(n.header + kTag) + size_t(c.field);
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char((c.value >> (24 - 8 * i)) & 0xff);
        WriteAll(n.file, bytes);

        const RecordingRepair r = RepairTheOneNote(scene.notes);
        EXPECT_EQ(r.outcome, NotesOutcome::Failed);
        EXPECT_EQ(r.reason, "the tag at byte " + std::to_string(n.header + kTag) + " is not one the recorder writes");
        EXPECT_EQ(ReadAll(n.file), bytes);
    }
}

// The writer holds its lock on the file it writes as well as on its note: a
// copy of a live note (unlocked, another name) does not let a repair take the
// file, which stays exactly as its writer leaves it.
TEST(RecordingNotes, ACopyOfALiveNoteNeverTakesTheFile)
{
    Scene scene;
    Completion done;
    auto rec = Start(scene.root, kChannels, kRate, 0, done);
    ASSERT_TRUE(rec);
    Feed(*rec, kChannels, int64_t(2 * kRate), int(kRate));
    const auto noted = FilesIn(scene.notes.path());
    ASSERT_EQ(noted.size(), 1u);
    const std::string copy = scene.notes.path() + "/recording-copied.json";
    WriteAll(copy, ReadAll(scene.notes.path() + "/" + noted.front()));

    const RecordingNotes::Listing listing = RecordingNotes::read(scene.notes.path());
    ASSERT_EQ(listing.notes.size(), 1u);
    EXPECT_EQ(listing.notes.front().notePath, copy);
    const RecordingRepair r = RecordingNotes::repair(listing.notes.front());
    EXPECT_EQ(r.outcome, NotesOutcome::Busy) << r.reason;
    EXPECT_EQ(r.reason, "another process is still writing it");
    EXPECT_TRUE(fs::exists(copy));

    std::string path;
    ASSERT_TRUE(rec->stop(path));
    FiffReader reader;
    Eigen::MatrixXd data, times;
    ASSERT_TRUE(reader.loadFile(QString::fromStdString(path)));
    ASSERT_TRUE(reader.getData(data, times));
    EXPECT_EQ(data.cols(), int64_t(2 * kRate));
}
