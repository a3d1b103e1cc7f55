#pragma once

// The order fresh processes of an A/B run in, round by round. A process meets
// the memory the one before it freed (2 MiB blocks freed a moment ago are ready,
// blocks a small-page process freed mostly are not), so which one goes before
// which decides much of a load's time: each runner follows each other runner as
// often as any other does (a Williams square: n rounds for an even count of
// runners, 2n for an odd one), where a fixed shuffle let one head follow
// small-page runners in most rounds and another huge-page ones.

#include <cstddef>
#include <vector>

namespace bench {

// The rounds after which every runner has followed every other one equally often.
inline std::size_t balancedRounds(std::size_t runners)
{
    return runners % 2 == 0 ? runners : 2 * runners;
}

// The runners' indices in the order round `round` runs them.
inline std::vector<std::size_t> runOrder(std::size_t runners, std::size_t round)
{
    std::vector<std::size_t> order;
    if (runners == 0)
        return order;
    // 0, 1, n-1, 2, n-2, ... shifted by the round; an odd count also runs each
    // such row backwards.
    const std::size_t row = round % balancedRounds(runners);
    const std::size_t shift = row % runners;
    for (std::size_t k = 0; k < runners; ++k) {
        const std::size_t step = (k + 1) / 2;
        const std::size_t first = k % 2 == 1 ? step : (runners - step) % runners;
        order.push_back((first + shift) % runners);
    }
    if (row >= runners)
        return {order.rbegin(), order.rend()};
    return order;
}

} // namespace bench
