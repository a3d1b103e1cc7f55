#include "fiff/HugePageAdvice.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace FIFFLIB::detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr int kHugePageOrder = 9; // 2 MiB in 4 KiB pages
// glibc maps every block at or above its largest mmap threshold (32 MiB) on
// its own and unmaps it whole on free: the advice then covers nothing else.
constexpr std::size_t kOwnMappingBytes = std::size_t{32} << 20;
// A huge page from a ready free block faults in within a few tenths of a
// millisecond; one the kernel has to make or get back first takes several
// milliseconds, such faults queue behind one another, and its 512 small pages
// would have taken about half a millisecond.
constexpr auto kSlowHugePage = std::chrono::milliseconds(2);
constexpr std::size_t kProbedPages = 4;

// Free 2 MiB blocks of every zone, from the free block counts per order in
// /proc/buddyinfo ("Node 0, zone Normal <order 0> <order 1> ..."); 0 where
// it cannot be read.
std::size_t freeHugeBlocks()
{
    std::FILE* f = std::fopen("/proc/buddyinfo", "re");
    if (!f)
        return 0;
    std::size_t blocks = 0;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        int counted = 0;
        char zone[64];
        if (std::sscanf(line, "Node %*d, zone %63s%n", zone, &counted) < 1)
            continue;
        const char* at = line + counted;
        for (int order = 0;; ++order) {
            char* end = nullptr;
            const unsigned long long count = std::strtoull(at, &end, 10);
            if (end == at)
                break;
            if (order >= kHugePageOrder && order - kHugePageOrder < 16)
                blocks += static_cast<std::size_t>(count) << (order - kHugePageOrder);
            at = end;
        }
    }
    std::fclose(f);
    return blocks;
}

// VANTREL_FIFF_HUGE_PAGES=0 turns the advice off, read once per process: a
// benchmark measures a load as it goes where no 2 MiB block is free.
bool adviceWanted()
{
    static const bool wanted = [] {
        const char* value = std::getenv("VANTREL_FIFF_HUGE_PAGES");
        return !(value && std::strcmp(value, "0") == 0);
    }();
    return wanted;
}

} // namespace

void adviseHugePages(void* begin, std::size_t bytes)
{
    if (bytes < kOwnMappingBytes || !adviceWanted())
        return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end <= first)
        return;
    const std::size_t pages = std::min<std::size_t>((end - first) / kHugePage, freeHugeBlocks() / 2);
    char* const advised = reinterpret_cast<char*>(first);
    if (pages == 0 || ::madvise(advised, pages * kHugePage, MADV_HUGEPAGE) != 0)
        return;
    // The first few pages, faulted in here one after another, tell whether the
    // free blocks are ready; where one is slow, the rest most likely is too,
    // and is left to small pages. A kernel that cannot fault in ahead (before
    // 5.14) keeps the advice untried.
    const std::size_t probed = std::min(pages, kProbedPages);
    for (std::size_t page = 0; page < probed; ++page) {
        const auto t0 = std::chrono::steady_clock::now();
        if (::madvise(advised + page * kHugePage, kHugePage, MADV_POPULATE_WRITE) != 0)
            return;
        if (std::chrono::steady_clock::now() - t0 > kSlowHugePage) {
            if (page + 1 < pages)
                ::madvise(advised + (page + 1) * kHugePage, (pages - page - 1) * kHugePage, MADV_NOHUGEPAGE);
            return;
        }
    }
}

} // namespace FIFFLIB::detail
