#pragma once
// Reads the structure of one FIFF file (one part of a split set) as untrusted
// input: every size and position is checked against the file before it is used.

#include "vantrel/fiff/FiffInfo.h"

#include "filesafe/Result.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace filesafe {
class FileOps;
}

namespace FIFFLIB::detail {

struct BufferEntry {
    int64_t dataPos = 0;   // file position of the payload
    int32_t type = 0;      // FIFF data type of the samples
    int64_t nsamp = 0;
    int64_t zerosBefore = 0; // samples of a data skip filled with zeros before it
};

struct ParsedPart {
    FiffInfo info;
    bool hasInfo = false;
    int64_t firstSample = 0;
    std::vector<BufferEntry> buffers;
    std::optional<QString> nextFileName;
    // Ids as hex: the part's own file id; the ids its measurement block carries
    // (block and parent block id, which the parts of one set share); the id the
    // next-file reference gives, when it gives one.
    std::string fileId;
    std::vector<std::string> setIds;
    std::optional<std::string> nextFileId;
    QStringList warnings;
};

int sampleTypeSize(int32_t type); // 0 for types that are not sample formats

// Reads the file open at `fd` (a regular file of `size` bytes, from its start)
// through `ops`, the operations of the folder it lies in. Fails, told as the
// operator's line (error().line), when it cannot be read as raw FIFF data
// (EINVAL), or cannot be read at all (the read's errno).
filesafe::Result<ParsedPart> parseFiffFile(filesafe::FileOps& ops, int fd, int64_t size);

} // namespace FIFFLIB::detail
