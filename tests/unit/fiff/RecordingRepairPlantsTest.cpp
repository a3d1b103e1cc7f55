// The repair of a recording cut short reaches every file through the folder
// the operator chose, as its note names it: whatever a colleague plants
// beneath that folder after the recording (a folder swapped for a link, a link
// or a FIFO at a name the repair reads or rewrites) is refused, the note kept
// for the operator, and nothing behind the plant is touched. A note of the
// earlier version, which names its files by their whole paths, is repaired
// the same way.
#include "fiff/RecordingNotesTestSupport.h"

#include "vantrel/fiff/RecordingNotes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace Vantrel;
using namespace notetest;
namespace fs = std::filesystem;
using Outcome = RecordingRepair::Outcome;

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
        EXPECT_EQ(r.outcome, Outcome::Failed) << r.reason;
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
        EXPECT_EQ(r.outcome, Outcome::Cut) << r.reason;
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
        EXPECT_EQ(r.outcome, Outcome::Cut) << r.reason;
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
        note["file"] = c.file(n.file);
        note.erase("next");
        note.erase("first");
        WriteAll(n.notePath, note.dump());

        const RecordingNotes::Listing listing = RecordingNotes::read(scene.notes.path());
        if (!listing.notes.empty()) {
            const RecordingRepair r = RecordingNotes::repair(listing.notes.front());
            EXPECT_EQ(r.outcome, Outcome::Failed) << r.reason;
            EXPECT_TRUE(fs::exists(n.notePath));
        }
        EXPECT_EQ(ReadAll(n.file), torn) << "a file outside the chosen folder was cut";
    }
}
