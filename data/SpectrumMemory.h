#pragma once

// Process-wide budget for spectrum engines. Every host that holds OrFFT engines
// (a live window, the analysis backend) books what its engines will need before
// it (re)initialises them; a setting that would take the total over a quarter of
// the physical memory is refused instead of ending in a failed allocation.

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>

namespace spectrum_memory {

// Bytes one channel's spectrum needs: the engine's frame, its waiting frame and
// transform output (about 3N doubles), its running sum and, for a live engine,
// the ring of `averages` frame spectra (N/2 doubles each), and the graph's copy of
// the curve (N/2 doubles). A cumulative (offline) engine keeps no ring.
std::uint64_t channelBytes(std::int64_t windowSize, std::int64_t averages, bool cumulative);

// The operator's warning when a booking is refused:
// "Spectrum settings refused: <need> MiB needed for <n> channels, limit <limit> MiB".
QString refusalText(std::uint64_t needBytes, int channels, std::uint64_t limitBytes);

class Ledger {
public:
    // The one ledger of the process, limited to a quarter of the physical memory.
    static Ledger& instance();

    explicit Ledger(std::uint64_t limitBytes);

    std::uint64_t limit() const { return m_limit; }
    std::uint64_t booked() const;
    std::uint64_t bookedBy(const void* owner) const;

    // Whether `owner` could hold `bytes` in place of what it holds now.
    bool fits(const void* owner, std::uint64_t bytes) const;
    // Replaces the owner's booking with `bytes`; false, booking unchanged, when
    // the total would exceed the limit. Booking 0 releases.
    bool rebook(const void* owner, std::uint64_t bytes);
    void release(const void* owner);

private:
    std::uint64_t totalExcept(const void* owner) const;

    const std::uint64_t m_limit;
    mutable std::mutex m_mutex;
    std::map<const void*, std::uint64_t> m_booked;
};

// A quarter of the machine's physical memory (1 GiB when it cannot be read).
std::uint64_t defaultLimitBytes();

} // namespace spectrum_memory
