#include "fiff/HugePageAdvice.h"

#include <sys/mman.h>

#include <algorithm>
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
    if (pages > 0)
        ::madvise(reinterpret_cast<void*>(first), pages * kHugePage, MADV_HUGEPAGE);
}

} // namespace FIFFLIB::detail
