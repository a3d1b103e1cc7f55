#include "fiff/HugePageAdvice.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace FIFFLIB::detail {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kSmallPage = 4096;
constexpr int kHugePageOrder = 9; // 2 MiB in 4 KiB pages
// glibc maps every block at or above its largest mmap threshold (32 MiB) on
// its own and unmaps it whole on free: the advice then covers nothing else.
constexpr std::size_t kOwnMappingBytes = std::size_t{32} << 20;
// The small pages timed to know what they cost here: a tenth of a millisecond
// or so, fewer than the least tell too little.
constexpr std::uintptr_t kSmallProbeBytes = std::uintptr_t{256} << 10;
constexpr std::uintptr_t kMinSmallProbeBytes = std::uintptr_t{64} << 10;
// A ready block comes at a fraction of its small pages' cost, one the host has
// to back first at two to three times it. Among ready blocks there are stray
// slow ones, one in ten or so; most of the last few slow say the ready ones
// are used up.
constexpr unsigned kJudgedPages = 8; // the last pages looked at
constexpr unsigned kLeastJudged = 4;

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

enum class Advice { Timed, Off, Always };

// VANTREL_FIFF_HUGE_PAGES=0 turns the advice off and =1 asks for it without
// timing, read for each matrix: a benchmark measures a load each way, and a
// test sees the advice whatever the pages cost here.
Advice adviceWanted()
{
    const char* value = std::getenv("VANTREL_FIFF_HUGE_PAGES");
    if (value && std::strcmp(value, "0") == 0)
        return Advice::Off;
    if (value && std::strcmp(value, "1") == 0)
        return Advice::Always;
    return Advice::Timed;
}

// The CPU time of the calling thread: a fault's own cost, without the time
// the thread waited for a core on a busy machine.
double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Faults in [from, to) for writing, page-aligned; false where the kernel
// cannot (before 5.14).
bool populate(std::uintptr_t from, std::uintptr_t to)
{
    return to <= from || ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
}

bool advise(std::uintptr_t from, std::uintptr_t to, int advice)
{
    return to <= from || ::madvise(reinterpret_cast<void*>(from), to - from, advice) == 0;
}

std::uintptr_t roundUp(std::uintptr_t at, std::uintptr_t unit)
{
    return (at + unit - 1) & ~(unit - 1);
}

std::uintptr_t roundDown(std::uintptr_t at, std::uintptr_t unit)
{
    return at & ~(unit - 1);
}

} // namespace

MatrixPages::MatrixPages(void* begin, std::size_t bytes, double worth)
    : worth_(worth)
{
    if (bytes < kOwnMappingBytes)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    // The block's mapping is whole small pages: a call may take the partial
    // ones at its ends, which hold the allocator's words and are in memory.
    blockBegin_ = roundDown(start, kSmallPage);
    blockEnd_ = roundUp(start + bytes, kSmallPage);
    populate_ = true;
    const Advice advice = adviceWanted();
    const std::uintptr_t first = roundUp(start, kHugePage);
    const std::uintptr_t last = roundDown(start + bytes, kHugePage);
    if (last <= first)
        return;
    if (advice == Advice::Off) {
        // Small pages also where the kernel gives huge ones unasked.
        advise(first, last, MADV_NOHUGEPAGE);
        return;
    }
    const std::size_t ready = freeHugeBlocks();
    const std::size_t pages = std::min<std::size_t>((last - first) / kHugePage, ready / 2);
    if (pages == 0)
        return;
    hugeBegin_ = first;
    hugeEnd_ = first + pages * kHugePage;
    if (advice == Advice::Timed) {
        // What small pages cost here: some past the interior, else before it,
        // else at the start of its last page, which then stays small.
        std::uintptr_t from = hugeEnd_, to = std::min(blockEnd_, hugeEnd_ + kSmallProbeBytes);
        if (to < from + kMinSmallProbeBytes) {
            from = std::max(blockBegin_, hugeBegin_ - std::min(hugeBegin_, kSmallProbeBytes));
            to = hugeBegin_;
        }
        if (to < from + kMinSmallProbeBytes) {
            if (pages == 1)
                return;
            hugeEnd_ -= kHugePage;
            from = hugeEnd_;
            to = hugeEnd_ + kSmallProbeBytes;
        }
        const double t0 = threadSeconds();
        if (!populate(from, to)) {
            populate_ = false; // not this kernel's: nothing to time the pages by
            return;
        }
        smallSeconds_ = (threadSeconds() - t0) * double(kHugePage) / double(to - from);
    }
    if (!advise(hugeBegin_, hugeEnd_, MADV_HUGEPAGE))
        return;
    started_ = std::make_unique<std::atomic<bool>[]>((hugeEnd_ - hugeBegin_) / kHugePage);
    adviceEnd_ = hugeEnd_;
    startedEnd_ = hugeBegin_;
    pages_ = advice == Advice::Timed ? Pages::Timed : Pages::Untimed;
}

void MatrixPages::faultIn(void* at, std::size_t bytes)
{
    if (!populate_.load(std::memory_order_relaxed) || bytes == 0)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t from = std::max(roundDown(start, kSmallPage), blockBegin_);
    const std::uintptr_t to = std::min(roundUp(start + bytes, kSmallPage), blockEnd_);
    // A 2 MiB page at a time: a huge one by a call of its own.
    for (std::uintptr_t a = from; a < to;) {
        const std::uintptr_t page = roundDown(a, kHugePage);
        const std::uintptr_t b = std::min(to, page + kHugePage);
        const Pages pages = pages_.load(std::memory_order_acquire);
        const bool huge = page >= hugeBegin_ && page < hugeEnd_ && (pages == Pages::Timed || pages == Pages::Untimed);
        if (!huge || !faultInHuge(page))
            faultInRange(a, b);
        a = b;
    }
}

void MatrixPages::faultInRange(std::uintptr_t from, std::uintptr_t to)
{
    if (!populate(from, to))
        populate_ = false; // not this kernel's: the writes fault the pages in
}

bool MatrixPages::faultInHuge(std::uintptr_t page)
{
    std::atomic<bool>& started = started_[(page - hugeBegin_) / kHugePage];
    if (started.load(std::memory_order_relaxed))
        return true; // another thread's, faulted in or being faulted in
    const Pages pages = pages_.load(std::memory_order_acquire);
    if (pages == Pages::Untimed) {
        if (!started.exchange(true))
            faultInRange(page, page + kHugePage);
        return true;
    }
    // No lock: a thread that waits for a core while holding one would stall
    // every other. A page started as the advice goes gets whichever size the
    // kernel gives it then.
    if (pages != Pages::Timed || page >= adviceEnd_.load(std::memory_order_acquire))
        return false;
    if (started.exchange(true))
        return true;
    for (std::uintptr_t end = startedEnd_.load(std::memory_order_relaxed);
         end < page + kHugePage && !startedEnd_.compare_exchange_weak(end, page + kHugePage);) {
    }
    const double t0 = threadSeconds();
    if (!populate(page, page + kHugePage)) {
        populate_ = false;
        return true;
    }
    judge(threadSeconds() - t0);
    return true;
}

void MatrixPages::judge(double seconds)
{
    // The last pages' slowness in the low bits, the count of pages judged above.
    const std::uint64_t slow = seconds > worth_ * smallSeconds_ ? 1 : 0;
    constexpr std::uint64_t kWindow = (std::uint64_t{1} << kJudgedPages) - 1;
    std::uint64_t before = judged_.load(std::memory_order_relaxed), after = 0;
    do {
        after = (((before >> kJudgedPages) + 1) << kJudgedPages) | (((before << 1) | slow) & kWindow);
    } while (!judged_.compare_exchange_weak(before, after, std::memory_order_relaxed));
    const std::uint64_t judged = after >> kJudgedPages;
    const std::uint64_t looked = std::min<std::uint64_t>(judged, kJudgedPages);
    if (judged < kLeastJudged || 2 * std::uint64_t(__builtin_popcountll(after & kWindow)) <= looked)
        return;
    Pages timed = Pages::Timed;
    if (!pages_.compare_exchange_strong(timed, Pages::Stopping))
        return;
    // The advice goes from above the pages started: those faulted in keep
    // their size.
    const std::uintptr_t from = std::max(startedEnd_.load(), hugeBegin_);
    if (advise(from, adviceEnd_.load(), MADV_NOHUGEPAGE))
        adviceEnd_ = std::min(adviceEnd_.load(), from);
    pages_.store(Pages::Small, std::memory_order_release);
}

} // namespace FIFFLIB::detail
