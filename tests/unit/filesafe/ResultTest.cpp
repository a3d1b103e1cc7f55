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

// A step that gives no value: done, or its failure, whose errno (a full disk
// or another write error) stays beside the line its step worded for the operator.
TEST(FilesafeResult, AStepWithNoValueKeepsItsErrnoAndItsLine)
{
    const Result<void> done;
    EXPECT_TRUE(done);
    EXPECT_FALSE(done.error().failed());

    const std::string line = "Cannot write /bids/sub-01/meg/run_meg.json: No space left on device";
    const Result<void> full(Error{ENOSPC, "sub-01/meg/run_meg.json", Error::Operation::Write}.toldAs(line));
    EXPECT_FALSE(full);
    EXPECT_EQ(full.error().error, ENOSPC);
    EXPECT_EQ(full.error().component, "sub-01/meg/run_meg.json");
    EXPECT_EQ(full.error().message({}), line);
    EXPECT_EQ(full.error().message("/elsewhere"), line) << "a worded line names its files itself";

    const Result<void> unexplained(Error{}.toldAs("No free run number in /bids/sub-01/meg"));
    EXPECT_FALSE(unexplained) << "a failure is never taken for success";
    EXPECT_EQ(unexplained.error().error, EIO);
    EXPECT_EQ(unexplained.error().message({}), "No free run number in /bids/sub-01/meg");
}

} // namespace
