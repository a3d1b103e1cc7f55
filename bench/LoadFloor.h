#pragma once

// The floor of a FIFF load from the page cache: the files' bytes read by as many
// threads as the reader uses, 256 KiB at a time into a scratch that stays in the
// core's cache, and byte-swapped into a fresh buffer of their size whose pages
// are 4 KiB or 2 MiB as asked. The same reads, swaps and first touches as a load,
// without parsing a tag: what no reader of the file beats on this machine at this
// moment. Also its parts: the first touches alone (faults), the reads and swaps
// into memory faulted in before (copy and decode), the reads alone (copy).

#include <fcntl.h>
#include <immintrin.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// The reader decodes with one thread per core the process may use.
inline unsigned readerThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The 2 MiB pages this process holds now, in KiB (AnonHugePages of
// /proc/self/smaps_rollup); 0 where it cannot be read.
inline long hugePagesKb()
{
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("AnonHugePages:", 0) == 0)
            return std::strtol(line.c_str() + 14, nullptr, 10);
    return 0;
}

enum class FloorPages { Small, Huge };
enum class FloorWork { Faults, Copy, CopyAndSwap };

struct FloorResult {
    double seconds = 0;
    double hugeMb = 0; // of the buffer, in 2 MiB pages
};

namespace floordetail {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr int64_t kStretch = int64_t{256} << 10; // the reader's read
constexpr int64_t kTask = int64_t{4} << 20;      // the reader's share of work

#pragma GCC push_options
#pragma GCC optimize("O2")

__attribute__((target("avx2"))) inline void swapWithAvx2(const char* src, char* out, int64_t bytes)
{
    const __m256i reversed = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, //
                                              7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    int64_t i = 0;
    for (; i + 32 <= bytes; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)),
                                                reversed));
    std::memcpy(out + i, src + i, static_cast<size_t>(bytes - i));
}

inline void swapEach(const char* src, char* out, int64_t bytes)
{
    int64_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t u;
        std::memcpy(&u, src + i, 8);
        u = __builtin_bswap64(u);
        std::memcpy(out + i, &u, 8);
    }
    std::memcpy(out + i, src + i, static_cast<size_t>(bytes - i));
}

#pragma GCC pop_options

inline void swapDoubles(const char* src, char* out, int64_t bytes)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        swapWithAvx2(src, out, bytes);
    else
        swapEach(src, out, bytes);
}

// A fresh anonymous buffer, its start on a 2 MiB boundary, advised as asked.
class FreshBuffer {
public:
    FreshBuffer(int64_t bytes, FloorPages pages)
        : length_(static_cast<size_t>(bytes) + kHugePage)
    {
        void* m = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        mapping_ = m == MAP_FAILED ? nullptr : static_cast<char*>(m);
        if (!mapping_)
            return;
        begin_ = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(mapping_) + kHugePage - 1) & ~(kHugePage - 1));
        ::madvise(begin_, static_cast<size_t>(bytes), pages == FloorPages::Huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    }
    ~FreshBuffer()
    {
        if (mapping_)
            ::munmap(mapping_, length_);
    }
    FreshBuffer(const FreshBuffer&) = delete;
    FreshBuffer& operator=(const FreshBuffer&) = delete;
    char* data() const { return begin_; }

private:
    size_t length_;
    char* mapping_ = nullptr;
    char* begin_ = nullptr;
};

struct Task {
    int fd;
    int64_t filePos, bufferPos, bytes;
};

} // namespace floordetail

// The files of a load (a split set's parts), open for reading.
class FloorFiles {
public:
    explicit FloorFiles(const std::vector<std::string>& paths)
    {
        for (const std::string& p : paths) {
            const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            const off_t size = ::lseek(fd, 0, SEEK_END);
            for (int64_t at = 0; at < size; at += floordetail::kTask)
                tasks_.push_back({fd, at, total_ + at, std::min<int64_t>(floordetail::kTask, size - at)});
            fds_.push_back(fd);
            total_ += size;
        }
    }
    ~FloorFiles()
    {
        for (int fd : fds_)
            ::close(fd);
    }
    FloorFiles(const FloorFiles&) = delete;
    FloorFiles& operator=(const FloorFiles&) = delete;

    int64_t bytes() const { return total_; }

    // One pass of `work` by the reader's threads. `fresh`: into a fresh buffer
    // with such pages, its faults in the time; otherwise into one faulted in
    // before, untimed (Copy writes no buffer at all).
    FloorResult pass(FloorWork work, FloorPages pages, bool fresh) const
    {
        using Clock = std::chrono::steady_clock;
        const long huge0 = hugePagesKb();
        std::unique_ptr<floordetail::FreshBuffer> buffer;
        if (!fresh && work != FloorWork::Copy) {
            buffer = std::make_unique<floordetail::FreshBuffer>(total_, pages);
            ::madvise(buffer->data(), static_cast<size_t>(total_), MADV_POPULATE_WRITE);
        }
        const auto t0 = Clock::now();
        if (fresh && work != FloorWork::Copy)
            buffer = std::make_unique<floordetail::FreshBuffer>(total_, pages);
        char* out = buffer ? buffer->data() : nullptr;
        std::atomic<size_t> next{0};
        auto run = [&] {
            std::vector<char> scratch(static_cast<size_t>(floordetail::kStretch));
            for (size_t i = next++; i < tasks_.size(); i = next++) {
                const floordetail::Task& t = tasks_[i];
                for (int64_t done = 0; done < t.bytes; done += floordetail::kStretch) {
                    const int64_t n = std::min(floordetail::kStretch, t.bytes - done);
                    if (work == FloorWork::Faults) {
                        // A write a page, as the copy's first touches.
                        for (int64_t at = 0; at < n; at += 4096)
                            out[t.bufferPos + done + at] = 0;
                        continue;
                    }
                    if (::pread(t.fd, scratch.data(), static_cast<size_t>(n), t.filePos + done) != n)
                        return;
                    if (work == FloorWork::CopyAndSwap)
                        floordetail::swapDoubles(scratch.data(), out + t.bufferPos + done, n);
                }
            }
        };
        std::vector<std::thread> pool;
        for (unsigned k = 1; k < std::min<size_t>(readerThreads(), tasks_.size()); ++k)
            pool.emplace_back(run);
        run();
        for (std::thread& t : pool)
            t.join();
        FloorResult r;
        r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        r.hugeMb = double(hugePagesKb() - huge0) / 1024.0;
        return r;
    }

private:
    std::vector<int> fds_;
    std::vector<floordetail::Task> tasks_;
    int64_t total_ = 0;
};

// A floor's child mode: two passes into fresh buffers with `pages` ("small"
// or "huge"), the first of the process and one after it, then the floor's
// parts; printed as one JSON object. 1 when the files give no bytes.
inline int printFloor(const std::vector<std::string>& paths, const std::string& pages)
{
    const FloorPages kind = pages == "huge" ? FloorPages::Huge : FloorPages::Small;
    const FloorFiles files(paths);
    if (files.bytes() == 0)
        return 1;
    const FloorResult first = files.pass(FloorWork::CopyAndSwap, kind, true);
    const FloorResult second = files.pass(FloorWork::CopyAndSwap, kind, true);
    const FloorResult faults = files.pass(FloorWork::Faults, kind, true);
    const FloorResult decode = files.pass(FloorWork::CopyAndSwap, kind, false);
    const FloorResult copy = files.pass(FloorWork::Copy, kind, false);
    std::printf("{\"first\": %.6f, \"second\": %.6f, \"faults\": %.6f, \"decode\": %.6f, \"copy\": %.6f, "
                "\"first_huge_mb\": %.1f, \"second_huge_mb\": %.1f}\n",
                first.seconds, second.seconds, faults.seconds, decode.seconds, copy.seconds, first.hugeMb,
                second.hugeMb);
    return 0;
}

} // namespace bench
