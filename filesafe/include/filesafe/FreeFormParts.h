#pragma once
// The names of a free-form recording's parts, the one definition that both the
// recorder, which removes the former parts of a name it replaces, and the
// application, which asks the operator first, go by: "<name>_raw.fif", then
// "<name>_raw-<n>.fif" with n a positive decimal number without leading zeros.

#include "filesafe/Result.h"

#include <string>
#include <string_view>
#include <vector>

namespace filesafe {

class FileOps;

// The name of part `index` (0 the first) of the recording `fileName`.
std::string freeFormPartName(const std::string& fileName, int index);

// Whether `entry` (a name in a folder) is a part of the recording `fileName`.
bool isFreeFormPartName(std::string_view entry, std::string_view fileName);

// The parts of the recording `fileName` among `names` (one folder's), in part order.
std::vector<std::string> freeFormPartsAmong(std::vector<std::string> names, const std::string& fileName);

// The parts of the recording `fileName` in the folder open at `dir`, listed
// through `ops`, in part order, whatever stands at each name (a link or folder
// too); nothing is followed or opened. A List failure, no component, when
// the folder cannot be listed: its parts are then unknown.
Result<std::vector<std::string>> listFreeFormPartsAt(FileOps& ops, int dir, const std::string& fileName);

} // namespace filesafe
