#pragma once

// Whether a run of samples holds a NaN: the hot path asks it of every block
// before choosing between its fast and its NaN-aware way. Runs in the active
// vector form (see VectorWidth.h).

#include <cstddef>

bool containsNaN(const double* x, std::size_t n);
