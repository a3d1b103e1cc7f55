#pragma once

#include <cstdint>

namespace graph_uploads {

// Trace values written to the vertex buffers by every time-series renderer of
// the process since it started, in bytes (for the benchmarks).
std::uint64_t traceBytes();

} // namespace graph_uploads
