// The one loop that writes a whole buffer: short and interrupted writes go on
// to the end, and a write that takes nothing fails with EIO rather than loop
// or report whatever errno an earlier call left.
#include "filesafe/CrashingFileOps.h"
#include "filesafe/FileSafetySupport.h"

#include "filesafe/AtomicWrite.h"
#include "filesafe/FileOps.h"
#include "filesafe/OwnedFd.h"
#include "filesafe/Trees.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include <fcntl.h>

namespace {

using recordertest::grudgingWrites;
using filesafetest::TempDir;

const std::string kText = "a line longer than any one write takes\n";

TEST(WriteAllTest, ShortAndInterruptedWritesGoOnToTheEnd)
{
    TempDir dir;
    const auto ops = grudgingWrites();
    filesafe::OwnedFd fd(::open(dir.str("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.valid());
    const filesafe::Written written = filesafe::writeAll(*ops, fd.get(), kText.data(), kText.size());
    EXPECT_TRUE(written);
    EXPECT_EQ(written.bytes, kText.size());
    EXPECT_EQ(written.error().error, 0);
    ASSERT_TRUE(fd.close());
    EXPECT_EQ(filesafetest::readFile(dir.path() / "out"), kText);
}

// Each writer of a whole buffer, given writes that take nothing for a while:
// it must stop at the first with EIO, not wait for one that takes something.
TEST(WriteAllTest, AWriteThatTakesNothingFailsWithEioNotAStaleError)
{
    struct Case {
        const char* what;
        std::function<int(filesafe::FileOps&, const TempDir&)> write; // the error, 0 when it wrote
    };
    const Case cases[] = {
        {"the loop itself",
         [](filesafe::FileOps& ops, const TempDir& dir) {
             filesafe::OwnedFd fd(::open(dir.str("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
             const filesafe::Written written = filesafe::writeAll(ops, fd.get(), kText.data(), kText.size());
             EXPECT_EQ(written.bytes, 0u);
             EXPECT_EQ(written.error().operation, filesafe::Error::Operation::Write);
             return written.error().error;
         }},
        {"an atomic write",
         [](filesafe::FileOps& ops, const TempDir& dir) {
             filesafe::OwnedFd folder(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             const filesafe::Result<void> saved = filesafe::writeFileAtomicAt(ops, folder.get(), "out", kText);
             EXPECT_FALSE(saved.ok() || filesafetest::fs::exists(dir.path() / "out"));
             return saved.error().error;
         }},
        {"a tree copy",
         [](filesafe::FileOps& ops, const TempDir& dir) {
             filesafetest::fs::create_directories(dir.path() / "from/bundle");
             filesafetest::writeFile(dir.path() / "from/bundle/report.txt", kText);
             filesafetest::fs::create_directory(dir.path() / "to");
             filesafe::OwnedFd from(::open(dir.str("from").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             filesafe::OwnedFd to(::open(dir.str("to").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             const filesafe::CopyReport report = filesafe::copyTreeAt(ops, from.get(), "bundle", to.get());
             EXPECT_EQ(report.files, 0);
             return report.error().error;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto ops = grudgingWrites(/*emptyWrites=*/5);
        EXPECT_EQ(c.write(*ops, dir), EIO);
    }
}

} // namespace
