/*
 * Checks matrices that project a uniform field (order 1), or that field plus its linear gradients
 * (order 2), out of sensor readings. Most tests pass a synthetic helmet through computed and apply
 * the resulting matrices to readings of a known field, or compare them with a projector built
 * separately by SVD. The rest pin down when an order counts as ready: too few sensors, unsupported
 * orders, no channels and spoiled geometry.
 */
#include "data/HfcProjector.h"

#include "SyntheticHelmet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Each sensor sees only the component of the local field along its orientation. The field at p is
// uniform + gradient * p, so positions are taken relative to the origin.
Eigen::VectorXd readings(const Helmet& h, const Eigen::Vector3d& uniform, const Eigen::Matrix3d& gradient)
{
    Eigen::VectorXd b(h.positions.rows());
    for (Eigen::Index i = 0; i < b.size(); ++i) {
        const Eigen::Vector3d p = h.positions.row(i).transpose();
        b(i) = h.orientations.row(i).dot(uniform + gradient * p);
    }
    return b;
}

// Takes the helmet by value because its members are moved into the projector; a caller's named
// helmet stays intact for later readings. The geometry has to be set before recompute, which works
// from it.
hfc::HfcProjector computed(Helmet h)
{
    hfc::HfcProjector p;
    p.setSensorGeometry(std::move(h.channels), std::move(h.positions), std::move(h.orientations));
    p.recompute();
    return p;
}

// Independent projector: Cartesian uniform fields and symmetric traceless
// gradients, pseudo-inverse through an SVD.
Eigen::MatrixXd referenceProjector(const Helmet& h, int order)
{
    std::vector<Eigen::Matrix3d> gradients;
    const Eigen::Index n = h.positions.rows();
    // Three uniform components, plus five gradients for order 2: a symmetric 3x3 matrix has six
    // free entries and zero trace removes one.
    const int k = order == 1 ? 3 : 8;
    Eigen::MatrixXd s(n, k);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Vector3d p = h.positions.row(i).transpose();
        const Eigen::Vector3d o = h.orientations.row(i).transpose();
        s(i, 0) = o.x();
        s(i, 1) = o.y();
        s(i, 2) = o.z();
        if (order == 2) {
            const double x = p.x(), y = p.y(), z = p.z();
            // Each of these five columns is o.dot(G * p) for one symmetric traceless G, here
            // diag(1, -1, 0). Together they span all such gradients.
            s(i, 3) = o.dot(Eigen::Vector3d(x, -y, 0));
            s(i, 4) = o.dot(Eigen::Vector3d(0, y, -z));
            s(i, 5) = o.dot(Eigen::Vector3d(y, x, 0));
            s(i, 6) = o.dot(Eigen::Vector3d(z, 0, x));
            s(i, 7) = o.dot(Eigen::Vector3d(0, z, y));
        }
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(s, Eigen::ComputeThinU | Eigen::ComputeThinV);
    // The first rank() columns of U are an orthonormal basis of the span of s, so I - U U^T equals
    // I - s pinv(s). Cutting at the rank keeps directions outside that span from being projected
    // away.
    Eigen::MatrixXd u = svd.matrixU().leftCols(svd.rank());
    return Eigen::MatrixXd::Identity(n, n) - u * u.transpose();
}

Eigen::Matrix3d symmetricTraceless()
{
    Eigen::Matrix3d g;
    // Symmetric, with trace 0.3 + 0.5 - 0.8 = 0. A gradient without both properties would lie
    // outside the order 2 basis and would not be removed.
    g << 0.3, 0.7, -0.2, 0.7, 0.5, 0.4, -0.2, 0.4, -0.8;
    return g * 1e-9;
}

} // namespace

TEST(HfcProjector, MaxOrderForChannelCount)
{
    // Both sides of each threshold: an order needs one channel more than its 3 or 8 field
    // components, hence 4 and 9.
    const std::pair<int, int> cases[] = {{0, 0}, {3, 0}, {4, 1}, {8, 1}, {9, 2}, {300, 2}};
    for (auto [n, order] : cases)
        EXPECT_EQ(hfc::maxOrderForChannelCount(n), order) << n;
}

TEST(HfcProjector, UniformFieldAndGradientsAreRemovedByTheirOrders)
{
    const Helmet h = syntheticHelmet(30);
    const hfc::HfcProjector p = computed(h);
    ASSERT_TRUE(p.isComputed());
    ASSERT_TRUE(p.isOrderReady(1));
    ASSERT_TRUE(p.isOrderReady(2));
    const Eigen::VectorXd uniform = readings(h, Eigen::Vector3d(3e-9, -1e-9, 2e-9), Eigen::Matrix3d::Zero());
    const Eigen::VectorXd withGradient = readings(h, Eigen::Vector3d(3e-9, -1e-9, 2e-9), symmetricTraceless());
    // The bounds are relative because the readings are themselves around 1e-9; a fixed 1e-12 would
    // demand far less.
    EXPECT_LT((p.matrixForOrder(1) * uniform).norm(), 1e-12 * uniform.norm());
    EXPECT_LT((p.matrixForOrder(2) * uniform).norm(), 1e-12 * uniform.norm());
    EXPECT_LT((p.matrixForOrder(2) * withGradient).norm(), 1e-12 * withGradient.norm());
    // Order 1 must leave the gradient part standing, which shows that the two orders really
    // differ.
    EXPECT_GT((p.matrixForOrder(1) * withGradient).norm(), 1e-3 * withGradient.norm());
}

TEST(HfcProjector, MatchesAnIndependentPseudoInverseProjector)
{
    for (const Helmet& h : {syntheticHelmet(30), syntheticHelmet(30, false), syntheticHelmet(90)}) {
        const hfc::HfcProjector p = computed(h);
        for (int order : {1, 2}) {
            const Eigen::MatrixXd diff = p.matrixForOrder(order) - referenceProjector(h, order);
            EXPECT_LT(diff.cwiseAbs().maxCoeff(), 1e-9) << "order " << order << " rows " << h.positions.rows();
            // The orthonormal field basis applies the same projection.
            Eigen::MatrixXd x = Eigen::MatrixXd::Random(h.positions.rows(), 50);
            const Eigen::MatrixXd& q = p.fieldBasisForOrder(order);
            const Eigen::MatrixXd viaBasis = x - q * (q.transpose() * x);
            EXPECT_LT((viaBasis - p.matrixForOrder(order) * x).cwiseAbs().maxCoeff(), 1e-12);
        }
    }
}

TEST(HfcProjector, ScalingThePositionsChangesNothing)
{
    Helmet h = syntheticHelmet(20);
    const hfc::HfcProjector a = computed(h);
    // Scaling multiplies the gradient columns by 37 and leaves the uniform ones alone, so the
    // spanned space, and with it the projector, stays the same.
    h.positions *= 37.0;
    const hfc::HfcProjector b = computed(h);
    for (int order : {1, 2})
        EXPECT_LT((a.matrixForOrder(order) - b.matrixForOrder(order)).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(HfcProjector, ThreeSensorsAreTooFewForOrderOne)
{
    const hfc::HfcProjector p = computed(syntheticHelmet(3, false));
    EXPECT_TRUE(p.isComputed());
    EXPECT_FALSE(p.isOrderReady(1));
    // The trace of an orthogonal projector is the number of dimensions it keeps, here 3 sensors -
    // 3 components = 0 up to rounding. An empty matrix has trace 0 and passes too.
    EXPECT_LE(p.matrixForOrder(1).trace(), 1e-9);
    EXPECT_FALSE(p.isOrderReady(2));
}

TEST(HfcProjector, OtherOrdersAreEmptyAndNotReady)
{
    const hfc::HfcProjector p = computed(syntheticHelmet(20));
    for (int order : {0, 3, -1}) {
        EXPECT_EQ(p.matrixForOrder(order).size(), 0);
        EXPECT_FALSE(p.isOrderReady(order));
    }
    EXPECT_EQ(hfc::computeProjector(syntheticHelmet(20).positions, syntheticHelmet(20).orientations, 3).size(), 0);
}

TEST(HfcProjector, WithoutChannelsItStaysNotComputed)
{
    hfc::HfcProjector p;
    EXPECT_FALSE(p.isComputed());
    // Recomputing without geometry must not set the computed state, unlike the spoiled geometries
    // below, which do count as computed.
    p.recompute();
    EXPECT_FALSE(p.isComputed());
    EXPECT_FALSE(p.isOrderReady(1));
}

TEST(HfcProjector, DegenerateGeometryIsComputedButNotReady)
{
    struct Case { const char* name; void (*spoil)(Helmet&); };
    const Case cases[] = {
        {"allZero", [](Helmet& h) { h.positions.setZero(); }},
        {"sensorAtOrigin", [](Helmet& h) { h.positions.row(4).setZero(); }},
        {"nanPosition", [](Helmet& h) { h.positions(2, 1) = std::numeric_limits<double>::quiet_NaN(); }},
        {"infOrientation", [](Helmet& h) { h.orientations(5, 0) = INFINITY; }},
        {"wrongShape", [](Helmet& h) { h.orientations.conservativeResize(h.orientations.rows() - 1, 3); }},
        {"channelCountDiffers", [](Helmet& h) { h.channels.pop_back(); }},
    };
    for (const Case& c : cases) {
        // A fresh helmet for each case keeps the faults from adding up. Twenty sensors are enough
        // for both orders, so a missing order comes from the fault and not from the count.
        Helmet h = syntheticHelmet(20);
        c.spoil(h);
        const hfc::HfcProjector p = computed(h);
        EXPECT_TRUE(p.isComputed()) << c.name;
        for (int order : {1, 2}) {
            EXPECT_FALSE(p.isOrderReady(order)) << c.name;
            EXPECT_EQ(p.matrixForOrder(order).size(), 0) << c.name;
        }
    }
}
