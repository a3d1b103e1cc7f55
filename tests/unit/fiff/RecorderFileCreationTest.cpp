// How the recorder creates its files in folders that others can write to: a
// link or file planted at a part's name is never written through, a BIDS run
// whose name is taken is not reused, and a folder whose runs cannot be listed
// stops the start with a clear reason.
#include "fiff/OutsiderFileAccess.h"
#include "HeldFolderSupport.h"
#include "fiff/RecorderTestSupport.h"

#include "vantrel/fiff/FiffReader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>


using namespace Vantrel;
using namespace recordertest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCreationPrivateText = "the operator's own notes\n";
constexpr int kCreationChannels = 2;
constexpr double kCreationRate = 1000;
constexpr int64_t kSmallParts = 1 << 14; // a few buffers per part: two seconds make several parts

std::string CreationReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void CreationWriteText(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// Whether the private file still holds its own text (a recording written
// through a link would have replaced it with FIFF bytes).
::testing::AssertionResult KeptAsItWas(const fs::path& p)
{
    const std::string text = CreationReadText(p);
    if (text == kCreationPrivateText)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << p << " was overwritten: now " << text.size() << " bytes";
}

bool CreationIsRegularFile(const fs::path& p)
{
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

bool IsLink(const fs::path& p)
{
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::symlink;
}

std::string BidsMegDir(const std::string& root)
{
    return root + "/sub-01/ses-01/meg";
}

std::string BidsName(const std::string& run, const std::string& tail = "_meg.fif")
{
    return "sub-01_ses-01_task-rest_run-" + run + tail;
}

// A timed recording of two seconds; its completion.
Completion& RecordTwoSeconds(std::unique_ptr<Recorder>& rec, Completion& done)
{
    Feed(*rec, kCreationChannels, int64_t(2 * kCreationRate), 100);
    EXPECT_TRUE(done.wait());
    return done;
}

} // namespace

// A free-form recording replaces what stands at its names (the operator has
// confirmed the replacement): a link there is removed as a link, its target
// left as it was, and every part is a new regular file.
TEST(RecorderFileCreation, FreeFormPartsReplaceLinksWithoutWritingThroughThem)
{
    struct Case {
        const char* what;
        const char* plantedName; // the link's name in the recording folder
        bool dangling;
    };
    const Case cases[] = {
        {"link at the first part", "sized_raw.fif", false},
        {"link at a continuation part", "sized_raw-1.fif", false},
        {"dangling link at the first part", "sized_raw.fif", true},
        {"dangling link at a continuation part", "sized_raw-1.fif", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir tmp;
        const fs::path base = tmp.path().toStdString();
        const fs::path dir = base / "recordings";
        const fs::path privateFile = base / "thesis.txt";
        fs::create_directories(dir);
        if (!k.dangling)
            CreationWriteText(privateFile, kCreationPrivateText);
        fs::create_symlink(privateFile, dir / k.plantedName);

        Completion done;
        auto rec = Start(dir.string(), kCreationChannels, kCreationRate, 2, done, kSmallParts);
        ASSERT_TRUE(rec);
        RecordTwoSeconds(rec, done);
        EXPECT_EQ(done.status, RecordingCompleteStatus::LengthReached);

        if (k.dangling)
            EXPECT_FALSE(fs::exists(privateFile)) << "nothing is created at a link's target";
        else
            EXPECT_TRUE(KeptAsItWas(privateFile));
        for (const char* part : {"sized_raw.fif", "sized_raw-1.fif"})
            EXPECT_TRUE(CreationIsRegularFile(dir / part)) << part;
        FiffReader reader;
        ASSERT_TRUE(reader.loadFile(QString::fromStdString((dir / "sized_raw.fif").string())))
            << reader.errorString().toStdString();
        ASSERT_TRUE(reader.info());
        EXPECT_EQ(reader.info()->nchan, kCreationChannels);
    }
}

// A start whose caller holds no folder is refused with a line naming the
// folder: no path is opened in its place, nothing is made or written.
TEST(RecorderFileCreation, AStartWithoutAHeldFolderIsRefused)
{
    for (const bool bids : {false, true}) {
        SCOPED_TRACE(bids ? "BIDS" : "free-form");
        QTemporaryDir tmp;
        const fs::path dir = fs::path(tmp.path().toStdString()) / "chosen";
        RecorderSetup s;
        if (bids)
            MakeBids(s, dir.string());
        s.params.directory = dir.string();
        s.params.fileName = "sized";
        s.channels = Channels(kCreationChannels);
        s.sampleRate = kCreationRate;
        const filesafe::Result<std::unique_ptr<Recorder>> started = Recorder::start(std::move(s));
        EXPECT_FALSE(started);
        EXPECT_EQ(started.error().message({}), dir.string() + " is not held open; nothing is read or written there");
        EXPECT_FALSE(fs::exists(dir));
    }
}

// What cannot be removed at any former part's name stops the start with a
// reason naming it, before any part is removed: the operator, who confirmed the
// replacement, still has the whole former recording.
TEST(RecorderFileCreation, FreeFormStartRefusedBeforeAnyPartIsRemovedWhenOneCannotBe)
{
    struct Case {
        const char* what;
        std::vector<std::string> present; // a trailing "/" makes a folder
        const char* refused;
    };
    const Case cases[] = {
        {"a folder at the first part", {"sized_raw.fif/"}, "sized_raw.fif"},
        {"a folder at the second part", {"sized_raw.fif", "sized_raw-1.fif/"}, "sized_raw-1.fif"},
        {"a folder after a gap", {"sized_raw.fif", "sized_raw-2.fif", "sized_raw-10.fif/"}, "sized_raw-10.fif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const fs::path dir = tmp.path().toStdString();
        for (const std::string& name : c.present) {
            if (name.back() == '/')
                fs::create_directories(dir / name / "inside");
            else
                CreationWriteText(dir / name, kCreationPrivateText);
        }
        RecorderSetup s;
        s.params.directory = dir.string();
        s.params.fileName = "sized";
        s.channels = Channels(kCreationChannels);
        s.sampleRate = kCreationRate;
        heldtest::holdChosenFolder(s.params);
        const filesafe::Result<std::unique_ptr<Recorder>> started = Recorder::start(std::move(s));
        EXPECT_FALSE(started);
        EXPECT_EQ(started.error().message({}), "Cannot replace " + (dir / c.refused).string() + ": Is a directory");
        for (const std::string& name : c.present) {
            if (name.back() == '/')
                EXPECT_TRUE(fs::is_directory(dir / name / "inside")) << name;
            else
                EXPECT_TRUE(KeptAsItWas(dir / name)) << name;
        }
    }
}

// A replacement removes the parts of its name and nothing else: a number with a
// leading zero, or zero, is no part the recorder writes.
TEST(RecorderFileCreation, AReplacementRemovesOnlyThePartsOfItsName)
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    const std::vector<std::string> parts = {"sized_raw.fif", "sized_raw-1.fif", "sized_raw-7.fif"};
    const std::vector<std::string> others = {"sized_raw-0.fif", "sized_raw-01.fif", "sized_raw-007.fif",
                                             "sized_raw-1.fif.bak", "sized_raw-x.fif", "sized_raw-.fif"};
    for (const auto* names : {&parts, &others})
        for (const std::string& name : *names)
            CreationWriteText(dir / name, kCreationPrivateText);
    Completion done;
    auto rec = Start(dir.string(), kCreationChannels, kCreationRate, 1, done);
    ASSERT_TRUE(rec);
    Feed(*rec, kCreationChannels, int64_t(kCreationRate), 100);
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(done.status, RecordingCompleteStatus::LengthReached);
    EXPECT_FALSE(KeptAsItWas(dir / "sized_raw.fif")) << "the new recording stands there";
    EXPECT_FALSE(fs::exists(dir / "sized_raw-1.fif"));
    EXPECT_FALSE(fs::exists(dir / "sized_raw-7.fif"));
    for (const std::string& name : others)
        EXPECT_TRUE(KeptAsItWas(dir / name)) << name;
}

// A part whose name is taken while the recording runs (planted after the start)
// is not opened: the recording ends with a write error, the link and its target
// stay as they were, and the part written so far stays.
TEST(RecorderFileCreation, AContinuationPartPlantedDuringTheRecordingIsNotWrittenThrough)
{
    struct Case {
        const char* what;
        bool bids;
    };
    for (const Case& k : {Case{"free-form", false}, Case{"BIDS", true}}) {
        SCOPED_TRACE(k.what);
        QTemporaryDir tmp;
        const fs::path base = tmp.path().toStdString();
        const std::string root = (base / "study").string();
        const fs::path privateFile = base / "thesis.txt";
        CreationWriteText(privateFile, kCreationPrivateText);

        Completion done;
        auto rec = Start((base / "free").string(), kCreationChannels, kCreationRate, 2, done, kSmallParts,
            1000, [&](RecorderSetup& s) {
                if (k.bids)
                    MakeBids(s, root);
            });
        ASSERT_TRUE(rec);
        const fs::path planted = k.bids ? fs::path(BidsMegDir(root)) / BidsName("01", "_split-02_meg.fif")
                                        : base / "free" / "sized_raw-1.fif";
        fs::create_symlink(privateFile, planted);
        RecordTwoSeconds(rec, done);

        EXPECT_EQ(done.status, RecordingCompleteStatus::WriteError);
        EXPECT_TRUE(KeptAsItWas(privateFile));
        EXPECT_TRUE(IsLink(planted));
        EXPECT_TRUE(CreationIsRegularFile(done.path)) << done.path;
        EXPECT_GT(fs::file_size(done.path), 0u);
    }
}

// The next run is one past the highest of these entities. A name that is taken,
// a dangling link too, is never reused; run numbers that do not fit, or whose
// successor does not, are not runs to count from.
TEST(RecorderFileCreation, BidsRunsSkipTakenNamesAndNumbersThatDoNotFit)
{
    struct Case {
        const char* what;
        std::vector<std::string> present; // names in the meg folder (links to a private file)
        bool dangling;
        std::string expectedRun;
    };
    const Case cases[] = {
        {"link at run 01 to a private file", {BidsName("01")}, false, "02"},
        {"dangling link at run 01", {BidsName("01")}, true, "02"},
        {"link at run 01's events table", {BidsName("01", "_events.tsv")}, false, "02"},
        {"the largest int", {BidsName("2147483647")}, false, "01"},
        {"the largest int beside run 03", {BidsName("2147483647"), BidsName("03")}, false, "04"},
        {"one below the largest int", {BidsName("2147483646")}, false, "2147483647"},
        {"beyond an int", {BidsName("99999999999")}, false, "01"},
        {"the largest int with leading zeros", {BidsName("0002147483647")}, false, "01"},
        {"another task's runs", {"sub-01_ses-01_task-other_run-05_meg.fif"}, false, "01"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir tmp;
        const fs::path base = tmp.path().toStdString();
        const std::string root = (base / "study").string();
        const fs::path megDir = BidsMegDir(root);
        const fs::path privateFile = base / "thesis.txt";
        fs::create_directories(megDir);
        if (!k.dangling)
            CreationWriteText(privateFile, kCreationPrivateText);
        for (const std::string& name : k.present)
            fs::create_symlink(privateFile, megDir / name);

        Completion done;
        auto rec = Start("", kCreationChannels, kCreationRate, 1, done, 0, 1000, [&](RecorderSetup& s) { MakeBids(s, root); });
        ASSERT_TRUE(rec);
        Feed(*rec, kCreationChannels, int64_t(kCreationRate), 100);
        ASSERT_TRUE(done.wait());
        EXPECT_EQ(done.status, RecordingCompleteStatus::LengthReached);
        EXPECT_EQ(done.path, (megDir / BidsName(k.expectedRun)).string());
        EXPECT_TRUE(CreationIsRegularFile(done.path));
        if (k.dangling)
            EXPECT_FALSE(fs::exists(privateFile));
        else
            EXPECT_TRUE(KeptAsItWas(privateFile));
        for (const std::string& name : k.present)
            EXPECT_TRUE(IsLink(megDir / name)) << name;
    }
}

// A meg folder that others may write to but not list (mode -wx for them): its
// runs are unknown, so the start is refused with the reason rather than taking
// run 01 and writing through a link planted there.
TEST(RecorderFileCreation, BidsStartRefusedWhenTheMegFolderCannotBeListed)
{
    QTemporaryDir tmp;
    const fs::path base = tmp.path().toStdString();
    const std::string root = (base / "study").string();
    const fs::path megDir = BidsMegDir(root);
    const fs::path privateFile = base / "thesis.txt";
    fs::create_directories(megDir);
    CreationWriteText(privateFile, kCreationPrivateText);
    fs::create_symlink(privateFile, megDir / BidsName("01"));
    CreationWriteText(fs::path(root) / "dataset_description.json", R"({"Name": "study", "BIDSVersion": "1.9.0"})");
    // A shared study; the operator's file is writable by the recording, as the
    // operator's own file would be.
    testsupport::openToEveryone({base, fs::path(root), fs::path(root) / "sub-01", fs::path(root) / "sub-01" / "ses-01",
        privateFile});
    testsupport::makeUnlistable(megDir);

    RecorderSetup s;
    MakeBids(s, root);
    s.channels = Channels(kCreationChannels);
    s.sampleRate = kCreationRate;
    std::string error;
    std::unique_ptr<Recorder> rec;
    {
        testsupport::OutsiderFileAccess outsider;
        if (!outsider.ok())
            GTEST_SKIP() << testsupport::OutsiderFileAccess::kSkipReason;
        heldtest::holdChosenFolder(s.params);
        filesafe::Result<std::unique_ptr<Recorder>> started = Recorder::start(std::move(s));
        error = started ? std::string() : started.error().message({});
        rec = started ? std::move(*started) : nullptr;
        if (rec) {
            std::vector<double> samples(100, 1e-12);
            RecorderBlockEntry e{Channels(kCreationChannels)[0].streamValue, samples.data(), samples.size()};
            rec->push(&e, 1);
            std::string path;
            rec->stop(path);
        }
    }
    fs::permissions(megDir, fs::perms::owner_all);
    EXPECT_FALSE(rec) << "recorded into a folder whose runs are unknown";
    // The walk opens the folder to list it: refused there, naming it.
    EXPECT_EQ(error, "Cannot open the folder " + megDir.string() + ": Permission denied");
    EXPECT_TRUE(KeptAsItWas(privateFile));
    EXPECT_TRUE(IsLink(megDir / BidsName("01")));
}

// After the operator's yes, every former part of the name goes before the
// first byte, whatever parts are missing in between: the new recording then
// runs through all its splits, and none of the old bytes is left. Names that
// only look like parts stay.
TEST(RecorderFileCreation, EveryFormerPartGoesWhateverGapsThereAre)
{
    struct Case {
        const char* what;
        std::vector<std::string> former;
    };
    const Case cases[] = {
        {"a gap before the second continuation part", {"sized_raw.fif", "sized_raw-2.fif"}},
        {"only a continuation part", {"sized_raw-1.fif"}},
        {"a part far beyond the others", {"sized_raw.fif", "sized_raw-1.fif", "sized_raw-7.fif"}},
    };
    const std::vector<std::string> strangers = {"sized_raw-x.fif", "sized_raw-.fif", "sized_raw.fif.bak",
                                                "other_raw-1.fif"};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir tmp;
        const fs::path dir = tmp.path().toStdString();
        for (const std::string& name : k.former)
            CreationWriteText(dir / name, kCreationPrivateText);
        for (const std::string& name : strangers)
            CreationWriteText(dir / name, kCreationPrivateText);

        Completion done;
        auto rec = Start(dir.string(), kCreationChannels, kCreationRate, 2, done, kSmallParts);
        ASSERT_TRUE(rec);
        RecordTwoSeconds(rec, done);
        EXPECT_EQ(done.status, RecordingCompleteStatus::LengthReached);

        int parts = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (std::find(strangers.begin(), strangers.end(), name) != strangers.end()) {
                EXPECT_TRUE(KeptAsItWas(e.path()));
                continue;
            }
            ++parts;
            EXPECT_NE(CreationReadText(e.path()), kCreationPrivateText) << name << " is a former part";
        }
        EXPECT_GE(parts, 2);
        EXPECT_FALSE(fs::exists(dir / "sized_raw-7.fif")) << "a former part was left beyond the new set";
        FiffReader reader;
        Eigen::MatrixXd data, times;
        ASSERT_TRUE(reader.loadFile(QString::fromStdString((dir / "sized_raw.fif").string())));
        ASSERT_TRUE(reader.getData(data, times));
        EXPECT_EQ(data.cols(), int64_t(2 * kCreationRate));
    }
}
