#include "fiff/FiffTail.h"

#include "fiff/FiffConstants.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace FIFFLIB::detail {

using namespace fiffc;

namespace {

int32_t be32(const unsigned char* p)
{
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}

// All `size` bytes at `pos`, or false with errno set (0 at the end of the file).
bool readAt(int fd, void* out, size_t size, int64_t pos)
{
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return false;
        }
        p += n;
        pos += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool scanFiffTail(int fd, int64_t size, FiffTail& tail, std::string& error)
{
    tail = FiffTail{};
    int64_t pos = 0;
    while (pos < size) {
        if (size - pos < kTagHeaderSize) {
            tail.kind = FiffTail::Kind::Incomplete;
            tail.incompleteAt = pos;
            return true;
        }
        unsigned char h[kTagHeaderSize];
        if (!readAt(fd, h, sizeof h, pos)) {
            error = errno ? std::strerror(errno) : "the file became shorter while it was read";
            return false;
        }
        const int32_t kind = be32(h), tagSize = be32(h + 8), next = be32(h + 12);
        if (tagSize < 0 || next > 0) {
            // The recorder writes its tags one after the other, never out of sequence.
            tail.kind = FiffTail::Kind::Unfollowable;
            tail.problem = "the tag at byte " + std::to_string(pos) + " is not one the recorder writes";
            return true;
        }
        const int64_t end = pos + kTagHeaderSize + tagSize;
        if (end > size) {
            tail.kind = FiffTail::Kind::Incomplete;
            tail.incompleteAt = pos;
            tail.dataBuffer = kind == kDataBuffer;
            return true;
        }
        if (next < 0)
            return true; // the file was closed here
        pos = end;
    }
    return true;
}

std::optional<std::string> readFiffFileId(int fd)
{
    unsigned char tag[kTagHeaderSize + kIdStructSize];
    if (!readAt(fd, tag, sizeof tag, 0) || be32(tag) != kFileId || be32(tag + 4) != kTypeIdStruct
        || be32(tag + 8) != kIdStructSize)
        return std::nullopt;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = kTagHeaderSize; i < int(sizeof tag); ++i) {
        hex += digits[tag[i] >> 4];
        hex += digits[tag[i] & 15];
    }
    return hex;
}

} // namespace FIFFLIB::detail
