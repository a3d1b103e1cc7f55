#include "data/FieldSubtraction.h"

#include "data/VectorLanes.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace hfc {

namespace {

// R patterns held in registers, V the vector type (the AVX-512 form takes
// eight samples a step). Every sample of the fit and of the correction is
// summed over channels (patterns) in order, in the vector lanes and in the
// scalar tail alike. spread holds each coefficient four times; a vector
// takes it broadcast from the first. Returns whether a sample was NaN: the
// fit reads every sample, and tells it for free.
template <typename V, std::size_t R>
__attribute__((always_inline)) inline bool removeFitted(const double* const* rows, double* const* out,
                                                        std::size_t channels, std::size_t n, const double* spread,
                                                        double* fit)
{
    using vlanes::broadcastAs;
    using vlanes::loadAs;
    using vlanes::storeAs;
    constexpr std::size_t w = vlanes::kWidthOf<V>;
    using Mask = decltype(V{} != V{});
    Mask unordered{};
    // fit = Q^T X, w samples at a time over all channels. A block whose
    // length is not a multiple of w ends with the step of its last w samples,
    // which writes again what the step before it wrote, with the same values:
    // every sample's sums are its own.
    const auto fitStep = [&](std::size_t t) __attribute__((always_inline)) {
        V acc[R] = {};
        for (std::size_t c = 0; c < channels; ++c) {
            const V x = loadAs<V>(rows[c] + t);
            unordered |= x != x;
            const double* q = spread + 4 * R * c;
#pragma GCC unroll 8
            for (std::size_t j = 0; j < R; ++j)
                acc[j] += broadcastAs<V>(q[4 * j]) * x;
        }
#pragma GCC unroll 8
        for (std::size_t j = 0; j < R; ++j)
            storeAs(fit + j * n + t, acc[j]);
    };
    std::size_t t = 0;
    for (; t + w <= n; t += w)
        fitStep(t);
    if (t < n && n >= w) {
        fitStep(n - w);
        t = n;
    }
    bool nan = false;
    for (std::size_t l = 0; l < w; ++l)
        nan |= unordered[l] != 0;
    for (; t < n; ++t) {
        double acc[R] = {};
        for (std::size_t c = 0; c < channels; ++c) {
            nan |= std::isnan(rows[c][t]);
            for (std::size_t j = 0; j < R; ++j)
                acc[j] += spread[4 * (R * c + j)] * rows[c][t];
        }
        for (std::size_t j = 0; j < R; ++j)
            fit[j * n + t] = acc[j];
    }
    // out = X - Q fit, channel by channel.
    for (std::size_t c = 0; c < channels; ++c) {
        const double* q = spread + 4 * R * c;
        const double* x = rows[c];
        double* y = out[c];
        V qv[R];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < R; ++j)
            qv[j] = broadcastAs<V>(q[4 * j]);
        // The same last step: no out row overlaps an input row, so the
        // samples written twice are the same both times.
        const auto correctStep = [&](std::size_t k) __attribute__((always_inline)) {
            V s = qv[0] * loadAs<V>(fit + k);
#pragma GCC unroll 8
            for (std::size_t j = 1; j < R; ++j)
                s += qv[j] * loadAs<V>(fit + j * n + k);
            storeAs(y + k, loadAs<V>(x + k) - s);
        };
        std::size_t k = 0;
        for (; k + w <= n; k += w)
            correctStep(k);
        if (k < n && n >= w) {
            correctStep(n - w);
            k = n;
        }
        for (; k < n; ++k) {
            double s = q[0] * fit[k];
            for (std::size_t j = 1; j < R; ++j)
                s += q[4 * j] * fit[j * n + k];
            y[k] = x[k] - s;
        }
    }
    return nan;
}

// Order 1 fits three patterns, order 2 eight; fewer where the geometry does
// not tell them apart.
template <typename V>
__attribute__((always_inline)) inline bool removeFittedLanesBody(const double* const* rows, double* const* out,
                                                                 std::size_t channels, std::size_t n, std::size_t r,
                                                                 const double* spread, double* fit)
{
    switch (r) {
    case 1: return removeFitted<V, 1>(rows, out, channels, n, spread, fit);
    case 2: return removeFitted<V, 2>(rows, out, channels, n, spread, fit);
    case 3: return removeFitted<V, 3>(rows, out, channels, n, spread, fit);
    case 4: return removeFitted<V, 4>(rows, out, channels, n, spread, fit);
    case 5: return removeFitted<V, 5>(rows, out, channels, n, spread, fit);
    case 6: return removeFitted<V, 6>(rows, out, channels, n, spread, fit);
    case 7: return removeFitted<V, 7>(rows, out, channels, n, spread, fit);
    case 8: return removeFitted<V, 8>(rows, out, channels, n, spread, fit);
    default: break;
    }
    return false;
}
VANTREL_LANE_KERNEL_WIDE(removeFittedLanes,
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

bool FittedFieldRemover::apply(const double* const* rows, double* const* out, std::size_t n)
{
    if (patternCount == 0) { // nothing fitted
        for (std::size_t c = 0; c < channelCount; ++c)
            std::copy_n(rows[c], n, out[c]);
        return false;
    }
    fit.resize(patternCount * n);
    return removeFittedLanes(rows, out, channelCount, n, patternCount, spread.data(), fit.data());
}

} // namespace hfc
