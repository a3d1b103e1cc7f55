#pragma once
// The one rule for the tables of a study or dataset that are read and written
// anew (descriptions, participants, sidecars, the study profile), which anyone
// who can write the folder may have put there. What only a colleague can have
// planted (a link, a FIFO or device, a file with other names, a file too large,
// too deep or not parsable as its format)
// is kept aside so that writing the table anew destroys nothing; what the
// operator must look at (no permission, an I/O error, no descriptors left)
// fails the step with a message naming the file.

#include "filesafe/Error.h"
#include "filesafe/FileOps.h"
#include "filesafe/Result.h"
#include "filesafe/TsvTable.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>

namespace filesafe {

// The table `name` (one component) in the folder open at `dir`, through `ops`:
// never through a link, never waiting on a FIFO, at most kMaxFileBytes, and
// never a file that has another name (a hard link) as well. Its text, nothing
// when there is none, or why it was not read (Read, the table's name).
Result<std::optional<std::string>> readTableAt(FileOps& ops, int dir, const std::string& name);

// Tells the operator of a step taken on a table, in one line.
using Notify = std::function<void(const std::string&)>;

// Renames `name` in `dir` to "<name>.bad-<yyyyMMddTHHmmss>" ("-2", "-3", ...
// when that is taken), never over anything there, and gives the name it
// took; the look and the rename through `ops`. A folder is not moved
// (Rename, EISDIR). Fails with `name` as component: Examine when it cannot be
// looked at, Rename when it cannot be moved (EEXIST: every kept name taken).
Result<std::string> keepAsideAt(FileOps& ops, int dir, const std::string& name);

// The table about to be written anew: its text, empty when there is none. A
// planted one is kept aside, `notify` told of both names (`shownAs` is how the
// operator knows the table, e.g. its path) and why; it then reads as empty.
// Fails when the table cannot be read or kept aside, and must then not be
// replaced: the error names the table as `shownAs`, so error().message({}) is
// the operator's line (Read: the errno of the read; KeepAside: of the move,
// and why the file is no table). Read and kept aside through `ops`.
Result<std::string> readForRewriteAt(FileOps& ops, int dir, const std::string& name, const std::string& shownAs,
                                     const Notify& notify);

// The same for a JSON table that must hold an object: text that is not JSON,
// nested deeper than kMaxJsonDepth or no object is kept aside too; gives an
// empty object when there is none.
Result<nlohmann::json> readJsonObjectForRewriteAt(FileOps& ops, int dir, const std::string& name,
                                                  const std::string& shownAs, const Notify& notify);

// The same for a tab-separated table (TsvTable.h): text that is no such table,
// or whose first column is not `firstColumn` (when given), is kept aside too;
// gives an empty table when there is none.
Result<TsvTable> readTsvTableForRewriteAt(FileOps& ops, int dir, const std::string& name, const std::string& shownAs,
                                          const std::string& firstColumn, const Notify& notify);


// The reason of a Planted JSON table whose text is no object within the limits.
extern const std::string kNotAJsonObject;

} // namespace filesafe
