// The hot path's NaN scan in every vector form: a NaN anywhere in a run, in a
// vector step or the tail after it, and nothing beyond the run.
#include "data/NanScan.h"

#include "EveryForm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

class NanScanForm : public EveryForm {};

TEST_P(NanScanForm, FindsEveryNaNWithinTheRunAndNoneBeyond)
{
    struct Case {
        std::size_t n;
        int nanAt; // -1: none
    };
    // Lengths around the four- and eight-sample steps, a NaN first, last, in
    // a step and in a tail.
    const Case cases[] = {{0, -1}, {1, 0}, {3, -1}, {4, 3}, {5, 4}, {7, 6}, {8, -1}, {8, 7}, {9, 8},
                          {16, 9}, {17, 16}, {50, -1}, {50, 0}, {50, 25}, {50, 49}};
    for (const Case& c : cases) {
        // A NaN just past the run, which must not count.
        std::vector<double> x(c.n + 1, 1.5);
        x[c.n] = std::numeric_limits<double>::quiet_NaN();
        x[0 < c.n ? c.n / 2 : 0] = -std::numeric_limits<double>::infinity(); // not a NaN
        if (c.nanAt >= 0)
            x[static_cast<std::size_t>(c.nanAt)] = -std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(containsNaN(x.data(), c.n), c.nanAt >= 0) << "n " << c.n << " NaN at " << c.nanAt;
    }
}

VANTREL_EVERY_FORM(NanScan, NanScanForm);

} // namespace
