#include "data/FieldSubtraction.h"
#include "data/HfcProjector.h"

#include "EveryForm.h"
#include "SyntheticHelmet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

// Runs the remover on x (rows are channels) and returns its output; x itself
// must come back untouched.
Eigen::MatrixXd removeFrom(hfc::FittedFieldRemover& remover, const Eigen::MatrixXd& x, bool* sawNaN = nullptr)
{
    using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const RowMatrix in = x;
    RowMatrix out = RowMatrix::Constant(x.rows(), x.cols(), -7.0);
    std::vector<const double*> rows;
    std::vector<double*> outRows;
    for (Eigen::Index c = 0; c < x.rows(); ++c) {
        rows.push_back(in.row(c).data());
        outRows.push_back(out.row(c).data());
    }
    const bool nan = remover.apply(rows.data(), outRows.data(), static_cast<std::size_t>(x.cols()));
    if (sawNaN)
        *sawNaN = nan;
    const Eigen::MatrixXd after = in; // bit for bit, NaNs included
    EXPECT_EQ(std::memcmp(after.data(), x.data(), sizeof(double) * static_cast<std::size_t>(x.size())), 0)
        << "the input was written to";
    return out;
}

// X - Q (Q^T X) with every sum taken in order (over channels for the fit, over
// patterns for the correction), as the remover sums in every form.
Eigen::MatrixXd removedInOrder(const Eigen::MatrixXd& q, const Eigen::MatrixXd& x)
{
    Eigen::MatrixXd fit(q.cols(), x.cols()), out(x.rows(), x.cols());
    for (Eigen::Index t = 0; t < x.cols(); ++t)
        for (Eigen::Index j = 0; j < q.cols(); ++j) {
            double acc = 0.0;
            for (Eigen::Index c = 0; c < x.rows(); ++c)
                acc += q(c, j) * x(c, t);
            fit(j, t) = acc;
        }
    for (Eigen::Index c = 0; c < x.rows(); ++c)
        for (Eigen::Index t = 0; t < x.cols(); ++t) {
            if (q.cols() == 0) {
                out(c, t) = x(c, t);
                continue;
            }
            double s = q(c, 0) * fit(0, t);
            for (Eigen::Index j = 1; j < q.cols(); ++j)
                s += q(c, j) * fit(j, t);
            out(c, t) = x(c, t) - s;
        }
    return out;
}

class FittedFieldRemoverForm : public EveryForm {};

TEST_P(FittedFieldRemoverForm, RemovesWhatEveryBasisWidthFitsForAnyBlockLength)
{
    // Every pattern count the two orders can leave, block lengths around the
    // four- and eight-sample steps.
    for (int patterns = 0; patterns <= hfc::FittedFieldRemover::kMaxPatterns; ++patterns)
        for (int samples : {1, 3, 4, 7, 8, 9, 17, 50}) {
            const int channels = 37;
            const Eigen::MatrixXd random = Eigen::MatrixXd::Random(channels, patterns);
            const Eigen::MatrixXd q = Eigen::HouseholderQR<Eigen::MatrixXd>(random).householderQ()
                * Eigen::MatrixXd::Identity(channels, patterns);
            const Eigen::MatrixXd x = Eigen::MatrixXd::Random(channels, samples);
            hfc::FittedFieldRemover remover;
            remover.setBasis(q);
            EXPECT_EQ(remover.channels(), static_cast<std::size_t>(channels));
            EXPECT_EQ(remover.patterns(), static_cast<std::size_t>(patterns));
            const Eigen::MatrixXd expected = x - q * (q.transpose() * x);
            const Eigen::MatrixXd removed = removeFrom(remover, x);
            EXPECT_LT((removed - expected).cwiseAbs().maxCoeff(), 1e-13)
                << patterns << " patterns, " << samples << " samples";
            // The vector lanes and the scalar tail round alike, in every form.
            EXPECT_EQ(removed, removedInOrder(q, x)) << patterns << " patterns, " << samples << " samples";
        }
}

// The fit reads every sample, and tells whether one was NaN: the data source
// lets such sample times pass unprojected on that answer alone. A NaN at any
// channel and at any sample, in a vector step, in the overlapping last step or
// in the scalar tail, is told; an infinity is not a NaN.
TEST_P(FittedFieldRemoverForm, TellsANaNAnywhereInTheBlock)
{
    const int channels = 11;
    for (int patterns : {1, 3, hfc::FittedFieldRemover::kMaxPatterns})
        for (int samples : {1, 3, 4, 5, 7, 8, 9, 17, 50}) {
            const Eigen::MatrixXd random = Eigen::MatrixXd::Random(channels, patterns);
            const Eigen::MatrixXd q = Eigen::HouseholderQR<Eigen::MatrixXd>(random).householderQ()
                * Eigen::MatrixXd::Identity(channels, patterns);
            hfc::FittedFieldRemover remover;
            remover.setBasis(q);
            const Eigen::MatrixXd clean = Eigen::MatrixXd::Random(channels, samples);
            bool nan = true;
            removeFrom(remover, clean, &nan);
            EXPECT_FALSE(nan) << patterns << " patterns, " << samples << " samples";
            Eigen::MatrixXd infinite = clean;
            infinite(channels / 2, samples - 1) = std::numeric_limits<double>::infinity();
            removeFrom(remover, infinite, &nan);
            EXPECT_FALSE(nan) << "an infinity, " << patterns << " patterns, " << samples << " samples";
            for (int c : {0, channels / 2, channels - 1})
                for (int t = 0; t < samples; ++t) {
                    Eigen::MatrixXd x = clean;
                    x(c, t) = -std::numeric_limits<double>::quiet_NaN();
                    removeFrom(remover, x, &nan);
                    EXPECT_TRUE(nan) << "NaN at channel " << c << ", sample " << t << " of " << samples << ", "
                                     << patterns << " patterns";
                }
        }
}

TEST(FittedFieldRemover, AppliesTheProjectorOfBothOrders)
{
    const Helmet h = syntheticHelmet(90);
    hfc::HfcProjector p;
    p.setSensorGeometry(std::vector<uint32_t>(h.channels), Eigen::MatrixXd(h.positions),
                        Eigen::MatrixXd(h.orientations));
    p.recompute();
    const Eigen::MatrixXd x = Eigen::MatrixXd::Random(h.positions.rows(), 50);
    for (int order : {1, 2}) {
        hfc::FittedFieldRemover remover;
        remover.setBasis(p.fieldBasisForOrder(order));
        EXPECT_LT((removeFrom(remover, x) - p.matrixForOrder(order) * x).cwiseAbs().maxCoeff(), 1e-12)
            << "order " << order;
    }
}

VANTREL_EVERY_FORM(FittedFieldRemover, FittedFieldRemoverForm);

} // namespace
