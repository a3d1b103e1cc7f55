#pragma once

// Where an export the operator typed goes. A folder gets a new time-stamped
// file, numbered while the name is taken, and the export creates it
// exclusively; a file name (given the export's extension) is replaced whole.
// Either way the folder is held as a root and the file is a name beneath it,
// the only form in which exports are written.

#include "filesafe/FileOps.h"
#include "filesafe/Root.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace exports {

struct ExportTarget {
    // The folder held, or why it could not be opened (the error's line is the
    // operator's), which the export reports in its own words.
    filesafe::Result<filesafe::SharedRoot> folder = filesafe::Error{EBADF, ""};
    // How the operator knows the folder, also when it could not be opened.
    std::string shownFolder;
    std::string name;       // beneath `folder`
    bool exclusive = false; // a new file; else the one at `name` replaced
    QString path;           // how the operator knows the file
    QString error;          // no free name in the folder: nothing is to be written
};

// The target for `typed` (a folder, or a file name), an export of `baseName`
// with `extension` ("txt" or ".txt") made at `now`. A file name keeps its
// extension when it matches in `extensionCase`.
ExportTarget exportTargetFor(const QString& typed, const QString& baseName, const QString& extension,
                             const QDateTime& now, Qt::CaseSensitivity extensionCase = Qt::CaseInsensitive,
                             std::shared_ptr<filesafe::FileOps> ops = {});

// `fileName` when nothing (not even a dangling link) stands at it in `folder`,
// else the first free name of the export rule ("-2", "-3", ... before the
// extension); nothing when none of the first thousand is free or the folder
// cannot be looked at.
std::optional<std::string> freeNameIn(const filesafe::Root& folder, const QString& fileName);

} // namespace exports
