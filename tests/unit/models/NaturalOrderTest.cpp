#include "models/NaturalOrder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

namespace {

int signOf(int v)
{
    return (v > 0) - (v < 0);
}

TEST(NaturalOrder, PairsCompareByTheValueOfTheirNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"s2", "s10", -1},
        {"s9_bz", "s10_bz", -1},
        {"s10_by", "s10_bz", -1},
        {"s1", "s1", 0},
        {"", "", 0},
        {"", "s1", -1},
        {"s", "s1", -1},
        {"s1", "s1_bz", -1},
        // Equal value: the fewer leading zeros first, and never equal unless identical.
        {"s1", "s01", -1},
        {"s01_bz", "s1_by", 1},
        {"s0", "s00", -1},
        // Longer than any integer type.
        {"s99999999999999999999", "s100000000000000000000", -1},
        // Text compares as plain UTF-16: upper case first, digits before letters.
        {"B1", "a1", -1},
        {"s1", "sa", -1},
        {"AI2", "AI10", -1},
        {"AI10", "DI1", -1},
        // Only 0-9 are digits: the Arabic-Indic two is text.
        {"s\u0662", "s10", 1},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf8(c.a);
        const QString b = QString::fromUtf8(c.b);
        EXPECT_EQ(signOf(naturalCompare(a, b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(signOf(naturalCompare(b, a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(NaturalOrder, SortsAMixedListAsAnOperatorCounts)
{
    QStringList names = {"s10_bz", "s2_bz", "s1_bz", "AI10", "s19_bz", "AI2", "s20_bz", "s01_bz", "s1_by", "DI1"};
    std::sort(names.begin(), names.end(), NaturalLess{});
    EXPECT_EQ(names, (QStringList{"AI2", "AI10", "DI1", "s1_by", "s1_bz", "s01_bz", "s2_bz", "s10_bz", "s19_bz",
                                  "s20_bz"}));
}

} // namespace
