// Where a console export goes: the name it takes in a typed folder or for a
// typed file name, and what a colleague planted at that name or folder.

#include "backend/console/internal/ExportTarget.h"
#include "filesafe/FileSafetySupport.h"
#include "models/EventLogModel.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

const QDateTime kNow(QDate(2026, 3, 4), QTime(15, 6, 7));

exports::ExportTarget targetFor(const QString& typed, Qt::CaseSensitivity extensionCase = Qt::CaseInsensitive)
{
    return exports::exportTargetFor(typed, QStringLiteral("event_log"), QStringLiteral("txt"), kNow, extensionCase);
}

QString qs(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

TEST(ExportTarget, NamesForWhatTheOperatorTyped)
{
    filesafetest::TempDir tmp;
    const QString dir = qs(tmp.path());
    struct Case {
        QString typed;
        Qt::CaseSensitivity extensionCase;
        QString path;
        bool exclusive;
    };
    const Case cases[] = {
        {dir, Qt::CaseInsensitive, dir + "/20260304_150607_event_log.txt", true},
        {dir + "/", Qt::CaseInsensitive, dir + "/20260304_150607_event_log.txt", true},
        {"LOG.TXT", Qt::CaseInsensitive, "LOG.TXT", false},
        {"LOG.TXT", Qt::CaseSensitive, "LOG.txt", false},
        {"name", Qt::CaseInsensitive, "./name.txt", false},
        {"name", Qt::CaseSensitive, "name.txt", false},
        {"a.b.csv", Qt::CaseInsensitive, "./a.b.txt", false},
        {dir + "/out.txt", Qt::CaseInsensitive, dir + "/out.txt", false},
        {dir + "/out.log", Qt::CaseInsensitive, dir + "/out.txt", false},
        {dir + "/x.y/out", Qt::CaseInsensitive, dir + "/x.y/out.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const exports::ExportTarget target = targetFor(c.typed, c.extensionCase);
        EXPECT_EQ(target.path, c.path);
        EXPECT_EQ(target.exclusive, c.exclusive);
        EXPECT_TRUE(target.error.isEmpty());
        // A bare name's folder is the current one, shown as ".".
        if (target.folder && c.path.startsWith('/'))
            EXPECT_EQ(QString::fromStdString((*target.folder)->pathOf(target.name)), c.path);
    }
    // A file name in a folder that is not there holds no folder: nothing can be written.
    const exports::ExportTarget missing = targetFor(dir + "/nothere/out.txt");
    EXPECT_EQ(missing.path, dir + "/nothere/out.txt");
    EXPECT_FALSE(missing.folder);
    EXPECT_EQ(missing.folder.error().message({}),
              "Cannot open the folder " + dir.toStdString() + "/nothere: No such file or directory");
}

// In a folder a name taken by anything (a dangling link too) is passed over:
// the export never writes through what stands there.
TEST(ExportTarget, TakenNamesInAFolderGetANumber)
{
    filesafetest::TempDir tmp;
    const filesafe::Root folder = filesafe::Root::open(tmp.str()).value();
    const QString base = QStringLiteral("20260101_120000_event_log.txt");
    EXPECT_EQ(exports::freeNameIn(folder, base), base.toStdString());
    filesafetest::writeFile(tmp.path() / base.toStdString(), "");
    EXPECT_EQ(exports::freeNameIn(folder, base), "20260101_120000_event_log-2.txt");
    fs::create_symlink(tmp.path() / "missing", tmp.path() / "20260101_120000_event_log-2.txt");
    EXPECT_EQ(exports::freeNameIn(folder, base), "20260101_120000_event_log-3.txt");
}

// Whatever a colleague plants at the stamped name in a typed folder, the
// export takes the next name; whatever stands at a typed file name, a save of
// the event log through the target never writes through it. A typed folder
// that is a link is the operator's choice and is followed once.
TEST(ExportTarget, APlantedNameIsNeverWrittenThrough)
{
    for (const filesafetest::Plant& plant : filesafetest::kPlants) {
        SCOPED_TRACE(plant.name);
        filesafetest::TempDir outside, chosen, links;
        filesafetest::writeFile(outside.path() / "secret", "private rows", 0644);
        fs::create_directory(outside.path() / "private");
        const fs::path stamped = chosen.path() / "20260304_150607_event_log.txt";
        plant.make(stamped, outside.path(), false);
        // What the operator types is their choice, a link to a folder too: a
        // planted file name is any other plant.
        const std::string planted = plant.name;
        if (planted != "link_to_folder")
            plant.make(chosen.path() / "typed.txt", outside.path(), false);
        fs::create_directory_symlink(chosen.path(), links.path() / "exports");
        const auto before = filesafetest::snapshot(outside.path());

        const exports::ExportTarget inFolder = targetFor(qs(links.path() / "exports"));
        ASSERT_TRUE(inFolder.folder);
        EXPECT_EQ(inFolder.name, "20260304_150607_event_log-2.txt");
        EXPECT_TRUE(inFolder.exclusive);
        EventLogModel log;
        log.logInfo(QStringLiteral("line"));
        EXPECT_TRUE(log.saveTo(**inFolder.folder, inFolder.name, inFolder.exclusive));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(chosen.path() / inFolder.name)));

        // The same name again, exclusively: what now stands there is kept.
        EXPECT_FALSE(log.saveTo(**inFolder.folder, inFolder.name, true));

        const exports::ExportTarget named = targetFor(qs(links.path() / "exports" / "typed.txt"));
        ASSERT_TRUE(named.folder);
        EXPECT_FALSE(named.exclusive);
        // The log replaces only the operator's own regular file: a hard link's
        // name, never its file (with no plant there it is a new file).
        const bool replaced = planted == "hard_link" || planted == "link_to_folder";
        EXPECT_EQ(log.saveTo(**named.folder, named.name, named.exclusive), replaced);
        EXPECT_EQ(fs::is_regular_file(fs::symlink_status(chosen.path() / "typed.txt")), replaced);

        EXPECT_EQ(filesafetest::snapshot(outside.path()), before);
        EXPECT_FALSE(fs::exists(outside.path() / "made"));
        // The planted name passed over in the folder still names the secret.
        EXPECT_EQ(fs::hard_link_count(outside.path() / "secret"), planted == "hard_link" ? 2u : 1u);
    }
}
