#pragma once
// The one rule for the tables of a study or dataset that are read and written
// anew (descriptions, participants, sidecars, the study profile), which anyone
// who can write the folder may have put there. What only a colleague can have
// planted (a link, a FIFO or device, a file with other names, a file too large,
// too deep or not parsable as its format)
// is kept aside so that writing the table anew destroys nothing; what the
// operator must look at (no permission, an I/O error, no descriptors left)
// fails the step with a message naming the file.

#include "filesafe/FileOps.h"
#include "filesafe/TsvTable.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

namespace filesafe {

// What reading a table gave.
struct TableRead {
    enum class Status { Read, Missing, Planted, Failed };
    Status status = Status::Missing;
    std::string content; // Read
    std::string reason;  // Planted: why it cannot be a table, e.g. "it is a link"
    int error = 0;       // Failed: errno
};

// The table `name` (one component) in the folder open at `dir`: never through a
// link, never waiting on a FIFO, at most kMaxFileBytes, and never a file that
// has another name (a hard link) as well.
TableRead readTableAt(int dir, const std::string& name);
// The same through `ops`.
TableRead readTableAt(FileOps& ops, int dir, const std::string& name);

// Tells the operator of a step taken on a table, in one line.
using Notify = std::function<void(const std::string&)>;

// Why a table step failed: errno and a line for the operator naming the file.
struct TableFailure {
    int error = 0;
    std::string message;
};

// Renames `from` to `to` in `dir`, never over anything there: 0, or -1 with
// errno (EEXIST when `to` is taken). A writer whose every change to the disk
// goes through one seam passes its own; empty: renameat2 without replace.
using RenameNoReplace = std::function<int(int dir, const std::string& from, const std::string& to)>;

class FileOps;
// The rename of such a writer, through its `ops` (held by reference).
RenameNoReplace renameThrough(FileOps& ops);

// Renames `name` in `dir` to "<name>.bad-<yyyyMMddTHHmmss>" ("-2", "-3", ...
// when that is taken), never over anything there, and gives the name it took
// in `kept`. A folder is not moved (EISDIR). False with errno in `err`.
bool keepAsideAt(int dir, const std::string& name, std::string& kept, int& err,
                 const RenameNoReplace& rename = {});

// The table about to be written anew: empty when there is none. A planted one
// is kept aside, `notify` told of both names (`shownAs` is how the operator
// knows the table, e.g. its path) and why; it then reads as empty. False with
// `failure` when the table cannot be read or kept aside: it must then not be
// replaced.
bool readForRewriteAt(int dir, const std::string& name, const std::string& shownAs, std::string& content,
                      const Notify& notify, TableFailure& failure, const RenameNoReplace& rename = {});

// The same for a JSON table that must hold an object: text that is not JSON,
// nested deeper than kMaxJsonDepth or no object is kept aside too; gives an
// empty object when there is none.
bool readJsonObjectForRewriteAt(int dir, const std::string& name, const std::string& shownAs,
                                nlohmann::json& object, const Notify& notify, TableFailure& failure,
                                const RenameNoReplace& rename = {});

// The same for a tab-separated table (TsvTable.h): text that is no such table,
// or whose first column is not `firstColumn` (when given), is kept aside too;
// gives an empty table when there is none.
bool readTsvTableForRewriteAt(int dir, const std::string& name, const std::string& shownAs,
                              const std::string& firstColumn, TsvTable& table, const Notify& notify,
                              TableFailure& failure, const RenameNoReplace& rename = {});

// The reason of a Planted JSON table whose text is no object within the limits.
extern const std::string kNotAJsonObject;

} // namespace filesafe
