// A result is its value or why it failed, never both; a failure is never taken
// for a value, even when the error it was made of records none.

#include "filesafe/Result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using filesafe::Error;
using filesafe::Result;

TEST(FilesafeResult, AValueOrAFailureNeverBoth)
{
    Result<std::string> read(std::string("text"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "text");
    EXPECT_FALSE(read.error().failed());
    EXPECT_EQ(std::move(read).value(), "text");

    const Result<std::string> refused(Error{ELOOP, "link", Error::Operation::OpenFile});
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error().error, ELOOP);
    EXPECT_EQ(refused.error().component, "link");
    EXPECT_EQ(refused.error().message("/data"), "/data/link is a link; nothing is read or written through it");

    // An error of no failure still fails: EIO, never an empty value.
    const Result<std::string> unexplained(Error{0, "t.tsv", Error::Operation::Read});
    EXPECT_FALSE(unexplained);
    EXPECT_EQ(unexplained.error().error, EIO);
    EXPECT_EQ(unexplained.error().component, "t.tsv");
}

} // namespace
