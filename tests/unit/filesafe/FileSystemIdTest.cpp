// Which file system a file is on, as its disk carries it: the id stays when
// the disk comes back under another device number, and an id that is no more
// than the device number counts as none, so that a disk is never taken for
// another by a number the next disk attached may be given.

#include "filesafe/CrashingFileOps.h"

#include "filesafe/FileSystemId.h"
#include "filesafe/OwnedFd.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace {

using recordertest::CrashingFileOps;

TEST(FileSystemId, ADiskAttachedAgainKeepsItsIdAndADeviceNumberIsNoId)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString();
    if (!recordertest::fileSystemGivesAnId(path))
        GTEST_SKIP() << "the file system of " << path << " gives no id";
    const filesafe::OwnedFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    struct stat st {};
    struct statfs fs {};
    ASSERT_EQ(::fstat(folder.get(), &st), 0);
    ASSERT_EQ(::fstatfs(folder.get(), &fs), 0);
    const uint64_t id = uint64_t(uint32_t(fs.f_fsid.__val[0])) | uint64_t(uint32_t(fs.f_fsid.__val[1])) << 32;
    if (id == uint64_t(st.st_dev))
        GTEST_SKIP() << "the file system of " << path << " gives its device number as its id";

    struct Case {
        const char* name;
        dev_t shownDevice;
        std::optional<uint64_t> shownId;
        uint64_t expected;
    };
    const Case cases[] = {
        {"as it is", st.st_dev, std::nullopt, id},
        {"attached again under another device number", st.st_dev + 7, std::nullopt, id},
        {"an id that is its device number", st.st_dev, uint64_t(st.st_dev), 0},
        {"an id that is the device number it has now", st.st_dev + 7, uint64_t(st.st_dev + 7), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrashingFileOps ops;
        ops.attachAs(st.st_dev, c.shownDevice, c.shownId);
        EXPECT_EQ(filesafe::fileSystemIdOf(ops, folder.get()), c.expected);
    }
}

} // namespace
