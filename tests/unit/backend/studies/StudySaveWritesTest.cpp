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
