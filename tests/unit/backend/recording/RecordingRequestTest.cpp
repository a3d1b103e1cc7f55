// Recording requests without a device: the BIDS map, its labels, the epoch
// countdown, the free-space verdict and the file-path helpers.

#include "backend/recording/RecordingRequest.h"

#include "config/ConfigTestSupport.h"
#include "data/LogCapture.h"
#include "filesafe/CrashingFileOps.h"
#include "filesafe/FileOps.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using recording::bidsRequestFrom;

TEST(BidsRequest, MapKeysBecomeRequestMembers)
{
    const QVariantMap full{{"datasetRoot", "/data/study"}, {"recordingLengthSec", 30}, {"epochs", 4},
        {"subject", "s01"}, {"session", "02"}, {"task", "rest"}, {"runPadWidth", 3}, {"operator", "op"},
        {"study", "My Study"}, {"taskDescription", "eyes closed"}, {"participantAge", "40"},
        {"participantSex", "F"}, {"firstName", "Ann"}, {"lastName", "Lee"}, {"birthday", "1980/01/02"},
        {"accessionNumber", "A1"}, {"unknown", "ignored"}};
    const auto r = bidsRequestFrom(full, 50.0);
    const Vantrel::RecordingParams& p = r.params;
    EXPECT_EQ(r.datasetRoot, "/data/study");
    EXPECT_TRUE(p.bids);
    EXPECT_EQ(p.datasetRoot, "/data/study");
    EXPECT_EQ(p.directory, ".");
    EXPECT_EQ(p.fileName, "");
    EXPECT_EQ(p.lengthSec, 30u);
    EXPECT_EQ(p.epochCount, 4u);
    EXPECT_EQ(p.entities.subject, "s01");
    EXPECT_EQ(p.entities.session, "02");
    EXPECT_EQ(p.entities.task, "rest");
    EXPECT_EQ(p.entities.acquisition, "");
    EXPECT_EQ(p.runPadWidth, 3);
    EXPECT_EQ(p.operatorName, "op");
    EXPECT_EQ(p.project, "My Study");
    EXPECT_EQ(p.taskDescription, "eyes closed");
    EXPECT_EQ(p.participantAge, "40");
    EXPECT_EQ(p.participantSex, "F");
    EXPECT_EQ(p.participantHandedness, "n/a");
    EXPECT_EQ(p.participantColumns, (std::map<std::string, std::string>{{"first_name", "Ann"},
        {"last_name", "Lee"}, {"birthday", "1980/01/02"}, {"accession_number", "A1"}}));
    EXPECT_EQ(p.lineFreq, 50);
}

TEST(BidsRequest, DefaultsAndConversions)
{
    struct Case {
        const char* what;
        QVariantMap map;
        std::optional<double> lineFreq;
        std::function<void(const recording::BidsRequest&)> check;
    };
    const Case cases[] = {
        {"absent runPadWidth", {}, {}, [](auto& r) { EXPECT_EQ(r.params.runPadWidth, 2); }},
        {"runPadWidth 0", {{"runPadWidth", 0}}, {}, [](auto& r) { EXPECT_EQ(r.params.runPadWidth, 0); }},
        {"runPadWidth -1", {{"runPadWidth", -1}}, {}, [](auto& r) { EXPECT_EQ(r.params.runPadWidth, -1); }},
        {"absent taskDescription", {}, {}, [](auto& r) { EXPECT_EQ(r.params.taskDescription, ""); }},
        {"empty age and sex", {{"participantAge", ""}, {"participantSex", ""}}, {},
            [](auto& r) {
                EXPECT_EQ(r.params.participantAge, "n/a");
                EXPECT_EQ(r.params.participantSex, "n/a");
            }},
        {"empty columns", {{"firstName", ""}, {"birthday", "2000/01/01"}}, {},
            [](auto& r) {
                EXPECT_EQ(r.params.participantColumns,
                    (std::map<std::string, std::string>{{"birthday", "2000/01/01"}}));
            }},
        {"length not a number", {{"recordingLengthSec", "soon"}, {"epochs", 3}}, {},
            [](auto& r) {
                EXPECT_EQ(r.lengthSec, 0u);
                EXPECT_EQ(r.epochs, 3u);
            }},
        {"line frequency cut", {}, 60.7, [](auto& r) { EXPECT_EQ(r.params.lineFreq, 60); }},
        {"no line frequency", {}, {}, [](auto& r) { EXPECT_EQ(r.params.lineFreq, 0); }},
        {"line frequency beyond int", {}, 1e12, [](auto& r) { EXPECT_EQ(r.params.lineFreq, 0); }},
        {"blank root kept", {{"datasetRoot", "  "}}, {}, [](auto& r) { EXPECT_EQ(r.datasetRoot, "  "); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(bidsRequestFrom(c.map, c.lineFreq));
    }
}

// The recording and the BIDS HPI scan take the setting's whole part; one beyond
// the int range leaves the parameter at its preset with the settings warning.
TEST(BidsRequest, LineFrequencyParameterOfTheSetting)
{
    struct Case {
        double setting;
        int32_t parameter;
        bool warned;
    };
    const Case cases[] = {
        {50.0, 50, false},
        {59.9, 59, false},
        {2147483647.5, 2147483647, false},
        {2147483648.0, 0, true},
        {-1e300, 0, true},
    };
    for (const Case& c : cases) {
        LogCapture log("GUIBackend");
        EXPECT_EQ(recording::lineFreqParameter(c.setting), c.parameter) << c.setting;
        EXPECT_EQ(log.countContaining("Ignoring stored line_freq value "), c.warned ? 1 : 0) << c.setting;
    }
}

TEST(BidsRequest, LabelsThatCanBecomePaths)
{
    struct Case {
        std::string subject, session, task;
        bool valid;
    };
    const Case cases[] = {
        {"s01", "", "rest", true},
        {"s01", "02", "rest", true},
        {"a_b", "", "rest", false},
        {"../x", "", "rest", false},
        {"", "", "rest", false},
        {"s01", "ses 1", "rest", false},
        {"s01", "", "re\tst", false},
        {"s01", "", "", false},
        {"s\xc3\xa9", "", "rest", false},
    };
    for (const Case& c : cases) {
        Vantrel::BidsEntities e;
        e.subject = c.subject;
        e.session = c.session;
        e.task = c.task;
        EXPECT_EQ(recording::hasValidBidsLabels(e), c.valid) << c.subject << "|" << c.session << "|" << c.task;
    }
}

// The study the device records into is one name beneath the BIDS root the
// operator chose; any other directory is refused before the device is asked.
TEST(BidsRequest, TheStudyIsOneNameBeneathTheBidsRoot)
{
    struct Case {
        const char* datasetRoot;
        const char* bidsRoot;
        std::optional<QString> study;
    };
    const Case cases[] = {
        {"/data/bids/Project", "/data/bids", QStringLiteral("Project")},
        {"/data/bids/Project/", "/data/bids/", QStringLiteral("Project")},
        {"/data/bids//My Study", "/data/bids", QStringLiteral("My Study")},
        {"/data/bids", "/data/bids", std::nullopt},
        {"/data/bids/Project/sub-01", "/data/bids", std::nullopt},
        {"/data/bids/../private", "/data/bids", std::nullopt},
        {"/data/bidsother/Project", "/data/bids", std::nullopt},
        {"/elsewhere/Project", "/data/bids", std::nullopt},
        {"/data/bids/Project", "", std::nullopt},
        {"", "/data/bids", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recording::studyFolderBeneath(QString::fromUtf8(c.datasetRoot), QString::fromUtf8(c.bidsRoot)),
            c.study)
            << c.datasetRoot << " under " << c.bidsRoot;

    // A root kept as a relative path is taken from the working folder, as the
    // study list's absolute folders are.
    const QString here = QDir::currentPath();
    const std::pair<QString, std::optional<QString>> relative[] = {
        {here + "/bids/Project", QStringLiteral("Project")},
        {here + "/bids/./Project/", QStringLiteral("Project")},
        {here + "/bids", std::nullopt},
        {here + "/bidsother/Project", std::nullopt},
        {"/elsewhere/bids/Project", std::nullopt},
    };
    for (const QString& root : {QStringLiteral("bids"), QStringLiteral("./bids/")})
        for (const auto& [study, name] : relative)
            EXPECT_EQ(recording::studyFolderBeneath(study, root), name) << study.toStdString() << " under " << root.toStdString();
}

// The device is handed the BIDS root held and the study's name, never the
// study's path: a link planted as the study is still there for the device's
// walk to refuse, not followed here.
TEST(BidsRequest, TheHeldRootAndTheStudyNameAreHandedOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bids")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("private")));
    const QString bidsRoot = dir.filePath(QStringLiteral("bids"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("private")), bidsRoot + QStringLiteral("/Project")));

    Vantrel::RecordingParams params;
    EXPECT_EQ(recording::holdStudyFolder(params, bidsRoot + QStringLiteral("/Project"), bidsRoot), std::nullopt);
    ASSERT_TRUE(params.folder);
    EXPECT_EQ(params.datasetFolder, "Project");
    EXPECT_EQ(params.folder->path(), bidsRoot.toStdString());
    struct stat held {}, root {};
    ASSERT_EQ(::fstat(params.folder->fd(), &held), 0);
    ASSERT_EQ(::stat(QFile::encodeName(bidsRoot).constData(), &root), 0);
    EXPECT_EQ(held.st_ino, root.st_ino) << "the BIDS root itself is held";

    Vantrel::RecordingParams outside;
    const auto refused = recording::holdStudyFolder(outside, dir.filePath(QStringLiteral("private")), bidsRoot);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("is not a study folder of the BIDS root"))) << refused->toStdString();
    EXPECT_FALSE(outside.folder);

    Vantrel::RecordingParams missing;
    const auto unopened = recording::holdStudyFolder(missing, dir.filePath(QStringLiteral("gone/Project")),
        dir.filePath(QStringLiteral("gone")));
    ASSERT_TRUE(unopened);
    EXPECT_EQ(*unopened, QStringLiteral("Cannot open the folder ") + dir.filePath(QStringLiteral("gone"))
            + QStringLiteral(": No such file or directory"));
}

TEST(RecordingStart, EpochCountdown)
{
    EXPECT_EQ(recording::epochCountdownFor(0), 0);
    EXPECT_EQ(recording::epochCountdownFor(1), 2);
    EXPECT_EQ(recording::epochCountdownFor(2147483646u), 2147483647);
    EXPECT_EQ(recording::epochCountdownFor(2147483647u), std::numeric_limits<int>::max());
    EXPECT_EQ(recording::epochCountdownFor(std::numeric_limits<uint32_t>::max()), std::numeric_limits<int>::max());
}

TEST(RecordingStart, FreeSpaceVerdict)
{
    const QString text = QStringLiteral("Not enough disk space to start recording");
    DiskUsage enough{true, 1000, 500, 500, 50, ""};
    EXPECT_FALSE(recording::diskShortage("/r", 500, enough, text)); // equal is enough
    EXPECT_EQ(recording::diskShortage("/r", 501, enough, text).value_or(""),
        "Not enough disk space to start recording; need: 501 avail: 500");
    DiskUsage failed{false, 0, 0, 0, 0, "Not a directory"};
    EXPECT_EQ(recording::diskShortage("/r", 0, failed, text).value_or(""), "DiskUsage: /r Errno: Not a directory");
}

// The operator reads the library's reason without the name of its call.
TEST(RecordingStart, RefusalReasonWithoutTheLibrarysCallName)
{
    const std::pair<QString, QString> cases[] = {
        {"StartRecording refused: /data/bids/P is a link; nothing is read or written through it",
         "/data/bids/P is a link; nothing is read or written through it"},
        {"StartRecording refused:Invalid recording file name", "Invalid recording file name"},
        {"StartRecording: not connected", "not connected"},
        {"Recording not started: Cannot write /data/bids/P/participants.tsv: Permission denied",
         "Cannot write /data/bids/P/participants.tsv: Permission denied"},
        {"Cannot open the folder /data/rec: Permission denied", "Cannot open the folder /data/rec: Permission denied"},
        // Only at the start of the line, and never down to nothing.
        {"Disk: StartRecording refused: x", "Disk: StartRecording refused: x"},
        {"StartRecording refused: ", "StartRecording refused: "},
        {"", ""},
    };
    for (const auto& [line, reason] : cases)
        EXPECT_EQ(recording::startRefusalReason(line), reason) << line.toStdString();
}

TEST(OutputPaths, RecordingFileExists)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    QDir(root).mkpath("sub");
    QFile(root + "/sub/rec_raw.fif").open(QIODevice::WriteOnly);
    QFile(root + "/top_raw.fif").open(QIODevice::WriteOnly);
    QDir(root).mkpath("sub/folder_raw.fif");
    EXPECT_TRUE(recording::recordingFileExists(root, "sub", "rec"));
    EXPECT_FALSE(recording::recordingFileExists(root, "sub", "other"));
    EXPECT_TRUE(recording::recordingFileExists(root, "", "top")); // root + "/"
    EXPECT_FALSE(recording::recordingFileExists(root, "", "rec"));
    EXPECT_TRUE(recording::recordingFileExists(root, "sub", "folder")); // a directory counts
    // A name with a folder in it, an absolute one too, is refused by the recorder: nothing to replace.
    EXPECT_FALSE(recording::recordingFileExists("/nowhere", "x", root + "/top"));
    EXPECT_FALSE(recording::recordingFileExists(root + "/sub/rec_raw.fif", "", "x")); // under a regular file
    // A link stands at the name whether or not it leads anywhere: replacing it needs a yes.
    QFile::link(root + "/top_raw.fif", root + "/sub/linked_raw.fif");
    QFile::link(root + "/gone", root + "/sub/dangling_raw.fif");
    EXPECT_TRUE(recording::recordingFileExists(root, "sub", "linked"));
    EXPECT_TRUE(recording::recordingFileExists(root, "sub", "dangling"));
}

// A free-form recording replaces every part of its name, so the overwrite
// question needs to see every one: a continuation part alone, parts with gaps
// between them, in part order; names that are not parts of it do not count.
TEST(OutputPaths, EveryPartOfARecordingCountsAsExisting)
{
    struct Case {
        const char* what;
        QStringList present; // in <root>/sub; a trailing "/" makes a folder
        QStringList parts;   // of the name "run"
    };
    const Case cases[] = {
        {"a continuation part only", {"run_raw-1.fif"}, {"run_raw-1.fif"}},
        {"first part and a later one, with a gap", {"run_raw-2.fif", "run_raw.fif"}, {"run_raw.fif", "run_raw-2.fif"}},
        {"part order, not name order", {"run_raw-10.fif", "run_raw-9.fif", "run_raw-2.fif"},
            {"run_raw-2.fif", "run_raw-9.fif", "run_raw-10.fif"}},
        {"a folder at a part's name", {"run_raw-3.fif/"}, {"run_raw-3.fif"}},
        {"names the recorder never writes", {"run_raw-0.fif", "run_raw-01.fif", "run_raw-.fif", "run_raw-1x.fif",
            "run_raw-1.fif.tmp", "run_raw-1.FIF", "run-raw-1.fif", "xrun_raw-1.fif", "run_raw-1_raw.fif",
            "runner_raw-1.fif", "run_raw.fif.bak"}, {}},
        {"nothing there", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QDir(root).mkpath("sub");
        for (const QString& name : c.present) {
            if (name.endsWith('/'))
                QDir(root + "/sub").mkpath(name);
            else
                QFile(root + "/sub/" + name).open(QIODevice::WriteOnly);
        }
        EXPECT_EQ(recording::existingRecordingParts(root, "sub", "run"), c.parts);
        EXPECT_EQ(recording::recordingFileExists(root, "sub", "run"), !c.parts.isEmpty());
    }

    // A link at a part's name counts, even one that leads nowhere. A name with a
    // folder in it has no parts: the recorder refuses it and replaces nothing.
    QTemporaryDir tmp;
    const QString root = tmp.path();
    QDir(root).mkpath("sub/deeper");
    QFile::link(root + "/gone", root + "/sub/run_raw-4.fif");
    QFile(root + "/sub/deeper/run_raw-5.fif").open(QIODevice::WriteOnly);
    EXPECT_EQ(recording::existingRecordingParts(root, "sub", "run"), QStringList{"run_raw-4.fif"});
    EXPECT_TRUE(recording::existingRecordingParts(root, "sub", "deeper/run").isEmpty());
    EXPECT_TRUE(recording::existingRecordingParts(root, "nowhere", "run").isEmpty());
}

// The overwrite question looks at the folder once: the chosen folder is opened
// once through the root's operations and listed as held; a sub-folder is
// walked to once beneath it.
TEST(OutputPaths, ExistingPartsOpenTheChosenFolderOnce)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    QDir(root).mkpath("P1/sub-S01");
    for (const char* name : {"top_raw.fif", "top_raw-1.fif", "P1/sub-S01/rec_raw.fif"})
        QFile(root + "/" + name).open(QIODevice::WriteOnly);
    const struct {
        QString subDir, file;
        QStringList parts;
    } cases[] = {
        {"", "top", {"top_raw.fif", "top_raw-1.fif"}},
        {"P1/sub-S01", "rec", {"rec_raw.fif"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subDir.toStdString());
        auto ops = std::make_shared<recordertest::CrashingFileOps>();
        EXPECT_EQ(recording::existingRecordingParts(root, c.subDir, c.file, ops), c.parts);
        // The folders opened: the chosen one by its path, the rest by their names.
        std::vector<std::string> opened;
        for (const recordertest::Logged& e : ops->log()) {
            if (e.call == recordertest::Call::OpenBeneath)
                opened.push_back("beneath " + e.name);
            else if (e.call == recordertest::Call::Open && (e.flags & O_DIRECTORY))
                opened.push_back(e.on + "/" + e.name == root.toStdString() ? "chosen" : e.name);
        }
        const auto count = [&opened](const std::string& what) { return std::count(opened.begin(), opened.end(), what); };
        EXPECT_EQ(count("chosen"), 1);
        EXPECT_EQ(count("."), 0) << "the chosen folder opened again";
        // The sub-folder in one walk where the kernel can, else one name at a time.
        if (!c.subDir.isEmpty())
            EXPECT_TRUE(count("beneath " + c.subDir.toStdString()) == 1 || count("sub-S01") == 1);
    }
}

// The question lists where the recorder writes: the chosen folder, a link there
// followed once, and beneath it no link. A link at the sub-folder stops the
// recorder's start, so nothing there is about to be replaced.
TEST(OutputPaths, ExistingPartsAreFoundBeneathTheChosenFolderWithoutFollowingALink)
{
    QTemporaryDir tmp;
    const QString base = tmp.path();
    QDir(base).mkpath("real/sub");
    QDir(base).mkpath("elsewhere/sub");
    QFile(base + "/real/sub/run_raw.fif").open(QIODevice::WriteOnly);
    QFile(base + "/elsewhere/sub/run_raw-2.fif").open(QIODevice::WriteOnly);
    QFile::link(base + "/real", base + "/chosen");
    QFile::link(base + "/elsewhere/sub", base + "/real/linked");
    QDir(base).mkpath("real/outer");
    QFile::link(base + "/elsewhere/sub", base + "/real/outer/inner");
    const struct {
        const char* what;
        QString recordingDir, subDir;
        QStringList parts;
    } cases[] = {
        {"the chosen folder", base + "/real", "sub", {"run_raw.fif"}},
        {"the chosen folder is a link", base + "/chosen", "sub", {"run_raw.fif"}},
        {"a link at the sub-folder", base + "/real", "linked", {}},
        {"a link deeper in the sub-folder", base + "/real", "outer/inner", {}},
        {"a sub-folder that leads out", base + "/real", "../elsewhere/sub", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recording::existingRecordingParts(c.recordingDir, c.subDir, "run"), c.parts);
    }
}

} // namespace
