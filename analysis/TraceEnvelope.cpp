/*
 * Answers minimum and maximum queries over a stretch of one matrix row, using extremes computed
 * beforehand for blocks of 8 samples and groups of 8 blocks. follow() must have set a live matrix
 * before range() is called. range() builds a row's blocks on the first long query and keeps them
 * until follow() sees another matrix or the rows are cleared; short queries never build anything.
 */
#include "analysis/TraceEnvelope.h"

#include <algorithm>

namespace analysis {

void TraceEnvelope::follow(const std::shared_ptr<const Eigen::MatrixXd>& data)
{
    matrix = data.get();
    // Compares ownership, not addresses: a new matrix may be allocated where a freed one stood,
    // and stale blocks would then be taken for its own. The expired() test makes an empty pointer
    // count as a change.
    if (!followed.owner_before(data) && !data.owner_before(followed) && !followed.expired())
        return;
    followed = data;
    rows.clear();
}

const TraceEnvelope::Blocks* TraceEnvelope::builtBlocksOf(int row) const
{
    const auto found = rows.find(row);
    return found != rows.end() ? &found->second : nullptr;
}

const TraceEnvelope::Blocks& TraceEnvelope::blocksOf(int row)
{
    if (const Blocks* built = builtBlocksOf(row))
        return *built;
    Blocks built;
    const int64_t columns = matrix->cols();
    built.samples.resize(static_cast<std::size_t>(columns));
    for (int64_t k = 0; k < columns; ++k)
        built.samples[static_cast<std::size_t>(k)] = (*matrix)(row, k);
    // Whole blocks and groups only; a tail is read sample by sample or block by block.
    const auto fold = [](const auto* first, int64_t count, auto lo, auto hi) {
        Extremes e{lo(first[0]), hi(first[0])};
        for (int64_t i = 1; i < count; ++i) {
            e.lo = std::min(e.lo, lo(first[i]));
            e.hi = std::max(e.hi, hi(first[i]));
        }
        return e;
    };
    const auto value = [](double v) { return v; };
    built.blocks.resize(static_cast<std::size_t>(columns / kBlock));
    for (std::size_t b = 0; b < built.blocks.size(); ++b)
        built.blocks[b] = fold(built.samples.data() + b * kBlock, kBlock, value, value);
    built.groups.resize(built.blocks.size() / kBlocksPerGroup);
    for (std::size_t g = 0; g < built.groups.size(); ++g)
        built.groups[g] = fold(built.blocks.data() + g * kBlocksPerGroup, kBlocksPerGroup,
            [](const Extremes& e) { return e.lo; }, [](const Extremes& e) { return e.hi; });
    // References to unordered_map elements survive rehashing, so the returned one stays valid
    // until `rows` is cleared.
    return rows.emplace(row, std::move(built)).first->second;
}

std::pair<double, double> TraceEnvelope::range(int row, int64_t first, int64_t last)
{
    const int64_t firstWhole = (first + kBlock - 1) / kBlock;  // first block starting at or after `first`
    const int64_t endWhole = (last + 1) / kBlock;              // blocks ending at or before `last`
    // Two whole blocks are the least that justify building a row: samples 0 to 15 hold blocks 0
    // and 1, but 1 to 16 hold only block 1 and are read directly.
    const bool longWindow = endWhole - firstWhole >= 2;
    const Blocks* blocks = longWindow ? &blocksOf(row) : builtBlocksOf(row);
    // Samples from the row's copy where there is one, else from the matrix.
    const double* base = blocks ? blocks->samples.data() : matrix->data() + row;
    const int64_t stride = blocks ? 1 : static_cast<int64_t>(matrix->rows());
    double lo = base[first * stride];
    double hi = lo;
    const auto fold = [&](int64_t from, int64_t to) {  // [from, to)
        for (int64_t k = from; k < to; ++k) {
            const double v = base[k * stride];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    if (!longWindow) {
        fold(first + 1, last + 1);
        return {lo, hi};
    }
    const auto foldExtremes = [&](const std::vector<Extremes>& extremes, int64_t from, int64_t to) {  // [from, to)
        for (int64_t i = from; i < to; ++i) {
            lo = std::min(lo, extremes[static_cast<std::size_t>(i)].lo);
            hi = std::max(hi, extremes[static_cast<std::size_t>(i)].hi);
        }
    };
    fold(first + 1, firstWhole * kBlock);
    // Whole groups between the partial groups at either end, all in sample order.
    const int64_t firstGroup = (firstWhole + kBlocksPerGroup - 1) / kBlocksPerGroup;
    const int64_t endGroup = endWhole / kBlocksPerGroup;
    // For samples 3 to 200, whole blocks are 1 to 24 and whole groups 1 and 2. The fold takes
    // samples 3 to 7, blocks 1 to 7, the two groups (blocks 8 to 23), block 24, then sample 200.
    if (firstGroup < endGroup) {
        foldExtremes(blocks->blocks, firstWhole, firstGroup * kBlocksPerGroup);
        foldExtremes(blocks->groups, firstGroup, endGroup);
        foldExtremes(blocks->blocks, endGroup * kBlocksPerGroup, endWhole);
    } else {
        foldExtremes(blocks->blocks, firstWhole, endWhole);
    }
    fold(endWhole * kBlock, last + 1);
    return {lo, hi};
}

} // namespace analysis
