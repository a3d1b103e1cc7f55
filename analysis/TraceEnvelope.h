#pragma once
// Min and max of every run of kBlock samples of a channel, so that drawing a long
// window reads a few values per point instead of every sample of a matrix whose
// channels are its rows (a row is strided in memory: each sample a cache miss and,
// with hundreds of channels, a page of its own). A row read once for its blocks is
// kept as a contiguous copy too: the partial blocks at a point's edges are read
// from it, as a long window has two such edges per point.

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace analysis {

class TraceEnvelope {
public:
    static constexpr int64_t kBlock = 8;
    // Blocks of blocks: a point of a long window covers hundreds of samples.
    static constexpr int64_t kBlocksPerGroup = 8;

    // Reads `data` from now on, forgetting every row when it is another matrix (a new
    // load or filter result). The caller keeps `data` alive while it calls range(); the
    // envelope itself never extends a matrix's life.
    void follow(const std::shared_ptr<const Eigen::MatrixXd>& data);
    // Drops the rows built so far (for instance when other channels are shown).
    void clear() { rows.clear(); }

    // Minimum and maximum of row `row` over samples [first, last], both inclusive, folded
    // in sample order with std::min/std::max exactly as a plain loop over the samples.
    std::pair<double, double> range(int row, int64_t first, int64_t last);

private:
    struct Extremes {
        double lo;
        double hi;
    };
    struct Blocks {
        std::vector<double> samples;
        std::vector<Extremes> blocks;
        std::vector<Extremes> groups;
    };
    const Blocks& blocksOf(int row);
    const Blocks* builtBlocksOf(int row) const;

    std::weak_ptr<const Eigen::MatrixXd> followed;
    const Eigen::MatrixXd* matrix = nullptr;
    std::unordered_map<int, Blocks> rows;
};

} // namespace analysis
