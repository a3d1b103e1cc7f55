#pragma once

// Ours against a reference on a shared, loaded machine: the two alternate in
// one run (A B A B ..., after a warm-up pair) on the one core this thread is
// pinned to, and a ratio prints as the median of the pairs with its range.

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

struct Spread {
    double median = 0, low = 0, high = 0;
};

inline Spread spreadOf(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// Pins the calling thread (and what it starts later) to the core it runs on
// now; returns that core, or -1 when pinning failed (figures then float).
inline int pinToOneCore()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

struct Pairs {
    std::vector<double> ours, reference, ratio; // ratio: ours / reference, pair by pair
};

// Runs one warm-up pair, then `pairs` pairs; each side returns its figure.
template <typename A, typename B>
Pairs interleave(int pairs, A&& ours, B&& reference)
{
    Pairs p;
    (void)ours();
    (void)reference();
    for (int i = 0; i < pairs; ++i) {
        p.ours.push_back(ours());
        p.reference.push_back(reference());
        p.ratio.push_back(p.ours.back() / p.reference.back());
    }
    return p;
}

} // namespace bench
