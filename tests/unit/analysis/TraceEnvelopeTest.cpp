#include "analysis/TraceEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

std::pair<double, double> plainRange(const Eigen::MatrixXd& m, int row, int64_t first, int64_t last)
{
    double lo = m(row, first);
    double hi = lo;
    for (int64_t k = first; k <= last; ++k) {
        lo = std::min(lo, m(row, k));
        hi = std::max(hi, m(row, k));
    }
    return {lo, hi};
}

} // namespace

// Every window, short or long, aligned to the blocks or not, up to the matrix's
// last (partial-block) samples, gives exactly the extremes of a plain loop.
TEST(TraceEnvelope, RangesMatchAPlainLoop)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise;
    auto m = std::make_shared<Eigen::MatrixXd>(3, 1003);  // 125 whole blocks and a 3-sample tail
    for (Eigen::Index r = 0; r < m->rows(); ++r)
        for (Eigen::Index c = 0; c < m->cols(); ++c)
            (*m)(r, c) = noise(random);
    (*m)(1, 500) = 40.0;   // a spike inside a block
    (*m)(1, 1002) = -40.0; // and in the tail

    analysis::TraceEnvelope envelope;
    envelope.follow(m);
    const int64_t last = m->cols() - 1;
    const std::vector<std::pair<int64_t, int64_t>> windows = {
        {0, 0}, {0, 7}, {0, 8}, {0, 15}, {0, 16}, {3, 30}, {7, 24}, {8, 23}, {9, 9},
        {495, 505}, {400, 600}, {0, last}, {990, last}, {1001, last}, {17, 1000}};
    for (int row = 0; row < 3; ++row)
        for (const auto& [first, end] : windows) {
            SCOPED_TRACE(testing::Message() << "row " << row << " [" << first << ", " << end << "]");
            EXPECT_EQ(envelope.range(row, first, end), plainRange(*m, row, first, end));
        }
    std::uniform_int_distribution<int64_t> pick(0, last);
    for (int i = 0; i < 2000; ++i) {
        int64_t a = pick(random), b = pick(random);
        if (a > b)
            std::swap(a, b);
        ASSERT_EQ(envelope.range(i % 3, a, b), plainRange(*m, i % 3, a, b)) << a << ".." << b;
    }
}

// A new matrix (a filter result) is read afresh, never through the old one's blocks,
// and the envelope does not keep a replaced matrix alive.
TEST(TraceEnvelope, FollowsANewMatrixAndHoldsNoOldOne)
{
    auto first = std::make_shared<Eigen::MatrixXd>(Eigen::MatrixXd::Constant(1, 64, 1.0));
    auto second = std::make_shared<Eigen::MatrixXd>(Eigen::MatrixXd::Constant(1, 64, 2.0));
    analysis::TraceEnvelope envelope;
    envelope.follow(first);
    EXPECT_EQ(envelope.range(0, 0, 63), std::make_pair(1.0, 1.0));
    std::weak_ptr<Eigen::MatrixXd> watch = first;
    first.reset();
    EXPECT_TRUE(watch.expired());
    envelope.follow(second);
    EXPECT_EQ(envelope.range(0, 0, 63), std::make_pair(2.0, 2.0));
}
