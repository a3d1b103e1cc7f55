// A study saved again from its editor writes only the files whose content
// changed: each file written costs two syncs, and on a slow shared disk the
// syncs are the save's whole time.
#include "filesafe/CrashingFileOps.h"

#include "app/ConfigSingleton.h"
#include "app/VantrelConfig.h"
#include "backend/studies/StudyManager.h"
#include "filesafe/FileSafetySupport.h"
#include "models/EventLogModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using recordertest::Call;
using recordertest::CrashingFileOps;

const QVariantMap kDescription{{"authors", QStringList{"Ann", "Bo"}}, {"license", "CC0"},
                               {"readme", "Resting state, eyes open\n"}};
const QVariantMap kProfile{{"requireFirstName", true}, {"tasks", QStringList{"rest"}}};

// What a save did to the disk, from the double's log.
struct Writes {
    std::set<std::string> named; // the files given their new content, by name
    // Calls that change the disk: writes, file syncs, names, modes. (The look for
    // the chosen folder, made where missing, is a MakeFolder that finds it there;
    // a folder sync changes nothing that is not already pending.)
    int changes = 0;
};

Writes writesOf(const CrashingFileOps& ops)
{
    Writes out;
    for (const recordertest::Logged& e : ops.log()) {
        switch (e.call) {
        case Call::Rename:
            out.named.insert(fs::path(e.to).filename().string());
            ++out.changes;
            break;
        case Call::LinkUnnamed:
            if (fs::path(e.name).filename().string().find(".tmp-") == std::string::npos)
                out.named.insert(fs::path(e.name).filename().string());
            ++out.changes;
            break;
        case Call::CreateUnnamed:
        case Call::CreateExclusive:
        case Call::Write:
        case Call::Truncate:
        case Call::Unlink:
        case Call::SetMode:
            ++out.changes;
            break;
        case Call::Sync:
            // A kept file's folder is synced again; its own file is never.
            if (!e.onFolder)
                ++out.changes;
            break;
        default:
            break;
        }
    }
    return out;
}

class StudySaveWrites : public ::testing::Test {
protected:
    StudySaveWrites() { manager.setEventLog(&log); }
    ~StudySaveWrites() override { ConfigSingleton<VantrelConfig>::instance()->setBidsRecordingDir(""); }

    // Saves the study "Study" beneath the temporary root through `ops`, the
    // study of that name listed first so that it is saved again, not anew.
    bool save(const QVariantMap& description, const QVariantMap& profile, std::shared_ptr<filesafe::FileOps> ops)
    {
        QSignalSpy listed(&manager, &StudyManager::studiesChanged);
        manager.setBidsRoot(QString::fromStdString(dir.str()));
        while (listed.count() < 2 && listed.wait(5000)) {
        }
        manager.setFileOps(std::move(ops));
        QSignalSpy saved(&manager, &StudyManager::studySaved);
        const QString folder = manager.studyDir(QStringLiteral("Study"));
        EXPECT_TRUE(manager.createStudy(QStringLiteral("Study"), description, profile, folder));
        EXPECT_TRUE(saved.count() > 0 || saved.wait(10000));
        manager.setFileOps({});
        return !saved.isEmpty() && saved.first().at(1).toBool();
    }

    filesafetest::TempDir dir;
    EventLogModel log;
    StudyManager manager;
};

TEST_F(StudySaveWrites, AStudySavedUnchangedWritesNothing)
{
    const auto first = std::make_shared<CrashingFileOps>();
    ASSERT_TRUE(save(kDescription, kProfile, first));
    ASSERT_EQ(writesOf(*first).named,
              (std::set<std::string>{".vantrel-study.json", "participants.json", "README", ".bidsignore",
                                     "dataset_description.json"}));
    const auto files = filesafetest::snapshot(dir.path());

    const auto again = std::make_shared<CrashingFileOps>();
    ASSERT_TRUE(save(kDescription, kProfile, again));
    const Writes writes = writesOf(*again);
    EXPECT_TRUE(writes.named.empty()) << *writes.named.begin();
    EXPECT_EQ(writes.changes, 0) << "no write, file sync, name or mode for a study saved unchanged";
    EXPECT_EQ(filesafetest::snapshot(dir.path()), files);
}

struct ChangedField {
    const char* what;
    QVariantMap description;
    QVariantMap profile;
    std::set<std::string> written;
};

void PrintTo(const ChangedField& change, std::ostream* out)
{
    *out << change.what;
}

class StudySaveChangedField : public StudySaveWrites, public ::testing::WithParamInterface<ChangedField> {};

TEST_P(StudySaveChangedField, WritesOnlyTheFilesThatSayIt)
{
    const ChangedField& change = GetParam();
    ASSERT_TRUE(save(kDescription, kProfile, std::make_shared<CrashingFileOps>()));
    const auto ops = std::make_shared<CrashingFileOps>();
    ASSERT_TRUE(save(change.description, change.profile, ops));
    EXPECT_EQ(writesOf(*ops).named, change.written);

    // What was written is what an unchanged save finds: the next writes nothing.
    const auto again = std::make_shared<CrashingFileOps>();
    ASSERT_TRUE(save(change.description, change.profile, again));
    EXPECT_EQ(writesOf(*again).changes, 0);
}

QVariantMap with(QVariantMap map, const QString& key, const QVariant& value)
{
    map.insert(key, value);
    return map;
}

// The syncs of one save, from the double's log: files and folders (by inode),
// and whether every folder sync came after the last name given.
struct Syncs {
    int files = 0;
    std::vector<ino_t> folders;
    bool foldersAfterNames = true;
};

Syncs syncsOf(const CrashingFileOps& ops)
{
    Syncs out;
    bool folderSynced = false;
    for (const recordertest::Logged& e : ops.log()) {
        if (e.call == Call::Sync && e.onFolder) {
            out.folders.push_back(e.inode);
            folderSynced = true;
        } else if (e.call == Call::Sync) {
            ++out.files;
        } else if ((e.call == Call::Rename || e.call == Call::LinkUnnamed) && folderSynced) {
            out.foldersAfterNames = false;
        }
    }
    return out;
}

struct SyncCase {
    const char* what;
    bool savedBefore;
    QVariantMap description;
    QVariantMap profile;
    int fileSyncs;   // one per file written
    int folderSyncs; // one per folder that took a name
};

void PrintTo(const SyncCase& c, std::ostream* out)
{
    *out << c.what;
}

class StudySaveSyncs : public StudySaveWrites, public ::testing::WithParamInterface<SyncCase> {};

// On a shared disk each sync may take a tenth of a second: a folder synced
// after each of the five files doubled a save's time.
TEST_P(StudySaveSyncs, EachFileOnceAndEachFolderOnceAfterTheLastRename)
{
    const SyncCase& c = GetParam();
    if (c.savedBefore)
        ASSERT_TRUE(save(kDescription, kProfile, std::make_shared<CrashingFileOps>()));
    const auto ops = std::make_shared<CrashingFileOps>();
    ASSERT_TRUE(save(c.description, c.profile, ops));
    const Syncs syncs = syncsOf(*ops);
    EXPECT_EQ(syncs.files, c.fileSyncs);
    EXPECT_EQ(int(syncs.folders.size()), c.folderSyncs);
    EXPECT_EQ(std::set<ino_t>(syncs.folders.begin(), syncs.folders.end()).size(), syncs.folders.size())
        << "no folder synced twice";
    EXPECT_TRUE(syncs.foldersAfterNames) << "the folders are synced once every file has its name";
    // What the save told done stands on the disk as the next save finds it.
    const auto again = std::make_shared<CrashingFileOps>();
    ASSERT_TRUE(save(c.description, c.profile, again));
    EXPECT_EQ(syncsOf(*again).files, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, StudySaveSyncs,
    ::testing::Values(
        // Five files in the new study's folder, and the root that took the folder.
        SyncCase{"NewStudy", false, kDescription, kProfile, 5, 2},
        // The folder is synced still: an earlier save's folder sync may have failed.
        SyncCase{"Unchanged", true, kDescription, kProfile, 0, 1},
        SyncCase{"TasksChanged", true, kDescription, with(kProfile, "tasks", QStringList{"rest", "motor"}), 1, 1},
        SyncCase{"ReadmeAndAuthorsChanged", true,
                 with(with(kDescription, "readme", "Eyes closed\n"), "authors", QStringList{"Ann"}), kProfile, 2,
                 1}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.what); });

INSTANTIATE_TEST_SUITE_P(
    Fields, StudySaveChangedField,
    ::testing::Values(
        ChangedField{"Tasks", kDescription, with(kProfile, "tasks", QStringList{"rest", "motor"}),
                     {".vantrel-study.json"}},
        ChangedField{"Readme", with(kDescription, "readme", "Eyes closed\n"), kProfile, {"README"}},
        ChangedField{"Authors", with(kDescription, "authors", QStringList{"Ann"}), kProfile,
                     {"dataset_description.json"}},
        ChangedField{"RequiredField", kDescription, with(kProfile, "requireBirthday", true),
                     {".vantrel-study.json", "participants.json"}}),
    [](const ::testing::TestParamInfo<ChangedField>& info) { return std::string(info.param.what); });

} // namespace
