#pragma once
// Follows the tags of one FIFF file header by header, as untrusted input: every
// size and position is checked against the file before it is used. The reader
// of whole files and the repair of a file cut short walk it alike; each decides
// itself what a torn last tag means to it. Qt-free.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace filesafe {
class FileOps;
}

namespace FIFFLIB::detail {

// A big-endian 32-bit number, as FIFF stores every one.
int32_t be32(const char* p);

struct FiffTagHeader {
    int32_t kind = 0;
    int32_t type = 0;
    int32_t size = 0;
    int32_t next = 0; // 0: the next tag follows it; < 0: the last tag; > 0: where the next one starts
    int64_t pos = 0;

    int64_t end() const; // just past its payload
};

// Reads all `size` bytes at `pos` into `out`; false when it cannot.
using FiffReadAt = std::function<bool(int64_t pos, char* out, int64_t size)>;

// Reads the file open at `fd` through `ops` (pread: its offset stays), on
// after a short or interrupted read. `lastErrno`, when given: the failed
// read's errno, 0 when the file ended first.
FiffReadAt fiffReadThrough(filesafe::FileOps& ops, int fd, int* lastErrno = nullptr);

// The payload of the file's leading file-id tag as hex; none when the file does
// not start with a whole one.
std::optional<std::string> readFiffFileId(const FiffReadAt& read);
// An id payload (version, machine id, seconds, microseconds) as hex.
std::string fiffIdHex(const char* payload);
// Whether the first bytes of a file of `fileSize` bytes can be its leading
// file-id tag for `fileIdHex` as a kill or a power cut left it: every byte
// there is the tag's own or zero (the write landed in part, or the size grew
// and the data did not land).
bool startsAsTornFileId(const FiffReadAt& read, int64_t fileSize, const std::string& fileIdHex);

class FiffTagWalk {
public:
    enum class Step {
        Tag,        // a whole tag
        End,        // no more tags: the file ends after the last one, or a tag closed it
        TornHeader, // the file ends inside the tag header at `pos`
        TornTag,    // the tag runs past the end of the file
        Negative,   // the tag's size is negative
        ReadError,  // the header at `pos` cannot be read
    };

    FiffTagWalk(FiffReadAt read, int64_t fileSize);

    // The header of the tag at the walk's position, starting with the first tag.
    Step next(FiffTagHeader& tag);
    // On to the tag after `tag` (the last one next() gave): where its `next` points,
    // or else the tag right after it; false when it points back or past the file.
    bool advance(const FiffTagHeader& tag);

private:
    FiffReadAt read_;
    int64_t size_;
    int64_t pos_ = 0;
    bool closed_ = false;
};

} // namespace FIFFLIB::detail
