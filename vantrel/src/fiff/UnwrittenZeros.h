#pragma once
// Zeros in a sample matrix where the file holds no samples (its data skips),
// without writing them: a skip may claim far more samples than the file holds.

#include <cstddef>

namespace FIFFLIB::detail {

// Makes the `count` doubles at `at`, inside a block of the caller's own, read
// as zeros. Its whole pages are handed back to the kernel, which maps them
// to zeros until they are written and holds no memory for them meanwhile;
// only the parts of pages at its ends are written.
void zeroWithoutWriting(double* at, std::size_t count);

} // namespace FIFFLIB::detail
