#pragma once
// A data skip put into a FIFF file written before, and how much of a matrix
// is in memory.

#include <QFile>
#include <QString>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fifftest {

// Puts a data skip before the last data buffer of the file at `path`: kind
// 303 (FIFF_DATA_SKIP_SAMP) claims `count` samples, 301 (FIFF_DATA_SKIP)
// `count` buffers of that buffer's length. False where the file cannot be
// rewritten or holds no buffer.
inline bool insertDataSkip(const QString& path, int32_t kind, int32_t count)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = f.readAll();
    f.close();
    const auto be = [&](qsizetype p) {
        return static_cast<int32_t>((uint8_t(bytes[p]) << 24) | (uint8_t(bytes[p + 1]) << 16)
                                    | (uint8_t(bytes[p + 2]) << 8) | uint8_t(bytes[p + 3]));
    };
    qsizetype last = -1;
    for (qsizetype pos = 0; pos + 16 <= bytes.size(); pos += 16 + be(pos + 8))
        if (be(pos) == 300)
            last = pos;
    if (last < 0)
        return false;
    QByteArray skip(20, '\0');
    const int32_t fields[] = {kind, 3, 4, 0, count}; // an int tag, no next position
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            skip[4 * i + b] = static_cast<char>((static_cast<uint32_t>(fields[i]) >> (24 - 8 * b)) & 0xff);
    bytes.insert(last, skip);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The small pages wholly inside [at, at + bytes) that are in memory (mincore).
inline std::size_t residentPages(const void* at, std::size_t bytes)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(at) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(at) + bytes) & ~(page - 1);
    if (to <= from)
        return 0;
    std::vector<unsigned char> in((to - from) / page);
    if (::mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0)
        return in.size();
    std::size_t resident = 0;
    for (unsigned char c : in)
        resident += c & 1;
    return resident;
}

} // namespace fifftest
