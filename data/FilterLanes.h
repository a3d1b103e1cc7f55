#pragma once

// Runs the filter chains of several streams that share one chain design side
// by side in vector lanes, one section at a time over the whole block. Every
// lane does exactly the operations of the objects' own per-sample routines in
// the same order, so the outputs and the states (left in the objects, or held
// here and written back to them) are the same as those of
// FilterBase::processBlock on each stream.

#include "data/Filters.h"

#include <cstddef>
#include <vector>

class FilterLanes {
public:
    using Chain = std::vector<FilterBase*>; // in the order the samples pass them

    // Whether two chains have the same design: the same kinds of cascade with
    // the same section counts and bit-identical coefficients.
    static bool sameDesign(const Chain& a, const Chain& b);

    // The delay states of a list of chains held lane by lane between runs: a
    // run over the same chains in the same order takes them from here rather
    // than from the objects, whose states are stale until release().
    struct HeldStates {
        std::vector<const Chain*> chains; // empty: nothing held
        std::vector<double> values;
    };

    // Runs count samples of each stream through its chain, from in[s] to
    // out[s] (the same or disjoint arrays). All chains share one design and no
    // sample is NaN (a NaN must leave the state untouched, which only the
    // per-stream path does). The states end up in held (those held there for
    // other chains or another order are first written back to their objects).
    void run(const Chain* const* chains, const double* const* in, double* const* out, std::size_t streams,
             std::size_t count, HeldStates& held);
    // The same with the states in the objects before and after.
    void run(const Chain* const* chains, const double* const* in, double* const* out, std::size_t streams,
             std::size_t count)
    {
        HeldStates held;
        run(chains, in, out, streams, count, held);
        release(held);
    }
    // The same in place.
    void run(const Chain* const* chains, double* const* samples, std::size_t streams, std::size_t count)
    {
        run(chains, samples, samples, streams, count);
    }
    // Writes the held states back to their objects and holds nothing.
    static void release(HeldStates& held);

private:
    // Three blocks [row][lane], each with rows of delay states ahead of its
    // samples: a section reads one and writes another; two sections run
    // together read one, keep their states in two and write the third.
    std::vector<double> blocks;
    std::vector<double> zeros;   // input of unused lanes
    std::vector<double> discard; // output of unused lanes
};
