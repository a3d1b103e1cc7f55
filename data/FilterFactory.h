#pragma once

// Turns one filter record into the filter objects that realise it at a
// stream's sampling frequency. Records whose parameters would give an
// unstable or meaningless filter are refused (no objects, the data passes
// unchanged) with a reason the caller logs once.

#include "data/FilterConfig.h"
#include "data/Filters.h"

#include <memory>
#include <string>
#include <vector>

using FilterChainList = std::vector<std::shared_ptr<FilterBase>>;

inline constexpr double kChebyshevEpsilon = 0.5;
inline constexpr int kMaxFilterOrder = 32;

struct FilterBuild {
    FilterChainList filters;          // in the order the samples pass them
    std::vector<std::string> refusals; // why the record, or one of its bands, was not built
};

// Ignores `enabled` and `channel`: the caller decided the record applies.
FilterBuild buildFilters(const FilterConfig& config, double sampFreq);

// The objects only; the refusals are dropped.
FilterChainList createFilter(const FilterConfig& config, double sampFreq);

// Logs "Filter not built: {} ({})" on "GUIBackend" at warning level, once per reason.
void logFilterRefusals(const FilterConfig& config, const std::vector<std::string>& reasons);
