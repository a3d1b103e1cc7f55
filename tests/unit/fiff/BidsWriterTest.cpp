// Dataset files of a study and the BIDS names and tables a recording adds.
#include "vantrel/fiff/BidsWriter.h"
#include "vantrel/fiff/Recorder.h"

#include "app/FileModes.h"
#include "config/DamagedInput.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace Vantrel;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// Records a few blocks into the study and answers the first part's path.
std::string RecordBids(const std::string& root, const std::string& sub, const std::string& ses, int pad,
    std::map<std::string, std::string> columns = {}, std::string age = "n/a", std::string handedness = "n/a")
{
    RecorderSetup s;
    s.params.bids = true;
    s.params.datasetRoot = root;
    s.params.entities.subject = sub;
    s.params.entities.session = ses;
    s.params.entities.task = "rest";
    s.params.runPadWidth = pad;
    s.params.participantAge = std::move(age);
    s.params.participantHandedness = std::move(handedness);
    s.params.participantColumns = std::move(columns);
    RecorderChannel c;
    c.streamValue = 0x11a;
    c.name = "s1_bz";
    c.streamType = 26;
    c.units = "T";
    c.sensorNum = 1;
    s.channels = {c};
    s.sampleRate = 1000;
    s.lowpass = 500;
    std::mutex m;
    std::condition_variable cv;
    std::string path;
    s.onComplete = [&](const std::string& p, RecordingCompleteStatus) {
        std::lock_guard lock(m);
        path = p;
        cv.notify_all();
    };
    std::string error;
    auto rec = Recorder::start(std::move(s), error);
    EXPECT_TRUE(rec) << error;
    if (!rec)
        return {};
    std::vector<double> data(100, 1e-12);
    RecorderBlockEntry e{0x11a, data.data(), data.size()};
    rec->push(&e, 1);
    std::string stopped;
    rec->stop(stopped);
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return !path.empty(); });
    EXPECT_EQ(path, stopped);
    return path;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

TEST(BidsWriter, EnsureDatasetOnANewAndAnExistingDataset)
{
    QTemporaryDir tmp;
    const fs::path root = fs::path(tmp.path().toStdString()) / "studies" / "StudyA";
    BidsDatasetDescription d;
    d.name = "Study A";
    d.authors = {"A. Author", "B. Author"};
    d.license = "CC0";
    d.keywords = {"meg"};
    d.readme = "Line one\r\nno final newline";
    ASSERT_TRUE(BidsWriter::EnsureDataset(root.string(), d));
    json j = json::parse(ReadText(root / "dataset_description.json"));
    EXPECT_EQ(j["Name"], "Study A");
    EXPECT_EQ(j["BIDSVersion"], "1.9.0");
    EXPECT_EQ(j["DatasetType"], "raw");
    EXPECT_EQ(j["Authors"], json({"A. Author", "B. Author"}));
    EXPECT_EQ(j["License"], "CC0");
    EXPECT_EQ(j["Keywords"], json({"meg"}));
    EXPECT_EQ(ReadText(root / "README"), d.readme) << "README bytes exactly";
    const auto ignore = Lines(ReadText(root / ".bidsignore"));
    for (const char* p : {".vantrel-study.json", "*.vgview.json", "*.vgview.json.bad-*", "*_filt.fif",
                          "*_filt-*.fif"})
        EXPECT_EQ(std::count(ignore.begin(), ignore.end(), p), 1) << p;

    // Existing dataset: a foreign key and our own ignore lines stay, an emptied
    // licence goes, nothing is duplicated, an empty README is written as empty.
    j["HowToAcknowledge"] = "cite us";
    WriteText(root / "dataset_description.json", j.dump());
    WriteText(root / ".bidsignore", "extra/\n*.vgview.json");
    d.license.clear();
    d.keywords.clear();
    d.readme.clear();
    ASSERT_TRUE(BidsWriter::EnsureDataset(root.string(), d));
    j = json::parse(ReadText(root / "dataset_description.json"));
    EXPECT_EQ(j["HowToAcknowledge"], "cite us");
    EXPECT_FALSE(j.contains("License"));
    EXPECT_FALSE(j.contains("Keywords"));
    EXPECT_EQ(j["Name"], "Study A");
    EXPECT_EQ(ReadText(root / "README"), "");
    const auto merged = Lines(ReadText(root / ".bidsignore"));
    EXPECT_EQ(merged.front(), "extra/");
    EXPECT_EQ(std::count(merged.begin(), merged.end(), "*.vgview.json"), 1);
    EXPECT_EQ(merged.size(), 6u);
}

TEST(BidsWriter, EnsureDatasetFailsWhereTheFolderCannotBe)
{
    QTemporaryDir tmp;
    const fs::path file = fs::path(tmp.path().toStdString()) / "plain";
    WriteText(file, "x");
    EXPECT_FALSE(BidsWriter::EnsureDataset((file / "study").string(), {}));
    EXPECT_FALSE(BidsWriter::EnsureDataset("", {}));
    EXPECT_FALSE(BidsWriter::WriteParticipantsSidecar((file / "study").string(), {{"a", "b"}}));
}

TEST(BidsWriter, ParticipantsSidecarMergesColumns)
{
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    WriteText(root / "participants.json", R"({"age": {"Description": "Age", "Units": "years"}, "hand": "x"})");
    ASSERT_TRUE(BidsWriter::WriteParticipantsSidecar(root.string(), {{"first_name", "First name"}, {"hand", "Handedness"}}));
    json j = json::parse(ReadText(root / "participants.json"));
    EXPECT_EQ(j["age"]["Units"], "years");
    EXPECT_EQ(j["first_name"]["Description"], "First name");
    EXPECT_EQ(j["hand"]["Description"], "Handedness") << "a malformed entry becomes an object";
}

TEST(BidsWriter, RunsAreNumberedPerEntitiesWithTheirPadding)
{
    QTemporaryDir tmp;
    const std::string root = (fs::path(tmp.path().toStdString()) / "Study").string();
    struct Case {
        const char* sub;
        const char* ses;
        int pad;
        const char* expected; // relative to the dataset root
    };
    const Case cases[] = {
        {"01", "01", 2, "sub-01/ses-01/meg/sub-01_ses-01_task-rest_run-01_meg.fif"},
        {"01", "01", 2, "sub-01/ses-01/meg/sub-01_ses-01_task-rest_run-02_meg.fif"},
        {"01", "01", 0, "sub-01/ses-01/meg/sub-01_ses-01_task-rest_run-3_meg.fif"},
        {"01", "01", 12, "sub-01/ses-01/meg/sub-01_ses-01_task-rest_run-000000004_meg.fif"},
        {"01", "02", 2, "sub-01/ses-02/meg/sub-01_ses-02_task-rest_run-01_meg.fif"},
        {"02", "", -3, "sub-02/meg/sub-02_task-rest_run-1_meg.fif"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(RecordBids(root, k.sub, k.ses, k.pad), root + "/" + k.expected);
    EXPECT_TRUE(fs::exists(root + "/dataset_description.json")) << "made when the root has none";
    EXPECT_EQ(json::parse(ReadText(root + "/dataset_description.json"))["Name"], "Study");
}

TEST(BidsWriter, AnOlderParticipantTableGainsHandednessAndKeepsItsRows)
{
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    {
        std::ofstream out(root + "/participants.tsv");
        out << "participant_id\tage\tsex\nsub-07\t40\tF\nsub-08\t52\tM\n";
    }
    RecordBids(root, "09", "", 2, {}, "n/a", "L");
    const auto rows = Lines(ReadText(fs::path(root) / "participants.tsv"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "participant_id\tage\tsex\thandedness");
    EXPECT_EQ(rows[1], "sub-07\t40\tF\tn/a");
    EXPECT_EQ(rows[2], "sub-08\t52\tM\tn/a");
    EXPECT_EQ(rows[3], "sub-09\tn/a\tn/a\tL");
}

TEST(BidsWriter, ParticipantRowsAreAddedUpdatedAndCleaned)
{
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    RecordBids(root, "01", "", 2, {{"first_name", "Ann\tMarie"}}, "31", "R");
    RecordBids(root, "02", "", 2, {{"group", "control"}});
    RecordBids(root, "01", "", 2, {{"first_name", "n/a"}, {"group", "patient\r\nA"}});
    const auto rows = Lines(ReadText(fs::path(root) / "participants.tsv"));
    ASSERT_EQ(rows.size(), 3u) << "one row per participant";
    EXPECT_EQ(rows[0], "participant_id\tage\tsex\thandedness\tfirst_name\tgroup");
    EXPECT_EQ(rows[1], "sub-01\t31\tn/a\tR\tAnn Marie\tpatient  A") << "n/a keeps the known values";
    EXPECT_EQ(rows[2], "sub-02\tn/a\tn/a\tn/a\tn/a\tcontrol");
    const json sidecar = json::parse(ReadText(root + "/participants.json"));
    EXPECT_EQ(sidecar["handedness"]["Levels"], json({{"R", "right"}, {"L", "left"}, {"A", "ambidextrous"}}));
}

TEST(BidsWriter, JsonNestedTooDeepIsWrittenAnewNotCopied)
{
    // Whoever can write the study folder can leave JSON nested 200 000 levels
    // deep; copying or serialising it recursed once per level. Up to 64 levels
    // a document is read, and its keys kept, as any other.
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    BidsDatasetDescription d;
    d.name = "Study";
    const struct {
        int depth;
        bool kept;
    } cases[] = {{64, true}, {65, false}, {200000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        const std::string nested = damaged::nestedDocument(c.depth, false);
        WriteText(root + "/dataset_description.json", nested);
        WriteText(root + "/participants.json", nested);
        ASSERT_TRUE(BidsWriter::EnsureDataset(root, d));
        ASSERT_TRUE(BidsWriter::WriteParticipantsSidecar(root, {{"first_name", "First name"}}));
        const json description = json::parse(ReadText(root + "/dataset_description.json"));
        EXPECT_EQ(description["Name"], "Study");
        EXPECT_EQ(description.contains("deep"), c.kept);
        const json participants = json::parse(ReadText(root + "/participants.json"));
        EXPECT_EQ(participants["first_name"]["Description"], "First name");
        EXPECT_EQ(participants.contains("deep"), c.kept);

        // A recording adds its column descriptions to the same file.
        WriteText(root + "/participants.json", nested);
        ASSERT_FALSE(RecordBids(root, "01", "", 2).empty());
        const json afterRecording = json::parse(ReadText(root + "/participants.json"));
        EXPECT_EQ(afterRecording["age"]["Units"], "years");
        EXPECT_EQ(afterRecording.contains("deep"), c.kept);
    }
}

TEST(BidsWriter, DatasetFilesTakeTheOperatorsUmask)
{
    // participants.tsv holds names and birthdays: no file of the dataset may be
    // more open than the operator's umask allows, nor forced to another mode.
    const struct {
        mode_t mask;
        int sideFileMode;
    } cases[] = {{077, 0600}, {002, 0664}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        QTemporaryDir tmp;
        const std::string root = tmp.path().toStdString() + "/Study";
        const testsupport::ScopedUmask mask(c.mask);
        ASSERT_TRUE(BidsWriter::EnsureDataset(root, {}));
        ASSERT_TRUE(BidsWriter::WriteParticipantsSidecar(root, {{"birthday", "Date of birth"}}));
        ASSERT_FALSE(RecordBids(root, "01", "", 2, {{"birthday", "1990/01/02"}}, "31").empty());
        int sideFiles = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file())
                continue;
            const std::string file = entry.path().string();
            const int mode = testsupport::permissionBits(file);
            if (entry.path().extension() == ".fif") {
                EXPECT_EQ(mode & ~(0666 & ~static_cast<int>(c.mask)), 0) << file;
            } else {
                EXPECT_EQ(mode, c.sideFileMode) << file;
                ++sideFiles;
            }
        }
        EXPECT_GE(sideFiles, 6); // description, README, .bidsignore, participants table and sidecar, recording side files
        EXPECT_EQ(testsupport::permissionBits(root + "/participants.tsv"), c.sideFileMode);
    }
}
