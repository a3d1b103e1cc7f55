// A simulated system's new file, written where each write gives little: short
// and interrupted writes go on to the end, and a write that takes nothing is
// reported as an I/O error, not as whatever errno an earlier call left.
#include "../../../vantrel/src/SimFiles.h"

#include "filesafe/CrashingFileOps.h"
#include "filesafe/FileSafetySupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace {

using recordertest::grudgingWrites;

const std::string kText = "{\"success\": true, \"sensors\": [1, 2, 3]}";

TEST(SimWriteFileTest, ANewFileIsWrittenWholeThroughShortWrites)
{
    filesafetest::TempDir dir;
    const filesafe::Result<void> written =
        Vantrel::Sim::WriteFileNoFollow(dir.str("new.json"), kText, /*exclusive=*/true, grudgingWrites());
    EXPECT_TRUE(written) << written.error().message({});
    EXPECT_EQ(filesafetest::readFile(dir.path() / "new.json"), kText);
}

TEST(SimWriteFileTest, AWriteThatTakesNothingIsAnIoErrorNotAStaleOne)
{
    filesafetest::TempDir dir;
    const filesafe::Result<void> written = Vantrel::Sim::WriteFileNoFollow(
        dir.str("new.json"), kText, /*exclusive=*/true, grudgingWrites(/*emptyWrites=*/1, ENOENT));
    EXPECT_FALSE(written);
    const std::string error = written.error().message({});
    EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
    EXPECT_EQ(error.find(std::strerror(ENOENT)), std::string::npos) << error;
}

} // namespace
