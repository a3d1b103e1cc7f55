#pragma once
// The pages of a fresh, large sample matrix. The kernel faults a matrix in
// 4 KiB at a time, and on a load of hundreds of MB those faults are most of
// its time; a 2 MiB page costs one fault instead of 512, and the matrix's
// readers later miss the TLB far less. But a huge page is quick only from a
// block the machine used a moment ago: on a virtual machine another free
// block may have none of the host's memory behind it yet, which the host then
// gives 4 KiB at a time, and the huge page costs two to three times its 512
// small faults.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace FIFFLIB::detail {

class MatrixPages {
public:
    // The fresh block of `bytes` at `begin`, before anything touches it. A
    // block large enough to have a mapping of its own has its 2 MiB-aligned
    // interior advised huge pages at once, no more of them than half the
    // free 2 MiB blocks the kernel holds: a matrix that would take more takes
    // memory that is short, where each huge page it adds costs the load more
    // than its readers gain back at their first pass, and a fault past them
    // waits for the kernel to compact memory. Each huge page is faulted in
    // by the thread about to write it, timed by that thread's own CPU clock
    // (a thread that waits for a core costs none) against what 2 MiB of small
    // pages cost here, timed first on a few of the block's own; once most of
    // the last few cost more, the advice goes from the pages no thread has
    // started, which fill in small pages. The huge pages the block has keep
    // their size.
    // A huge page may cost up to `worth` times its small pages (more than
    // once where the block's readers gain from it).
    // VANTREL_FIFF_HUGE_PAGES in the environment: 0 asks for small pages,
    // 1 for huge ones on the whole interior without timing them.
    // Advice only: the block stays the allocator's to free.
    MatrixPages(void* begin, std::size_t bytes, double worth = 1.0);

    MatrixPages(const MatrixPages&) = delete;
    MatrixPages& operator=(const MatrixPages&) = delete;

    // Before [at, at + bytes) of the block is written: its pages faulted in
    // by one call for its small pages and one for each huge page, where a
    // write a page would take an exception each. Safe from several threads.
    void faultIn(void* at, std::size_t bytes);

private:
    enum class Pages { Timed, Untimed, Stopping, Small };

    void faultInRange(std::uintptr_t from, std::uintptr_t to);
    // The huge page at `page`, unless another thread faults it in; false
    // where the advice is gone from it or going.
    bool faultInHuge(std::uintptr_t page);
    void judge(double seconds);

    std::uintptr_t blockBegin_ = 0, blockEnd_ = 0; // whole small pages
    std::uintptr_t hugeBegin_ = 0, hugeEnd_ = 0;   // the advised interior
    std::atomic<Pages> pages_{Pages::Small};
    std::atomic<bool> populate_{false}; // the kernel faults a range in at a call
    double smallSeconds_ = 0; // the CPU time of 2 MiB of small pages here
    double worth_ = 1.0;      // a huge page's worth, in them

    std::unique_ptr<std::atomic<bool>[]> started_; // per huge page of the interior
    std::atomic<std::uintptr_t> adviceEnd_{0};  // the advice covers [hugeBegin_, adviceEnd_)
    std::atomic<std::uintptr_t> startedEnd_{0}; // the end of the highest huge page started
    std::atomic<std::uint64_t> judged_{0};      // the pages judged, and the last ones' slowness
};

} // namespace FIFFLIB::detail
