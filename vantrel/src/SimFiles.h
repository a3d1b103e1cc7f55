#pragma once

#include "vantrel/Export.h"
#include "vantrel/SensorRecords.h"

#include "filesafe/Root.h"

#include <memory>
#include <string>
#include <vector>

namespace Vantrel::Sim {

// Writes text as `name` beneath the held `folder`. The file is replaced
// atomically, never written through: a hard link planted at the name keeps
// what it had, a link or a folder there is refused. With `exclusive` the file
// is created new and nothing may stand at the name. A failure's line names
// the file as the operator knows it. Exported for the tests that cut these
// saves short.
VANTREL_API filesafe::Result<void> WriteFileAt(const filesafe::Root& folder, const std::string& name,
                                               const std::string& text, bool exclusive = false);

// The same at `path`, whose folder the caller chose: a link as that folder is
// followed, once; the name in it is treated as above. `ops`: the system's
// unless a test puts its own.
VANTREL_API filesafe::Result<void> WriteFileNoFollow(const std::string& path, const std::string& text,
                                                     bool exclusive = false,
                                                     std::shared_ptr<filesafe::FileOps> ops = {});

// The name of a new, empty file (0600) made beneath the held `folder`; "" when
// none could be made.
VANTREL_API std::string UniqueFileAt(const filesafe::Root& folder, const std::string& prefix,
                                     const std::string& suffix);

// The name of a new, uniquely named folder (0700) made beneath the held
// `folder`; "" when none could be made.
std::string UniqueFolderAt(const filesafe::Root& folder, const std::string& prefix);

// Copies a regular file or a folder tree into the held folder `to` by
// descriptors (new files 0600, folders 0700), through its table; symlinks and
// special files are skipped, never followed.
bool CopyNoFollow(const std::string& source, const filesafe::Root& to);

// Creates dir and its parents (mode 0700 for new ones).
bool MakeDirectories(const std::string& dir);

} // namespace Vantrel::Sim
