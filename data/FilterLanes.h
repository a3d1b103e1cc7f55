#pragma once

// Runs the filter chains of several streams that share one chain design side
// by side in vector lanes, one section at a time over the whole block. Every
// lane does exactly the operations of the objects' own per-sample routines in
// the same order, so the outputs and the states left in the objects are the
// same as those of FilterBase::processBlock on each stream.

#include "data/Filters.h"

#include <cstddef>
#include <vector>

class FilterLanes {
public:
    using Chain = std::vector<FilterBase*>; // in the order the samples pass them

    // Whether two chains have the same design: the same kinds of cascade with
    // the same section counts and bit-identical coefficients.
    static bool sameDesign(const Chain& a, const Chain& b);

    // Runs count samples of each stream through its chain, in place. All
    // chains share one design and no sample is NaN (a NaN must leave the state
    // untouched, which only the per-stream path does).
    void run(const Chain* const* chains, double* const* samples, std::size_t streams, std::size_t count);

private:
    std::vector<double> block;  // [sample][lane]
    std::vector<double> states; // [state][lane] of one section
};
