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
    int err = 0;
    size_t written = 0;
    EXPECT_TRUE(filesafe::writeAll(*ops, fd.get(), kText.data(), kText.size(), err, &written));
    EXPECT_EQ(written, kText.size());
    EXPECT_EQ(err, 0);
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
             int err = 0;
             size_t written = 99;
             const bool whole = filesafe::writeAll(ops, fd.get(), kText.data(), kText.size(), err, &written);
             EXPECT_EQ(written, 0u);
             return whole ? 0 : err;
         }},
        {"an atomic write",
         [](filesafe::FileOps& ops, const TempDir& dir) {
             filesafe::OwnedFd folder(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             filesafe::Error failure;
             const bool saved = filesafe::writeFileAtomicAt(ops, folder.get(), "out", kText, &failure);
             EXPECT_FALSE(saved || filesafetest::fs::exists(dir.path() / "out"));
             return saved ? 0 : failure.error;
         }},
        {"a tree copy",
         [](filesafe::FileOps& ops, const TempDir& dir) {
             filesafetest::fs::create_directories(dir.path() / "from/bundle");
             filesafetest::writeFile(dir.path() / "from/bundle/report.txt", kText);
             filesafetest::fs::create_directory(dir.path() / "to");
             filesafe::OwnedFd from(::open(dir.str("from").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             filesafe::OwnedFd to(::open(dir.str("to").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             filesafe::CopyReport report;
             int err = 0;
             const bool copied = filesafe::copyTreeAt(ops, from.get(), "bundle", to.get(), report, err);
             EXPECT_EQ(report.files, 0);
             return copied ? 0 : err;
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
