#include "fiff/HugePageAdvice.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace FIFFLIB::detail {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kSmallPage = 4096;
constexpr int kHugePageOrder = 9; // 2 MiB in 4 KiB pages
// glibc maps every block at or above its largest mmap threshold (32 MiB) on
// its own and unmaps it whole on free: the advice then covers nothing else.
constexpr std::size_t kOwnMappingBytes = std::size_t{32} << 20;
// A huge page from a ready free block faults in within a few tenths of a
// millisecond; one the kernel has to make or get back first takes several
// milliseconds, and its 512 small pages would have taken about half of one.
// A stretch faulted in at once touches at most two huge pages.
constexpr auto kSlowStretch = std::chrono::milliseconds(1);
// Whether huge pages can pay is told by what small pages cost here: the last
// stretch of the block is faulted in small pages first, timed. Where the
// small faults of the rest would cost less than a few slow 2 MiB pages (one
// the kernel has to get back takes about 5 ms), the best huge pages could
// save is less than the first slow one may lose, and none are asked for.
constexpr std::size_t kProbeBytes = std::size_t{4} << 20;
constexpr auto kWorthTrying = std::chrono::milliseconds(20);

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

enum class Advice { Measured, Off, Always };

// VANTREL_FIFF_HUGE_PAGES=0 turns the advice off and =1 asks for it without
// measuring first, read for each matrix: a benchmark measures a load each
// way, and a test sees the advice whatever small pages cost here.
Advice adviceWanted()
{
    const char* value = std::getenv("VANTREL_FIFF_HUGE_PAGES");
    if (value && std::strcmp(value, "0") == 0)
        return Advice::Off;
    if (value && std::strcmp(value, "1") == 0)
        return Advice::Always;
    return Advice::Measured;
}

// Faults in [from, to) in small pages and tells whether the small faults of
// `restBytes` more, at the same pace, would cost enough for huge pages to pay.
bool smallPagesCostly(std::uintptr_t from, std::uintptr_t to, std::size_t restBytes)
{
    const auto t0 = std::chrono::steady_clock::now();
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0)
        return false;
    const std::chrono::duration<double> probe = std::chrono::steady_clock::now() - t0;
    return probe * (double(restBytes) / double(to - from)) > kWorthTrying;
}

std::uintptr_t roundUp(std::uintptr_t at, std::uintptr_t unit)
{
    return (at + unit - 1) & ~(unit - 1);
}

} // namespace

MatrixPages::MatrixPages(void* begin, std::size_t bytes)
{
    if (bytes < kOwnMappingBytes)
        return;
    begin_ = reinterpret_cast<std::uintptr_t>(begin);
    end_ = begin_ + bytes;
    populate_ = true;
    const Advice advice = adviceWanted();
    if (advice == Advice::Off)
        return;
    const std::uintptr_t first = roundUp(begin_, kHugePage);
    std::uintptr_t last = end_ & ~(kHugePage - 1);
    if (advice == Advice::Measured) {
        // The probe is the block's end, which the decoding reaches last.
        if (last <= first + kProbeBytes)
            return;
        last -= kProbeBytes;
        if (!smallPagesCostly(last, (end_ & ~(kSmallPage - 1)), last - first))
            return;
    }
    if (last <= first)
        return;
    const std::size_t pages = std::min<std::size_t>((last - first) / kHugePage, freeHugeBlocks() / 2);
    if (pages == 0 || ::madvise(reinterpret_cast<void*>(first), pages * kHugePage, MADV_HUGEPAGE) != 0)
        return;
    hugeBegin_ = first;
    hugeEnd_ = first + pages * kHugePage;
    huge_ = true;
}

void MatrixPages::faultIn(void* at, std::size_t bytes)
{
    if (!populate_.load(std::memory_order_relaxed) || bytes == 0)
        return;
    // Whole small pages inside the block: the partial ones at its ends may
    // hold the allocator's own words, and are left to the writes.
    const std::uintptr_t from = std::max(roundUp(reinterpret_cast<std::uintptr_t>(at), kSmallPage), begin_);
    const std::uintptr_t to = std::min((reinterpret_cast<std::uintptr_t>(at) + bytes) & ~(kSmallPage - 1), end_);
    if (to <= from)
        return;
    const bool timed = huge_.load(std::memory_order_relaxed) && from < hugeEnd_ && to > hugeBegin_;
    const auto t0 = std::chrono::steady_clock::now();
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0) {
        populate_ = false; // not this kernel's: the writes fault the pages in
        return;
    }
    if (timed && std::chrono::steady_clock::now() - t0 > kSlowStretch)
        giveUpHugePagesFrom(roundUp(to, kHugePage));
}

void MatrixPages::giveUpHugePagesFrom(std::uintptr_t from)
{
    huge_ = false;
    from = std::max(from, hugeBegin_);
    if (from < hugeEnd_)
        ::madvise(reinterpret_cast<void*>(from), hugeEnd_ - from, MADV_NOHUGEPAGE);
}

} // namespace FIFFLIB::detail
