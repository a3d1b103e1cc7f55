#pragma once
// The end of a FIFF file whose writing may have been cut short: where its last
// whole tag ends, followed from the file's first tag header by header.

#include "vantrel/Export.h"

#include "filesafe/Result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace filesafe {
class FileOps;
}

namespace FIFFLIB::detail {

struct FiffTail {
    enum class Kind {
        WholeTags,    // every tag is complete (the last may close the file)
        Incomplete,   // the tag at `incompleteAt` runs past the end of the file, or zeros begin there
        Unfollowable, // a tag header makes no sense here (`problem`)
    };
    Kind kind = Kind::WholeTags;
    int64_t incompleteAt = 0;
    bool dataBuffer = false; // Incomplete: its header is whole and names a data buffer
    std::string problem;
    int64_t wholeBuffers = 0;  // whole data buffers before the end or the incomplete tag
    int64_t lastBufferEnd = 0; // just past the last whole data buffer; 0: none
    int64_t dataBytes = 0;     // the payloads of the whole data buffers, together
};

// Reads only tag headers. A Read failure when the file cannot be read, its
// line why ("Input/output error", "the file became shorter while it was read").
VANTREL_API filesafe::Result<FiffTail> scanFiffTail(int fd, int64_t size);
// The same, read through `ops` (a file beneath a held folder).
VANTREL_API filesafe::Result<FiffTail> scanFiffTail(filesafe::FileOps& ops, int fd, int64_t size);

// The payload of the leading file-id tag of the file open at `fd`, as hex; none
// when the file does not start with a whole one.
std::optional<std::string> readFiffFileId(int fd);
// Whether the file open at `fd`, of `size` bytes, begins with the file-id tag
// of `fileIdHex` or what a kill or a power cut left of it (startsAsTornFileId).
VANTREL_API bool startsWithFileId(int fd, int64_t size, const std::string& fileIdHex);
// Read through `ops`; a read that fails is no answer: false with `readError`.
VANTREL_API bool startsWithFileId(filesafe::FileOps& ops, int fd, int64_t size, const std::string& fileIdHex,
                                  std::string* readError = nullptr);

} // namespace FIFFLIB::detail
