#pragma once
// The pages of a fresh, large sample matrix: the kernel faults it in 4 KiB at
// a time, and on a load of hundreds of MB those faults are most of its time;
// a 2 MiB page costs one fault instead of 512. But a free 2 MiB block is not
// always ready: one the kernel has to compact, or get back from the host it
// reported it free to, takes several milliseconds, longer than its 512 small
// faults.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace FIFFLIB::detail {

class MatrixPages {
public:
    // Asks for transparent huge pages on the 2 MiB-aligned interior of the
    // fresh block of `bytes` at `begin`, before anything touches it, when the
    // block is large enough to have a mapping of its own, and for only as
    // many 2 MiB pages as the kernel has free blocks for (half of them).
    // Only where small pages are slow: the block's last few MiB are faulted
    // in small pages first, timed, and where the rest would fault in quickly
    // that way no huge pages are asked for (one slow 2 MiB page would lose
    // more than they could save). Advice only: the block stays the
    // allocator's to free. VANTREL_FIFF_HUGE_PAGES in the environment: 0
    // turns the advice off, 1 asks for it without measuring.
    MatrixPages(void* begin, std::size_t bytes);

    MatrixPages(const MatrixPages&) = delete;
    MatrixPages& operator=(const MatrixPages&) = delete;

    // Faults in [at, at + bytes) of the block just before it is written, in
    // one call rather than a fault per page; safe from several threads at
    // once. Timed: where a stretch with huge pages is slow (a block the
    // kernel had to make or get back first), the advice is taken back from
    // the rest of the block, which then fills in small pages. Kernels without
    // the call (before 5.14) fault on the writes, as without it.
    void faultIn(void* at, std::size_t bytes);

    // Whether the rest of the block is still advised huge pages.
    bool hugePages() const { return huge_.load(std::memory_order_relaxed); }

private:
    void giveUpHugePagesFrom(std::uintptr_t from);

    std::uintptr_t begin_ = 0, end_ = 0;         // the whole block
    std::uintptr_t hugeBegin_ = 0, hugeEnd_ = 0; // its advised stretch
    std::atomic<bool> huge_{false};
    std::atomic<bool> populate_{false};
};

} // namespace FIFFLIB::detail
