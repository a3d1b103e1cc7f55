#include "data/FieldSubtraction.h"
#include "data/HfcProjector.h"

#include "EveryForm.h"
#include "SyntheticHelmet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the remover on x (rows are channels) and returns its output; x itself
// must come back untouched.
Eigen::MatrixXd removeFrom(hfc::FittedFieldRemover& remover, const Eigen::MatrixXd& x)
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
    remover.apply(rows.data(), outRows.data(), static_cast<std::size_t>(x.cols()));
    EXPECT_EQ(Eigen::MatrixXd(in), x);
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
