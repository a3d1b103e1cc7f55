#pragma once
// What one part of a split FIFF set says of its place in the set, read from
// its tags as untrusted input: the id of the measurement its parts share, and
// the parts it names before and after it. The repair of a set cut short
// follows them from a part its note names to the parts the note could not
// follow. Qt-free.

#include "filesafe/FileOps.h"
#include "filesafe/Result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace FIFFLIB::detail {

struct FiffPartLinks {
    std::string measurementId;               // the measurement block's id, as hex; empty: none
    std::optional<std::string> previousName; // as its previous-file reference names it
    std::optional<std::string> nextName;     // as its next-file reference names it
};

// The links of the file open at `fd`, of `size` bytes, read through `ops` as
// far as its tags are whole; a Read failure, its line why, when it cannot be read.
filesafe::Result<FiffPartLinks> readFiffPartLinks(filesafe::FileOps& ops, int fd, int64_t size);

} // namespace FIFFLIB::detail
