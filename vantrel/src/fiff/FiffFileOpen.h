#pragma once
// Opening a FIFF file or a part of a split set for reading. Whoever can write the
// folder of a recording may have put a FIFO, a device or a link at a name the
// reader opens: the open never waits on one, and only a regular file is read.

#include "fiff/RegularFile.h"

#include <QString>

#include <sys/stat.h>

namespace FIFFLIB::detail {

// The folder a FIFF file lies in, followed as the path names it: the folder of
// the file the operator chose is the operator's choice. Invalid with `error` set
// when it cannot be opened.
Vantrel::detail::OwnedFd openFiffFolder(const QString& filePath, QString& error);

struct FiffFileOpen {
    Vantrel::detail::OwnedFd fd; // blocking reads; closed with its owner
    struct stat st {};
};

// How a name beneath the folder is taken: the file the operator chose may be a
// link, and is followed once; the parts that files name are never links.
enum class FiffName { Chosen, NamedByFile };

// Opens `name` (one path component) beneath `folderFd`: non-blocking, so that a
// FIFO or a device at the name returns at once, then regular files only, then
// blocking again for the reads. `shownPath` names the file in `error`. A missing
// file sets `missing`.
bool openFiffFile(int folderFd, const QString& name, FiffName kind, const QString& shownPath, FiffFileOpen& out,
                  QString& error, bool* missing = nullptr);

// The same for a whole path: its folder as openFiffFolder takes it, then its last
// component as `kind` says.
bool openFiffPath(const QString& path, FiffName kind, FiffFileOpen& out, QString& error);

} // namespace FIFFLIB::detail
