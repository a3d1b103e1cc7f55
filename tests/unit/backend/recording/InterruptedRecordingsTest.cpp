// The start-up repair of recordings an earlier run left unfinished: what the
// event log says, and the notes folder it keeps for this run.
#include "backend/recording/InterruptedRecordings.h"

#include "fiff/RecordingNotesTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> messages(const EventLogModel& log)
{
    std::vector<std::string> out;
    for (int row = 0; row < log.rowCount(); ++row)
        out.push_back(log.data(log.index(row), EventLogModel::MessageRole).toString().toStdString());
    return out;
}

// Later tests' recorders keep no notes in these tests' folders.
struct NotesOffAfterwards {
    ~NotesOffAfterwards() { Vantrel::RecordingNotes::setFolder({}); }
};

std::vector<std::string> notesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A recording of two buffers killed 100 bytes into its second, with the note the
// kill left in `folder`.
struct KilledRecording {
    std::string file;
    std::string notePath;
    std::string note;
    std::string killed;
};

KilledRecording killRecording(const std::string& folder, const std::string& dir)
{
    KilledRecording k;
    Vantrel::RecordingNotes::setFolder(folder);
    recordertest::Completion done;
    auto rec = recordertest::Start(dir, 2, 100, 2, done);
    if (!rec || notesIn(folder).size() != 1)
        return k;
    k.notePath = folder + "/" + notesIn(folder).front();
    k.note = readAll(k.notePath);
    const auto headerSize = fs::file_size(dir + "/sized_raw.fif");
    recordertest::Feed(*rec, 2, 200, 100);
    if (!done.wait())
        return k;
    Vantrel::RecordingNotes::setFolder({});
    k.file = done.path;
    fs::resize_file(k.file, headerSize + (16 + 100 * 2 * 8) + 100);
    std::ofstream(k.notePath) << k.note;
    k.killed = readAll(k.file);
    return k;
}

// Another process holding a note's lock, as its recorder does while it writes.
class NoteHolder {
public:
    explicit NoteHolder(const std::string& notePath)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::alarm(60);
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(notePath.c_str(), O_RDWR | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            const char held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 1 : 0;
            (void)!::write(ready[1], &held, 1);
            char byte;
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd_ = release[1];
        char held = 0;
        held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~NoteHolder() { release(); }
    NoteHolder(const NoteHolder&) = delete;
    NoteHolder& operator=(const NoteHolder&) = delete;

    bool held() const { return held_; }
    void release()
    {
        if (releaseFd_ >= 0)
            ::close(releaseFd_);
        releaseFd_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    bool held_ = false;
};

// One start of the application on `folder`, until its repairs are reported.
std::vector<std::string> startOn(const std::string& folder)
{
    EventLogModel log;
    InterruptedRecordings run(log);
    ::alarm(30); // a start that waits on a special file ends the test program
    run.start(folder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !run.repairing(); }, 30000));
    ::alarm(0);
    return messages(log);
}

} // namespace

// A recording killed in a buffer: the next start cuts the incomplete buffer off
// the file, off the GUI thread, and the event log names the file and the bytes.
TEST(InterruptedRecordings, TheNextStartRepairsAKilledRecordingAndSaysSo)
{
    NotesOffAfterwards notesOff;
    QTemporaryDir data, recordings;
    const std::string folder = data.path().toStdString() + "/recordings-in-progress";
    EventLogModel firstLog;
    InterruptedRecordings firstRun(firstLog);
    firstRun.start(folder);
    EXPECT_TRUE(messages(firstLog).empty());

    // While the file is written its note is there; the kill leaves it, and the file
    // ends 100 bytes into its second buffer.
    recordertest::Completion done;
    auto rec = recordertest::Start(recordings.path().toStdString(), 2, 100, 2, done);
    ASSERT_TRUE(rec);
    ASSERT_EQ(notesIn(folder).size(), 1u);
    const std::string notePath = folder + "/" + notesIn(folder).front();
    std::ifstream noteIn(notePath);
    const std::string note((std::istreambuf_iterator<char>(noteIn)), {});
    const auto headerSize = fs::file_size(recordings.path().toStdString() + "/sized_raw.fif");
    recordertest::Feed(*rec, 2, 200, 100);
    ASSERT_TRUE(done.wait());
    const int64_t tag = 16 + 100 * 2 * 8;
    fs::resize_file(done.path, headerSize + tag + 100);
    std::ofstream(notePath) << note;

    EventLogModel log;
    InterruptedRecordings nextRun(log);
    nextRun.start(folder);
    EXPECT_TRUE(nextRun.repairing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !nextRun.repairing(); }, 30000));
    EXPECT_EQ(messages(log), std::vector<std::string> {"Recovered interrupted recording " + done.path
                                                       + ": removed 100 bytes of an incomplete buffer"});
    EXPECT_EQ(fs::file_size(done.path), headerSize + tag);
    EXPECT_TRUE(notesIn(folder).empty());
}

// Something else where the notes folder belongs: the event log says that an
// interrupted recording cannot be repaired, and this run's recordings are noted
// nowhere (not in a folder an earlier start named).
TEST(InterruptedRecordings, AFolderThatCannotBeMadeIsReported)
{
    NotesOffAfterwards notesOff;
    QTemporaryDir data, recordings;
    const std::string earlier = data.path().toStdString() + "/earlier";
    fs::create_directories(earlier);
    Vantrel::RecordingNotes::setFolder(earlier);
    const std::string folder = data.path().toStdString() + "/recordings-in-progress";
    std::ofstream(folder) << "in the way";

    EventLogModel log;
    InterruptedRecordings run(log);
    run.start(folder);
    EXPECT_FALSE(run.repairing());
    EXPECT_EQ(messages(log), std::vector<std::string> {"Cannot create " + folder + ": Not a directory. A recording cut "
                                                       "short by a crash cannot be repaired at the next start."});

    recordertest::Completion done;
    auto rec = recordertest::Start(recordings.path().toStdString(), 2, 100, 0, done);
    ASSERT_TRUE(rec);
    EXPECT_TRUE(notesIn(earlier).empty());
    std::string path;
    EXPECT_TRUE(rec->stop(path));
}

// Every noted file that is not repaired is named in the event log with the
// reason, and every note that cannot be taken is said there too; nothing goes
// only to the log file.
TEST(InterruptedRecordings, EveryRecordingNotRepairedIsNamedInTheEventLog)
{
    struct Case {
        const char* name;
        std::function<void(const KilledRecording&)> change;
        std::function<std::string(const KilledRecording&)> message;
        // A plant where the file was is refused, not settled: its note stays
        // and every start tells of it until the operator clears it.
        bool noteKept = false;
    };
    const Case cases[] = {
        {"file gone", [](const KilledRecording& k) { fs::remove(k.file); },
         [](const KilledRecording& k) { return "Interrupted recording " + k.file + " not repaired: no file is there"; }},
        {"file replaced",
         [](const KilledRecording& k) {
             // A copy of the same bytes, made while the file still holds its inode.
             std::ofstream(k.file + ".copy") << k.killed;
             fs::rename(k.file + ".copy", k.file);
         },
         [](const KilledRecording& k) {
             return "Interrupted recording " + k.file + " not repaired: another file is there now";
         }},
        {"FIFO at the file",
         [](const KilledRecording& k) {
             fs::remove(k.file);
             ::mkfifo(k.file.c_str(), 0600);
         },
         [](const KilledRecording& k) {
             return "Interrupted recording " + k.file + " not repaired: something other than a file is there now";
         },
         true},
        {"FIFO as the note",
         [](const KilledRecording& k) {
             fs::remove(k.notePath);
             ::mkfifo(k.notePath.c_str(), 0600);
         },
         [](const KilledRecording& k) { return "The note " + k.notePath + " is not a file and was removed"; }},
        {"oversized note",
         [](const KilledRecording& k) { std::ofstream(k.notePath) << k.note << std::string(1 << 20, ' '); },
         [](const KilledRecording& k) {
             return "The note " + k.notePath + " is larger than a note can be and was removed";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotesOffAfterwards notesOff;
        QTemporaryDir data, recordings;
        const std::string folder = data.path().toStdString() + "/recordings-in-progress";
        fs::create_directories(folder);
        const KilledRecording k = killRecording(folder, recordings.path().toStdString());
        ASSERT_FALSE(k.file.empty());
        c.change(k);

        EXPECT_EQ(startOn(folder), std::vector<std::string> {c.message(k)});
        EXPECT_EQ(notesIn(folder).size(), c.noteKept ? 1u : 0u);
    }
}

// A recording another process is still writing (its note locked by its writer)
// is left as it is, its note kept and nothing said; the first start after that
// writer is gone repairs it.
TEST(InterruptedRecordings, ARecordingStillBeingWrittenIsLeftForALaterStart)
{
    NotesOffAfterwards notesOff;
    QTemporaryDir data, recordings;
    const std::string folder = data.path().toStdString() + "/recordings-in-progress";
    fs::create_directories(folder);
    const KilledRecording k = killRecording(folder, recordings.path().toStdString());
    ASSERT_FALSE(k.file.empty());

    NoteHolder writer(k.notePath);
    ASSERT_TRUE(writer.held());
    EXPECT_TRUE(startOn(folder).empty());
    EXPECT_EQ(readAll(k.notePath), k.note);
    EXPECT_EQ(readAll(k.file), k.killed);

    writer.release();
    EXPECT_EQ(startOn(folder), std::vector<std::string> {"Recovered interrupted recording " + k.file
                                                         + ": removed 100 bytes of an incomplete buffer"});
    EXPECT_TRUE(notesIn(folder).empty());
}

// Every noted file is told once as it is found: a recording cut short in its
// first buffer holds no data (said so, the file kept), one killed between two
// buffers (or already cut by a repair that an earlier start began) needs no cut
// and nothing claims that none was made, and one whose folder is missing (a
// disk not attached) keeps its note and is repaired at the first start with the
// folder back.
TEST(InterruptedRecordings, EveryNotedFileIsToldAsItIs)
{
    const int64_t tag = 16 + 100 * 2 * 8;
    struct Case {
        const char* name;
        int64_t keepOfBuffers; // bytes of the data buffers left by the kill
        bool folderAway;
        std::function<std::vector<std::string>(const KilledRecording&)> messages;
    };
    const Case cases[] = {
        {"killed in the first buffer", 100, false,
         [](const KilledRecording& k) {
             return std::vector<std::string> {"Interrupted recording " + k.file
                                              + " holds no data: it was cut short before its first whole buffer "
                                                "(removed 100 bytes of an incomplete buffer). The file is kept."};
         }},
        {"killed between buffers", tag, false,
         [](const KilledRecording& k) {
             return std::vector<std::string> {"Interrupted recording " + k.file
                                              + " ends with a whole buffer: nothing is left to cut (an earlier start "
                                                "may have cut it)"};
         }},
        {"folder missing", tag + 100, true,
         [](const KilledRecording& k) {
             return std::vector<std::string> {"Interrupted recording " + k.file + " not repaired now because its folder "
                                              + fs::path(k.file).parent_path().string()
                                              + " is missing: it is repaired at a later start, once the folder is back"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotesOffAfterwards notesOff;
        QTemporaryDir data, recordings;
        const std::string folder = data.path().toStdString() + "/recordings-in-progress";
        fs::create_directories(folder);
        const std::string dir = recordings.path().toStdString() + "/usb-disk";
        fs::create_directories(dir);
        const KilledRecording k = killRecording(folder, dir);
        ASSERT_FALSE(k.file.empty());
        const auto header = fs::file_size(k.file) - (tag + 100);
        fs::resize_file(k.file, header + c.keepOfBuffers);
        if (c.folderAway)
            fs::rename(dir, dir + "-detached");

        EXPECT_EQ(startOn(folder), c.messages(k));
        if (!c.folderAway) {
            EXPECT_TRUE(notesIn(folder).empty());
            EXPECT_EQ(fs::file_size(k.file), header + (c.keepOfBuffers >= tag ? tag : 0));
            continue;
        }
        EXPECT_EQ(notesIn(folder).size(), 1u) << "the note of a recording whose folder is missing was taken";
        EXPECT_TRUE(startOn(folder).size() == 1 && notesIn(folder).size() == 1) << "a second start without the folder";
        fs::rename(dir + "-detached", dir);
        EXPECT_EQ(startOn(folder), std::vector<std::string> {"Recovered interrupted recording " + k.file
                                                             + ": removed 100 bytes of an incomplete buffer"});
        EXPECT_EQ(fs::file_size(k.file), header + tag);
        EXPECT_TRUE(notesIn(folder).empty());
    }
}

// A recording folder that is the mount point of a disk (a link to a folder of
// another file system stands for the mount): while the disk is not attached
// the folder is there, empty, on another device. The start says the recording
// waits for its disk and keeps its note; once the disk is back it is repaired.
TEST(InterruptedRecordings, ARecordingOnADiskNotAttachedIsRepairedOnceTheDiskIsBack)
{
    NotesOffAfterwards notesOff;
    QTemporaryDir data, recordings, disk(QStringLiteral("/dev/shm/vantrel-disk-XXXXXX"));
    struct stat diskSt {}, here {};
    if (!disk.isValid() || ::stat(disk.path().toUtf8().constData(), &diskSt) != 0
        || ::stat(recordings.path().toUtf8().constData(), &here) != 0 || diskSt.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string folder = data.path().toStdString() + "/recordings-in-progress";
    fs::create_directories(folder);
    const std::string mountPoint = recordings.path().toStdString() + "/usb";
    fs::create_directory_symlink(disk.path().toStdString(), mountPoint);
    const KilledRecording k = killRecording(folder, mountPoint);
    ASSERT_FALSE(k.file.empty());
    fs::remove(mountPoint);
    fs::create_directory(mountPoint);

    const std::string waiting = "Interrupted recording " + k.file + " not repaired now because its folder " + mountPoint
        + " is not on the disk it was written to (that disk is not attached): it is repaired at a later start, once "
          "the folder is back";
    EXPECT_EQ(startOn(folder), std::vector<std::string> {waiting});
    EXPECT_EQ(notesIn(folder).size(), 1u);

    fs::remove(mountPoint);
    fs::create_directory_symlink(disk.path().toStdString(), mountPoint);
    EXPECT_EQ(startOn(folder), std::vector<std::string> {"Recovered interrupted recording " + k.file
                                                         + ": removed 100 bytes of an incomplete buffer"});
    EXPECT_TRUE(readAll(k.file) == k.killed.substr(0, k.killed.size() - 100)) << "more than the torn buffer was cut";
    EXPECT_TRUE(notesIn(folder).empty());
}

// The recordings folder moved away after the crash and a link to the
// operator's private folder put at its path: the event log says the folder is
// not the one recorded into and that the recording is repaired once it is
// back; nothing in the private folder changes, and the note stays for the
// start that finds the folder back.
TEST(InterruptedRecordings, AFolderThatIsNotTheOneRecordedIntoIsToldAndTheRecordingRepairedOnceItIsBack)
{
    NotesOffAfterwards notesOff;
    QTemporaryDir data, recordings, away;
    const std::string folder = data.path().toStdString() + "/recordings-in-progress";
    fs::create_directories(folder);
    const std::string chosen = recordings.path().toStdString() + "/chosen";
    fs::create_directories(chosen);
    const KilledRecording k = killRecording(folder, chosen);
    ASSERT_FALSE(k.file.empty());
    const std::string moved = away.path().toStdString() + "/moved";
    const std::string privateFolder = away.path().toStdString() + "/private";
    fs::rename(chosen, moved);
    fs::create_directories(privateFolder);
    std::ofstream(privateFolder + "/notes.txt") << "the operator's\n";
    fs::create_directory_symlink(privateFolder, chosen);

    EXPECT_EQ(startOn(folder),
              std::vector<std::string> {"Interrupted recording " + k.file + " not repaired now because its folder "
                                        + chosen + " is not the folder it was recorded into (that one was moved or "
                                        "replaced, or a link there leads elsewhere now); nothing in it was changed: "
                                        "it is repaired at a later start, once the folder is back"});
    EXPECT_EQ(notesIn(privateFolder), std::vector<std::string> {"notes.txt"});
    EXPECT_EQ(notesIn(folder).size(), 1u);
    EXPECT_TRUE(readAll(moved + "/" + fs::path(k.file).filename().string()) == k.killed);

    fs::remove(chosen);
    fs::rename(moved, chosen);
    EXPECT_EQ(startOn(folder), std::vector<std::string> {"Recovered interrupted recording " + k.file
                                                         + ": removed 100 bytes of an incomplete buffer"});
    EXPECT_TRUE(notesIn(folder).empty());
}

// A recording of several parts is named by its first file, the part repaired
// after it: a kill in its last part cuts that part, and a kill before the first
// whole buffer of a new part ends the set with the part before it.
TEST(InterruptedRecordings, ARecordingOfSeveralPartsIsNamedByItsFirstFile)
{
    using namespace notetest;
    struct Case {
        const char* name;
        int64_t keepOfLastBuffer; // of the last part's first buffer: 0, a new part without data
        std::function<std::string(const Noted&, int64_t removed)> message;
        bool nextBegun = false; // the part after the last begun under its name, empty
    };
    const auto nextPart = [](const Noted& n) {
        return std::filesystem::path(n.file).parent_path().string() + "/parts_raw-" + std::to_string(n.parts.size())
            + ".fif";
    };
    const Case cases[] = {
        {"killed in its last part", kTag + 100,
         [](const Noted& n, int64_t) {
             return "Recovered interrupted recording " + n.parts.front() + " (part "
                 + std::to_string(n.parts.size()) + ", " + n.file + "): removed 100 bytes of an incomplete buffer";
         }},
        {"killed before the first buffer of a new part", 50,
         [](const Noted& n, int64_t removed) {
             const std::string previous = n.parts[n.parts.size() - 2];
             return "Recovered interrupted recording " + n.parts.front() + " (part "
                 + std::to_string(n.parts.size() - 1) + ", " + previous + "): removed " + std::to_string(removed)
                 + " bytes after its last whole buffer; its next part " + n.file + " held no data and was removed";
         }},
        {"killed as its next part was begun", kTag + 100,
         [&](const Noted& n, int64_t) {
             return "Recovered interrupted recording " + n.parts.front() + " (part "
                 + std::to_string(n.parts.size()) + ", " + n.file
                 + "): removed 100 bytes of an incomplete buffer; the empty part " + nextPart(n)
                 + ", named before its note, was removed";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotesOffAfterwards notesOff;
        Scene scene;
        const Noted n = RecordNoted(scene.notes, scene.root, "parts", 11, 2);
        ASSERT_GE(n.parts.size(), 3u);
        ASSERT_GT(int64_t(n.bytes.size()), n.header + kTag + kEndTags) << "the last part holds one buffer only";
        n.killAt(0, c.keepOfLastBuffer);
        const std::string previous = n.parts[n.parts.size() - 2];
        const std::string previousBytes = readAll(previous);
        const int64_t afterLastBuffer = int64_t(previousBytes.size() - LastBufferEnd(previousBytes));
        if (c.nextBegun)
            std::ofstream{nextPart(n)};

        EXPECT_EQ(startOn(scene.notes.path()), std::vector<std::string> {c.message(n, afterLastBuffer)});
        EXPECT_TRUE(notesIn(scene.notes.path()).empty());
        EXPECT_EQ(std::filesystem::exists(n.file), c.keepOfLastBuffer >= kTag) << "a part without data was left";
        EXPECT_FALSE(std::filesystem::exists(nextPart(n))) << "an empty part begun was left";
    }
}

using CopyPart = Vantrel::RecordingNote::CopyPart;

// The note a copy's save in `folder` leaves in `notes` when it is killed
// while its parts take their names (`renaming`), or before, written as the
// save writes it (a set-aside inode not given: as the earlier version does).
void LeaveCopyNote(const std::string& notes, const std::string& folder, const std::vector<CopyPart>& parts,
                   bool renaming = true)
{
    struct stat held {};
    ASSERT_EQ(::stat(folder.c_str(), &held), 0);
    nlohmann::json noted = nlohmann::json::array();
    for (const CopyPart& part : parts) {
        noted.push_back({{"name", part.name}, {"temporary", part.temporary}, {"inode", part.inode},
                         {"aside", part.setAside}});
        if (part.setAsideInode)
            noted.back()["asideInode"] = *part.setAsideInode;
    }
    const nlohmann::json note = {
        {"root", folder}, {"file", parts.front().name}, {"inode", parts.front().inode}, {"fileId", ""},
        {"rootFolder", {{"device", uint64_t(held.st_dev)}, {"inode", uint64_t(held.st_ino)}}},
        {"copy", {{"renaming", renaming}, {"parts", noted}}}};
    std::ofstream(notes + "/recording-1-1-0.json") << note.dump();
}

uint64_t InodeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

// The first part of a copy in `folder`, written as ".run_filt.fif.tmp-newpar"
// (which holds it now, or held it before it took its name), what stood at its
// name set aside as ".run_filt.fif.tmp-earlie": the file `asideInode`.
CopyPart FirstCopyPart(const std::string& folder, std::optional<uint64_t> asideInode, bool named = false)
{
    return {"run_filt.fif", ".run_filt.fif.tmp-newpar",
            InodeOf(folder + (named ? "/run_filt.fif" : "/.run_filt.fif.tmp-newpar")), ".run_filt.fif.tmp-earlie",
            asideInode};
}

// The line of a copy's save put back, as the next start tells it.
std::string PutBackLine(const std::string& copy, const std::string& what)
{
    return "The save of the copy " + copy + " was cut short before it stood: " + what + ". Save the copy again.";
}

// A copy's save killed while its parts took their names: the next start puts
// the earlier file back where the first part had no name yet, else completes
// the save (what it had set aside goes), and says which; from a note of the
// earlier version too, which does not say which file was set aside (a file of
// this user's with no other name is taken for it).
TEST(InterruptedRecordings, ACopysSaveCutShortIsPutBackOrCompletedAndSaidSo)
{
    NotesOffAfterwards notesOff;
    for (const bool earlierVersion : {false, true})
        for (const bool firstNamed : {false, true}) {
            SCOPED_TRACE(std::string(firstNamed ? "the first part had its name" : "the first part had no name yet")
                         + (earlierVersion ? ", noted as the earlier version notes" : ""));
            QTemporaryDir data, recordings;
            const std::string notes = data.path().toStdString() + "/recordings-in-progress";
            const std::string folder = recordings.path().toStdString();
            fs::create_directories(notes);
            const std::string copy = folder + "/run_filt.fif", hidden = folder + "/.run_filt.fif.tmp-newpar",
                              aside = folder + "/.run_filt.fif.tmp-earlie";
            std::ofstream(aside) << "the earlier copy";
            std::ofstream(firstNamed ? copy : hidden) << "the new copy";
            LeaveCopyNote(notes, folder,
                          {FirstCopyPart(folder, earlierVersion ? std::nullopt : std::optional(InodeOf(aside)),
                                         firstNamed)});

            const std::string told = firstNamed
                ? "The save of the copy " + copy + ", cut short, is completed: every part has its name, and what it "
                      "replaced is removed"
                : PutBackLine(copy, "its parts are removed and what stood at its name is back");
            EXPECT_EQ(startOn(notes), std::vector<std::string>{told});
            EXPECT_EQ(readAll(copy), firstNamed ? "the new copy" : "the earlier copy");
            EXPECT_EQ(notesIn(folder), std::vector<std::string>{"run_filt.fif"}) << "a hidden file of the save is left";
            EXPECT_TRUE(notesIn(notes).empty());
        }
}

// What the next start finds where a copy's save set aside what stood at a
// part's name, and at the copy's own name: what the save did not set aside
// (a link planted there, another user's hard link to a file of the
// operator's) is left as it is and told, never renamed over a part's name,
// and the line says what the copy's name holds.
TEST(InterruptedRecordings, WhatACopysSaveDidNotSetAsideIsLeftAndToldAsItIs)
{
    NotesOffAfterwards notesOff;
    struct Scene {
        std::string folder, copy, hidden, aside, own;
    };
    enum class AtName { Earlier, Nothing, Link, Copy };
    const struct {
        const char* name;
        std::function<std::vector<CopyPart>(const Scene&)> setUp;
        std::function<std::string(const Scene&)> told;
        AtName at; // what the copy's name holds after the start
    } cases[] = {
        {"nothing stood at its name; a hard link to the operator's file planted where the save would set aside",
         [](const Scene& s) {
             fs::create_hard_link(s.own, s.aside);
             return std::vector<CopyPart>{FirstCopyPart(s.folder, 0)};
         },
         [](const Scene& s) {
             return PutBackLine(s.copy, "its parts are removed and nothing is at its name; " + s.aside
                                            + " is left as it is: it is not what the save set aside");
         },
         AtName::Nothing},
        {"the earlier copy had not gone aside yet; a link planted at its set-aside name",
         [](const Scene& s) {
             std::ofstream(s.copy) << "the earlier copy";
             fs::create_symlink(s.own, s.aside);
             return std::vector<CopyPart>{FirstCopyPart(s.folder, InodeOf(s.copy))};
         },
         [](const Scene& s) {
             return PutBackLine(s.copy, "its parts are removed and what stood at its name is back; " + s.aside
                                            + " is left as it is: it is not what the save set aside");
         },
         AtName::Earlier},
        {"what the save set aside was moved away, and a link stands at the copy's name",
         [](const Scene& s) {
             const std::string away = fs::path(s.folder).parent_path() / "moved away";
             std::ofstream(away) << "the earlier copy";
             fs::create_symlink(s.own, s.copy);
             return std::vector<CopyPart>{FirstCopyPart(s.folder, InodeOf(away))};
         },
         [](const Scene& s) {
             return PutBackLine(s.copy, "its parts are removed, and what is at its name now is not what stood there "
                                        "before the save");
         },
         AtName::Link},
        {"every part had its name; a link planted at a later part's set-aside name",
         [](const Scene& s) {
             fs::rename(s.hidden, s.copy);
             std::ofstream(s.folder + "/run_filt-1.fif") << "the new copy's second part";
             fs::create_symlink(s.own, s.folder + "/.run_filt-1.fif.tmp-earli1");
             return std::vector<CopyPart>{FirstCopyPart(s.folder, 0, true),
                                          {"run_filt-1.fif", ".run_filt-1.fif.tmp-newpa1",
                                           InodeOf(s.folder + "/run_filt-1.fif"), ".run_filt-1.fif.tmp-earli1", 0}};
         },
         [](const Scene& s) {
             return "The save of the copy " + s.copy + ", cut short, is completed: every part has its name, and what "
                    "it replaced is removed; " + s.folder + "/.run_filt-1.fif.tmp-earli1 is left as it is: it is not "
                    "what the save set aside";
         },
         AtName::Copy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir data, recordings;
        const std::string notes = data.path().toStdString() + "/recordings-in-progress";
        fs::create_directories(notes);
        const std::string folder = recordings.path().toStdString() + "/rec";
        fs::create_directories(folder);
        const Scene s{folder, folder + "/run_filt.fif", folder + "/.run_filt.fif.tmp-newpar",
                      folder + "/.run_filt.fif.tmp-earlie", recordings.path().toStdString() + "/own rows"};
        std::ofstream(s.own) << "the operator's own rows";
        fs::permissions(s.own, fs::perms(0666));
        std::ofstream(s.hidden) << "the new copy";
        LeaveCopyNote(notes, folder, c.setUp(s));
        const std::map<std::string, uint64_t> before = [&] {
            std::map<std::string, uint64_t> inodes;
            for (const std::string& name : notesIn(folder))
                if (name.front() == '.' && name != ".run_filt.fif.tmp-newpar")
                    inodes[name] = InodeOf(folder + "/" + name);
            return inodes;
        }();

        EXPECT_EQ(startOn(notes), std::vector<std::string>{c.told(s)});
        EXPECT_TRUE(notesIn(notes).empty());
        switch (c.at) {
        case AtName::Earlier:
            EXPECT_EQ(readAll(s.copy), "the earlier copy");
            break;
        case AtName::Nothing:
            EXPECT_FALSE(fs::exists(fs::symlink_status(s.copy)));
            break;
        case AtName::Link:
            EXPECT_EQ(fs::read_symlink(s.copy), s.own);
            break;
        case AtName::Copy:
            EXPECT_EQ(readAll(s.copy), "the new copy");
            break;
        }
        // What was planted stands as it was, and no name of the copy is it.
        for (const auto& [name, inode] : before)
            EXPECT_EQ(InodeOf(folder + "/" + name), inode) << name << " was changed";
        EXPECT_EQ(readAll(s.own), "the operator's own rows");
        for (const std::string& name : notesIn(folder))
            if (name.front() != '.' && c.at != AtName::Link)
                EXPECT_FALSE(fs::is_symlink(folder + "/" + name) || InodeOf(folder + "/" + name) == InodeOf(s.own))
                    << name << " is what was planted";
        EXPECT_FALSE(fs::exists(s.hidden)) << "the new copy's hidden part is left";
    }
}

// A copy's save whose settling the next start refuses, cannot do, or leaves
// for later is told as the save's, as the copy's other lines are, never as a
// recording's; its note stays for a later start.
TEST(InterruptedRecordings, ACopysSaveNotSettledIsToldAsTheSaves)
{
    NotesOffAfterwards notesOff;
    const struct {
        const char* name;
        std::function<void(const std::string& notePath, const std::string& folder)> after; // the note is left
        std::function<std::string(const std::string& copy, const std::string& folder)> told;
    } cases[] = {
        {"its note names no folder held",
         [](const std::string& notePath, const std::string&) {
             nlohmann::json note = nlohmann::json::parse(readAll(notePath));
             note.erase("rootFolder");
             std::ofstream(notePath, std::ios::trunc) << note.dump();
         },
         [](const std::string& copy, const std::string&) {
             return "The save of the copy " + copy
                 + ", cut short, is not settled: its note does not say which folder the copy was saved into";
         }},
        {"a folder stands where the earlier copy goes back",
         [](const std::string&, const std::string& folder) { fs::create_directories(folder + "/run_filt.fif/in"); },
         [](const std::string& copy, const std::string&) {
             return "The save of the copy " + copy + ", cut short, is not settled: cannot put back " + copy + ": "
                 + std::strerror(EISDIR);
         }},
        {"its folder is missing",
         [](const std::string&, const std::string& folder) { fs::rename(folder, folder + "-away"); },
         [](const std::string& copy, const std::string& folder) {
             return "The save of the copy " + copy + ", cut short, is not settled now because its folder " + folder
                 + " is missing: it is settled at a later start, once the folder is back";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir data, recordings;
        const std::string notes = data.path().toStdString() + "/recordings-in-progress";
        fs::create_directories(notes);
        const std::string folder = recordings.path().toStdString() + "/rec";
        fs::create_directories(folder);
        const std::string copy = folder + "/run_filt.fif", aside = folder + "/.run_filt.fif.tmp-earlie";
        std::ofstream(aside) << "the earlier copy";
        std::ofstream(folder + "/.run_filt.fif.tmp-newpar") << "the new copy";
        LeaveCopyNote(notes, folder, {FirstCopyPart(folder, InodeOf(aside))});
        c.after(notes + "/recording-1-1-0.json", folder);

        EXPECT_EQ(startOn(notes), std::vector<std::string>{c.told(copy, folder)});
        EXPECT_EQ(notesIn(notes).size(), 1u) << "the note of a save not settled went";
    }
}
