#pragma once
// Big-endian doubles, as a file stores samples, into this machine's order.

#include <cstdint>

namespace FIFFLIB::detail {

// Writes the `count` big-endian doubles at `src` to `out`, 32 bytes at a time
// where the processor has AVX2: a load's decode is then bound by memory, not
// by one swap per sample. Neither pointer needs any alignment.
void doublesFromBigEndian(const char* src, double* out, int64_t count);

} // namespace FIFFLIB::detail
