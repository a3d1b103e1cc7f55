/*
 * Walks the tags of a FIFF file through a caller-supplied positioned read. next() decodes and
 * classifies the header at the walk's position without moving, and advance() then moves on, so a
 * caller alternates the two and hands advance() a tag that came back as Step::Tag. The file-id
 * helpers use the same read on the first bytes, to extract the id or to compare what is left of
 * it.
 */
#include "fiff/FiffTagWalk.h"

#include "fiff/FiffConstants.h"

#include "filesafe/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace FIFFLIB::detail {

using namespace fiffc;

int32_t be32(const char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(__builtin_bswap32(v));
}

int64_t FiffTagHeader::end() const
{
    // pos is 64-bit, so a size near 2^31 cannot overflow the sum.
    return pos + kTagHeaderSize + static_cast<int64_t>(size);
}

FiffReadAt fiffReadThrough(filesafe::FileOps& ops, int fd, int* lastErrno)
{
    // The returned function keeps a reference to ops and the raw lastErrno pointer, so both must
    // outlive it.
    return [&ops, fd, lastErrno](int64_t pos, char* out, int64_t size) {
        while (size > 0) {
            const ssize_t n = ops.pread(fd, out, static_cast<size_t>(size), static_cast<off_t>(pos));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // pread() leaves errno alone at end of file, so 0 is stored to tell that case from
                // a failure.
                if (lastErrno)
                    *lastErrno = n == 0 ? 0 : errno;
                return false;
            }
            out += n;
            pos += n;
            size -= n;
        }
        return true;
    };
}

std::optional<std::string> readFiffFileId(const FiffReadAt& read)
{
    char tag[kTagHeaderSize + kIdStructSize];
    if (!read(0, tag, sizeof tag) || be32(tag) != kFileId || be32(tag + 4) != kTypeIdStruct
        || be32(tag + 8) != kIdStructSize)
        return std::nullopt;
    return fiffIdHex(tag + kTagHeaderSize);
}

std::string fiffIdHex(const char* payload)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < kIdStructSize; ++i) {
        // Unsigned, so that 0xa7 gives indexes 10 and 7; a negative char would index before the
        // table.
        const auto byte = static_cast<unsigned char>(payload[i]);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

bool startsAsTornFileId(const FiffReadAt& read, int64_t fileSize, const std::string& fileIdHex)
{
    constexpr int kTagBytes = kTagHeaderSize + kIdStructSize;
    // Guards the indexing by 2 * i + 1 below.
    if (fileIdHex.size() != 2 * kIdStructSize)
        return false;
    char expected[kTagBytes] = {};
    const auto put32 = [&expected](int at, int32_t v) {
        const uint32_t be = __builtin_bswap32(static_cast<uint32_t>(v));
        std::memcpy(expected + at, &be, 4);
    };
    put32(0, kFileId);
    put32(4, kTypeIdStruct);
    put32(8, kIdStructSize);
    put32(12, 0);
    for (int i = 0; i < kIdStructSize; ++i) {
        // Expects the lower-case digits fiffIdHex() writes: "a7" becomes 10 << 4 | 7 = 167.
        const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        expected[kTagHeaderSize + i] = static_cast<char>(nibble(fileIdHex[2 * i]) << 4 | nibble(fileIdHex[2 * i + 1]));
    }
    // An empty file has nothing to compare and so counts as torn.
    const int64_t present = std::min<int64_t>(fileSize, kTagBytes);
    char found[kTagBytes] = {};
    if (present > 0 && !read(0, found, present))
        return false;
    for (int64_t i = 0; i < present; ++i)
        if (found[i] != 0 && found[i] != expected[i])
            return false;
    return true;
}

FiffTagWalk::FiffTagWalk(FiffReadAt read, int64_t fileSize)
    : read_(std::move(read))
    , size_(fileSize)
{
}

FiffTagWalk::Step FiffTagWalk::next(FiffTagHeader& tag)
{
    // Early returns thus leave kind at 0, with only pos set.
    tag = FiffTagHeader{};
    tag.pos = pos_;
    if (closed_ || pos_ == size_)
        return Step::End;
    if (size_ - pos_ < kTagHeaderSize)
        return Step::TornHeader;
    char h[kTagHeaderSize];
    if (!read_(pos_, h, kTagHeaderSize))
        return Step::ReadError;
    tag.kind = be32(h);
    tag.type = be32(h + 4);
    tag.size = be32(h + 8);
    tag.next = be32(h + 12);
    if (tag.size < 0)
        return Step::Negative;
    return tag.end() > size_ ? Step::TornTag : Step::Tag;
}

bool FiffTagWalk::advance(const FiffTagHeader& tag)
{
    if (tag.next > 0) {
        // The target must lie beyond this tag's start, so the walk cannot loop; a target equal to
        // size_ makes the following next() return End.
        if (tag.next <= tag.pos || tag.next > size_)
            return false;
        pos_ = tag.next;
        return true;
    }
    pos_ = tag.end();
    // After a closing tag next() gives End even when bytes follow it.
    closed_ = tag.next < 0;
    return true;
}

} // namespace FIFFLIB::detail
