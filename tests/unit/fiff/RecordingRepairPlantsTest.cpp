// The repair of a recording cut short reaches every file through the folder
// the operator chose, as its note names it: whatever a colleague plants
// beneath that folder after the recording (a folder swapped for a link, a link
// or a FIFO at a name the repair reads or rewrites) is refused, the note kept
// for the operator, and nothing behind the plant is touched. A note of the
// earlier version, which names its files by their whole paths, is repaired
// the same way.
#include "fiff/RecordingNotesTestSupport.h"

#include "../../../vantrel/src/fiff/RecordingNoteRepair.h"
#include "vantrel/fiff/RecordingNotes.h"

#include "filesafe/Walk.h"

#include "../../../filesafe/src/FileSafetyInternals.h" // the walk's test hook

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vantrel;
using namespace notetest;
namespace fs = std::filesystem;
using PlantOutcome = RecordingRepair::Outcome;

namespace {

// Every file beneath `dir` with its bytes, links by their target.
std::map<std::string, std::string> TreeOf(const std::string& dir)
{
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        if (e.is_symlink())
            tree[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            tree[name] = ReadAll(e.path().string());
        else
            tree[name] = e.is_directory() ? "<folder>" : "<special>";
    }
    return tree;
}

// A BIDS run of 3 buffers recorded into `bids` (sub-01, ses-01, run 01),
// killed in its second buffer with its note back in place.
struct KilledRun {
    std::string dataset, subject, meg, part, scans, sidecar, channels;
    std::string note, notePath;
    int64_t header = 0;

    KilledRun(const NoteFolder& notes, const std::string& bids)
        : dataset(bids)
        , subject(bids + "/sub-01/ses-01")
        , meg(subject + "/meg")
        , part(meg + "/sub-01_ses-01_task-rest_run-01_meg.fif")
        , scans(subject + "/sub-01_ses-01_scans.tsv")
        , sidecar(meg + "/sub-01_ses-01_task-rest_run-01_meg.json")
        , channels(meg + "/sub-01_ses-01_task-rest_run-01_channels.tsv")
    {
        const auto capture = std::make_shared<NoteCapture>();
        Completion done;
        auto rec = Start(bids, kChannels, kRate, 3, done, 0, 1000, [&](RecorderSetup& s) {
            s.fileOps = capture->ops;
            s.clock = capture->ops ? capture->ops->clock() : nullptr;
            MakeBids(s, bids);
        });
        if (!rec)
            return;
        Feed(*rec, kChannels, int64_t(3 * kRate), int(kRate));
        EXPECT_TRUE(done.wait());
        EXPECT_EQ(done.path, part);
        if (capture->notes().empty())
            return;
        note = capture->notes().back();
        notePath = notes.path() + "/recording-killed.json";
        const std::string bytes = ReadAll(part);
        header = int64_t(FirstBufferAt(bytes));
        WriteAll(part, bytes.substr(0, size_t(header + kTag + 40)));
        WriteAll(notePath, note);
    }
};

} // namespace

// Each plant once the recording is over: the repair refuses it with a line
// naming it, keeps the note, and leaves the private folder (where the link
// leads) exactly as it was, the plant too.
TEST(RecordingRepairPlants, APlantBeneathTheChosenFolderIsRefusedAndTheNoteKept)
{
    struct Case {
        const char* name;
        // Plants beneath the run, moving what it moves into `away`; gives the plant's path.
        std::function<std::string(const KilledRun&, const std::string& away)> plant;
        const char* says; // in the reason
        // A plant at a side file stops the repair only once the part itself is
        // cut back (beneath the chosen folder, through nothing planted).
        bool sideFile = false;
    };
    const auto swapForLink = [](const std::string& at, const std::string& away) {
        const std::string moved = away + "/" + fs::path(at).filename().string();
        fs::rename(at, moved);
        fs::create_symlink(moved, at);
        return at;
    };
    const Case cases[] = {
        {"the part's folder swapped for a link to a private folder",
         [&](const KilledRun& k, const std::string& away) { return swapForLink(k.meg, away); }, "is a link"},
        {"a link at the part",
         [&](const KilledRun& k, const std::string& away) { return swapForLink(k.part, away); }, "is a link"},
        {"a link at the scans table",
         [&](const KilledRun& k, const std::string& away) { return swapForLink(k.scans, away); }, "is a link", true},
        {"a link at the sidecar",
         [&](const KilledRun& k, const std::string& away) { return swapForLink(k.sidecar, away); }, "is a link", true},
        {"a link at the subject's folder",
         [&](const KilledRun& k, const std::string& away) {
             const std::string subject = k.dataset + "/sub-01";
             return swapForLink(subject, away);
         },
         "is a link"},
        {"a FIFO at the channels table",
         [](const KilledRun& k, const std::string&) {
             fs::remove(k.channels);
             EXPECT_EQ(::mkfifo(k.channels.c_str(), 0600), 0);
             return k.channels;
         },
         "is not a regular file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const KilledRun k(scene.notes, scene.root + "/bids");
        ASSERT_FALSE(k.note.empty());
        QTemporaryDir away;
        const std::string planted = c.plant(k, away.path().toStdString());
        const auto privateBefore = TreeOf(away.path().toStdString());
        const auto datasetBefore = TreeOf(k.dataset);

        HangGuard guard(20);
        const RecordingRepair r = RepairTheOneNote(scene.notes);
        EXPECT_EQ(r.outcome, PlantOutcome::Failed) << r.reason;
        EXPECT_NE(r.reason.find(c.says), std::string::npos) << r.reason;
        EXPECT_NE(r.reason.find(planted), std::string::npos) << "the line does not name the plant: " << r.reason;
        EXPECT_TRUE(fs::exists(k.notePath)) << "the note of a refused repair went";
        EXPECT_EQ(TreeOf(away.path().toStdString()), privateBefore) << "the repair reached through the plant";
        auto datasetAfter = TreeOf(k.dataset);
        if (c.sideFile) {
            const std::string part = fs::relative(k.part, k.dataset).string();
            EXPECT_EQ(datasetAfter[part].size(), size_t(k.header + kTag)) << "the part was not cut back";
            datasetAfter[part] = datasetBefore.at(part);
        }
        EXPECT_EQ(datasetAfter, datasetBefore) << "the repair changed the dataset around the plant";
    }
}

namespace {

// Every walk one component at a time while it lives, as where the kernel has
// no openat2, or in one call.
struct WalkMode {
    explicit WalkMode(bool perComponent) { filesafe::forcePerComponentWalk(perComponent); }
    ~WalkMode() { filesafe::forcePerComponentWalk(false); }
};

// A copy of the folder `from` at `to`, every file a new one (another inode).
void CopyTree(const std::string& from, const std::string& to)
{
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

} // namespace

// Between the crash and the next start, someone who may rename in the folder
// above the BIDS root puts something else at the root's path. The repair
// finds there a folder that is not the one held while recording: it changes
// nothing in it (the run's part missing or another file there is no reason to
// drop its side files), keeps the note, and tells the operator; once the root
// is back, the next start repairs the recording. A root moved with a link at
// its old path to where it went is the same folder, and repaired at once.
TEST(RecordingRepairPlants, ARootThatIsNotTheFolderRecordedIntoIsNotRepairedIn)
{
    struct Case {
        const char* name;
        // Puts something at `bids`, the real root moved to `real`, or leaves it
        // there; gives the folder now found at the root's path, "" for the real one.
        std::function<std::string(const KilledRun&, const std::string& bids, const std::string& real,
                                  const std::string& away)>
            swap;
        // Puts the real root back at `bids`.
        std::function<void(const std::string& bids, const std::string& real)> restore;
        bool refused;
    };
    const auto moveAway = [](const std::string& bids, const std::string& real) { fs::rename(bids, real); };
    const auto putBack = [](const std::string& bids, const std::string& real) {
        fs::remove_all(bids);
        fs::rename(real, bids);
    };
    const Case cases[] = {
        {"the root swapped for a link to the operator's private copy of the study, without the run's part",
         [&](const KilledRun& k, const std::string& bids, const std::string& real, const std::string& away) {
             const std::string copy = away + "/private-study";
             CopyTree(bids, copy);
             fs::remove(copy + "/" + fs::relative(k.part, bids).string());
             EXPECT_EQ(::chmod(copy.c_str(), 0700), 0);
             moveAway(bids, real);
             fs::create_symlink(copy, bids);
             return copy;
         },
         putBack, true},
        {"the root moved and a look-alike copy put at its path",
         [&](const KilledRun&, const std::string& bids, const std::string& real, const std::string&) {
             moveAway(bids, real);
             CopyTree(real, bids);
             return bids;
         },
         putBack, true},
        {"the root moved, with a link at its path to where it went",
         [&](const KilledRun&, const std::string& bids, const std::string& real, const std::string&) {
             moveAway(bids, real);
             fs::create_symlink(real, bids);
             return std::string();
         },
         {}, false},
    };
    for (const bool perComponent : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (perComponent ? ", walked one component at a time" : ""));
        const WalkMode walk(perComponent);
        Scene scene;
        const std::string bids = scene.root + "/bids";
        const KilledRun k(scene.notes, bids);
        ASSERT_FALSE(k.note.empty());
        ASSERT_TRUE(nlohmann::json::parse(k.note).contains("rootFolder"));
        QTemporaryDir away;
        const std::string real = away.path().toStdString() + "/real-bids";
        const std::string found = c.swap(k, bids, real, away.path().toStdString());
        const auto realBefore = TreeOf(real);
        const auto foundBefore = found.empty() ? decltype(realBefore)() : TreeOf(found);

        const RecordingRepair r = RepairTheOneNote(scene.notes);
        if (!c.refused) {
            EXPECT_EQ(r.outcome, PlantOutcome::Cut) << r.reason;
            EXPECT_EQ(ReadAll(real + "/" + fs::relative(k.part, bids).string()).size(), size_t(k.header + kTag));
            EXPECT_EQ(nlohmann::json::parse(ReadAll(real + "/" + fs::relative(k.sidecar, bids).string()))
                          .value("RecordingDuration", -1.0),
                      1.0);
            EXPECT_TRUE(FilesIn(scene.notes.path()).empty());
            continue;
        }
        EXPECT_EQ(r.outcome, PlantOutcome::FolderMissing) << r.reason;
        EXPECT_EQ(r.reason, "its folder " + bids + " is not the folder it was recorded into (that one was moved or "
                                "replaced, or a link there leads elsewhere now); nothing in it was changed");
        EXPECT_TRUE(fs::exists(k.notePath)) << "the note of the recording not repaired went";
        EXPECT_EQ(TreeOf(found), foundBefore) << "the repair changed the folder found at the root's path";
        EXPECT_EQ(TreeOf(real), realBefore) << "the repair reached the recording where it was moved";

        // The root back: the next start repairs the recording and settles its side files.
        c.restore(bids, real);
        const RecordingRepair again = RepairTheOneNote(scene.notes);
        EXPECT_EQ(again.outcome, PlantOutcome::Cut) << again.reason;
        EXPECT_EQ(ReadAll(k.part).size(), size_t(k.header + kTag));
        EXPECT_EQ(nlohmann::json::parse(ReadAll(k.sidecar)).value("RecordingDuration", -1.0), 1.0);
        EXPECT_TRUE(FilesIn(scene.notes.path()).empty());
    }
}

// A note of an earlier version does not say which folder was held (it names
// the chosen folder, or, earlier still, every file by its whole path): it
// proves the folder only by a part found there to be the recording's. With
// none found (the root swapped for a link to a private copy that lacks the
// run's part), the side files there are left as they are and the operator
// told, the note kept.
TEST(RecordingRepairPlants, ANoteThatDoesNotNameItsFolderSettlesNoSideFilesWhereNoPartShowsIt)
{
    const auto withoutHeldFolder = [](nlohmann::json note) {
        note.erase("rootFolder");
        return note;
    };
    const auto byWholePaths = [&](nlohmann::json note) {
        note = withoutHeldFolder(note);
        const nlohmann::json noted = note;
        for (const char* key : {"file", "next"})
            if (note.contains(key))
                note[key] = NotedPath(noted, note[key].get<std::string>());
        if (note.contains("first"))
            note["first"]["file"] = NotedPath(noted, note["first"]["file"].get<std::string>());
        note.erase("root");
        return note;
    };
    const struct {
        const char* name;
        std::function<nlohmann::json(nlohmann::json)> earlier;
    } forms[] = {
        {"names its folder, not the folder held", withoutHeldFolder},
        {"names every file by its whole path", byWholePaths},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        Scene scene;
        const std::string bids = scene.root + "/bids";
        const KilledRun k(scene.notes, bids);
        ASSERT_FALSE(k.note.empty());
        WriteAll(k.notePath, form.earlier(nlohmann::json::parse(k.note)).dump());
        QTemporaryDir away;
        const std::string copy = away.path().toStdString() + "/private-study";
        CopyTree(bids, copy);
        fs::remove(copy + "/" + fs::relative(k.part, bids).string());
        fs::rename(bids, away.path().toStdString() + "/real-bids");
        fs::create_symlink(copy, bids);
        const auto copyBefore = TreeOf(copy);

        const RecordingRepair r = RepairTheOneNote(scene.notes);
        EXPECT_EQ(r.outcome, PlantOutcome::Failed) << r.reason;
        EXPECT_EQ(r.reason, "The BIDS side files of " + k.part + " are not settled: its note, of an earlier "
                                "version, does not say which folder it was recorded into, and no part of it in "
                                + k.meg + " shows that folder to be its own; they are left as they are. Check them, "
                                "then remove the note " + k.notePath);
        EXPECT_TRUE(fs::exists(k.notePath));
        EXPECT_EQ(TreeOf(copy), copyBefore) << "side files were settled in a folder not shown to be the recording's";
    }
}

// The subject's folder is swapped for a look-alike between the repair's walk
// to it and to its meg folder: the meg folder is the one in the subject's
// folder as it was walked, so nothing of the look-alike is changed.
TEST(RecordingRepairPlants, TheSubjectAndMegFoldersAreOneWalk)
{
    for (const bool perComponent : {false, true}) {
        SCOPED_TRACE(perComponent ? "one component at a time" : "in one call");
        const WalkMode walk(perComponent);
        Scene scene;
        const std::string bids = scene.root + "/bids";
        const KilledRun k(scene.notes, bids);
        ASSERT_FALSE(k.note.empty());
        QTemporaryDir away;
        const std::string subject = bids + "/sub-01";
        const std::string moved = away.path().toStdString() + "/sub-01";
        // The look-alike lacks the run's part, which would have its side files dropped.
        const std::string lookAlike = away.path().toStdString() + "/look-alike";
        CopyTree(subject, lookAlike);
        fs::remove(lookAlike + "/ses-01/meg/" + fs::path(k.part).filename().string());
        const auto lookAlikeBefore = TreeOf(lookAlike);

        // Once the walk has opened the subject's session folder as its last
        // folder (no folder is walked through beneath it).
        auto ops = std::make_shared<CrashingFileOps>();
        bool swapped = false;
        const auto swap = [&] {
            swapped = true;
            fs::rename(subject, moved);
            fs::rename(lookAlike, subject);
        };
        ops->after(Call::OpenBeneath, [&](const Logged& e) {
            if (!swapped && e.name == "sub-01/ses-01")
                swap();
        });
        ops->after(Call::Open, [&](const Logged& e) {
            if (!swapped && perComponent && e.name == "ses-01" && !(e.flags & O_PATH))
                swap();
        });
        const RecordingNotes::Listing listing = RecordingNotes::read(scene.notes.path());
        ASSERT_EQ(listing.notes.size(), 1u);
        const RecordingRepair r = detail::repairRecording(listing.notes.front(), *ops);
        ASSERT_TRUE(swapped) << "the repair did not walk to the subject's folder";
        EXPECT_EQ(r.outcome, PlantOutcome::Cut) << r.reason;
        EXPECT_EQ(TreeOf(subject), lookAlikeBefore) << "the repair settled side files in the look-alike";
        EXPECT_EQ(nlohmann::json::parse(ReadAll(moved + "/ses-01/meg/" + fs::path(k.sidecar).filename().string()))
                      .value("RecordingDuration", -1.0),
                  1.0);
    }
}

// A note of the earlier version names its files by their whole paths and no
// chosen folder: the repair takes the folder they show (a BIDS part's dataset,
// else the part's folder) and goes through it as through a noted one.
TEST(RecordingRepairPlants, ANoteOfTheEarlierVersionIsRepairedThroughTheFolderItShows)
{
    QFile fixture(QStringLiteral(VANTREL_SOURCE_DIR "/tests/unit/fiff/fixtures/recording-note-earlier-version.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const std::string earlier = fixture.readAll().toStdString();
    ASSERT_EQ(earlier.find("\"root\""), std::string::npos);
    // The fixture's placeholders, filled with what this run's recording was noted with.
    const auto filled = [&](const nlohmann::json& noted, const std::string& part) {
        std::string text = earlier;
        const std::map<std::string, std::string> fields = {
            {"@PART@", part},
            {"@NEXT@", fs::path(part).parent_path().string() + "/unwritten_raw-1.fif"},
            {"@DEVICE@", std::to_string(noted.at("device").get<uint64_t>())},
            {"@INODE@", std::to_string(noted.at("inode").get<uint64_t>())},
            {"@FILEID@", noted.at("fileId").get<std::string>()},
        };
        for (const auto& [placeholder, value] : fields)
            for (size_t at; (at = text.find(placeholder)) != std::string::npos;)
                text.replace(at, placeholder.size(), value);
        return text;
    };

    // Free-form: the part's folder is the folder shown.
    {
        SCOPED_TRACE("free-form");
        Scene scene;
        const Noted n = RecordNoted(scene.notes, scene.root, "earlier", 3);
        ASSERT_FALSE(n.note.empty());
        n.killAt(1, 40);
        WriteAll(n.notePath, filled(nlohmann::json::parse(n.note), n.file));
        const RecordingRepair r = RepairTheOneNote(scene.notes);
        EXPECT_EQ(r.outcome, PlantOutcome::Cut) << r.reason;
        EXPECT_EQ(r.filePath, n.file);
        EXPECT_EQ(r.removedBytes, 40);
        EXPECT_EQ(ReadAll(n.file).size(), size_t(n.header + kTag));
        EXPECT_TRUE(FilesIn(scene.notes.path()).empty());
    }
    // BIDS: the dataset is the folder shown, and the side files beneath it are settled.
    {
        SCOPED_TRACE("BIDS");
        Scene scene;
        const KilledRun k(scene.notes, scene.root + "/bids");
        ASSERT_FALSE(k.note.empty());
        WriteAll(k.notePath, filled(nlohmann::json::parse(k.note), k.part));
        const RecordingRepair r = RepairTheOneNote(scene.notes);
        EXPECT_EQ(r.outcome, PlantOutcome::Cut) << r.reason;
        EXPECT_EQ(r.filePath, k.part);
        EXPECT_EQ(ReadAll(k.part).size(), size_t(k.header + kTag));
        EXPECT_EQ(nlohmann::json::parse(ReadAll(k.sidecar)).value("RecordingDuration", -1.0), 1.0);
        EXPECT_NE(ReadAll(k.scans).find("meg/sub-01_ses-01_task-rest_run-01_meg.fif\t"), std::string::npos);
        EXPECT_TRUE(FilesIn(scene.notes.path()).empty());
    }
}

// A note names its files beneath the folder the operator chose: a name that
// leads out of it, or an absolute one, is refused and nothing is reached.
TEST(RecordingRepairPlants, ANoteNamingAFileOutsideItsFolderIsRefused)
{
    const struct {
        const char* name;
        std::function<std::string(const std::string& outside)> file;
    } cases[] = {
        {"up and out", [](const std::string& outside) { return "../" + fs::path(outside).filename().string(); }},
        {"absolute", [](const std::string& outside) { return outside; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        fs::create_directories(scene.root + "/chosen");
        const Noted n = RecordNoted(scene.notes, scene.root, "outside", 3);
        ASSERT_FALSE(n.note.empty());
        n.killAt(1, 40);
        const std::string torn = ReadAll(n.file);
        nlohmann::json note = nlohmann::json::parse(n.note);
        note["root"] = scene.root + "/chosen";
        struct stat chosen {};
        ASSERT_EQ(::stat((scene.root + "/chosen").c_str(), &chosen), 0);
        note["rootFolder"] = {{"device", uint64_t(chosen.st_dev)}, {"inode", uint64_t(chosen.st_ino)}};
        note["file"] = c.file(n.file);
        note.erase("next");
        note.erase("first");
        WriteAll(n.notePath, note.dump());

        const RecordingNotes::Listing listing = RecordingNotes::read(scene.notes.path());
        if (!listing.notes.empty()) {
            const RecordingRepair r = RecordingNotes::repair(listing.notes.front());
            EXPECT_EQ(r.outcome, PlantOutcome::Failed) << r.reason;
            EXPECT_TRUE(fs::exists(n.notePath));
        }
        EXPECT_EQ(ReadAll(n.file), torn) << "a file outside the chosen folder was cut";
    }
}

// Another program still writes one of the dataset's own files (its temporary
// file is locked, so the clean-up leaves it), and the repair's first look at
// the dataset folder fails: the repair keeps the note and says what it found on
// its second look, the temporary file left, not the first look's error.
TEST(RecordingRepairPlants, ADatasetTemporaryStillWrittenIsToldAsLeftAfterAFailedFirstLook)
{
    Scene scene;
    const KilledRun k(scene.notes, scene.root + "/bids");
    ASSERT_FALSE(k.note.empty());
    const std::string temporary = k.dataset + "/participants.tsv.tmp-Wr1t3s";
    WriteAll(temporary, "participant_id\n");
    const filesafe::OwnedFd writer(::open(temporary.c_str(), O_RDWR | O_CLOEXEC));
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(writer.get(), F_OFD_SETLK, &lock), 0);

    auto ops = std::make_shared<CrashingFileOps>();
    bool failedOnce = false;
    ops->before(Call::List, [&](const Logged& e) {
        if (!failedOnce && e.on == k.dataset) {
            failedOnce = true;
            ops->failCall({Call::List, k.dataset, 0, EIO});
        }
    });
    const RecordingNotes::Listing listing = RecordingNotes::read(scene.notes.path());
    ASSERT_EQ(listing.notes.size(), 1u);
    const RecordingRepair r = detail::repairRecording(listing.notes.front(), *ops);
    ASSERT_TRUE(failedOnce) << "the repair never looked at the dataset folder";
    EXPECT_EQ(r.outcome, PlantOutcome::Failed) << r.reason;
    EXPECT_NE(r.reason.find("a temporary file of the dataset's own files in "), std::string::npos) << r.reason;
    EXPECT_EQ(r.reason.find(std::strerror(EIO)), std::string::npos) << "an earlier look's error told: " << r.reason;
    EXPECT_TRUE(fs::exists(k.notePath));
    EXPECT_TRUE(fs::exists(temporary));
}
