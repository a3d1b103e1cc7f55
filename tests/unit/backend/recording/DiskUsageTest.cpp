// The free-space query with its system calls replaced: the df-like rounding,
// the retries with their pauses, and pauses cut short by signals.

#include "backend/recording/DiskUsage.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Answers the query's two system calls from settings a test makes beforehand, and records what was
// asked so the test can check it afterwards. With the defaults, the first statvfs call succeeds
// and reports a file system without blocks.
struct FakeUsageDisk {
    unsigned long frsize = 4096;
    fsblkcnt_t blocks = 0, bfree = 0, bavail = 0;
    int failuresBeforeSuccess = 0; // -1: always fails
    int failErrno = ENOENT;
    int statCalls = 0;
    std::vector<long> pauseRequestsNs;
    int interruptFirstPauses = 0; // pauses answered with EINTR and 50 ms remaining
    // Used only for the pauses that interruptFirstPauses counts; later pauses succeed and leave
    // errno alone.
    int pauseErrno = EINTR;

    // Both lambdas capture this, so the disk must outlive the returned calls, and their counts
    // land in the very object the test holds.
    DiskSystemCalls calls()
    {
        return {[this](const char*, struct statvfs* out) {
                    ++statCalls;
                    // The call is already counted here: with failuresBeforeSuccess = 2, calls 1
                    // and 2 fail and call 3 succeeds.
                    if (failuresBeforeSuccess < 0 || statCalls <= failuresBeforeSuccess) {
                        errno = failErrno;
                        return -1;
                    }
                    std::memset(out, 0, sizeof *out);
                    out->f_frsize = frsize;
                    out->f_blocks = blocks;
                    out->f_bfree = bfree;
                    out->f_bavail = bavail;
                    return 0;
                },
            [this](const timespec* request, timespec* remaining) {
                pauseRequestsNs.push_back(request->tv_sec * 1000000000L + request->tv_nsec);
                if (interruptFirstPauses > 0) {
                    --interruptFirstPauses;
                    *remaining = {0, 50000000L};
                    // The 50 ms remainder is filled in whatever the error is, so only errno tells
                    // the query whether to resume the pause.
                    errno = pauseErrno;
                    return -1;
                }
                return 0;
            }};
    }
};

struct Query {
    bool ok = false;
    uint64_t total = 0, available = 0, used = 0;
    double percent = -1;
    std::string error;
};

Query run(FakeUsageDisk& disk)
{
    const DiskUsage usage = queryDiskUsageWith(disk.calls(), "/some/where");
    // The values are matched to Query's members by position; swapping two of the uint64_t members
    // there would mix up the sizes without a compile error.
    return {usage.ok, usage.total, usage.available, usage.used, usage.usedPercent, usage.errorText};
}

TEST(DiskUsageQuery, BytesAndRoundedUpPercentage)
{
    struct Case {
        fsblkcnt_t blocks, bfree, bavail;
        double percent;
    };
    // used / (used + available to users), rounded up as df shows it.
    const Case cases[] = {
        {1000, 198, 198, 81},  // 80.2 %
        {1000, 200, 200, 80},  // exactly 80 %
        {1000, 300, 250, 74},  // reserved blocks: 700 / 950 = 73.7 %
        {0, 0, 0, 0},          // no blocks at all
        {1000, 1000, 1000, 0}, // empty
        {1000, 0, 0, 100},     // full
    };
    for (const Case& c : cases) {
        FakeUsageDisk disk;
        disk.blocks = c.blocks;
        disk.bfree = c.bfree;
        disk.bavail = c.bavail;
        const Query q = run(disk);
        ASSERT_TRUE(q.ok);
        // Exact comparison works because the expected percentages are whole numbers. It also
        // catches a 0 / 0 in the row without blocks, since NaN equals nothing.
        EXPECT_EQ(q.percent, c.percent) << c.blocks << " " << c.bfree << " " << c.bavail;
        EXPECT_EQ(q.total, 4096 * uint64_t{c.blocks});
        EXPECT_EQ(q.available, 4096 * uint64_t{c.bavail});
        // Used is counted from bfree, not bavail: for 1000, 300 and 250 it is 700 blocks, and the
        // 50 reserved blocks are in neither used nor available.
        EXPECT_EQ(q.used, 4096 * uint64_t{c.blocks - c.bfree});
        EXPECT_EQ(q.error, "");
        EXPECT_TRUE(disk.pauseRequestsNs.empty());
    }
}

TEST(DiskUsageQuery, ThreeFailuresTwoPausesAndTheSystemText)
{
    FakeUsageDisk disk;
    disk.failuresBeforeSuccess = -1;
    // Differs from the default ENOENT, so the text expected below must come from this call's
    // errno.
    disk.failErrno = ENOTDIR;
    const Query q = run(disk);
    EXPECT_FALSE(q.ok);
    EXPECT_EQ(disk.statCalls, 3);
    // Pauses lie between tries, so none follows the third failure.
    EXPECT_EQ(disk.pauseRequestsNs, (std::vector<long>{200000000L, 200000000L}));
    EXPECT_EQ(q.total, 0u);
    EXPECT_EQ(q.available, 0u);
    EXPECT_EQ(q.used, 0u);
    EXPECT_EQ(q.percent, 0);
    EXPECT_EQ(q.error, std::strerror(ENOTDIR));
}

TEST(DiskUsageQuery, SuccessOnTheThirdTry)
{
    FakeUsageDisk disk;
    disk.failuresBeforeSuccess = 2;
    disk.blocks = 100;
    disk.bfree = 50;
    disk.bavail = 50;
    const Query q = run(disk);
    EXPECT_TRUE(q.ok);
    EXPECT_EQ(disk.statCalls, 3);
    EXPECT_EQ(disk.pauseRequestsNs.size(), 2u);
    EXPECT_EQ(q.percent, 50);
    // The two failed tries leave no error text behind once a later one succeeds.
    EXPECT_EQ(q.error, "");
}

TEST(DiskUsageQuery, InterruptedPauseSleepsTheRest)
{
    FakeUsageDisk disk;
    disk.failuresBeforeSuccess = 1;
    disk.blocks = 10;
    disk.interruptFirstPauses = 1;
    EXPECT_TRUE(run(disk).ok);
    // 200 ms asked, cut short with 50 ms left, then those 50 ms asked again.
    EXPECT_EQ(disk.pauseRequestsNs, (std::vector<long>{200000000L, 50000000L}));

    FakeUsageDisk failing;
    failing.failuresBeforeSuccess = 1;
    failing.blocks = 10;
    failing.interruptFirstPauses = 1;
    failing.pauseErrno = EINVAL; // any other failure ends the pause at once
    EXPECT_TRUE(run(failing).ok);
    EXPECT_EQ(failing.pauseRequestsNs, (std::vector<long>{200000000L}));
    // Giving up the pause does not give up the query: the second statvfs call still follows and
    // succeeds.
    EXPECT_EQ(failing.statCalls, 2);
}

} // namespace
