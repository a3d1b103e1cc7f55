/*
 * Tests whole vectors first and the leftover samples singly.
 */
#include "data/NanScan.h"

#include "data/VectorLanes.h"

#include <cmath>

namespace {

// A NaN is the one value unequal to itself.
template <typename V>
__attribute__((always_inline)) inline bool scanBody(const double* x, std::size_t n)
{
    constexpr std::size_t w = vlanes::kWidthOf<V>;
    using Mask = decltype(V{} != V{});
    Mask unordered{};
    std::size_t k = 0;
    for (; k + w <= n; k += w) {
        const V v = vlanes::loadAs<V>(x + k);
        // Hits are gathered without an early exit, which keeps the loop free of branches on the
        // data.
        unordered |= v != v;
    }
    bool found = false;
    for (std::size_t l = 0; l < w; ++l)
        found |= unordered[l] != 0;
    // With four lanes and n = 10, this covers samples 8 and 9.
    for (; k < n; ++k)
        found |= std::isnan(x[k]);
    return found;
}

VANTREL_LANE_KERNEL_WIDE(scan, (const double* x, std::size_t n), (x, n))

} // namespace

bool containsNaN(const double* x, std::size_t n)
{
    return scan(x, n);
}
