#include "fiff/HugePageAdvice.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace FIFFLIB::detail {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr int kHugePageOrder = 9; // 2 MiB in 4 KiB pages
// glibc maps every block at or above its largest mmap threshold (32 MiB) on
// its own and unmaps it whole on free: the advice then covers nothing else.
constexpr std::size_t kOwnMappingBytes = std::size_t{32} << 20;
// The small pages faulted in to know what they cost here: about a tenth of a
// millisecond's worth, the cost of one huge page from a ready block; fewer
// than the least tell too little, and no huge pages are asked for.
constexpr std::uintptr_t kSmallProbeBytes = std::uintptr_t{256} << 10;
constexpr std::uintptr_t kMinSmallProbeBytes = std::uintptr_t{64} << 10;
constexpr std::uintptr_t kSmallPage = 4096;
// The stretch's first huge pages, from its end down, which all must come
// well under the cost of their small pages for it to go on: a ready block or
// two say little (a few come free all the time), several in a row are
// blocks freed together, of which there are more. One from a ready block
// costs about a tenth of its small pages, one the kernel has to compact or
// get back from the host several times them.
constexpr std::uintptr_t kDecidingPages = 6;
constexpr double kHugeWorthIt = 0.5;
// Past them a page that costs more than its small pages would, with this
// margin, says the ready blocks are used up.
constexpr double kHugeTooSlow = 1.5;
// The others wait for the choice this long at most: a slow huge page is not
// waited for.
constexpr auto kChoiceWait = std::chrono::microseconds(500);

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

// What this process's last large matrix left: the free 2 MiB blocks the
// kernel held once it was filled, how many 2 MiB pages it spans, when, and
// what small pages cost then. The blocks that came free since, up to that
// many, are mostly its own, given back when it went: ready ones, still
// backed by the host, where that was a moment ago.
struct LastMatrix {
    bool known = false;
    std::size_t freeAfter = 0;
    std::size_t pages = 0;
    std::chrono::steady_clock::time_point filled;
    double smallPagesSeconds = 0;
};
// A matrix filled this recently went a moment ago, if it went at all: the
// blocks it gave back are not measured again. One freed for longer may have
// gone back to the host (a guest gives its free memory back after a couple
// of seconds).
constexpr auto kJustFilled = std::chrono::seconds(1);
std::mutex lastMatrixMutex;
LastMatrix lastMatrix;

enum class Advice { Measured, Off, Always };

// VANTREL_FIFF_HUGE_PAGES=0 turns the advice off and =1 asks for it without
// measuring, read for each matrix: a benchmark measures a load each way, and
// a test sees the advice whatever the pages cost here.
Advice adviceWanted()
{
    const char* value = std::getenv("VANTREL_FIFF_HUGE_PAGES");
    if (value && std::strcmp(value, "0") == 0)
        return Advice::Off;
    if (value && std::strcmp(value, "1") == 0)
        return Advice::Always;
    return Advice::Measured;
}

// The CPU time of the calling thread: a fault's own cost, without the time
// the thread waited for a core on a busy machine.
double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Faults in [from, to) for writing; the CPU time it took, or a negative
// figure where the kernel cannot (before 5.14).
double timedFaultIn(std::uintptr_t from, std::uintptr_t to)
{
    const double t0 = threadSeconds();
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0)
        return -1.0;
    return threadSeconds() - t0;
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

MatrixPages::MatrixPages(void* begin, std::size_t bytes, std::vector<UnitExtent> units)
    : units_(std::move(units))
    , back_(units_.size())
{
    if (bytes < kOwnMappingBytes)
        return;
    const Advice advice = adviceWanted();
    if (advice == Advice::Off)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = roundUp(start, kHugePage);
    const std::uintptr_t last = roundDown(start + bytes, kHugePage);
    if (last <= first)
        return;
    // A fault past the ready blocks makes the kernel compact memory first.
    const std::size_t ready = freeHugeBlocks();
    std::size_t pages = std::min<std::size_t>((last - first) / kHugePage, ready - ready / 4);
    if (advice == Advice::Always) {
        if (pages > 0)
            advise(first, first + pages * kHugePage, MADV_HUGEPAGE);
        return;
    }
    measured_ = true;
    spannedPages_ = (roundUp(start + bytes, kHugePage) - roundDown(start, kHugePage)) / kHugePage;
    LastMatrix before;
    {
        std::lock_guard lock(lastMatrixMutex);
        before = lastMatrix;
    }
    if (before.known) {
        const std::size_t freed = ready > before.freeAfter ? ready - before.freeAfter : 0;
        pages = std::min({pages, freed, before.pages});
    }
    if (pages == 0)
        return;
    hugeBegin_ = first;
    hugeEnd_ = first + pages * kHugePage;
    blockBegin_ = roundUp(start, kSmallPage);
    if (before.known && before.smallPagesSeconds > 0.0
        && std::chrono::steady_clock::now() - before.filled < kJustFilled) {
        // Right after a matrix of this process: the blocks it gave back, at
        // once, each page still timed as it is faulted in.
        smallPagesSeconds_ = before.smallPagesSeconds;
        if (advise(hugeBegin_, hugeEnd_, MADV_HUGEPAGE)) {
            smallBelow_ = hugeBegin_;
            pages_ = Pages::Huge;
        }
        return;
    }
    // The deciding pages are asked for now, before any thread writes.
    const std::uintptr_t deciding = std::max(hugeBegin_, hugeEnd_ - kDecidingPages * kHugePage);
    if (!advise(deciding, hugeEnd_, MADV_HUGEPAGE))
        return;
    smallBelow_ = deciding;
    faultedFrom_ = hugeEnd_;
    decided_ = false;
    pages_ = Pages::Deciding;
    waitUntil_ = std::chrono::steady_clock::now() + kChoiceWait;
}

MatrixPages::~MatrixPages()
{
    if (!measured_)
        return;
    const std::size_t ready = freeHugeBlocks();
    std::lock_guard lock(lastMatrixMutex);
    lastMatrix = {true, ready, spannedPages_, std::chrono::steady_clock::now(), smallPagesSeconds_};
}

std::size_t MatrixPages::claim()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (front_ >= back_)
            return kNone;
        if (decided_)
            return front_++;
        // While the choice is made: from the end down the units past the
        // stretch and on deciding pages faulted in; after a while, from the
        // start up those below the deciding pages, in small pages.
        const UnitExtent& last = units_[back_ - 1];
        if (std::max(roundDown(last.begin, kHugePage), smallBelow_) >= faultedFrom_)
            return --back_;
        const UnitExtent& first = units_[front_];
        if (first.end > smallBelow_) {
            progress_.wait(lock);
        } else if (std::chrono::steady_clock::now() < waitUntil_) {
            progress_.wait_until(lock, waitUntil_);
        } else {
            smallWrittenTo_ = std::max(smallWrittenTo_, first.end);
            return front_++;
        }
    }
}

std::uintptr_t MatrixPages::nextPageDown(std::size_t& unit, std::uintptr_t below) const
{
    for (; unit > 0; --unit) {
        const UnitExtent& u = units_[unit - 1];
        const std::uintptr_t top = std::min(roundUp(u.end, kHugePage), below);
        if (top > std::max(roundDown(u.begin, kHugePage), hugeBegin_))
            return top - kHugePage;
    }
    return 0;
}

void MatrixPages::decide()
{
    if (pages_.load() != Pages::Deciding)
        return;
    // The units' pages from the end of the stretch down, each once, none that
    // no unit writes (a skip in the file).
    const std::uintptr_t deciding = smallBelow_;
    std::size_t unit = units_.size();
    std::uintptr_t lowest = hugeEnd_; // the lowest page faulted in
    std::uintptr_t page = nextPageDown(unit, lowest);
    // What small pages cost here: those just below the deciding pages.
    const std::uintptr_t probe = deciding - std::min(deciding - blockBegin_, kSmallProbeBytes);
    double small = -1.0;
    if (page >= deciding && deciding - probe >= kMinSmallProbeBytes)
        small = timedFaultIn(probe, deciding);
    smallPagesSeconds_ = small * double(kHugePage) / double(deciding - probe);
    bool fast = small > 0.0;
    int faulted = 0;
    for (; fast && page >= deciding; page = nextPageDown(unit, lowest)) {
        const double seconds = timedFaultIn(page, page + kHugePage);
        fast = seconds >= 0.0 && seconds < kHugeWorthIt * smallPagesSeconds_;
        if (!fast)
            break;
        lowest = page;
        ++faulted;
        {
            std::lock_guard lock(mutex_);
            faultedFrom_ = page;
        }
        progress_.notify_all();
    }
    chosen(fast && faulted > 0, lowest);
}

void MatrixPages::chosen(bool huge, std::uintptr_t lowest)
{
    std::uintptr_t from = 0, deciding = 0;
    {
        std::lock_guard lock(mutex_);
        deciding = smallBelow_;
        // Above the units written meanwhile in small pages; no more are.
        from = std::min(std::max(roundUp(smallWrittenTo_, kHugePage), hugeBegin_), deciding);
        smallBelow_ = from;
    }
    huge = huge && advise(from, deciding, MADV_HUGEPAGE);
    if (!huge) // the deciding pages not faulted in go small
        advise(deciding, lowest, MADV_NOHUGEPAGE);
    {
        std::lock_guard lock(mutex_);
        pages_ = huge ? Pages::Huge : Pages::Small;
        decided_ = true;
    }
    progress_.notify_all();
}

void MatrixPages::faultIn(std::size_t unit)
{
    if (pages_.load(std::memory_order_relaxed) == Pages::Small)
        return;
    const UnitExtent& u = units_[unit];
    const std::uintptr_t end = std::min(roundUp(u.end, kHugePage), hugeEnd_);
    for (std::uintptr_t page = std::max(roundDown(u.begin, kHugePage), smallBelow_); page < end; page += kHugePage) {
        if (pages_.load() == Pages::Stopping) {
            // Its writes would fault in huge pages, slow ones, until the
            // advice is gone: that takes the faults in progress.
            std::unique_lock lock(mutex_);
            progress_.wait(lock, [&] { return pages_.load() == Pages::Small; });
        }
        if (pages_.load() != Pages::Huge)
            return;
        const double seconds = timedFaultIn(page, page + kHugePage);
        if (seconds < 0.0)
            stopAskingFrom(page); // no such call here: the writes fault them in
        else if (seconds > kHugeTooSlow * smallPagesSeconds_)
            stopAskingFrom(page + kHugePage);
    }
}

void MatrixPages::stopAskingFrom(std::uintptr_t from)
{
    Pages huge = Pages::Huge;
    if (!pages_.compare_exchange_strong(huge, Pages::Stopping))
        return;
    // Only the advice goes: pages faulted in already keep their size.
    from = std::max(from, smallBelow_);
    if (from < hugeEnd_)
        advise(from, hugeEnd_, MADV_NOHUGEPAGE);
    {
        std::lock_guard lock(mutex_);
        pages_ = Pages::Small;
    }
    progress_.notify_all();
}

} // namespace FIFFLIB::detail
