#pragma once
// The atomic write and the keep-aside of a recording's side files, every change
// to the disk made through its RecordingFileOps, so that each one is an instant
// a kill or a power cut can fall on. The rules are filesafe::writeFileAtomicAt's.

#include "fiff/RecordingFileOps.h"

#include "filesafe/AtomicWrite.h"
#include "filesafe/Tables.h"

#include <string>
#include <string_view>

namespace Vantrel::detail {

// Writes `content` as `name` (one component) in the folder open at `dir`: the
// new file has no name (or, where the file system makes no unnamed files, a
// temporary one, 0600 before its first byte) and is locked until it is whole,
// written, given its final mode, synced and renamed over `name`; the folder is
// synced after. A link or a folder at `name` is refused (ELOOP, EISDIR). False
// with the step and error in `failure`; no temporary file is then left unless
// `ops` failed its removal.
bool writeFileAtomicThrough(RecordingFileOps& ops, int dir, const std::string& name, std::string_view content,
                            filesafe::WriteFailure& failure);

// The keep-aside rename of a planted table, through `ops`.
filesafe::RenameNoReplace renameThrough(RecordingFileOps& ops);

} // namespace Vantrel::detail
