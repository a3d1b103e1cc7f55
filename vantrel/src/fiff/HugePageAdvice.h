#pragma once
// The pages of a fresh, large sample matrix, and the order its parts are
// written in. The kernel faults a matrix in 4 KiB at a time, and on a load of
// hundreds of MB those faults are most of its time; a 2 MiB page costs one
// fault instead of 512, and the matrix's readers later miss the TLB far less.
// But only a 2 MiB block freed a moment ago is ready: one free for longer may
// have gone back to the host, or have to be compacted first, and costs
// several milliseconds, several times its 512 small faults.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace FIFFLIB::detail {

// The bytes one unit of work writes, [begin, end).
struct UnitExtent {
    std::uintptr_t begin = 0, end = 0;
};

class MatrixPages {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The fresh block of `bytes` at `begin`, before anything touches it, and
    // the units its decoding writes, in ascending order. A block large enough
    // to have a mapping of its own has a stretch of its 2 MiB-aligned
    // interior that may get huge pages: no longer than three quarters of the
    // free 2 MiB blocks the kernel holds, and after a matrix of this process,
    // than the blocks that came free since (mostly that matrix's); within a
    // second of that matrix's fill they are asked for at once. Otherwise a
    // few of its pages decide, measured by one thread's own CPU
    // clock (a thread that waits for a core costs none) while the others
    // wait half a millisecond at most, then write below them in small pages:
    // some small pages, then huge ones one after another from the stretch's
    // end down. Only where each huge page comes
    // at well under the cost of its small ones does the rest of the stretch
    // get huge pages, faulted in by the threads that write them, each timed:
    // once one costs more than its small pages would have, no more are asked
    // for (the pages the matrix has keep their size), and a thread about to
    // write the rest waits until the advice is gone rather than fault in
    // slow huge pages meanwhile.
    // VANTREL_FIFF_HUGE_PAGES in the environment: 0 asks for no huge pages,
    // 1 for the whole stretch at once, faulted in by the writes, unmeasured.
    // Advice only: the block stays the allocator's to free.
    MatrixPages(void* begin, std::size_t bytes, std::vector<UnitExtent> units);
    // Tells the next matrix of this process what this one left behind.
    ~MatrixPages();

    MatrixPages(const MatrixPages&) = delete;
    MatrixPages& operator=(const MatrixPages&) = delete;

    // The deciding pages, by one thread before it takes its first unit;
    // returns at once where there is nothing to decide.
    void decide();
    // The next unit the calling thread may write, waiting while none may be
    // written yet; kNone once all are taken. Safe from several threads.
    std::size_t claim();
    // Before unit `unit` is written: its pages of the stretch faulted in, one
    // fault a page, timed, where the stretch has huge pages.
    void faultIn(std::size_t unit);

private:
    enum class Pages { Small, Deciding, Huge, Stopping };

    // The highest page below `below` of the stretch that a unit up to
    // `unit` (counted from 1) writes, `unit` lowered past the units done; 0
    // for none.
    std::uintptr_t nextPageDown(std::size_t& unit, std::uintptr_t below) const;
    // The choice made: the rest of the stretch, above the units written in
    // small pages meanwhile, gets huge pages, or (`huge` false) no more of
    // it does (`lowest`: the lowest page faulted in).
    void chosen(bool huge, std::uintptr_t lowest);
    void stopAskingFrom(std::uintptr_t from);

    std::vector<UnitExtent> units_;
    std::uintptr_t blockBegin_ = 0;              // its first whole small page
    std::uintptr_t hugeBegin_ = 0, hugeEnd_ = 0; // the stretch that may get huge pages
    bool measured_ = false;
    std::size_t spannedPages_ = 0;   // the 2 MiB pages the block touches
    double smallPagesSeconds_ = 0;   // CPU time 2 MiB of small pages take here
    std::atomic<Pages> pages_{Pages::Small};

    std::mutex mutex_;
    std::condition_variable progress_;
    std::chrono::steady_clock::time_point waitUntil_; // for the choice
    std::size_t front_ = 0, back_ = 0;  // units not yet taken: [front_, back_)
    std::uintptr_t smallBelow_ = 0;     // units ending below it are written in small pages
    std::uintptr_t faultedFrom_ = 0;    // the deciding pages from it on are faulted in
    std::uintptr_t smallWrittenTo_ = 0; // the end of the units taken below the stretch
    bool decided_ = true;
};

} // namespace FIFFLIB::detail
