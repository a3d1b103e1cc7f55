#pragma once
// The names in a held folder, read through a descriptor of its own so that the
// holder's descriptor (and its offset) stays as it is: the system's listing
// behind FileOps::listNames, which every caller outside the seam goes through.

#include "filesafe/Result.h"

#include <string>
#include <vector>

namespace filesafe {

// Appends the names in the folder open at `dir` to `names`, "." and ".." left
// out; nothing is followed or opened beneath it. A List failure, no component,
// when the folder cannot be listed or a read of it fails part-way: its content
// is then unknown, not empty (what was read stays appended).
Result<void> listNamesAt(int dir, std::vector<std::string>& names);

} // namespace filesafe
