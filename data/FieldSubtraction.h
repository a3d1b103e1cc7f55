#pragma once

// The live field correction's arithmetic: removes from a block of channels
// the part an orthonormal set of field patterns Q fits, X - Q (Q^T X), in two
// passes over the block.

#include <Eigen/Dense>

#include <cstddef>
#include <vector>

namespace hfc {

class FittedFieldRemover {
public:
    static constexpr int kMaxPatterns = 8; // order 2: three uniform fields and five gradients

    // basis: one row per channel, one orthonormal column per field pattern,
    // at most kMaxPatterns columns.
    void setBasis(const Eigen::MatrixXd& basis);
    std::size_t channels() const { return channelCount; }
    std::size_t patterns() const { return patternCount; }

    // rows[c] holds the n samples of channel c and out[c] receives its
    // corrected samples; no out row may overlap an input row. True when a
    // sample was NaN: the fit spreads it to every channel at its sample time,
    // whose corrected samples are then NaN too. With no pattern, out is the
    // input and false is returned.
    bool apply(const double* const* rows, double* const* out, std::size_t n);

private:
    std::size_t channelCount = 0;
    std::size_t patternCount = 0;
    // The basis channel by channel, each value four times over: the fit
    // multiplies it with four samples at a time.
    std::vector<double> spread;
    std::vector<double> fit; // Q^T X, pattern by pattern
};

} // namespace hfc
