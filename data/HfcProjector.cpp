/*
 * Fits smooth field shapes to a sensor array by least squares and builds the matrix that subtracts
 * the fit from a vector of readings. Geometry enters through setSensorGeometry; recompute then
 * checks it, samples the fields at each sensor with basisMatrix and factors the result for each
 * order. The accessors hand out what the last recompute stored, so new geometry changes no matrix
 * until recompute runs. computeProjector takes the same path without keeping anything.
 */
#include "data/HfcProjector.h"

#include <cmath>

namespace hfc {

namespace {

constexpr double kPi = 3.141592653589793;

struct Projection {
    Eigen::MatrixXd projector;
    Eigen::MatrixXd basis; // orthonormal basis of the fitted fields
};

// One factorisation of the basis S serves both results: I - S S+ keeps what the fit cannot reach,
// and the leading columns of Q span what it can. An empty S yields two empty matrices.
Projection project(const Eigen::MatrixXd& positions, const Eigen::MatrixXd& orientations, int order)
{
    const Eigen::MatrixXd s = basisMatrix(positions, orientations, order);
    if (s.size() == 0)
        return {};
    const Eigen::Index n = s.rows();
    const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(n, n);
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(s);
    const Eigen::MatrixXd pseudoInverse = qr.solve(identity);
    Projection p;
    p.projector = identity - s * pseudoInverse;
    const Eigen::Index rank = qr.rank();
    // Applying Q to the first rank columns of the identity gives an n x rank basis without forming
    // all of Q.
    p.basis = qr.householderQ() * Eigen::MatrixXd::Identity(n, rank);
    return p;
}

// A projector's trace is the number of directions it keeps, n minus the rank, so 0.5 separates
// none from one despite rounding. With three independent uniform fields, three sensors give 3 - 3
// = 0, not ready, and four give 4 - 3 = 1, ready.
bool readyByTrace(const Eigen::MatrixXd& m)
{
    return m.size() != 0 && m.trace() > 0.5;
}

} // namespace

bool isUsableGeometry(const Eigen::MatrixXd& positions, const Eigen::MatrixXd& orientations)
{
    if (positions.rows() == 0 || positions.cols() != 3 || orientations.cols() != 3
        || orientations.rows() != positions.rows())
        return false;
    if (!positions.allFinite() || !orientations.allFinite())
        return false;
    // Positions are scaled by the farthest sensor; a sensor at the origin has no direction.
    return (positions.rowwise().norm().array() > 0.0).all();
}

Eigen::MatrixXd basisMatrix(const Eigen::MatrixXd& positions, const Eigen::MatrixXd& orientations, int order)
{
    if ((order != 1 && order != 2) || !isUsableGeometry(positions, orientations))
        return {};
    const Eigen::Index n = positions.rows();
    // Scaling alters the length of the gradient columns but not their span, and makes their size
    // independent of the length unit. The geometry check guarantees a radius above zero.
    const double radius = positions.rowwise().norm().maxCoeff();
    const Eigen::MatrixXd p = positions / radius;
    const int columns = order == 1 ? 3 : 8;
    Eigen::MatrixXd s(n, columns);

    // Gradients of r^l Y_lm (real, normalised, without the Condon-Shortley
    // phase), written in Cartesian form: the same fields as the spherical
    // components, and exact on the z axis, where those divide by sin(theta).
    const double n1 = std::sqrt(3.0 / (4.0 * kPi));
    const double n20 = std::sqrt(5.0 / (4.0 * kPi));
    // The factor under the root is 2 (l-m)!/(l+m)!: 2 * 1!/3! = 2/6 here and 2 * 0!/4! = 2/24
    // below.
    const double n21 = n20 * std::sqrt(2.0 / 6.0);
    const double n22 = n20 * std::sqrt(2.0 / 24.0);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double x = p(i, 0), y = p(i, 1), z = p(i, 2);
        const Eigen::Vector3d o = orientations.row(i).transpose();
        const Eigen::Vector3d fields[8] = {
            n1 * Eigen::Vector3d(0, 1, 0),                       // l 1, m -1
            n1 * Eigen::Vector3d(0, 0, 1),                       // l 1, m 0
            n1 * Eigen::Vector3d(1, 0, 0),                       // l 1, m 1
            6.0 * n22 * Eigen::Vector3d(y, x, 0),                // l 2, m -2
            3.0 * n21 * Eigen::Vector3d(0, z, y),                // l 2, m -1
            n20 * Eigen::Vector3d(-x, -y, 2.0 * z),              // l 2, m 0
            3.0 * n21 * Eigen::Vector3d(z, 0, x),                // l 2, m 1
            3.0 * n22 * Eigen::Vector3d(2.0 * x, -2.0 * y, 0),   // l 2, m 2
        };
        // Order 1 reads just the first three fields, so the uniform ones must stay in front.
        for (int c = 0; c < columns; ++c)
            s(i, c) = fields[c].dot(o);
    }
    return s;
}

Eigen::MatrixXd computeProjector(const Eigen::MatrixXd& positions, const Eigen::MatrixXd& orientations, int order)
{
    return project(positions, orientations, order).projector;
}

// An order needs one sensor more than it has columns, or nothing is left after the fit: 3 gives 0,
// 4 and 8 give 1, 9 gives 2.
int maxOrderForChannelCount(int n)
{
    if (n > 8)
        return 2;
    if (n > 3)
        return 1;
    return 0;
}

void HfcProjector::setSensorGeometry(std::vector<uint32_t>&& channels, Eigen::MatrixXd&& positions,
                                     Eigen::MatrixXd&& orientations)
{
    channelStreams = std::move(channels);
    sensorPositions = std::move(positions);
    sensorOrientations = std::move(orientations);
    computed = false;
}

void HfcProjector::recompute()
{
    if (sensorPositions.rows() == 0) {
        computed = false;
        return;
    }
    const bool usable = isUsableGeometry(sensorPositions, sensorOrientations)
        && static_cast<Eigen::Index>(channelStreams.size()) == sensorPositions.rows();
    // Both stay empty for an unusable geometry, so the moves below also clear earlier results and
    // readyByTrace reports false.
    Projection first, second;
    if (usable) {
        first = project(sensorPositions, sensorOrientations, 1);
        second = project(sensorPositions, sensorOrientations, 2);
    }
    firstOrder = std::move(first.projector);
    firstOrderBasis = std::move(first.basis);
    firstAndSecondOrder = std::move(second.projector);
    firstAndSecondOrderBasis = std::move(second.basis);
    firstOrderReady = readyByTrace(firstOrder);
    secondOrderReady = readyByTrace(firstAndSecondOrder);
    computed = true;
}

bool HfcProjector::isOrderReady(int order) const
{
    if (order == 1)
        return firstOrderReady;
    if (order == 2)
        return secondOrderReady;
    return false;
}

const Eigen::MatrixXd& HfcProjector::matrixForOrder(int order) const
{
    if (order == 1)
        return firstOrder;
    if (order == 2)
        return firstAndSecondOrder;
    // A member, because the caller receives a reference that must outlive this call.
    return noOrder;
}

const Eigen::MatrixXd& HfcProjector::fieldBasisForOrder(int order) const
{
    if (order == 1)
        return firstOrderBasis;
    if (order == 2)
        return firstAndSecondOrderBasis;
    return noOrder;
}

} // namespace hfc
