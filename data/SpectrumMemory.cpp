/*
 * Sizes one channel's spectrum buffers and books each owner's total in a map under one mutex,
 * against a fixed limit. A request is weighed against the sum of the other owners' bookings, so an
 * owner is never charged for its old and new booking at once. That sum saturates, so an overflow
 * stays huge instead of wrapping to a small total that would fit.
 */
#include "data/SpectrumMemory.h"

#include <unistd.h>

#include <algorithm>
#include <limits>

namespace spectrum_memory {

namespace {
constexpr std::uint64_t kMiB = 1024ull * 1024ull;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
} // namespace

std::uint64_t channelBytes(std::int64_t windowSize, std::int64_t averages, bool cumulative)
{
    const std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int64_t>(windowSize, 0));
    const std::uint64_t k = cumulative ? 0 : static_cast<std::uint64_t>(std::max<std::int64_t>(averages, 0));
    const std::uint64_t half = n / 2;
    // Frame, waiting frame, transform output: 3N; running sum, ring and curve copy: (K + 2) * N/2.
    const std::uint64_t doubles = 3 * n + (k + 2) * half;
    // N = 1024 with 8 averages: 3072 + 10 * 512 = 8192 doubles, 65536 bytes; cumulative, 3072 + 2
    // * 512 = 4096 doubles.
    return doubles * sizeof(double);
}

QString refusalText(std::uint64_t needBytes, int channels, std::uint64_t limitBytes)
{
    // Rounded up, while the limit is rounded down: a need one byte over a 100 MiB limit reads 101
    // against 100.
    const std::uint64_t needMiB = (needBytes + kMiB - 1) / kMiB;
    return QStringLiteral("Spectrum settings refused: %1 MiB needed for %2 channels, limit %3 MiB")
        .arg(needMiB)
        .arg(channels)
        .arg(limitBytes / kMiB);
}

std::uint64_t defaultLimitBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 1024 * kMiB;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
}

Ledger& Ledger::instance()
{
    static Ledger ledger(defaultLimitBytes());
    return ledger;
}

Ledger::Ledger(std::uint64_t limitBytes) : m_limit(limitBytes) {}

// The caller holds m_mutex, which is not recursive; a null owner leaves out nobody booked under a
// real address.
std::uint64_t Ledger::totalExcept(const void* owner) const
{
    std::uint64_t total = 0;
    for (const auto& [who, bytes] : m_booked)
        if (who != owner)
            total = saturatingAdd(total, bytes);
    return total;
}

std::uint64_t Ledger::booked() const
{
    std::lock_guard lock(m_mutex);
    return totalExcept(nullptr);
}

std::uint64_t Ledger::bookedBy(const void* owner) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_booked.find(owner);
    return it == m_booked.end() ? 0 : it->second;
}

bool Ledger::fits(const void* owner, std::uint64_t bytes) const
{
    std::lock_guard lock(m_mutex);
    return saturatingAdd(totalExcept(owner), bytes) <= m_limit;
}

// Check and booking share one lock; after a separate fits, another owner may book first and this
// is refused.
bool Ledger::rebook(const void* owner, std::uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    if (saturatingAdd(totalExcept(owner), bytes) > m_limit)
        return false;
    if (bytes == 0)
        m_booked.erase(owner);
    else
        m_booked[owner] = bytes;
    return true;
}

void Ledger::release(const void* owner)
{
    std::lock_guard lock(m_mutex);
    m_booked.erase(owner);
}

} // namespace spectrum_memory
