// The study manager on small folder trees: the study list and its order, the
// BIDS root, creating and re-saving studies through the real BIDS writer, the
// description read back, and participants and sessions.

#include "app/TestSupport.h"
#include "backend/studies/StudyManager.h"

#include "app/ConfigSingleton.h"
#include "app/VantrelConfig.h"
#include "config/ConfigTestSupport.h"
#include "config/DamagedInput.h"
#include "data/LogCapture.h"
#include "filesafe/CrashingFileOps.h"
#include "filesafe/FileSafetySupport.h"
#include "filesafe/LimitedJson.h"
#include "models/EventLogModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::writeFile;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

nlohmann::json readJson(const QString& path)
{
    return nlohmann::json::parse(readFile(path).toStdString());
}

// Outside text (a path, a Name) as the operator's lines quote it.
QString quoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

// What the event log shows, oldest first.
QStringList eventLogLines(const EventLogModel& log)
{
    QStringList lines;
    for (int row = 0; row < log.rowCount(); ++row) {
        const QModelIndex index = log.index(row);
        lines.append(log.data(index, EventLogModel::SeverityRole).toString() + ": "
                     + log.data(index, EventLogModel::MessageRole).toString());
    }
    return lines;
}

// A BIDS root of its own for each test, set through the manager.
class StudyManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + "/root";
        QDir().mkpath(root);
        manager.setBidsRoot(root);
    }
    void TearDown() override { ConfigSingleton<VantrelConfig>::instance()->setBidsRecordingDir(""); }

    // Waits until `spy` has caught an answer. A read still waiting on one of
    // `fifos` after a long while fails and is released, so that the suite
    // cannot hang.
    static bool answered(QSignalSpy& spy, const std::vector<std::string>& fifos = {})
    {
        const bool done = spy.count() > 0 || spy.wait(20000);
        while (spy.count() == 0) {
            for (const std::string& fifo : fifos) {
                const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
            spy.wait(50);
        }
        return done;
    }

    // Refreshes and waits until the list read on the pool is in place.
    bool refreshed(const std::vector<std::string>& fifos = {})
    {
        QSignalSpy changed(&manager, &StudyManager::studiesChanged);
        manager.refresh();
        return answered(changed, fifos);
    }

    // The answers to the asks of the recorder and the study editor, which
    // arrive by a signal once read on the pool; each is for the study asked.
    QVariantMap descriptionOf(const QString& name, const std::vector<std::string>& fifos = {})
    {
        QSignalSpy read(&manager, &StudyManager::studyDescriptionRead);
        manager.studyDescription(name);
        EXPECT_TRUE(answered(read, fifos));
        EXPECT_EQ(read.first().at(0).toString(), name);
        return read.first().at(1).toMap();
    }
    QStringList participantsOf(const QString& name, const std::vector<std::string>& fifos = {})
    {
        QSignalSpy read(&manager, &StudyManager::studyParticipantsRead);
        manager.studyParticipants(name);
        EXPECT_TRUE(answered(read, fifos));
        EXPECT_EQ(read.first().at(0).toString(), name);
        return read.first().at(1).toStringList();
    }
    QVariantMap infoOf(const QString& name, const QString& subject, const std::vector<std::string>& fifos = {},
                       bool* listed = nullptr)
    {
        QSignalSpy read(&manager, &StudyManager::participantInfoRead);
        manager.participantInfo(name, subject);
        EXPECT_TRUE(answered(read, fifos));
        EXPECT_EQ(read.first().at(0).toString(), name);
        EXPECT_EQ(read.first().at(1).toString(), subject);
        if (listed)
            *listed = read.first().at(2).toBool();
        return read.first().at(3).toMap();
    }

    // A save asked and its answer waited for: whether it was written.
    bool saved(const QString& name, const QVariantMap& description = {}, const QVariantMap& profile = {})
    {
        QSignalSpy done(&manager, &StudyManager::studySaved);
        if (!manager.createStudy(name, description, profile))
            return false;
        EXPECT_TRUE(answered(done));
        EXPECT_EQ(done.first().at(0).toString(), name);
        return done.first().at(1).toBool();
    }
    QString sessionOf(const QString& name, const QString& subject, const std::vector<std::string>& fifos = {})
    {
        QSignalSpy read(&manager, &StudyManager::nextSessionNumberRead);
        manager.nextSessionNumber(name, subject);
        EXPECT_TRUE(answered(read, fifos));
        EXPECT_EQ(read.first().at(0).toString(), name);
        EXPECT_EQ(read.first().at(1).toString(), subject);
        return read.first().at(2).toString();
    }

    void study(const QString& folder, const QByteArray& description)
    {
        writeFile(root + "/" + folder + "/dataset_description.json", description);
    }
    QString dirOf(const QString& folder) const { return QDir(root + "/" + folder).absolutePath(); }

    QTemporaryDir tmp;
    QString root;
    StudyManager manager;
};

TEST_F(StudyManagerTest, ListOrderNamesAndLookups)
{
    study("c", R"({"Name": "Gamma"})");
    study("B", R"({"Name": "Beta"})");
    study("a", R"({"Name": "Alpha"})");
    study("dup1", R"({"Name": "Same"})");
    study("dup2", R"({"Name": "Same"})");
    study("empty", R"({"Name": ""})");
    study("number", R"({"Name": 5})");
    study("missing", R"({"BIDSVersion": "1.9.0"})");
    study("array", R"(["Name"])");
    study("broken", R"({"Name": )");
    study("Case", R"({"Name": "Upper"})");
    study("case", R"({"Name": "lower"})");
    study(".hidden", R"({"Name": "Hidden"})");
    QDir(root).mkpath("plain");
    writeFile(root + "/deep/inner/dataset_description.json", R"({"Name": "Deep"})");
    writeFile(root + "/dataset_description.json", R"({"Name": "Root"})");

    StudyManager fresh;
    EXPECT_TRUE(fresh.studyNames().isEmpty()); // nothing before the first refresh

    QSignalSpy changed(&manager, &StudyManager::studiesChanged);
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager.studyNames(),
        (QStringList{"Alpha", "array", "Beta", "broken", "Gamma", "Upper", "lower", "Same (dup1)", "Same (dup2)",
            "empty", "missing", "number"}));
    EXPECT_EQ(manager.studyDir("Same"), "");
    EXPECT_EQ(manager.studyDir("Same (dup2)"), dirOf("dup2"));
    EXPECT_EQ(manager.studyDir("Alpha"), dirOf("a"));
    EXPECT_EQ(manager.studyDir("alpha"), "");
    EXPECT_EQ(manager.studyDir(" Alpha"), "");
    EXPECT_TRUE(manager.studyProfile("").isEmpty());
    EXPECT_TRUE(manager.studyProfile("nobody").isEmpty());
    EXPECT_EQ(manager.studyProfile("Alpha").value("sessionMode"), "datetime");

    ASSERT_TRUE(refreshed());
    EXPECT_EQ(changed.count(), 2); // also when nothing changed
}

// What a form reads at each key: the settings without the task definitions,
// and one definition found by its exact name.
TEST_F(StudyManagerTest, SettingsAndOneTaskDefinitionAreReadApart)
{
    ASSERT_TRUE(saved("T", {}, {{"sessionMode", "numbered"}, {"taskDefinitions", QVariantList{
        QVariantMap{{"name", "rest"}, {"recordingMode", "timed"}, {"lengthSec", 5}, {"channels", QStringList{"AI1"}}},
        QVariantMap{{"name", "Rest2"}}}}}));
    const QVariantMap profile = manager.studyProfile("T");
    QVariantMap settings = profile;
    settings.remove("taskDefinitions");
    EXPECT_EQ(manager.studySettings("T"), settings);
    EXPECT_EQ(settings.value("sessionMode"), "numbered");

    const QVariantMap rest = manager.studyTaskDefinition("T", "rest");
    EXPECT_EQ(rest, profile.value("taskDefinitions").toList().at(0).toMap());
    EXPECT_EQ(rest.value("lengthSec"), 5);
    EXPECT_EQ(rest.value("channels").toStringList(), QStringList{"AI1"});
    for (const char* task : {"", "Rest", "res", "nobody"})
        EXPECT_TRUE(manager.studyTaskDefinition("T", task).isEmpty()) << task;
    EXPECT_TRUE(manager.studyTaskDefinition("nobody", "rest").isEmpty());
    EXPECT_TRUE(manager.studySettings("nobody").isEmpty());
}

// Copies of a study (a study folder copied, its description unchanged) share
// its Name: each is its own entry, found by its folder or its entry as shown,
// and each ask reads and each save writes its own folder.
TEST_F(StudyManagerTest, CopiesOfAStudyAreEntriesOfTheirOwn)
{
    const QStringList folders{"Demo", "Demo_2", "Demo_copy", "demo_old", "lab_Demo"};
    for (int i = 0; i < folders.size(); ++i) {
        study(folders[i], QByteArray(R"({"Name": "Demo", "License": "L)") + QByteArray::number(i) + "\"}");
        writeFile(root + "/" + folders[i] + "/participants.tsv", "participant_id\nsub-" + QByteArray::number(i) + "\n");
        writeFile(root + "/" + folders[i] + "/.vantrel-study.json",
                  "{\"runPadWidth\": " + QByteArray::number(i + 1) + "}");
    }
    study("other", R"({"Name": "Other"})");
    // A Name that reads like another's entry is told apart as well.
    study("odd", R"j({"Name": "Demo (Demo_2)"})j");
    ASSERT_TRUE(refreshed());

    QStringList shown, dirs;
    for (const QString& folder : folders) {
        shown.append("Demo (" + folder + ")");
        dirs.append(dirOf(folder));
    }
    shown.append("Demo (Demo_2) (odd)");
    dirs.append(dirOf("odd"));
    shown.append("Other");
    dirs.append(dirOf("other"));
    ASSERT_EQ(manager.studyNames(), shown);
    ASSERT_EQ(manager.studyFolders(), dirs);
    EXPECT_EQ(manager.studyDir("Demo"), ""); // no entry of that name: it would be any of five

    for (int i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(folders[i].toStdString());
        const QString entry = "Demo (" + folders[i] + ")", dir = dirOf(folders[i]);
        for (const QString& study : {entry, dir}) {
            EXPECT_EQ(manager.studyDir(study), dir);
            EXPECT_EQ(manager.studyName(study), "Demo");
            EXPECT_EQ(manager.studyProfile(study).value("runPadWidth"), i + 1);
        }
        EXPECT_EQ(descriptionOf(dir).value("license"), "L" + QString::number(i));
        EXPECT_EQ(participantsOf(entry), QStringList{QString::number(i)});
        bool listed = false;
        infoOf(dir, QString::number(i), {}, &listed);
        EXPECT_TRUE(listed);
        // Saved from the editor of this copy: its own folder, under its Name.
        QSignalSpy done(&manager, &StudyManager::studySaved);
        ASSERT_TRUE(manager.createStudy("Demo", {{"license", "Saved" + QString::number(i)}}, {}, dir));
        ASSERT_TRUE(answered(done));
        EXPECT_TRUE(done.first().at(1).toBool());
        EXPECT_EQ(readJson(dir + "/dataset_description.json").value("License", ""),
                  "Saved" + QString::number(i).toStdString());
    }
    EXPECT_EQ(readJson(root + "/odd/dataset_description.json").value("License", "none"), "none");
    EXPECT_EQ(manager.studyDir("Demo (Demo_2) (odd)"), dirOf("odd"));
    EXPECT_EQ(manager.studyNames(), shown);
    EXPECT_EQ(manager.studyName("Other"), "Other");
}

// Names chosen by colleagues can read like another study's entry, like one
// made with a folder beside it, or like a study's folder: every entry is still
// unlike every other and unlike every folder, and each opens its own study.
TEST_F(StudyManagerTest, EntriesAreUniqueAndEachOpensItsOwnFolder)
{
    const struct {
        const char* what;
        std::vector<std::pair<QString, QString>> studies; // folder, Name
    } cases[] = {
        // X reads like the entry of the copy in DemoA, so gets its folder, and
        // then reads like A0's Name.
        {"a Name like an entry that only a renaming makes",
         {{"A0", "Demo (DemoA) (X)"}, {"DemoA", "Demo"}, {"DemoB", "Demo"}, {"X", "Demo (DemoA)"}}},
        {"a Name like a copy's entry", {{"A0", "Demo (DemoA) (X)"}, {"X", "Demo (DemoA)"}, {"Y", "Demo (DemoA)"}}},
        {"a Name that is another study's folder", {{"a", "@B"}, {"b", "Beta"}}},
        {"folders named like the ends of Names",
         {{"p", "D (q) (r)"}, {"q) (r", "D"}, {"r", "D (q)"}, {"z", "D"}}},
        {"Names that differ only by an override", {{"m", "Mirror"}, {"n", "Mirror\u202E"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(root).removeRecursively());
        for (const auto& [folder, name] : c.studies) {
            const QString written = name == "@B" ? dirOf("b") : name;
            study(folder, QJsonDocument(QJsonObject{{"Name", written}}).toJson());
            writeFile(root + "/" + folder + "/participants.tsv", "participant_id\nsub-" + folder.toUtf8() + "\n");
        }
        ASSERT_TRUE(refreshed());
        const QStringList entries = manager.studyNames();
        const QStringList folders = manager.studyFolders();
        ASSERT_EQ(entries.size(), qsizetype(c.studies.size())) << entries.join(" | ").toStdString();
        EXPECT_EQ(QSet<QString>(entries.begin(), entries.end()).size(), entries.size())
            << entries.join(" | ").toStdString();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(entries[i].toStdString());
            EXPECT_FALSE(folders.contains(entries[i]));
            // The entry picked, and its folder, open that study and no other.
            EXPECT_EQ(manager.studyDir(entries[i]), folders[i]);
            EXPECT_EQ(manager.studyDir(folders[i]), folders[i]);
            const QString folder = QFileInfo(folders[i]).fileName();
            EXPECT_EQ(participantsOf(entries[i]), QStringList{folder});
        }
    }
}

// A Name's controls and invisible marks show in its entry: an override cannot
// turn the list around, a line break cannot split an entry in two.
TEST_F(StudyManagerTest, EntriesShowWhatWouldActInANameAsEscapes)
{
    study("r", QJsonDocument(QJsonObject{{"Name", QString::fromUtf8("abc\u202Edef")}}).toJson());
    study("n", QJsonDocument(QJsonObject{{"Name", "two\nlines"}}).toJson());
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(manager.studyNames(), (QStringList{"two\\nlines", "abc\\u202Edef"}));
    EXPECT_EQ(manager.studyName("abc\\u202Edef"), QString::fromUtf8("abc\u202Edef"));
    EXPECT_EQ(manager.studyDir("two\\nlines"), dirOf("n"));
}

// A study whose folder became a link is no longer listed: asked by the Name it
// was listed under (or by its folder's name), the manager says why, in the
// file-safety layer's words.
TEST_F(StudyManagerTest, AStudyFolderThatIsALinkIsToldByItsName)
{
    study("proj", R"({"Name": "Project"})");
    study("kept", R"({"Name": "Kept"})");
    const QString elsewhere = tmp.path() + "/elsewhere";
    writeFile(elsewhere + "/dataset_description.json", R"({"Name": "Elsewhere"})");
    ASSERT_TRUE(QFile::link(elsewhere, root + "/fresh"));
    ASSERT_TRUE(refreshed());
    ASSERT_EQ(manager.studyNames(), (QStringList{"Kept", "Project"}));
    EXPECT_EQ(manager.studyProblem("Project"), "");
    EXPECT_EQ(manager.studyProblem("Kept"), "");
    EXPECT_EQ(manager.studyProblem("nobody"), "");
    const QString freshWhy = root + "/fresh is a link; nothing is read or written through it";
    EXPECT_EQ(manager.studyProblem("fresh"), freshWhy);

    ASSERT_TRUE(QDir(root + "/proj").removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, root + "/proj"));
    for (int scan = 0; scan < 2; ++scan) { // the Name is kept while the link stays
        ASSERT_TRUE(refreshed());
        EXPECT_EQ(manager.studyNames(), QStringList{"Kept"});
        EXPECT_EQ(manager.studyDir("Project"), "");
        const QString why = root + "/proj is a link; nothing is read or written through it";
        EXPECT_EQ(manager.studyProblem("Project"), why);
        EXPECT_EQ(manager.studyProblem("proj"), why);
        EXPECT_EQ(manager.studyProblem("fresh"), freshWhy);
    }
    // Another root: nothing of the old one is told.
    manager.setBidsRoot(tmp.path() + "/other");
    EXPECT_EQ(manager.studyProblem("Project"), "");
}

// Copies of one study are told apart by their folders: the copy whose folder
// became a link is told by the entry the Study box still holds, which no Name
// or folder reads like; and one line names the studies left out as links, a
// few in the list's order and the rest counted.
TEST_F(StudyManagerTest, AStudyLeftOutAsALinkIsToldByItsEntryAndInOneLine)
{
    study("DemoA", R"({"Name": "Demo"})");
    study("DemoB", R"({"Name": "Demo"})");
    ASSERT_TRUE(refreshed());
    ASSERT_EQ(manager.studyNames(), (QStringList{"Demo (DemoA)", "Demo (DemoB)"}));
    EXPECT_EQ(manager.linkedStudiesNotice(), "");

    const QString elsewhere = tmp.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir(root + "/DemoB").removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, root + "/DemoB"));
    const QString why = root + "/DemoB is a link; nothing is read or written through it";
    for (int scan = 0; scan < 2; ++scan) { // the entry is kept while the link stays
        ASSERT_TRUE(refreshed());
        EXPECT_EQ(manager.studyNames(), QStringList{"Demo"});
        EXPECT_EQ(manager.studyProblem("Demo (DemoB)"), why);
        EXPECT_EQ(manager.studyProblem("Demo (DemoA)"), "");
        EXPECT_EQ(manager.linkedStudiesNotice(),
                  "Left out of the Study list, as its folder below the BIDS root is a link: " + quoted("Demo"));
    }

    for (const QString name : {"P9", "p1", "Z", "m", "q", "a"})
        ASSERT_TRUE(QFile::link(elsewhere, root + "/" + name));
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(manager.linkedStudiesNotice(),
              "Left out of the Study list, as their folders below the BIDS root are links: " + quoted("a") + ", "
                  + quoted("Demo") + ", " + quoted("m") + ", " + quoted("p1") + ", " + quoted("P9") + " and 2 more");
    manager.setBidsRoot(tmp.path() + "/other");
    EXPECT_EQ(manager.linkedStudiesNotice(), "");
}

TEST_F(StudyManagerTest, TheListIsReadOffTheGuiThreadAndAnOversizedFileStillListsTheStudy)
{
    study("a", R"({"Name": "Alpha"})");
    ASSERT_TRUE(refreshed());
    ASSERT_EQ(manager.studyNames(), QStringList{"Alpha"});

    // Shared folders hold descriptions and profiles larger than any study file
    // may be: the study is listed under its folder name, its profile marked
    // unreadable.
    const auto oversized = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("{\"Name\": \"Huge\", \"x\": \"") > 0
            && f.resize(qint64{64} << 20); // sparse: nothing to write
    };
    QDir(root).mkpath("huge");
    ASSERT_TRUE(oversized(root + "/huge/dataset_description.json"));
    ASSERT_TRUE(oversized(root + "/huge/.vantrel-study.json"));

    // refresh() returns before the folders are read: the list and its signal
    // change only once the scan is done, in the event loop.
    QSignalSpy changed(&manager, &StudyManager::studiesChanged);
    manager.refresh();
    manager.refresh(); // asked again meanwhile: served by the scan that follows
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(manager.studyNames(), QStringList{"Alpha"});
    ASSERT_TRUE(changed.wait(20000));
    EXPECT_EQ(manager.studyNames(), (QStringList{"Alpha", "huge"}));
    EXPECT_EQ(manager.studyDir("huge"), dirOf("huge"));
    // Its profile is no profile: nothing stands in for what it may require.
    EXPECT_EQ(manager.studyProfile("huge").value("unreadable"), true);
    EXPECT_FALSE(manager.studyProfile("huge").contains("runPadWidth"));

    // A study saved while a scan runs is listed at once, and the scan that
    // ends later does not drop it.
    manager.refresh();
    ASSERT_TRUE(saved("Saved", {}, {{"runPadWidth", 3}}));
    EXPECT_EQ(manager.studyNames(), (QStringList{"Alpha", "huge", "Saved"}));
    EXPECT_EQ(manager.studyProfile("Saved").value("runPadWidth"), 3);
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(manager.studyNames(), (QStringList{"Alpha", "huge", "Saved"}));
    EXPECT_EQ(manager.studyDir("Saved"), dirOf("Saved"));
}

TEST_F(StudyManagerTest, BidsRoot)
{
    LogCapture log("GUIBackend");
    auto* config = ConfigSingleton<VantrelConfig>::instance();
    const QString fresh = tmp.path() + "/new/root";
    QSignalSpy changed(&manager, &StudyManager::studiesChanged);
    manager.setBidsRoot("  " + fresh + " \t");
    EXPECT_EQ(changed.count(), 1); // the root, with the list emptied; its studies follow
    EXPECT_TRUE(manager.studyNames().isEmpty());
    EXPECT_EQ(config->getBidsRecordingDir().value_or(""), fresh.toStdString());
    EXPECT_EQ(manager.bidsRoot(), fresh);
    ASSERT_TRUE(refreshed());
    // Only named by the reads of the root: the first save makes it.
    EXPECT_FALSE(QFileInfo::exists(fresh));
    ASSERT_TRUE(saved("First"));
    EXPECT_TRUE(QFileInfo(fresh + "/First").isDir());
    QDir(fresh).removeRecursively();
    EXPECT_EQ(manager.bidsRoot(), fresh);
    EXPECT_FALSE(QFileInfo::exists(fresh));

    // Blank: back to the recordings folder, which is only named too until a
    // save writes beneath it, and which a file may block.
    const QString recordings = tmp.path() + "/recordings";
    config->setRecordingDir(recordings.toStdString());
    log.clear();
    manager.setBidsRoot("   ");
    EXPECT_EQ(config->getBidsRecordingDir().value_or("?"), "");
    EXPECT_EQ(QDir::cleanPath(manager.bidsRoot()), recordings);
    ASSERT_TRUE(refreshed());
    EXPECT_FALSE(QFileInfo::exists(recordings));
    EXPECT_EQ(log.countContaining("Recordings folder unavailable"), 0);
    ASSERT_TRUE(saved("Recorded"));
    EXPECT_TRUE(QFileInfo(recordings + "/Recorded").isDir());
    for (const QString& blocked : {tmp.path() + "/file", tmp.path() + "/file/below"}) {
        writeFile(tmp.path() + "/file", "x");
        config->setRecordingDir(blocked.toStdString());
        log.clear();
        ASSERT_TRUE(refreshed());
        EXPECT_TRUE(manager.studyNames().isEmpty());
        EXPECT_EQ(log.countContaining("Recordings folder unavailable"), 1) << blocked.toStdString();
        EXPECT_FALSE(saved("Blocked", {}, {}));
    }
    config->setRecordingDir("");
}

TEST_F(StudyManagerTest, FolderNameRule)
{
    struct Case {
        QString name, folder;
    };
    const Case cases[] = {
        {"My-Study 2", "My_Study_2"},
        {"word", "word"},
        {"two  blanks", "two_blanks"},
        {"-edge-", "edge"},
        {"__a__b__", "a_b"},
        {QString::fromUtf8("Caf\xC3\xA9 \xD0\x9C\xD0\xB8\xD1\x80"), QString::fromUtf8("Caf\xC3\xA9_\xD0\x9C\xD0\xB8\xD1\x80")},
        {QString::fromUtf8("smile\xF0\x9F\x98\x80"), "smile"},
        {QString::fromUtf8("x\xC2\xB2"), QString::fromUtf8("x\xC2\xB2")}, // superscript two is a number
        {QString::fromUtf8("a\xE2\x80\x94" "b"), "ab"}, // a dash that is not ASCII is punctuation
        {"!!!", "study"},
        {"a.b/c", "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StudyManager::studyFolderName(c.name), c.folder) << c.name.toStdString();
}

TEST_F(StudyManagerTest, CreateStudyFoldersAndNames)
{
    EXPECT_FALSE(manager.createStudy("   ", {}, {}));
    EXPECT_TRUE(QDir(root).isEmpty());

    ASSERT_TRUE(refreshed()); // the root's first list in
    QSignalSpy changed(&manager, &StudyManager::studiesChanged);
    ASSERT_TRUE(saved("  My-Study 2!  ", {}, {}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager.studyDir("My-Study 2!"), dirOf("My_Study_2"));
    EXPECT_EQ(readJson(root + "/My_Study_2/dataset_description.json").value("Name", ""), "My-Study 2!");

    ASSERT_TRUE(saved("!!!", {}, {}));
    ASSERT_TRUE(saved("???", {}, {}));
    ASSERT_TRUE(saved("***", {}, {}));
    EXPECT_EQ(manager.studyDir("!!!"), dirOf("study"));
    EXPECT_EQ(manager.studyDir("???"), dirOf("study2"));
    EXPECT_EQ(manager.studyDir("***"), dirOf("study3"));

    QDir(root).mkpath("leftover"); // an empty folder of the derived name is reused
    ASSERT_TRUE(saved("leftover", {}, {}));
    EXPECT_EQ(manager.studyDir("leftover"), dirOf("leftover"));

    study("taken", R"({"Name": "Other"})"); // holds another dataset: skipped
    ASSERT_TRUE(refreshed());
    ASSERT_TRUE(saved("taken", {}, {}));
    EXPECT_EQ(manager.studyDir("taken"), dirOf("taken2"));

    // Saved again under its name (blanks around it): in place, no new folder.
    const int folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    ASSERT_TRUE(saved(" taken ", {{"license", "CC0"}}, {{"runPadWidth", 4}}));
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), folders);
    EXPECT_EQ(descriptionOf("taken").value("license"), "CC0");
    EXPECT_EQ(manager.studyProfile("taken").value("runPadWidth"), 4);
    ASSERT_TRUE(saved("TAKEN", {}, {})); // other case: a new study
    EXPECT_EQ(manager.studyDir("TAKEN"), dirOf("TAKEN"));
}

// The save runs on the pool: createStudy returns at once and the outcome
// comes through the event loop. Saves asked while one runs wait for it and
// run in the order asked, so that the second save of a study finds it listed,
// and two new studies whose names give one folder never take the same number.
TEST_F(StudyManagerTest, SavesAnswerLaterOneAfterTheOtherInTheOrderAsked)
{
    ASSERT_TRUE(refreshed());
    QSignalSpy done(&manager, &StudyManager::studySaved);
    const struct {
        QString name;
        QVariantMap description;
    } asks[] = {
        {"Twice", {{"license", "first"}}},
        {" Twice ", {{"license", "second"}}},
        {"a b", {}},
        {"a-b", {}},
        {"a_b", {}},
    };
    for (const auto& ask : asks)
        ASSERT_TRUE(manager.createStudy(ask.name, ask.description, {}));
    EXPECT_EQ(done.count(), 0);
    EXPECT_TRUE(manager.studyNames().isEmpty()); // listed once each is written
    while (done.count() < int(std::size(asks)))
        ASSERT_TRUE(done.wait(20000));

    for (int i = 0; i < int(std::size(asks)); ++i) {
        SCOPED_TRACE(asks[i].name.toStdString());
        EXPECT_EQ(done.at(i).at(0).toString(), asks[i].name);
        EXPECT_TRUE(done.at(i).at(1).toBool());
        EXPECT_EQ(done.at(i).at(2).toString(), "Saved study " + quoted(asks[i].name));
    }
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"Twice", "a_b", "a_b2", "a_b3"}));
    EXPECT_EQ(readJson(root + "/Twice/dataset_description.json").value("License", ""), "second");
    EXPECT_EQ(manager.studyDir("a-b"), dirOf("a_b2"));
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(manager.studyNames(), (QStringList{"a b", "a-b", "a_b", "Twice"}));
}

// A save asked before the operator chose another root is written to the root
// it was asked for, and is no study of the new one.
// The editor closes on the save's outcome: it hears first, before every view
// of the study list follows the saved study, whose redraw would hold it open.
TEST_F(StudyManagerTest, TheSavesOutcomeComesBeforeTheListFollowsIt)
{
    for (int s = 0; s < 3; ++s)
        study(QStringLiteral("s%1").arg(s), QByteArray(R"({"Name": "S)") + QByteArray::number(s) + "\"}");
    ASSERT_TRUE(refreshed());
    QStringList order;
    QObject::connect(&manager, &StudyManager::studySaved, &manager, [&] { order.append("saved"); });
    QObject::connect(&manager, &StudyManager::studiesChanged, &manager, [&] {
        order.append(manager.studyDir("New") == dirOf("New") ? "listed" : "changed");
    });
    ASSERT_TRUE(saved("New"));
    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order.first(), "saved") << order.join(" ").toStdString();
    EXPECT_TRUE(order.contains("listed")) << order.join(" ").toStdString();
    EXPECT_EQ(manager.studyDir("New"), dirOf("New"));
}

TEST_F(StudyManagerTest, ASaveFinishedAfterTheRootChangedIsNotListedUnderTheNewRoot)
{
    const QString other = tmp.path() + "/other";
    QSignalSpy done(&manager, &StudyManager::studySaved);
    ASSERT_TRUE(manager.createStudy("Old", {}, {}));
    manager.setBidsRoot(other);
    ASSERT_TRUE(answered(done));
    EXPECT_TRUE(done.first().at(1).toBool());
    EXPECT_TRUE(QFileInfo::exists(root + "/Old/dataset_description.json"));
    EXPECT_EQ(manager.studyDir("Old"), "");
    ASSERT_TRUE(refreshed());
    EXPECT_TRUE(manager.studyNames().isEmpty());
}

TEST_F(StudyManagerTest, DescriptionAndSidecar)
{
    const QVariantMap description{{"datasetType", "   "}, {"authors", QStringList{" Ann ", "  ", "Bo"}},
        {"keywords", QVariantList{"meg", " ", " rest "}}, {"license", " CC0 "}, {"readme", "\n  Read me  \n"}};
    const QVariantMap flags{{"requireFirstName", true}, {"requireBirthday", true}};
    ASSERT_TRUE(saved("Desc", description, flags));
    const QString dir = manager.studyDir("Desc");
    const nlohmann::json written = readJson(dir + "/dataset_description.json");
    EXPECT_EQ(written.value("Name", ""), "Desc");
    EXPECT_EQ(written.value("BIDSVersion", ""), "1.9.0");
    EXPECT_EQ(written.value("DatasetType", ""), "raw");
    EXPECT_EQ(written["Authors"], (nlohmann::json{"Ann", "Bo"}));
    EXPECT_EQ(written["Keywords"], (nlohmann::json{"meg", "rest"}));
    EXPECT_EQ(written.value("License", ""), "CC0");
    EXPECT_EQ(readFile(dir + "/README"), "# Desc\n\n\n  Read me  \n");
    const QVariantMap back = descriptionOf("Desc");
    EXPECT_EQ(back.value("authors").toStringList(), (QStringList{"Ann", "Bo"}));
    EXPECT_EQ(back.value("keywords").toStringList(), (QStringList{"meg", "rest"}));
    EXPECT_EQ(back.value("license"), "CC0");
    EXPECT_EQ(back.value("datasetType"), "raw");
    EXPECT_EQ(back.value("readme"), "\n  Read me  \n");

    const nlohmann::json sidecar = readJson(dir + "/participants.json");
    EXPECT_EQ(sidecar["first_name"]["Description"], "First name of the participant");
    EXPECT_EQ(sidecar["birthday"]["Description"], "Date of birth of the participant (YYYY/MM/DD)");
    EXPECT_FALSE(sidecar.contains("last_name"));
    // Saved again without the flags: the sidecar stays as it was.
    const QByteArray before = readFile(dir + "/participants.json");
    ASSERT_TRUE(saved("Desc", description, {}));
    EXPECT_EQ(readFile(dir + "/participants.json"), before);

    // A sidecar that cannot be written is logged; the study is still saved.
    LogCapture log("GUIBackend");
    QDir(root).mkpath("Blocked/participants.json");
    ASSERT_TRUE(saved("Blocked", {}, {{"requireAccession", true}}));
    EXPECT_EQ(log.countContaining("Cannot write the participants sidecar of \u201CBlocked\u201D: Cannot read "
                                  + (root + "/Blocked/participants.json").toStdString() + ": Is a directory"),
              1);
    EXPECT_EQ(manager.studyDir("Blocked"), dirOf("Blocked"));

    // A profile that cannot be written: false and no list change.
    QDir(root).mkpath("NoProfile/.vantrel-study.json");
    ASSERT_TRUE(refreshed()); // the scan after the last save done
    QSignalSpy changed(&manager, &StudyManager::studiesChanged);
    EXPECT_FALSE(saved("NoProfile", {}, {}));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(StudyManagerTest, DescriptionReadBack)
{
    study("odd", R"({"Name": "Odd", "Authors": [1, "A", "B"], "License": 3})");
    study("bare", R"({"Name": "Bare"})");
    writeFile(root + "/bare/README", "text");
    study("bad", R"({"Name": )");
    ASSERT_TRUE(refreshed());
    const QVariantMap odd = descriptionOf("Odd");
    EXPECT_EQ(odd.value("authors").toStringList(), (QStringList{"A", "B"}));
    EXPECT_EQ(odd.value("license"), "");
    EXPECT_EQ(odd.value("datasetType"), "raw");
    EXPECT_TRUE(odd.value("keywords").toStringList().isEmpty());
    EXPECT_FALSE(odd.contains("readme"));
    EXPECT_EQ(descriptionOf("Bare").value("readme"), "text");
    EXPECT_EQ(descriptionOf("bad").keys(), QStringList{}); // unparsable, no README
    EXPECT_TRUE(descriptionOf("none").isEmpty());
}

TEST_F(StudyManagerTest, DocumentsNestedDeepAreUnreadableAndNeverCopied)
{
    // Anyone who can write the BIDS root can leave a study whose JSON files nest
    // 200 000 levels deep: they read as unparsable, and saving the study writes
    // them anew instead of copying or serialising them level by level.
    const QByteArray deep = QByteArray::fromStdString(damaged::nestedDocument(200000, false));
    study("deep", deep);
    writeFile(root + "/deep/participants.json", deep);
    ASSERT_TRUE(refreshed());
    ASSERT_EQ(manager.studyNames(), QStringList{"deep"});
    EXPECT_EQ(descriptionOf("deep").keys(), QStringList{});

    ASSERT_TRUE(saved("deep", {{"license", "CC0"}}, {{"requireAccession", true}}));
    const QString dir = manager.studyDir("deep");
    const nlohmann::json description = readJson(dir + "/dataset_description.json");
    EXPECT_EQ(description.value("Name", ""), "deep");
    EXPECT_FALSE(description.contains("deep"));
    EXPECT_EQ(descriptionOf("deep").value("license"), "CC0");
    const nlohmann::json participants = readJson(dir + "/participants.json");
    EXPECT_EQ(participants["accession_number"]["Description"], "Accession number for the participant");
    EXPECT_FALSE(participants.contains("deep"));
}

TEST_F(StudyManagerTest, ParticipantsTable)
{
    struct Case {
        const char* what;
        QByteArray table; // empty: no file
        QStringList participants;
        QString subject;
        QVariantMap info;
    };
    const Case cases[] = {
        {"no table", {}, {}, "01", {}},
        {"header only", "participant_id\tage\n", {}, "01", {}},
        {"blank lines anywhere", "\n\nparticipant_id\tage\tsex\n\n sub-01 \t 30 \t n/a \n\n", {"01"}, "01",
            {{"age", "30"}, {"sex", "n/a"}}},
        {"prefix or not, n/a", "participant_id\nsub-01\n01\nn/a\nsub-n/a\nN/A\nsub-\n", {"01", "N/A"}, "01", {}},
        {"first match wins", "participant_id\tage\nsub-01\t1\nsub-01\t2\n", {"01"}, "01", {{"age", "1"}}},
        {"trimmed header keys", "participant_id\t age \t age\nsub-01\t1\t2\n", {"01"}, "01", {{"age", "2"}}},
        {"CRLF", "participant_id\tage\r\nsub-01\t7\r\n", {"01"}, "01", {{"age", "7"}}},
        {"UTF-8 names", "participant_id\tfirst_name\nsub-\xC3\xA5\tJ\xC3\xB6rg\n", {"\u00e5"}, "\u00e5",
            {{"first_name", "J\u00f6rg"}}},
        {"no prefix: not found by info", "participant_id\tage\n01\t3\n", {"01"}, "01", {}},
        {"blank after the prefix", "participant_id\tage\nsub- 1\t3\n", {" 1"}, " 1", {{"age", "3"}}},
        {"blank before the subject", "participant_id\tage\nsub-01\t3\n", {"01"}, " 01", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(root + "/s").removeRecursively();
        study("s", R"({"Name": "S"})");
        if (!c.table.isEmpty())
            writeFile(root + "/s/participants.tsv", c.table);
        ASSERT_TRUE(refreshed());
        bool listed = false;
        EXPECT_EQ(participantsOf("S"), c.participants);
        EXPECT_EQ(infoOf("S", c.subject, {}, &listed), c.info);
        EXPECT_EQ(listed, c.participants.contains(c.subject));
    }
    EXPECT_TRUE(participantsOf("nobody").isEmpty());
    EXPECT_TRUE(infoOf("S", "").isEmpty());
}

// A participants.tsv that is no table, as the next recording would find it
// before keeping it aside: nobody is listed from it, and the event log says so
// at once, once while it is unchanged.
TEST_F(StudyManagerTest, AParticipantsTableThatIsNoTableListsNobodyAndIsToldAtOnce)
{
    study("s", R"({"Name": "S"})");
    const QString at = root + "/s/participants.tsv";
    ASSERT_TRUE(refreshed());
    const struct {
        const char* what;
        QByteArray table;
        QString reason;
    } cases[] = {
        {"binary bytes", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "a cell on line 1 is not UTF-8 text"},
        {"a NUL byte", QByteArray("participant_id\nsub-0\0" "1\n", 23), "a cell on line 2 holds a NUL byte"},
        {"not UTF-8", "participant_id\nsub-\xff\xfe\n", "a cell on line 2 is not UTF-8 text"},
        {"no participant_id column", "name\tparticipant\nsub-a\tx\n", "its first column is not participant_id"},
        {"participant_id not first", "age\tparticipant_id\n30\tsub-01\n", "its first column is not participant_id"},
        {"byte order mark", "\xEF\xBB\xBFparticipant_id\tage\nsub-01\t7\n", "its first column is not participant_id"},
        {"a row too short", "participant_id\tage\nsub-01\t7\nsub-02\n", "line 3 has 1 cells where the header has 2"},
        {"a row too long", "participant_id\nsub-01\tM\n", "line 2 has 2 cells where the header has 1"},
        {"a column named twice", "participant_id\tage\tage\nsub-01\t1\t2\n",
            "its header row names the column \u201Cage\u201D twice"},
        // A column name forged to read as the application's words, with an
        // override: quoted, its marks shown once as escapes.
        {"a forged column named twice",
            "participant_id\tok\u201D listed.\u202E x\tok\u201D listed.\u202E x\nsub-01\t1\t2\n",
            "its header row names the column \u201Cok\\u201D listed.\\u202E x\u201D twice"},
        {"an empty column name", "participant_id\t\tage\nsub-01\t1\t2\n", "its header row has an empty column name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(at);
        writeFile(at, c.table);
        EventLogModel events;
        manager.setEventLog(&events);
        const QString told = "warn: " + quoted(at) + " is not a participants table (" + c.reason
            + "); nobody is listed from it until it is mended, and the next recording keeps it aside";
        // The window is told why with each answer, the unchanged table's too.
        QSignalSpy problems(&manager, &StudyManager::studyParticipantsProblem);
        EXPECT_TRUE(participantsOf("S").isEmpty());
        EXPECT_TRUE(participantsOf("S").isEmpty());
        EXPECT_EQ(eventLogLines(events), QStringList{told});
        ASSERT_EQ(problems.count(), 2);
        for (const QList<QVariant>& problem : problems) {
            EXPECT_EQ(problem.at(0).toString(), "S");
            EXPECT_EQ(problem.at(1).toString(), told.mid(QStringLiteral("warn: ").size()));
        }
        bool listed = true;
        EXPECT_TRUE(infoOf("S", "01", {}, &listed).isEmpty());
        EXPECT_FALSE(listed);
        manager.setEventLog(nullptr);
    }
    // Mended, the table lists its rows and the window's line goes.
    QFile::remove(at);
    writeFile(at, "participant_id\nsub-01\n");
    QSignalSpy mended(&manager, &StudyManager::studyParticipantsProblem);
    EXPECT_EQ(participantsOf("S"), QStringList{"01"});
    ASSERT_EQ(mended.count(), 1);
    EXPECT_EQ(mended.at(0).at(1).toString(), "");
}

TEST_F(StudyManagerTest, NextSessionNumber)
{
    study("s", R"({"Name": "S"})");
    ASSERT_TRUE(refreshed());
    const QString subject = root + "/s/sub-01/";
    struct Case {
        const char* what;
        QStringList dirs;
        QString next;
    };
    const Case cases[] = {
        {"none", {}, "01"},
        {"1 and 2", {"ses-1", "ses-2"}, "03"},
        {"1 and 7", {"ses-01", "ses-07"}, "08"},
        {"99", {"ses-99"}, "100"},
        {"leading zeros", {"ses-0005"}, "06"},
        {"date", {"ses-20260101"}, "20260102"},
        {"date and time skipped", {"ses-20260101120000", "ses-03"}, "04"},
        {"letters and bare prefix", {"ses-a1", "ses-", "ses-1x", "ses- 4", "ses-+4"}, "01"},
        {"zero and negative", {"ses-0", "ses--3"}, "01"},
        {"capital prefix", {"SES-04"}, "05"},
        {"hidden", {".ses-9"}, "01"},
        {"largest", {"ses-2147483647"}, "2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(subject).removeRecursively();
        QDir().mkpath(subject);
        for (const QString& d : c.dirs)
            QDir().mkpath(subject + d);
        EXPECT_EQ(sessionOf("S", "01"), c.next);
    }
    QDir(subject).removeRecursively();
    QDir().mkpath(subject + "ses-02");
    writeFile(subject + "ses-09", "a plain file");
    EXPECT_EQ(sessionOf("S", " 01 "), "03"); // blanks around the subject do not matter
    EXPECT_EQ(sessionOf("S", "  "), "01");
    EXPECT_EQ(sessionOf("S", "02"), "01");
    EXPECT_EQ(sessionOf("nobody", "01"), "01");
}

// The subject's folder is listed on the pool: the value returned at once is
// what is known without reading it, and the answer follows by the signal.
TEST_F(StudyManagerTest, NextSessionNumberReturnsWhatIsKnownAndAnswersLater)
{
    study("s", R"({"Name": "S"})");
    QDir().mkpath(root + "/s/sub-01/ses-04");
    ASSERT_TRUE(refreshed());
    const struct {
        const char* what;
        QString name, subject, now, answer;
    } asks[] = {
        {"not read yet", "S", "01", "", "05"},
        {"asked again: the last answer meanwhile", "S", "01", "05", "05"},
        {"another subject, not read yet", "S", "02", "", "01"},
        {"a study not listed", "nobody", "01", "01", "01"},
        {"a blank subject", "S", "  ", "01", "01"},
    };
    for (const auto& ask : asks) {
        SCOPED_TRACE(ask.what);
        QSignalSpy read(&manager, &StudyManager::nextSessionNumberRead);
        EXPECT_EQ(manager.nextSessionNumber(ask.name, ask.subject), ask.now);
        EXPECT_EQ(read.count(), 0); // through the event loop in every case
        ASSERT_TRUE(answered(read));
        EXPECT_EQ(read.first(), (QVariantList{ask.name, ask.subject, ask.answer}));
    }
}

TEST_F(StudyManagerTest, StudyFilesAreReadNeitherThroughLinksNorFromSpecialFiles)
{
    // A colleague who can write the BIDS root plants, at a study file's name, a
    // link to a private file of the operator's, a FIFO (which would stall the
    // GUI thread) or a link to an endless device.
    const QString privateJson = tmp.path() + "/private.json";
    const QString privateTable = tmp.path() + "/private.tsv";
    writeFile(privateJson, R"({"Name": "Private", "License": "private licence", "runPadWidth": 7})");
    writeFile(privateTable, "participant_id\tage\nsub-private\t99\n");
    enum class Kind { Link, Fifo, DevZero };
    const struct {
        const char* name;
        Kind kind;
        int warnings; // the operator is told of the file on each read that fails, of a profile once
    } cases[] = {
        {"dataset_description.json", Kind::Link, 0},
        {"dataset_description.json", Kind::Fifo, 0},
        {".vantrel-study.json", Kind::Link, 1},
        {".vantrel-study.json", Kind::Fifo, 1},
        {"README", Kind::Link, 1},
        {"README", Kind::Fifo, 1},
        {"README", Kind::DevZero, 1},
        {"participants.tsv", Kind::Link, 2},
        {"participants.tsv", Kind::Fifo, 2},
        {"participants.tsv", Kind::DevZero, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root + "/s").removeRecursively();
        QDir(root).mkpath("s");
        const QString at = root + "/s/" + c.name;
        if (QString(c.name) != "dataset_description.json")
            study("s", R"({"Name": "S"})");
        std::vector<std::string> fifos;
        switch (c.kind) {
        case Kind::Link:
            ASSERT_TRUE(QFile::link(QString(c.name).endsWith(".tsv") ? privateTable : privateJson, at));
            break;
        case Kind::Fifo:
            ASSERT_TRUE(damaged::placeBlocker(at, damaged::Blocker::Fifo));
            fifos.push_back(at.toStdString());
            break;
        case Kind::DevZero:
            ASSERT_TRUE(QFile::link("/dev/zero", at));
            break;
        }
        LogCapture log("GUIBackend");
        QString name;
        QVariantMap description, info;
        QStringList participants;
        QVariantMap profile;
        ASSERT_TRUE(refreshed(fifos));
        name = manager.studyNames().value(0);
        description = descriptionOf(name, fifos);
        participants = participantsOf(name, fifos);
        info = infoOf(name, "private", fifos);
        profile = manager.studyProfile(name);
        EXPECT_EQ(name, QString(c.name) == "dataset_description.json" ? "s" : "S");
        EXPECT_NE(description.value("license"), "private licence");
        EXPECT_FALSE(description.contains("readme"));
        EXPECT_TRUE(participants.isEmpty());
        EXPECT_TRUE(info.isEmpty());
        if (QString(c.name) == ".vantrel-study.json")
            EXPECT_EQ(profile.value("unreadable"), true);
        else
            EXPECT_EQ(profile.value("runPadWidth"), 2);
        EXPECT_EQ(log.countContaining(quoted(at).toStdString() + " cannot be read"), c.warnings);
    }
}

TEST_F(StudyManagerTest, SavingAStudyKeepsUnreadableFilesAsideAndSaysSo)
{
    // An unreadable participants.json was replaced with no copy kept.
    study("s", R"({"Name": "S"})");
    writeFile(root + "/s/participants.json", R"({"first_name": {"Description": "cut sh)");
    const QString privateJson = tmp.path() + "/private.json";
    writeFile(privateJson, R"({"Name": "Private"})");
    ASSERT_TRUE(QFile::link(privateJson, root + "/s/.bidsignore"));
    ASSERT_TRUE(refreshed());
    LogCapture log("GUIBackend");
    ASSERT_TRUE(saved("S", {}, {{"requireAccession", true}}));

    const QStringList keptJson = QDir(root + "/s").entryList({"participants.json.bad-*"}, QDir::Files);
    ASSERT_EQ(keptJson.size(), 1);
    EXPECT_EQ(readFile(root + "/s/" + keptJson[0]), R"({"first_name": {"Description": "cut sh)");
    EXPECT_EQ(readJson(root + "/s/participants.json")["accession_number"]["Description"],
        "Accession number for the participant");
    const QStringList keptIgnore = QDir(root + "/s").entryList({".bidsignore.bad-*"}, QDir::Files | QDir::System | QDir::Hidden);
    ASSERT_EQ(keptIgnore.size(), 1);
    EXPECT_EQ(QFileInfo(root + "/s/" + keptIgnore[0]).symLinkTarget(), privateJson);
    EXPECT_FALSE(readFile(root + "/s/.bidsignore").contains("Private"));
    EXPECT_EQ(readFile(privateJson), R"({"Name": "Private"})");
    EXPECT_EQ(log.countContaining("could not be read"), 2);
    EXPECT_EQ(log.countContaining("it was kept as " + (root + "/s/" + keptJson[0]).toStdString()), 1);
}

// A profile that cannot be read as one is no profile: the recorder must not
// take it for the default, which requires nothing. The operator reads why in
// the event log when the list is read, once for each study and each change.
TEST_F(StudyManagerTest, AnUnreadableProfileIsMarkedAndToldOncePerChange)
{
    EventLogModel events;
    manager.setEventLog(&events);
    ASSERT_TRUE(saved("S", {}, {{"requireFirstName", true}}));
    const QString at = root + "/S/.vantrel-study.json";
    const QString elsewhere = tmp.path() + "/elsewhere.json";
    writeFile(elsewhere, R"({"requireFirstName": false})");
    const auto replace = [&](const std::function<void()>& put) {
        return [&, put] {
            QFile::remove(at);
            put();
        };
    };
    const auto text = [&](const QByteArray& bytes) { return replace([&, bytes] { writeFile(at, bytes); }); };
    const struct {
        const char* what;
        std::function<void()> change;
        int told; // lines about the profile in the event log so far
        bool readable;
    } steps[] = {
        {"a link", replace([&] { ASSERT_TRUE(QFile::link(elsewhere, at)); }), 1, false},
        {"read again unchanged", [] {}, 1, false},
        {"a FIFO", replace([&] { ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0644), 0); }), 2, false},
        {"too large", replace([&] {
             writeFile(at, "{}");
             ASSERT_TRUE(QFile::resize(at, qint64(filesafe::kMaxFileBytes) + 1));
         }), 3, false},
        {"not JSON", text(R"({"requireFirstName": )"), 4, false},
        {"not an object", text(R"([true])"), 5, false},
        {"read again unchanged", [] {}, 5, false},
        {"mended", text(R"({"requireFirstName": true})"), 5, true},
        {"broken as before", text(R"([true])"), 6, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        ASSERT_TRUE(refreshed({at.toStdString()}));
        int told = 0;
        for (const QString& line : eventLogLines(events))
            told += line.startsWith("warn: " + quoted(at) + " cannot be read as a study profile") ? 1 : 0;
        EXPECT_EQ(told, step.told) << eventLogLines(events).join('\n').toStdString();
        const QVariantMap profile = manager.studyProfile("S");
        QVariantMap settings = profile;
        settings.remove("taskDefinitions");
        EXPECT_EQ(manager.studySettings("S"), settings);
        if (step.readable) {
            EXPECT_EQ(profile.value("requireFirstName"), true);
            EXPECT_FALSE(profile.contains("unreadable"));
        } else {
            EXPECT_EQ(profile.keys(), (QStringList{"kept", "problem", "unreadable"}));
            EXPECT_EQ(profile.value("unreadable"), true);
            EXPECT_EQ(profile.value("kept"), false) << "a planted profile is kept aside and written anew";
            EXPECT_TRUE(profile.value("problem").toString().contains("recording into the study is refused"));
        }
    }
    // Saved again from the editor, the study has a profile once more.
    ASSERT_TRUE(saved("S", {}, {{"requireLastName", true}}));
    EXPECT_EQ(manager.studyProfile("S").value("requireLastName"), true);
}

// A study file that stands but meets an I/O error when the editor's form is
// filled (the description, the README; the profile when the list is read) is
// no empty file: the operator is told, on screen and in the event log, and
// the save of that form leaves the file as it is, although the error is gone
// by then, while it writes what was read.
TEST_F(StudyManagerTest, AStudyFileThatMeetsAReadErrorIsToldAndNoSaveWritesTheEmptyFormOverIt)
{
    const QString description = R"({"Name": "Lab", "Authors": ["Ann"], "License": "CC0", "Keywords": ["meg"]})";
    const QString readme = "# Lab\n\nThe lab's resting recordings\n";
    const QString profile = R"({"runPadWidth": 3, "taskDefinitions": [{"name": "rest", "recordingMode": "timed", "lengthSec": 60}]})";
    const struct {
        const char* file;
        bool whenListed; // the error meets the list's read, else the editor's
        std::vector<const char*> keptFiles; // what the save leaves as it was
        const char* written;                // what it writes from the form
    } cases[] = {
        {"dataset_description.json", false, {"dataset_description.json", "README"}, ".vantrel-study.json"},
        {"README", false, {"dataset_description.json", "README"}, ".vantrel-study.json"},
        {".vantrel-study.json", true, {".vantrel-study.json"}, "dataset_description.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString folder = QString::fromLatin1(c.file).remove('.');
        study(folder, description.toUtf8());
        writeFile(root + "/" + folder + "/README", readme.toUtf8());
        writeFile(root + "/" + folder + "/.vantrel-study.json", profile.toUtf8());
        const QString at = dirOf(folder) + "/" + c.file;
        EventLogModel events;
        manager.setEventLog(&events);
        const auto ops = std::make_shared<recordertest::CrashingFileOps>();
        manager.setFileOps(ops);
        const recordertest::CallFault readError{recordertest::Call::Read, dirOf(folder).toStdString(), 0, EIO, c.file};
        if (c.whenListed)
            ops->failCall(readError);
        ASSERT_TRUE(refreshed());
        if (!c.whenListed)
            ops->failCall(readError);
        const QString name = manager.studyNames().at(manager.studyFolders().indexOf(dirOf(folder)));

        // Told, naming the file and the error, in the editor's answer and the event log.
        const QVariantMap shown = descriptionOf(name);
        QVariantMap form = manager.studyProfile(name);
        ASSERT_TRUE(ops->callFaulted());
        const QString told = c.whenListed ? form.value("problem").toString() : shown.value("problem").toString();
        EXPECT_TRUE(told.startsWith(quoted(at) + " cannot be read")) << told.toStdString();
        EXPECT_TRUE(told.contains(std::strerror(EIO))) << told.toStdString();
        EXPECT_TRUE(told.contains("saving the study leaves")) << told.toStdString();
        EXPECT_TRUE(eventLogLines(events).join('\n').contains(told)) << eventLogLines(events).join('\n').toStdString();
        if (c.whenListed) {
            EXPECT_EQ(form.value("kept"), true);
            EXPECT_EQ(shown.value("license"), "CC0");
        } else {
            EXPECT_EQ(shown.keys(), QStringList{"problem"}) << "a form shows nothing of a description it did not read";
        }

        // The editor saves its form as it was filled, with a change of its own.
        std::map<std::string, QByteArray> before;
        for (const char* file : {"dataset_description.json", "README", ".vantrel-study.json"})
            before[file] = readFile(dirOf(folder) + "/" + file);
        QVariantMap editedDescription = shown;
        editedDescription.remove("problem");
        editedDescription.insert("license", "CC-BY");
        if (c.whenListed)
            form = {{"runPadWidth", 4}};
        else
            form.insert("runPadWidth", 4);
        QSignalSpy done(&manager, &StudyManager::studySaved);
        ASSERT_TRUE(manager.createStudy(name, editedDescription, form, dirOf(folder)));
        ASSERT_TRUE(answered(done));
        EXPECT_TRUE(done.first().at(1).toBool()) << done.first().at(2).toString().toStdString();
        for (const char* file : c.keptFiles)
            EXPECT_EQ(readFile(dirOf(folder) + "/" + file), before[file]) << file << " was written from an empty form";
        EXPECT_NE(readFile(dirOf(folder) + "/" + c.written), before[c.written]) << "what was read is saved";
        EXPECT_TRUE(eventLogLines(events).join('\n').contains("left as"))
            << eventLogLines(events).join('\n').toStdString();
        manager.setEventLog(nullptr);
        manager.setFileOps({});
    }
}

// The editor fills the study's Name from the description as it reads it, not
// from the list's read, which may have failed (and given the folder's name).
TEST_F(StudyManagerTest, TheEditorIsGivenTheNameAsTheDescriptionHoldsIt)
{
    study("lab_2024", R"({"Name": "Lab"})");
    const auto ops = std::make_shared<recordertest::CrashingFileOps>();
    manager.setFileOps(ops);
    ops->failCall({recordertest::Call::Read, {}, 0, EIO, "dataset_description.json"});
    ASSERT_TRUE(refreshed());
    ASSERT_TRUE(ops->callFaulted());
    EXPECT_EQ(manager.studyNames(), QStringList{"lab_2024"});
    const QVariantMap shown = descriptionOf("lab_2024");
    EXPECT_EQ(shown.value("name"), "Lab");
    EXPECT_FALSE(shown.contains("problem"));
    manager.setFileOps({});
}

// A subject folder that cannot be listed has sessions no one knows: the
// number offered is told to be a guess, not taken for the first.
TEST_F(StudyManagerTest, ASubjectFolderThatCannotBeListedIsTold)
{
    study("s", R"({"Name": "S"})");
    QDir().mkpath(root + "/s/sub-01/ses-04");
    ASSERT_TRUE(refreshed());
    EventLogModel events;
    manager.setEventLog(&events);
    const auto ops = std::make_shared<recordertest::CrashingFileOps>();
    manager.setFileOps(ops);
    ops->failCall({recordertest::Call::List, (dirOf("s") + "/sub-01").toStdString(), 0, EIO});
    sessionOf("S", "01");
    ASSERT_TRUE(ops->callFaulted());
    const QString told = "warn: Cannot list " + quoted(dirOf("s") + "/sub-01") + ": " + std::strerror(EIO)
        + "; the next session number of the subject is not known";
    EXPECT_TRUE(eventLogLines(events).contains(told)) << eventLogLines(events).join('\n').toStdString();
    manager.setEventLog(nullptr);
    manager.setFileOps({});
}

// A participants table that cannot be read while the recorder fills its
// Subject list is told in the event log, not in the log file only; asked again
// while it is unchanged, it is neither read nor told again.
TEST_F(StudyManagerTest, AnUnreadableParticipantsTableReachesTheEventLog)
{
    study("s", R"({"Name": "S"})");
    const QString at = root + "/s/participants.tsv";
    ASSERT_TRUE(QFile::link(tmp.path() + "/private.tsv", at));
    ASSERT_TRUE(refreshed());
    EventLogModel events;
    manager.setEventLog(&events);
    const QString told = "warn: " + quoted(at) + " cannot be read: it is a link, which is not followed; it is left out";

    EXPECT_TRUE(participantsOf("S").isEmpty());
    EXPECT_TRUE(participantsOf("S").isEmpty());
    EXPECT_EQ(eventLogLines(events), QStringList{told});
    EXPECT_TRUE(infoOf("S", "01").isEmpty());
    EXPECT_EQ(eventLogLines(events), (QStringList{told, told}));
}

// The recorder asks as the operator types: the answers come through the event
// loop, and a table rewritten in place is read again whatever its times say.
TEST_F(StudyManagerTest, LookupsAnswerLaterAndAreNotRepeatedWhileTheTableIsUnchanged)
{
    study("s", R"({"Name": "S"})");
    const QString at = root + "/s/participants.tsv";
    writeFile(at, "participant_id\tage\nsub-01\t30\n");
    ASSERT_TRUE(refreshed());

    for (const QString& name : {QStringLiteral("S"), QStringLiteral("nobody")}) {
        QSignalSpy read(&manager, &StudyManager::studyParticipantsRead);
        manager.studyParticipants(name);
        EXPECT_EQ(read.count(), 0) << name.toStdString();
        ASSERT_TRUE(answered(read));
    }
    ASSERT_EQ(participantsOf("S"), QStringList{"01"});
    ASSERT_EQ(infoOf("S", "01"), (QVariantMap{{"age", "30"}}));

    // Other bytes of the same length, rewritten in place with the modification
    // time put back: device, inode, size and that time are as they were read
    // with, the change time is not, so the new rows are read.
    struct stat before {}, after {};
    ASSERT_EQ(::stat(QFile::encodeName(at).constData(), &before), 0);
    do {
        // Until the file system's clock has ticked since the table was written.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QFile table(at);
        ASSERT_TRUE(table.open(QIODevice::ReadWrite));
        ASSERT_TRUE(table.seek(23));
        ASSERT_EQ(table.write("02\t31"), 5);
        table.close();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at).constData(), times, 0), 0);
        ASSERT_EQ(::stat(QFile::encodeName(at).constData(), &after), 0);
    } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(participantsOf("S"), QStringList{"02"});
    EXPECT_EQ(infoOf("S", "02"), (QVariantMap{{"age", "31"}}));
}

// The BIDS root the operator chose is a link that someone repoints between two
// folders while studies are saved: each saved study lies whole in one of them.
TEST_F(StudyManagerTest, ASaveHoldsItsRootWhileTheRootLinkFlips)
{
    const QString first = tmp.path() + "/first", second = tmp.path() + "/second", link = tmp.path() + "/chosen";
    ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second));
    ASSERT_TRUE(QFile::link(first, link));
    manager.setBidsRoot(link);
    ASSERT_TRUE(refreshed());

    std::atomic_bool stop{false};
    std::thread flipper([&] {
        const std::string linkPath = link.toStdString(), aside = linkPath + ".next";
        for (bool toSecond = true; !stop.load(); toSecond = !toSecond) {
            ::unlink(aside.c_str());
            if (::symlink((toSecond ? second : first).toStdString().c_str(), aside.c_str()) == 0)
                ::rename(aside.c_str(), linkPath.c_str());
        }
    });
    constexpr int kSaves = 200;
    std::vector<bool> saved(kSaves);
    for (int i = 0; i < kSaves; ++i)
        saved[i] = this->saved(QStringLiteral("Flip%1").arg(i), {{"readme", "text"}}, {{"requireFirstName", true}});
    stop = true;
    flipper.join();

    const QStringList whole{".bidsignore", ".vantrel-study.json", "README", "dataset_description.json",
                            "participants.json"};
    const auto filesIn = [](const QString& dir) {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    QStringList split; // saved as done, yet not whole in one folder
    for (int i = 0; i < kSaves; ++i) {
        const QString folder = QStringLiteral("/Flip%1").arg(i);
        if (!saved[i])
            continue; // reported as failed: the operator knows
        const QStringList inFirst = filesIn(first + folder), inSecond = filesIn(second + folder);
        const bool oneWhole = (inFirst == whole && !QFileInfo::exists(second + folder))
            || (inSecond == whole && !QFileInfo::exists(first + folder));
        if (!oneWhole)
            split.append(folder + ": " + inFirst.join(' ') + " | " + inSecond.join(' '));
    }
    EXPECT_TRUE(split.isEmpty()) << split.size() << " split, e.g. " << split.value(0).toStdString();
}

TEST_F(StudyManagerTest, ALinkAtTheStudyFolderStopsTheSaveAndTheEventLogNamesIt)
{
    // The colleague's link at the name the study "Project" takes in the shared
    // root, to the operator's private folder: its README was replaced there.
    const QString privateFolder = tmp.path() + "/project";
    writeFile(privateFolder + "/README", "the operator's own notes");
    ASSERT_TRUE(QFile::link(privateFolder, root + "/Project"));
    // The list read first: the link it finds is told before this log listens.
    ASSERT_TRUE(refreshed());
    EventLogModel events;
    manager.setEventLog(&events);

    QSignalSpy done(&manager, &StudyManager::studySaved);
    EXPECT_FALSE(saved("Project", {{"readme", "study text"}}, {}));
    const QString why = root + "/Project is a link; nothing is read or written through it";
    EXPECT_EQ(done.first().at(2).toString(), "Failed to save study: " + why); // the editor's line

    EXPECT_EQ(readFile(privateFolder + "/README"), "the operator's own notes");
    EXPECT_EQ(QDir(privateFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"README"});
    EXPECT_EQ(eventLogLines(events),
              QStringList{"error: Cannot save the study \u201CProject\u201D: " + why})
        << eventLogLines(events).join(" | ").toStdString();
}

TEST_F(StudyManagerTest, WhatASaveKeptAsideReachesTheEventLog)
{
    study("s", R"({"Name": "S"})");
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/s/README").constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(tmp.path() + "/nowhere", root + "/s/.vantrel-study.json"));
    ASSERT_TRUE(refreshed()); // the list is read on the pool: "S" must be listed as "s"
    EventLogModel events;
    manager.setEventLog(&events);

    ASSERT_TRUE(saved("S", {{"readme", "text"}}, {}));

    const QStringList lines = eventLogLines(events);
    // In the order of the save: the profile, then the dataset files.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("warn: " + root + "/s/.vantrel-study.json could not be read (it is a link); it "
                                    "was kept as " + root + "/s/.vantrel-study.json.bad-")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("warn: " + root + "/s/README could not be read (it is not a regular file); it "
                                    "was kept as " + root + "/s/README.bad-")) << lines[1].toStdString();
    EXPECT_EQ(readFile(root + "/s/README"), "# S\n\ntext");
}

// The reads of a listed study (description, README, participants, sessions,
// the list itself) against what a colleague plants at every name they touch
// beneath the BIDS root: nothing outside it is read or changed, nothing
// blocks, and a stop where a folder belongs names it.
TEST_F(StudyManagerTest, StudyReadsNeverFollowAPlantedName)
{
    namespace fs = std::filesystem;
    const std::string rootPath = root.toStdString();
    const char* components[] = {"s", "s/dataset_description.json", "s/README", "s/participants.tsv",
                                "s/.vantrel-study.json", "s/sub-01"};
    for (const filesafetest::Plant& plant : filesafetest::kPlants)
        for (const std::string component : components) {
            SCOPED_TRACE(std::string(plant.name) + " at " + component);
            fs::remove_all(rootPath + "/s");
            ASSERT_TRUE(refreshed());
            // The operator's own: a file, and a folder laid out as a study would be.
            filesafetest::TempDir outside;
            const fs::path secretStudy = outside.path() / "private";
            filesafetest::writeFile(outside.path() / "secret", "participant_id\nsub-secret\n", 0600);
            fs::create_directories(secretStudy / "ses-77");
            filesafetest::writeFile(secretStudy / "dataset_description.json", R"({"Name": "Secret"})");
            filesafetest::writeFile(secretStudy / "README", "secret readme");
            filesafetest::writeFile(secretStudy / "participants.tsv", "participant_id\nsub-secret\n");
            filesafetest::writeFile(secretStudy / ".vantrel-study.json", R"({"runPadWidth": 7})");
            // The study as listed, then the plant in a component's place.
            study("s", R"({"Name": "S"})");
            writeFile(root + "/s/README", "readme");
            writeFile(root + "/s/participants.tsv", "participant_id\nsub-01\n");
            QDir().mkpath(root + "/s/sub-01/ses-02");
            ASSERT_TRUE(refreshed());
            ASSERT_EQ(manager.studyNames(), QStringList{"S"});
            const fs::path at = rootPath + "/" + component;
            fs::remove_all(at);
            const bool atFolder = component == "s" || component == "s/sub-01";
            plant.make(at, outside.path(), atFolder);
            const auto before = filesafetest::snapshot(outside.path());
            EventLogModel events;
            manager.setEventLog(&events);
            LogCapture log("GUIBackend");

            QStringList seen = participantsOf("S");
            for (const QVariant& value : infoOf("S", "01").values())
                seen.append(value.toString());
            for (const QVariant& value : descriptionOf("S").values())
                seen.append(value.toString());
            const QString session = sessionOf("S", "01");
            ASSERT_TRUE(refreshed());
            seen.append(manager.studyNames());
            const QVariantMap profile = manager.studyProfile(manager.studyNames().value(0));
            manager.setEventLog(nullptr);

            EXPECT_EQ(filesafetest::snapshot(outside.path()), before);
            // A hard link is a file of the root like any other (the kernel lets a
            // colleague link only what they may read); every other plant leads out.
            if (std::string(plant.name) != "hard_link") {
                EXPECT_FALSE(seen.join('|').contains("ecret", Qt::CaseInsensitive)) << seen.join('|').toStdString();
                EXPECT_NE(profile.value("runPadWidth").toInt(), 7);
            }
            EXPECT_NE(session, "78");
            if (component == "s")
                EXPECT_TRUE(manager.studyNames().isEmpty()) << "a study folder's place taken is no study";
            if (atFolder) {
                const QString named = root + "/" + QString::fromStdString(component);
                bool told = false;
                for (const QString& line : eventLogLines(events))
                    told = told || line.startsWith("warn: " + named + " is ");
                EXPECT_TRUE(told) << eventLogLines(events).join('\n').toStdString();
            }
            if (component == "s/README" || component == "s/participants.tsv")
                if (std::string(plant.name) != "hard_link")
                    EXPECT_GE(log.countContaining("\u201C" + rootPath + "/" + component + "\u201D cannot be read"), 1);
        }
}

} // namespace
