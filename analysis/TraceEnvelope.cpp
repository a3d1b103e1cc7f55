#include "analysis/TraceEnvelope.h"

#include <algorithm>

namespace analysis {

void TraceEnvelope::follow(const std::shared_ptr<const Eigen::MatrixXd>& data)
{
    matrix = data.get();
    if (!followed.owner_before(data) && !data.owner_before(followed) && !followed.expired())
        return;
    followed = data;
    rows.clear();
}

const TraceEnvelope::Blocks& TraceEnvelope::blocksOf(int row)
{
    auto found = rows.find(row);
    if (found != rows.end())
        return found->second;
    Blocks blocks;
    const int64_t count = matrix->cols() / kBlock;  // whole blocks only; the tail is read directly
    blocks.lo.resize(static_cast<std::size_t>(count));
    blocks.hi.resize(static_cast<std::size_t>(count));
    for (int64_t b = 0; b < count; ++b) {
        double lo = (*matrix)(row, b * kBlock);
        double hi = lo;
        for (int64_t k = b * kBlock + 1; k < (b + 1) * kBlock; ++k) {
            const double v = (*matrix)(row, k);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        blocks.lo[static_cast<std::size_t>(b)] = lo;
        blocks.hi[static_cast<std::size_t>(b)] = hi;
    }
    return rows.emplace(row, std::move(blocks)).first->second;
}

std::pair<double, double> TraceEnvelope::range(int row, int64_t first, int64_t last)
{
    double lo = (*matrix)(row, first);
    double hi = lo;
    const auto fold = [&](int64_t from, int64_t to) {  // [from, to)
        for (int64_t k = from; k < to; ++k) {
            const double v = (*matrix)(row, k);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    const int64_t firstWhole = (first + kBlock - 1) / kBlock;  // first block starting at or after `first`
    const int64_t endWhole = (last + 1) / kBlock;              // blocks ending at or before `last`
    if (endWhole - firstWhole < 2) {
        fold(first + 1, last + 1);
        return {lo, hi};
    }
    const Blocks& blocks = blocksOf(row);
    fold(first + 1, firstWhole * kBlock);
    for (int64_t b = firstWhole; b < endWhole; ++b) {
        lo = std::min(lo, blocks.lo[static_cast<std::size_t>(b)]);
        hi = std::max(hi, blocks.hi[static_cast<std::size_t>(b)]);
    }
    fold(endWhole * kBlock, last + 1);
    return {lo, hi};
}

} // namespace analysis
