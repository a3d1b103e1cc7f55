// The rename that never replaces, where the file system answers EINVAL to
// RENAME_NOREPLACE (FUSE, some network file systems) as where it does not: the
// file moves, a link as the link, and nothing at the new name is ever replaced,
// for each of its callers.

#include "filesafe/FileSafetySupport.h"

#include "../../../filesafe/src/RenameNoReplace.h"
#include "filesafe/Tables.h"
#include "filesafe/Walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace filesafetest;

int answerEinval(int, const char*, int, const char*)
{
    errno = EINVAL;
    return -1;
}

// While it lives, the one-step rename answers as a file system without the flag.
class WithoutNoReplaceFlag {
public:
    WithoutNoReplaceFlag() { filesafe::setNoReplaceRenameCall(&answerEinval); }
    ~WithoutNoReplaceFlag() { filesafe::setNoReplaceRenameCall(nullptr); }
    WithoutNoReplaceFlag(const WithoutNoReplaceFlag&) = delete;
    WithoutNoReplaceFlag& operator=(const WithoutNoReplaceFlag&) = delete;
};

// Renames "from" to "to" in `dir` as one caller does; false with errno.
using Rename = std::function<bool(int dir, int& err)>;

struct Caller {
    const char* what;
    Rename rename;
};

std::vector<Caller> callers()
{
    return {
        {"the rename itself",
         [](int dir, int& err) {
             const filesafe::Result<void> renamed = filesafe::renameNoReplaceAt(dir, "from", dir, "to");
             err = renamed.error().error;
             return renamed.ok();
         }},
        {"the system operations' rename without replacing",
         [](int dir, int& err) {
             const bool renamed = filesafe::systemFileOps()->renameBetween(dir, "from", dir, "to", false) == 0;
             err = renamed ? 0 : errno;
             return renamed;
         }},
    };
}

TEST(RenameNoReplace, MovesAndNeverReplacesWithOrWithoutTheKernelsFlag)
{
    for (const bool withoutFlag : {false, true}) {
        for (const Caller& caller : callers()) {
            SCOPED_TRACE(std::string(caller.what) + (withoutFlag ? ", without the flag" : ", with the flag"));
            std::optional<WithoutNoReplaceFlag> flagless;
            if (withoutFlag)
                flagless.emplace();
            TempDir dir;
            const filesafe::Root folder = filesafe::Root::open(dir.str()).value();
            int err = 0;

            // A file moves: one name, the same text.
            writeFile(dir.path() / "from", "the table");
            ASSERT_TRUE(caller.rename(folder.fd(), err)) << std::strerror(err);
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "from")));
            EXPECT_EQ(readFile(dir.path() / "to"), "the table");
            EXPECT_EQ(fs::hard_link_count(dir.path() / "to"), 1u);

            // Taken: both stay as they were.
            writeFile(dir.path() / "from", "the new one");
            EXPECT_FALSE(caller.rename(folder.fd(), err));
            EXPECT_EQ(err, EEXIST);
            EXPECT_EQ(readFile(dir.path() / "from"), "the new one");
            EXPECT_EQ(readFile(dir.path() / "to"), "the table");
            EXPECT_EQ(fs::hard_link_count(dir.path() / "from"), 1u);

            // A link moves as the link, dangling or not; its target is untouched.
            fs::remove(dir.path() / "to");
            fs::remove(dir.path() / "from");
            writeFile(dir.path() / "private", "the operator's own");
            fs::create_symlink(dir.path() / "private", dir.path() / "from");
            ASSERT_TRUE(caller.rename(folder.fd(), err)) << std::strerror(err);
            EXPECT_EQ(fs::read_symlink(dir.path() / "to"), dir.path() / "private");
            EXPECT_EQ(readFile(dir.path() / "private"), "the operator's own");
            EXPECT_EQ(fs::hard_link_count(dir.path() / "private"), 1u);
        }
    }
}

// Keeping a planted table aside, on a shared disk without the flag: the FIFO
// moves to its kept name, and a second one never takes the first one's place.
TEST(RenameNoReplace, APlantedTableIsKeptAsideWithoutTheKernelsFlag)
{
    const WithoutNoReplaceFlag flagless;
    TempDir dir;
    const filesafe::Root folder = filesafe::Root::open(dir.str()).value();
    ASSERT_EQ(::mkfifo((dir.path() / "table").c_str(), 0644), 0);
    const filesafe::Result<std::string> keptFirst = filesafe::keepAsideAt(folder.ops(), folder.fd(), "table");
    ASSERT_TRUE(keptFirst) << keptFirst.error().message(dir.str());
    ASSERT_EQ(::mkfifo((dir.path() / "table").c_str(), 0644), 0);
    const filesafe::Result<std::string> keptSecond = filesafe::keepAsideAt(folder.ops(), folder.fd(), "table");
    ASSERT_TRUE(keptSecond) << keptSecond.error().message(dir.str());
    const std::string& first = *keptFirst;
    const std::string& second = *keptSecond;
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::is_fifo(dir.path() / first));
    EXPECT_TRUE(fs::is_fifo(dir.path() / second));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "table")));

    // Through the table rule: kept aside with the notice, and an empty table to write.
    writeFile(dir.path() / "participants.tsv", "\x8f\x13\xfe");
    std::vector<std::string> notices;
    const filesafe::Result<filesafe::TsvTable> table = filesafe::readTsvTableForRewriteAt(
        folder.ops(), folder.fd(), "participants.tsv", dir.str("participants.tsv"), "participant_id",
        [&](const std::string& line) { notices.push_back(line); });
    ASSERT_TRUE(table) << table.error().message({});
    EXPECT_TRUE(table->header.empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("kept as " + dir.str("participants.tsv") + ".bad-"), std::string::npos) << notices[0];
}

// Without the flag a folder cannot be linked: it is not moved, and nothing is
// made at the new name.
TEST(RenameNoReplace, AFolderIsNotMovedWithoutTheKernelsFlag)
{
    const WithoutNoReplaceFlag flagless;
    TempDir dir;
    const filesafe::Root folder = filesafe::Root::open(dir.str()).value();
    fs::create_directory(dir.path() / "from");
    const filesafe::Result<void> renamed = filesafe::renameNoReplaceAt(folder.fd(), "from", folder.fd(), "to");
    EXPECT_FALSE(renamed);
    EXPECT_NE(renamed.error().error, 0);
    EXPECT_TRUE(fs::is_directory(dir.path() / "from"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "to")));
}

} // namespace
