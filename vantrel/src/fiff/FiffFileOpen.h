#pragma once
// Opening a FIFF file or a part of a split set for reading. Whoever can write the
// folder of a recording may have put a FIFO, a device, a link or a hard link at a
// name the reader opens: none is opened or waited on, only a regular file is read.

#include "filesafe/OwnedFd.h"
#include "filesafe/Result.h"
#include "filesafe/Root.h"

#include <QString>

#include <sys/stat.h>

namespace FIFFLIB::detail {

// The folder a FIFF file lies in, followed as the path names it: the folder of
// the file the operator chose is the operator's choice. Fails, told as the
// operator's line, when it cannot be opened.
// Its files are opened and read through `ops` (empty: the system's).
filesafe::Result<filesafe::Root> openFiffFolder(const QString& filePath, std::shared_ptr<filesafe::FileOps> ops = {});

struct FiffFileOpen {
    filesafe::OwnedFd fd; // blocking reads; closed with its owner
    struct stat st {};
};

// How a file is taken: the file the operator chose may be a link, and is followed
// once; the parts that files name are never links and have one name only.
enum class FiffName { Chosen, NamedByFile };

// Opens a file for reading, regular files only, looked at before it is opened so
// that a FIFO or a device is never opened, and checked again on the descriptor.
// `name` (one path component) beneath `folder`; `path` names it in the
// failure's line (the operator's: error().line). Chosen: a link there is
// followed once. NamedByFile: refused when it is a link or has another name.
// A missing file fails as filesafe::isMissing tells.
filesafe::Result<FiffFileOpen> openFiffFile(const filesafe::Root& folder, const QString& name, FiffName kind,
                                            const QString& path);

} // namespace FIFFLIB::detail
