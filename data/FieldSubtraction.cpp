#include "data/FieldSubtraction.h"

#include "data/VectorLanes.h"

#include <algorithm>
#include <cassert>

namespace hfc {

namespace {

using vlanes::Vec;
using vlanes::load;
using vlanes::store;

// R patterns held in registers. Every sample of the fit and of the correction
// is summed over channels (patterns) in order, in the vector lanes and in the
// scalar tail alike.
template <std::size_t R>
__attribute__((always_inline)) inline void removeFitted(const double* const* rows, double* const* out,
                                                        std::size_t channels, std::size_t n, const double* spread,
                                                        double* fit)
{
    // fit = Q^T X, four samples at a time over all channels.
    std::size_t t = 0;
    for (; t + 4 <= n; t += 4) {
        Vec acc[R] = {};
        for (std::size_t c = 0; c < channels; ++c) {
            const Vec x = load(rows[c] + t);
            const double* q = spread + 4 * R * c;
#pragma GCC unroll 8
            for (std::size_t j = 0; j < R; ++j)
                acc[j] += load(q + 4 * j) * x;
        }
#pragma GCC unroll 8
        for (std::size_t j = 0; j < R; ++j)
            store(fit + j * n + t, acc[j]);
    }
    for (; t < n; ++t) {
        double acc[R] = {};
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t j = 0; j < R; ++j)
                acc[j] += spread[4 * (R * c + j)] * rows[c][t];
        for (std::size_t j = 0; j < R; ++j)
            fit[j * n + t] = acc[j];
    }

    // out = X - Q fit, channel by channel.
    for (std::size_t c = 0; c < channels; ++c) {
        const double* q = spread + 4 * R * c;
        const double* x = rows[c];
        double* y = out[c];
        Vec qv[R];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < R; ++j)
            qv[j] = load(q + 4 * j);
        std::size_t k = 0;
        for (; k + 4 <= n; k += 4) {
            Vec s = qv[0] * load(fit + k);
#pragma GCC unroll 8
            for (std::size_t j = 1; j < R; ++j)
                s += qv[j] * load(fit + j * n + k);
            store(y + k, load(x + k) - s);
        }
        for (; k < n; ++k) {
            double s = q[0] * fit[k];
            for (std::size_t j = 1; j < R; ++j)
                s += q[4 * j] * fit[j * n + k];
            y[k] = x[k] - s;
        }
    }
}

// Order 1 fits three patterns, order 2 eight; fewer where the geometry does
// not tell them apart.
__attribute__((always_inline)) inline void removeFittedLanesBody(const double* const* rows, double* const* out,
                                                                 std::size_t channels, std::size_t n, std::size_t r,
                                                                 const double* spread, double* fit)
{
    switch (r) {
    case 1: return removeFitted<1>(rows, out, channels, n, spread, fit);
    case 2: return removeFitted<2>(rows, out, channels, n, spread, fit);
    case 3: return removeFitted<3>(rows, out, channels, n, spread, fit);
    case 4: return removeFitted<4>(rows, out, channels, n, spread, fit);
    case 5: return removeFitted<5>(rows, out, channels, n, spread, fit);
    case 6: return removeFitted<6>(rows, out, channels, n, spread, fit);
    case 7: return removeFitted<7>(rows, out, channels, n, spread, fit);
    case 8: return removeFitted<8>(rows, out, channels, n, spread, fit);
    default: break;
    }
}
VANTREL_LANE_KERNEL(removeFittedLanes,
                    (const double* const* rows, double* const* out, std::size_t channels, std::size_t n,
                     std::size_t r, const double* spread, double* fit),
                    (rows, out, channels, n, r, spread, fit))

} // namespace

void FittedFieldRemover::setBasis(const Eigen::MatrixXd& basis)
{
    assert(basis.cols() <= kMaxPatterns);
    channelCount = static_cast<std::size_t>(basis.rows());
    patternCount = static_cast<std::size_t>(basis.cols());
    spread.resize(4 * channelCount * patternCount);
    double* to = spread.data();
    for (Eigen::Index c = 0; c < basis.rows(); ++c)
        for (Eigen::Index j = 0; j < basis.cols(); ++j) {
            for (int lane = 0; lane < 4; ++lane)
                to[lane] = basis(c, j);
            to += 4;
        }
}

void FittedFieldRemover::apply(const double* const* rows, double* const* out, std::size_t n)
{
    if (patternCount == 0) { // nothing fitted
        for (std::size_t c = 0; c < channelCount; ++c)
            std::copy_n(rows[c], n, out[c]);
        return;
    }
    fit.resize(patternCount * n);
    removeFittedLanes(rows, out, channelCount, n, patternCount, spread.data(), fit.data());
}

} // namespace hfc
