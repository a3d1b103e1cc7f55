#pragma once

// Homogeneous field correction: projectors that remove from a vector of
// magnetometer readings every field a uniform field (order 1) or a uniform
// field plus linear gradients (order 2) can explain. Plain numerical code;
// a published projector is immutable and read without locks.

#include <Eigen/Dense>

#include <cstdint>
#include <vector>

namespace hfc {

class HfcProjector {
public:
    // Takes the geometry over (row i of both matrices belongs to channel i)
    // and marks the projector as not computed.
    void setSensorGeometry(std::vector<uint32_t>&& channels, Eigen::MatrixXd&& positions,
                           Eigen::MatrixXd&& orientations);
    // Computes both orders from the stored geometry. Without channels the
    // projector stays not computed; a degenerate geometry (a sensor at the
    // origin, all positions zero, non-finite values, wrong shapes) leaves it
    // computed with both orders not ready and empty matrices.
    void recompute();

    bool isComputed() const { return computed; }
    bool isOrderReady(int order) const;
    // The projector of order 1 or 2; an empty matrix for any other order.
    const Eigen::MatrixXd& matrixForOrder(int order) const;
    // An orthonormal basis Q of the fitted fields of that order, so that
    // matrixForOrder(order) * X equals X - Q (Q^T X) to rounding; empty for
    // other orders.
    const Eigen::MatrixXd& fieldBasisForOrder(int order) const;

    const std::vector<uint32_t>& channels() const { return channelStreams; }
    const Eigen::MatrixXd& positions() const { return sensorPositions; }
    const Eigen::MatrixXd& orientations() const { return sensorOrientations; }

private:
    std::vector<uint32_t> channelStreams;
    Eigen::MatrixXd sensorPositions;
    Eigen::MatrixXd sensorOrientations;
    Eigen::MatrixXd firstOrder;
    Eigen::MatrixXd firstAndSecondOrder;
    Eigen::MatrixXd firstOrderBasis;
    Eigen::MatrixXd firstAndSecondOrderBasis;
    Eigen::MatrixXd noOrder;
    bool computed = false;
    bool firstOrderReady = false;
    bool secondOrderReady = false;
};

// The projector of the given order (1 or 2) for n x 3 positions and n x 3
// orientations; an empty matrix for a degenerate geometry or another order.
Eigen::MatrixXd computeProjector(const Eigen::MatrixXd& positions, const Eigen::MatrixXd& orientations, int order);

// 2 when n > 8, 1 when n > 3, else 0 (the column counts of the two bases).
int maxOrderForChannelCount(int n);

// The n x K basis (K = 3 for order 1, 8 for order 2): column (l, m) holds each
// sensor's reading of the field of the regular solid harmonic r^l Y_lm.
// Empty for a degenerate geometry.
Eigen::MatrixXd basisMatrix(const Eigen::MatrixXd& positions, const Eigen::MatrixXd& orientations, int order);

bool isUsableGeometry(const Eigen::MatrixXd& positions, const Eigen::MatrixXd& orientations);

} // namespace hfc
