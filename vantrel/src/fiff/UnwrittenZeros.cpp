#include "fiff/UnwrittenZeros.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace FIFFLIB::detail {

void zeroWithoutWriting(double* at, std::size_t count)
{
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t to = from + count * sizeof(double);
    const std::uintptr_t whole = (from + page - 1) & ~(page - 1);
    const std::uintptr_t wholeEnd = to & ~(page - 1);
    // The block is private anonymous memory (the allocator's), whose pages
    // read as zeros once handed back; where that is refused (locked memory),
    // they are written after all.
    if (wholeEnd <= whole || ::madvise(reinterpret_cast<void*>(whole), wholeEnd - whole, MADV_DONTNEED) != 0) {
        std::memset(at, 0, count * sizeof(double));
        return;
    }
    std::memset(at, 0, whole - from);
    std::memset(reinterpret_cast<void*>(wholeEnd), 0, to - wholeEnd);
}

} // namespace FIFFLIB::detail
