/*
 * Checks the memory accounting for spectra: the bytes one channel needs, a ledger that books bytes
 * per host under a fixed limit, and the text shown on refusal.
 */
#include "data/SpectrumMemory.h"

#include <gtest/gtest.h>

using namespace spectrum_memory;

TEST(SpectrumMemory, ChannelBytesCountsFramesRingAndCurve)
{
    // A moving average of 10 over 1024 samples takes 3 * 1024 + (10 + 2) * 512 = 9216 doubles; a
    // cumulative one keeps 2 * 512 whatever k is. Zero or negative lengths need nothing.
    struct Case { std::int64_t n, k; bool cumulative; std::uint64_t doubles; };
    const Case cases[] = {
        {1024, 10, false, 3 * 1024 + 12 * 512},
        {1024, 10, true, 3 * 1024 + 2 * 512},
        {1 << 20, 1000, false, 3ull * (1 << 20) + 1002ull * (1 << 19)},
        {0, 10, false, 0},
        {-5, -1, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(channelBytes(c.n, c.k, c.cumulative), c.doubles * 8) << c.n << " " << c.k;
}

TEST(SpectrumMemory, LedgerRefusesWhatWouldPassTheLimitAndKeepsTheOldBooking)
{
    Ledger ledger(1000);
    int a = 0, b = 0;
    EXPECT_TRUE(ledger.rebook(&a, 600));
    // 600 + 401 passes 1000 by one byte, while 400 below fills it exactly.
    EXPECT_FALSE(ledger.rebook(&b, 401));
    EXPECT_EQ(ledger.bookedBy(&b), 0u);
    EXPECT_TRUE(ledger.rebook(&b, 400));
    EXPECT_EQ(ledger.booked(), 1000u);
    // A host replacing its own booking is measured without its old share.
    EXPECT_TRUE(ledger.fits(&a, 600));
    // Without its old 600, 400 + 601 = 1001 is still too much.
    EXPECT_FALSE(ledger.rebook(&a, 601));
    EXPECT_EQ(ledger.bookedBy(&a), 600u);
    ledger.release(&a);
    EXPECT_EQ(ledger.booked(), 400u);
    EXPECT_TRUE(ledger.rebook(&b, 0));
    EXPECT_EQ(ledger.booked(), 0u);
    EXPECT_FALSE(ledger.rebook(&a, ~0ull));
}

TEST(SpectrumMemory, RefusalTextAndProcessLimit)
{
    // One byte over 3 MiB is reported as 4 MiB, so the need is rounded up.
    EXPECT_EQ(refusalText(3 * 1024 * 1024 + 1, 64, 4096ull * 1024 * 1024),
              "Spectrum settings refused: 4 MiB needed for 64 channels, limit 4096 MiB");
    EXPECT_GT(Ledger::instance().limit(), 0u);
    EXPECT_EQ(Ledger::instance().limit(), defaultLimitBytes());
}
