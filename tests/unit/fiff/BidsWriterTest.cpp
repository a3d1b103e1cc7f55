// Dataset files of a study and the BIDS names and tables a recording adds.
#include "vantrel/fiff/BidsWriter.h"
#include "HeldFolderSupport.h"
#include "vantrel/fiff/Recorder.h"

#include "app/FileModes.h"
#include "config/DamagedInput.h"
#include "filesafe/AwkwardTsvValues.h"
#include "filesafe/TsvTable.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

using namespace Vantrel;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A file that cannot be opened reads as an empty string, not as an error. A check that some text
// is absent would pass on it, while json::parse throws. Binary mode leaves "\r\n" as it stands,
// which the exact README comparisons rely on.
std::string BidsReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what stood at the path and closes the file at the end of the statement, so the code
// under test sees the whole text. Parent folders are not made here, and bytes such as NUL go
// through because the string carries its own length.
void WriteText(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// Records a few blocks into the study and answers the first part's path.
std::string RecordBids(const std::string& root, const std::string& sub, const std::string& ses, int pad,
    std::map<std::string, std::string> columns = {}, std::string age = "n/a", std::string handedness = "n/a",
    std::function<void(int, const std::string&)> log = {})
{
    // Each call is one complete recording of a single channel: start, one block, stop, then a wait
    // for the completion callback. Callers that need a second run or a second participant call it
    // again on the same root.
    RecorderSetup s;
    s.log = std::move(log);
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
    // The block entry pushed further down carries the same 0x11a; change both together.
    c.streamValue = 0x11a;
    c.name = "s1_bz";
    c.streamType = 26;
    c.units = "T";
    c.sensorNum = 1;
    s.channels = {c};
    s.sampleRate = 1000;
    s.lowpass = 500;
    // Declared before the recorder so that they outlive it: the completion callback holds
    // references to all three, and locals are destroyed in reverse order.
    std::mutex m;
    std::condition_variable cv;
    std::string path;
    s.onComplete = [&](const std::string& p, RecordingCompleteStatus) {
        std::lock_guard lock(m);
        path = p;
        cv.notify_all();
    };
    // Has to come before the setup is moved into Recorder::start, since s.params is not to be used
    // after that.
    heldtest::holdChosenFolder(s.params);
    filesafe::Result<std::unique_ptr<Recorder>> started = Recorder::start(std::move(s));
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function that answers a
    // string. A failed start gives the empty path, which callers can test for.
    EXPECT_TRUE(started) << started.error().message({});
    if (!started)
        return {};
    std::unique_ptr<Recorder> rec = std::move(*started);
    // 100 samples at 1000 Hz are a tenth of a second. The entry only points into this vector,
    // which stays alive until the function returns.
    std::vector<double> data(100, 1e-12);
    RecorderBlockEntry e{0x11a, data.data(), data.size()};
    rec->push(&e, 1);
    std::string stopped;
    rec->stop(stopped);
    std::unique_lock lock(m);
    // The predicate also covers a completion that arrived before the wait began. After 30 seconds
    // the wait gives up with an empty path, so a lost callback shows up as a failed comparison and
    // not as a test that hangs.
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return !path.empty(); });
    EXPECT_EQ(path, stopped);
    return path;
}

// A final newline adds no empty last line: "a\nb\n" and "a\nb" both give two entries. A row count
// in these tests is therefore the header plus the data rows. A "\r" would stay at the end of its
// line.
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
    // Neither "studies" nor "StudyA" exists yet, so EnsureDataset has to make both levels.
    const fs::path root = fs::path(tmp.path().toStdString()) / "studies" / "StudyA";
    BidsDatasetDescription d;
    d.name = "Study A";
    d.authors = {"A. Author", "B. Author"};
    d.license = "CC0";
    d.keywords = {"meg"};
    // Mixed line endings and a missing final newline show that the text is neither normalised nor
    // completed.
    d.readme = "Line one\r\nno final newline";
    ASSERT_TRUE(BidsWriter::EnsureDataset(root.string(), d));
    json j = json::parse(BidsReadText(root / "dataset_description.json"));
    EXPECT_EQ(j["Name"], "Study A");
    EXPECT_EQ(j["BIDSVersion"], "1.9.0");
    EXPECT_EQ(j["DatasetType"], "raw");
    EXPECT_EQ(j["Authors"], json({"A. Author", "B. Author"}));
    EXPECT_EQ(j["License"], "CC0");
    EXPECT_EQ(j["Keywords"], json({"meg"}));
    EXPECT_EQ(BidsReadText(root / "README"), "# Study A\n\n" + d.readme) << "the title, then the text exactly";
    const auto ignore = Lines(BidsReadText(root / ".bidsignore"));
    // Exactly one of each: a count of 0 means a missing pattern, 2 a duplicate.
    for (const char* p : {".vantrel-study.json", "*.vgview.json", "*.vgview.json.bad-*", "*_filt.fif",
                          "*_filt-*.fif", "*.tmp-??????", "*.bad-*"})
        EXPECT_EQ(std::count(ignore.begin(), ignore.end(), p), 1) << p;

    // Existing dataset: a foreign key and our own ignore lines stay, an emptied
    // licence goes, nothing is duplicated, an empty README still has its title.
    j["HowToAcknowledge"] = "cite us";
    // The second call starts from a description holding a key the writer does not set itself, next
    // to the License and Keywords of the first call.
    WriteText(root / "dataset_description.json", j.dump());
    // The last line has no newline on purpose. Patterns appended straight after it would run into
    // "*.vgview.json" and spoil both lines.
    WriteText(root / ".bidsignore", "extra/\n*.vgview.json");
    // A field that is now empty must remove its key from the existing file; merging only the
    // filled fields would leave the old licence in place.
    d.license.clear();
    d.keywords.clear();
    d.readme.clear();
    ASSERT_TRUE(BidsWriter::EnsureDataset(root.string(), d));
    j = json::parse(BidsReadText(root / "dataset_description.json"));
    EXPECT_EQ(j["HowToAcknowledge"], "cite us");
    EXPECT_FALSE(j.contains("License"));
    EXPECT_FALSE(j.contains("Keywords"));
    EXPECT_EQ(j["Name"], "Study A");
    EXPECT_EQ(BidsReadText(root / "README"), "# Study A\n");
    const auto merged = Lines(BidsReadText(root / ".bidsignore"));
    EXPECT_EQ(merged.front(), "extra/");
    EXPECT_EQ(std::count(merged.begin(), merged.end(), "*.vgview.json"), 1);
    // Two lines were there, one of them among the seven patterns, so six are added: 2 + 6 = 8.
    EXPECT_EQ(merged.size(), 8u);
}

// The dataset's tools refuse an empty README: whatever the operator gave, it
// holds the dataset's name, and the text given reads back from it unchanged.
TEST(BidsWriter, TheReadmeIsNeverEmptyAndGivesBackItsText)
{
    // Every case is checked in both directions. The title is followed by one empty line and then
    // the text, so a text that itself starts with a newline gives three newlines in a row. In the
    // fourth case the text equals the title line: reading back must take off one title only. An
    // empty name falls back to "Dataset".
    const struct {
        std::string name, text, readme;
    } cases[] = {
        {"Study A", "", "# Study A\n"},
        {"Study A", "Notes", "# Study A\n\nNotes"},
        {"Study A", "\n  spaced \n", "# Study A\n\n\n  spaced \n"},
        {"Study A", "# Study A\n", "# Study A\n\n# Study A\n"},
        {"", "", "# Dataset\n"},
    };
    QTemporaryDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " | " + c.text);
        EXPECT_EQ(BidsWriter::ReadmeText(c.name, c.text), c.readme);
        EXPECT_EQ(BidsWriter::ReadmeTextOf(c.name, c.readme), c.text);
        BidsDatasetDescription d;
        d.name = c.name;
        d.readme = c.text;
        // The folder is shared by the cases, so from the second one on EnsureDataset must replace
        // the README of the case before.
        const std::string root = tmp.path().toStdString() + "/d";
        ASSERT_TRUE(BidsWriter::EnsureDataset(root, d));
        EXPECT_EQ(BidsReadText(root + "/README"), c.readme);
    }
    // A README written by someone else, or for another name, is all text.
    for (const std::string readme : {"Plain notes", "# Other\n\nNotes", "# Study A", "# Study A\nNotes"})
        EXPECT_EQ(BidsWriter::ReadmeTextOf("Study A", readme), readme);
}

TEST(BidsWriter, EnsureDatasetFailsWhereTheFolderCannotBe)
{
    QTemporaryDir tmp;
    // A regular file used as a parent folder: nothing can be created below it, whatever rights the
    // test runs with.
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
    // "age" is not among the columns given below and must survive as it is; "hand" is given, but
    // holds a string where an object belongs.
    WriteText(root / "participants.json", R"({"age": {"Description": "Age", "Units": "years"}, "hand": "x"})");
    ASSERT_TRUE(BidsWriter::WriteParticipantsSidecar(root.string(), {{"first_name", "First name"}, {"hand", "Handedness"}}));
    json j = json::parse(BidsReadText(root / "participants.json"));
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
    // The order matters, as each number follows from the files recorded before it. The number
    // counts on when the padding changes: 01, 02, then 3 with no padding, then 000000004, where a
    // width of 12 is cut to nine digits. Another session or subject starts again at 1. An empty
    // session drops both the folder and the name part, and a negative width pads nothing.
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
    // No description was given here, so the name comes from the last folder of the root.
    EXPECT_EQ(json::parse(BidsReadText(root + "/dataset_description.json"))["Name"], "Study");
}

TEST(BidsWriter, AnOlderParticipantTableGainsHandednessAndKeepsItsRows)
{
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    {
        // The inner block closes the stream, so the table is on the file system before the
        // recording reads it.
        std::ofstream out(root + "/participants.tsv");
        out << "participant_id\tage\tsex\nsub-07\t40\tF\nsub-08\t52\tM\n";
    }
    RecordBids(root, "09", "", 2, {}, "n/a", "L");
    const auto rows = Lines(BidsReadText(fs::path(root) / "participants.tsv"));
    ASSERT_EQ(rows.size(), 4u);
    // The missing column goes to the end and the existing columns keep their order, so the older
    // cells still stand under their own headings.
    EXPECT_EQ(rows[0], "participant_id\tage\tsex\thandedness");
    EXPECT_EQ(rows[1], "sub-07\t40\tF\tn/a");
    EXPECT_EQ(rows[2], "sub-08\t52\tM\tn/a");
    // A column the table already had but the recording has no value for, here sex, is filled with
    // n/a.
    EXPECT_EQ(rows[3], "sub-09\tn/a\tn/a\tL");
}

TEST(BidsWriter, ParticipantRowsAreAddedUpdatedAndCleaned)
{
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    // The tab inside the name would split the cell in two if it were written as given.
    RecordBids(root, "01", "", 2, {{"first_name", "Ann\tMarie"}}, "31", "R");
    RecordBids(root, "02", "", 2, {{"group", "control"}});
    // Same participant as the first recording, so its row is updated. Age and handedness are left
    // at their n/a defaults here, and first_name is n/a explicitly; none of the three may wipe a
    // known value.
    RecordBids(root, "01", "", 2, {{"first_name", "n/a"}, {"group", "patient\r\nA"}});
    const auto rows = Lines(BidsReadText(fs::path(root) / "participants.tsv"));
    ASSERT_EQ(rows.size(), 3u) << "one row per participant";
    // Extra columns stand in the order they first appeared: first_name from the first recording,
    // group from the second.
    EXPECT_EQ(rows[0], "participant_id\tage\tsex\thandedness\tfirst_name\tgroup");
    EXPECT_EQ(rows[1], "sub-01\t31\tn/a\tR\tAnn Marie\tpatient  A") << "n/a keeps the known values";
    // Each control character becomes one space: the tab in "Ann\tMarie" gives one, the "\r\n" in
    // "patient\r\nA" gives two.
    EXPECT_EQ(rows[2], "sub-02\tn/a\tn/a\tn/a\tn/a\tcontrol");
    const json sidecar = json::parse(BidsReadText(root + "/participants.json"));
    // The braces build a JSON object, since each inner pair starts with a string. The recordings
    // alone made this sidecar; the test never calls WriteParticipantsSidecar.
    EXPECT_EQ(sidecar["handedness"]["Levels"], json({{"R", "right"}, {"L", "left"}, {"A", "ambidextrous"}}));
}

TEST(BidsWriter, AwkwardParticipantValuesLeaveATableTheNextRecordingKeeps)
{
    // Whatever the operator pastes, the table written is one the next
    // recording reads back and adds to, never one it keeps aside.
    for (const tsvtest::AwkwardValue& v : tsvtest::awkwardValues()) {
        SCOPED_TRACE(v.what);
        QTemporaryDir tmp;
        const std::string root = tmp.path().toStdString();
        std::vector<std::string> logged;
        const auto log = [&logged](int, const std::string& line) { logged.push_back(line); };
        // The awkward value goes in with the first recording, and the second has to read the table
        // back before it can add its own row. A cell that breaks the table would therefore show up
        // in the second call.
        ASSERT_FALSE(RecordBids(root, "01", "", 2, {{"note", v.value}}, "n/a", "n/a", log).empty());
        ASSERT_FALSE(RecordBids(root, "02", "", 2, {{"note", "second"}}, "n/a", "n/a", log).empty());
        // A table that could not be read would have been renamed with ".bad-" in its name and a
        // new one started, losing the first row from the live table.
        for (const auto& entry : fs::directory_iterator(root))
            EXPECT_EQ(entry.path().filename().string().find(".bad-"), std::string::npos) << entry.path();
        for (const std::string& line : logged)
            EXPECT_EQ(line.find("participants.tsv"), std::string::npos) << line;
        const auto table = filesafe::parseTsvTable(BidsReadText(root + "/participants.tsv"), "participant_id");
        ASSERT_TRUE(table) << table.error().reason;
        ASSERT_EQ(table->rows.size(), 2u);
        // When the column is missing this equals the header's size, so the assertion below must
        // come before the index is used on a row.
        const size_t note = std::find(table->header.begin(), table->header.end(), "note") - table->header.begin();
        ASSERT_LT(note, table->header.size());
        // A value with nothing left after cleaning is stored as n/a, not as an empty cell.
        EXPECT_EQ(table->rows[0][note], v.cell.empty() ? "n/a" : v.cell);
        EXPECT_EQ(table->rows[1][note], "second");
    }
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
    // 64 and 65 pin both sides of the limit; the last depth is the one that would exhaust the
    // stack if any step still recursed.
    const struct {
        int depth;
        bool kept;
    } cases[] = {{64, true}, {65, false}, {200000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        const std::string nested = damaged::nestedDocument(c.depth, false);
        // Both files are put back for each case, so nothing merged in the case before can be taken
        // for a kept key.
        WriteText(root + "/dataset_description.json", nested);
        WriteText(root + "/participants.json", nested);
        // A document that is too deep is no failure of the call: it must succeed and write a fresh
        // file. The key "deep" then tells a merged document from a new one.
        ASSERT_TRUE(BidsWriter::EnsureDataset(root, d));
        ASSERT_TRUE(BidsWriter::WriteParticipantsSidecar(root, {{"first_name", "First name"}}));
        const json description = json::parse(BidsReadText(root + "/dataset_description.json"));
        EXPECT_EQ(description["Name"], "Study");
        EXPECT_EQ(description.contains("deep"), c.kept);
        const json participants = json::parse(BidsReadText(root + "/participants.json"));
        EXPECT_EQ(participants["first_name"]["Description"], "First name");
        EXPECT_EQ(participants.contains("deep"), c.kept);

        // A recording adds its column descriptions to the same file.
        WriteText(root + "/participants.json", nested);
        // The recording has its own route to participants.json, so the limit is checked there too
        // and not just through WriteParticipantsSidecar.
        ASSERT_FALSE(RecordBids(root, "01", "", 2).empty());
        const json afterRecording = json::parse(BidsReadText(root + "/participants.json"));
        EXPECT_EQ(afterRecording["age"]["Units"], "years");
        EXPECT_EQ(afterRecording.contains("deep"), c.kept);
    }
}

TEST(BidsWriter, DatasetFilesTakeTheOperatorsUmask)
{
    // participants.tsv holds names and birthdays: no file of the dataset may be
    // more open than the operator's umask allows, nor forced to another mode.
    const struct {
        // The expected modes are 0666 with the mask's bits taken out: 0666 & ~077 = 0600, and 0666
        // & ~002 = 0664.
        mode_t mask;
        int sideFileMode;
    } cases[] = {{077, 0600}, {002, 0664}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        QTemporaryDir tmp;
        const std::string root = tmp.path().toStdString() + "/Study";
        // Set before the first dataset file is made, because the umask acts only at the moment a
        // file is created.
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
                // Recordings may be stricter than the umask allows, but not more open: under 002 a
                // mode of 0644 leaves no bits over, while 0666 would leave 0002. The side files
                // below must match exactly.
                EXPECT_EQ(mode & ~(0666 & ~static_cast<int>(c.mask)), 0) << file;
            } else {
                EXPECT_EQ(mode, c.sideFileMode) << file;
                ++sideFiles;
            }
        }
        EXPECT_GE(sideFiles, 6); // description, README, .bidsignore, participants table and sidecar, recording side files
        // Asked for by name as well, so the test cannot pass on other side files if this table is
        // missing.
        EXPECT_EQ(testsupport::permissionBits(root + "/participants.tsv"), c.sideFileMode);
    }
}

namespace {

// What a colleague with write access to the study folder can leave at a
// table's name, and what reading it must not do.
enum class Planted { LinkToPrivateFile, HardLinkToPrivateFile, Fifo, Oversized, NotJson, LinkToDevZero, NotATable };

// The default for text lets the other kinds be written with three values.
struct PlantedCase {
    const char* name; // relative to the dataset root
    Planted kind;
    const char* reason; // in the operator's notice
    std::string text = {}; // NotATable: what stands there
};

// expectPrivateFileNotCopied searches the study for "private row", so the two must be changed
// together.
const char kPrivateText[] = "sub-99\tprivate row of another study";

// A study with a private file of the operator's outside it.
class PlantedTableTest : public ::testing::Test {
protected:
    // The study folder itself is not made here; plant() does that. The private file lies in the
    // same temporary folder, which keeps it on one file system with the study, as a hard link
    // requires.
    void SetUp() override
    {
        root = tmp.path().toStdString() + "/Study";
        privateFile = tmp.path().toStdString() + "/private.tsv";
        WriteText(privateFile, kPrivateText);
        fs::permissions(privateFile, fs::perms(0600));
    }

    void plant(const PlantedCase& c) const
    {
        const fs::path at = fs::path(root) / c.name;
        // For the scans table this makes sub-01 ahead of the recording, which must then work with
        // a folder that already exists.
        fs::create_directories(at.parent_path());
        switch (c.kind) {
        case Planted::LinkToPrivateFile:
            fs::create_symlink(privateFile, at);
            break;
        case Planted::Fifo:
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            // Remembered so that the tests can hand the FIFOs to finishesWithin along with the
            // work that might block on them.
            fifos.push_back(at.string());
            break;
        case Planted::Oversized:
            WriteText(at, "participant_id\n");
            // 16 MiB is 16777216 bytes, and this is one byte more. The file grows by zero bytes
            // without their being written out, and it begins with a proper participants header.
            fs::resize_file(at, (std::size_t{16} << 20) + 1);
            break;
        case Planted::NotJson:
            WriteText(at, "{\"age\": ");
            break;
        case Planted::LinkToDevZero:
            // A reader that followed this link would never reach an end of file.
            fs::create_symlink("/dev/zero", at);
            break;
        case Planted::HardLinkToPrivateFile:
            // Unlike a symbolic link this is an ordinary regular file by type, so neither the link
            // check nor the type check can catch it; only its count of names gives it away.
            fs::create_hard_link(privateFile, at);
            break;
        case Planted::NotATable:
            WriteText(at, c.text);
            break;
        }
    }

    // The entry the planted one was moved to: "<name>.bad-<time>".
    std::vector<fs::path> keptCopies(const char* name) const
    {
        const fs::path at = fs::path(root) / name;
        std::vector<fs::path> kept;
        // Matches the start of the name only: "participants.tsv.bad-1" belongs to participants.tsv
        // but not to participants.json. Subfolders are not searched.
        for (const auto& entry : fs::directory_iterator(at.parent_path()))
            if (entry.path().filename().string().rfind(at.filename().string() + ".bad-", 0) == 0)
                kept.push_back(entry.path());
        return kept;
    }

    void expectKeptAsPlanted(const PlantedCase& c) const
    {
        const std::vector<fs::path> kept = keptCopies(c.name);
        // Stops here on none or several, which also keeps kept[0] below from being read out of an
        // empty vector.
        ASSERT_EQ(kept.size(), 1u);
        // Asks about the entry itself, without following a link or opening the FIFO.
        const fs::file_status status = fs::symlink_status(kept[0]);
        switch (c.kind) {
        case Planted::LinkToPrivateFile:
            EXPECT_EQ(fs::read_symlink(kept[0]), privateFile);
            break;
        case Planted::LinkToDevZero:
            EXPECT_EQ(fs::read_symlink(kept[0]), "/dev/zero");
            break;
        case Planted::Fifo:
            EXPECT_EQ(status.type(), fs::file_type::fifo);
            break;
        case Planted::Oversized:
            // Only the size is compared, so the test does not load 16 MiB either.
            EXPECT_EQ(fs::file_size(kept[0]), (std::size_t{16} << 20) + 1);
            break;
        case Planted::NotJson:
            EXPECT_EQ(BidsReadText(kept[0]), "{\"age\": ");
            break;
        case Planted::HardLinkToPrivateFile:
            // Still the same file under a new name, so it was renamed; a copy would have put the
            // private text into a second file.
            EXPECT_TRUE(fs::equivalent(kept[0], privateFile));
            break;
        case Planted::NotATable:
            EXPECT_EQ(BidsReadText(kept[0]), c.text);
            break;
        }
        // A plain file of our own stands at the name again.
        EXPECT_EQ(fs::symlink_status(fs::path(root) / c.name).type(), fs::file_type::regular);
    }

    // No file of the study holds the private text, and the private file is as it was.
    void expectPrivateFileNotCopied() const
    {
        // Links are skipped first because is_regular_file follows them. Skipping other non-regular
        // entries avoids blocking on a FIFO that was kept aside, and the 1 MiB bound leaves out
        // the oversized file. What remains is what the writer itself could have produced.
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            // The private file's own name kept aside holds its text, and nothing else may.
            if (it->is_symlink() || !it->is_regular_file() || it->file_size() > (1u << 20)
                || fs::equivalent(it->path(), privateFile))
                continue;
            EXPECT_EQ(BidsReadText(it->path()).find("private row"), std::string::npos) << it->path();
        }
        EXPECT_EQ(BidsReadText(privateFile), kPrivateText);
        EXPECT_EQ(testsupport::permissionBits(privateFile), 0600);
    }

    // Both texts must stand in the same line, so a file name in one message and a reason in
    // another do not count.
    static bool mentions(const std::vector<std::string>& lines, const std::string& a, const std::string& b)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(a) != std::string::npos && line.find(b) != std::string::npos;
        });
    }

    QTemporaryDir tmp;
    std::string root;
    std::string privateFile;
    // Mutable because plant() is const and still records the FIFOs it makes.
    mutable std::vector<std::string> fifos;
};

} // namespace

TEST_F(PlantedTableTest, DatasetFilesThatCannotBeReadAreKeptAsideAndWrittenAnew)
{
    // Study creation reads these on the GUI thread: a link is never read
    // through, a FIFO never waited on, a file too large never loaded.
    const PlantedCase cases[] = {
        {"dataset_description.json", Planted::LinkToPrivateFile, "it is a link"},
        {"dataset_description.json", Planted::Fifo, "not a regular file"},
        {"dataset_description.json", Planted::NotJson, "no JSON object"},
        {"README", Planted::LinkToDevZero, "it is a link"},
        {"README", Planted::Fifo, "not a regular file"},
        {"README", Planted::Oversized, "larger than 16 MiB"},
        {".bidsignore", Planted::LinkToPrivateFile, "it is a link"},
        {".bidsignore", Planted::Fifo, "not a regular file"},
        {"participants.json", Planted::LinkToPrivateFile, "it is a link"},
        {"participants.json", Planted::Fifo, "not a regular file"},
        {"participants.json", Planted::Oversized, "larger than 16 MiB"},
        {"participants.json", Planted::NotJson, "no JSON object"},
    };
    for (const PlantedCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.reason);
        // Removes a planted link or hard link as a name only, so the private file outside the
        // study is still there for the next case.
        fs::remove_all(root);
        fifos.clear();
        plant(c);
        BidsDatasetDescription d;
        d.name = "Study";
        d.readme = "About the study";
        std::vector<std::string> notices;
        bool written = false;
        // Opening a FIFO that has no writer would block for good; the time limit turns that into a
        // failed assertion.
        ASSERT_TRUE(damaged::finishesWithin(std::chrono::seconds(20), [&] {
            // Both steps add to the same list, and the sidecar is written only if the dataset step
            // succeeded. The single notice expected below is thus counted over both: the planted
            // file is reported once and the files beside it not at all.
            written = BidsWriter::EnsureDataset(root, d, &notices)
                && BidsWriter::WriteParticipantsSidecar(root, {{"first_name", "First name"}}, &notices);
        }, fifos));
        ASSERT_TRUE(written);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_TRUE(mentions(notices, std::string("/") + c.name + " could not be read", c.reason)) << notices[0];
        expectKeptAsPlanted(c);
        expectPrivateFileNotCopied();
        // These hold whichever file was planted: one bad file must not keep the others from being
        // written in full.
        EXPECT_EQ(json::parse(BidsReadText(root + "/dataset_description.json"))["Name"], "Study");
        EXPECT_EQ(json::parse(BidsReadText(root + "/participants.json"))["first_name"]["Description"], "First name");
        EXPECT_EQ(BidsReadText(root + "/README"), "# Study\n\nAbout the study");
    }
}

TEST_F(PlantedTableTest, TablesARecordingUpdatesAreKeptAsideAndWrittenAnew)
{
    // A recording starts on the GUI thread and copies the tables it updates:
    // through a link it copied a private file into the study's 0644 table.
    const PlantedCase cases[] = {
        {"participants.tsv", Planted::LinkToPrivateFile, "it is a link"},
        {"participants.tsv", Planted::Fifo, "not a regular file"},
        {"participants.tsv", Planted::Oversized, "larger than 16 MiB"},
        {"participants.json", Planted::LinkToPrivateFile, "it is a link"},
        {"participants.json", Planted::NotJson, "no JSON object"},
        {"sub-01/sub-01_scans.tsv", Planted::LinkToPrivateFile, "it is a link"},
        {"sub-01/sub-01_scans.tsv", Planted::Fifo, "not a regular file"},
        // Another name of the operator's private file: rewritten, it took the
        // study's group with the private file's bits.
        {"participants.tsv", Planted::HardLinkToPrivateFile, "other names"},
        {"participants.json", Planted::HardLinkToPrivateFile, "other names"},
        {"sub-01/sub-01_scans.tsv", Planted::HardLinkToPrivateFile, "other names"},
        // Text that is no participants table: rewritten, the bytes became its
        // header row with the columns appended.
        {"participants.tsv", Planted::NotATable, "not UTF-8", "\x8f\x13\xfe\xa0\x9c\x01\n\xff\xfe"},
        {"participants.tsv", Planted::NotATable, "NUL", std::string("participant_id\nsub-01\0\n", 23)},
        {"participants.tsv", Planted::NotATable, "first column is not participant_id", "age\tparticipant_id\n31\tsub-02\n"},
        {"participants.tsv", Planted::NotATable, "\u201Cage\u201D twice", "participant_id\tage\tage\nsub-02\t3\t4\n"},
        {"participants.tsv", Planted::NotATable, "empty column name", "participant_id\t\tage\nsub-02\tx\t4\n"},
        {"participants.tsv", Planted::NotATable, "line 2 has 1 cells where the header has 2",
         "participant_id\tage\nsub-02\n"},
    };
    for (const PlantedCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.reason);
        fs::remove_all(root);
        fifos.clear();
        plant(c);
        std::mutex m;
        std::vector<std::string> warnings;
        // Keeps only entries of level 3, so a notice logged at another level would not satisfy the
        // check below.
        const auto log = [&](int level, const std::string& text) {
            std::lock_guard lock(m);
            if (level == 3)
                warnings.push_back(text);
        };
        std::string recorded;
        // Longer than the 30 seconds RecordBids itself waits for completion, so a lost callback is
        // reported there before this limit is reached.
        ASSERT_TRUE(damaged::finishesWithin(std::chrono::seconds(40), [&] {
            recorded = RecordBids(root, "01", "", 2, {}, "31", "R", log);
        }, fifos));
        ASSERT_FALSE(recorded.empty());
        EXPECT_TRUE(mentions(warnings, std::string("/") + c.name + " could not be read", c.reason));
        expectKeptAsPlanted(c);
        expectPrivateFileNotCopied();
        const auto participants = Lines(BidsReadText(root + "/participants.tsv"));
        // The header and the new participant only: no row of the planted file, such as sub-02, may
        // be carried over.
        ASSERT_EQ(participants.size(), 2u);
        EXPECT_EQ(participants[1], "sub-01\t31\tn/a\tR");
        const auto scans = Lines(BidsReadText(root + "/sub-01/sub-01_scans.tsv"));
        ASSERT_EQ(scans.size(), 2u);
        // The root is emptied for each case, so the run is 01 every time. Only the file name
        // column is compared; what follows the tab is left open.
        EXPECT_EQ(scans[1].rfind("meg/sub-01_task-rest_run-01_meg.fif\t", 0), 0u);
    }
}

TEST_F(PlantedTableTest, AFolderAtATableNameIsLeftAndTheStepFails)
{
    // Unlike the planted files, a folder is not moved aside: the call fails, gives no notice and
    // leaves the folder under its name.
    fs::create_directories(root + "/participants.json");
    std::vector<std::string> notices;
    EXPECT_FALSE(BidsWriter::WriteParticipantsSidecar(root, {{"first_name", "First name"}}, &notices));
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(fs::is_directory(root + "/participants.json"));
    EXPECT_TRUE(keptCopies("participants.json").empty());
}

TEST(BidsWriter, TablesTheOperatorMadePrivateStayPrivateAfterARecording)
{
    // Under this mask a newly created file would get 0644, so a 0600 found at the end can only
    // have been taken over from the table that was replaced.
    const testsupport::ScopedUmask mask(022);
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString() + "/Study";
    ASSERT_TRUE(BidsWriter::EnsureDataset(root, {}));
    ASSERT_FALSE(RecordBids(root, "01", "", 2, {}, "31").empty());
    const std::string tables[] = {"participants.tsv", "participants.json", "dataset_description.json", ".bidsignore",
                                  "sub-01/sub-01_scans.tsv"};
    for (const std::string& table : tables)
        fs::permissions(root + "/" + table, fs::perms(0600));
    // A second mode, different from the tables', shows that the existing bits are kept and not a
    // fixed 0600 applied.
    fs::permissions(root + "/README", fs::perms(0640));
    ASSERT_TRUE(BidsWriter::EnsureDataset(root, {}));
    ASSERT_TRUE(BidsWriter::WriteParticipantsSidecar(root, {{"first_name", "First name"}}));
    // Subject 02 adds a row to the participants table; subject 01 again then updates an existing
    // row and its own scans table, which the first of the two recordings does not touch.
    ASSERT_FALSE(RecordBids(root, "02", "", 2, {}, "40").empty());
    ASSERT_FALSE(RecordBids(root, "01", "", 2, {}, "31").empty());
    for (const std::string& table : tables)
        EXPECT_EQ(testsupport::permissionBits(root + "/" + table), 0600) << table;
    EXPECT_EQ(testsupport::permissionBits(root + "/README"), 0640);
    // The header, sub-01 and sub-02: the private tables were still read and extended, not started
    // anew.
    EXPECT_EQ(Lines(BidsReadText(root + "/participants.tsv")).size(), 3u);
}
